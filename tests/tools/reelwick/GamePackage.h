#pragma once
// Builds a game package folder as a developer lays one out: the scripts' sources are
// packed into enciphered bundles under assets/android/ by the tool itself.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/FileSystem.h"
#include "support/RunProgram.h"

namespace {

struct GameSources {
  std::string bootLua;                         // Assets/Boot/Boot.lua of bundle "boot"
  std::map<std::string, std::string> modules;  // "Lua.Main" -> source, bundle "luacode"
  std::map<std::string, std::string> assets;   // path under assets/ -> bytes
};

// The boot script every package starts from: store the script bundle, hand over.
inline const char* kStandardBoot = R"(
local boot = BootBehaviour.instance
boot:SetAssetBundle("luacode", Engine.AssetBundle.LoadFromFile(Engine.Application.streamingAssetsPath .. "/android/luacode"))
boot:LoadLuaAndScene()
)";

// Writes `package` (a folder) from the sources, its scripts in `work`; fails the test on a packing error.
inline void MakeGamePackage(const std::string& work, const std::string& package, const GameSources& sources) {
  using engine::fs::JoinPath;
  engine::fs::WriteFileAtomic(JoinPath(work, "boot/Assets/Boot/Boot.lua"), sources.bootLua);
  for (const auto& [name, code] : sources.modules) {
    std::string path = name;
    for (char& c : path)
      if (c == '.') c = '/';
    engine::fs::WriteFileAtomic(JoinPath(work, "luacode/Assets/LuaCode/" + path + ".lua"), code);
  }
  engine::fs::CreateDirectories(JoinPath(work, "luacode/Assets/LuaCode"));
  for (const auto& [path, bytes] : sources.assets)
    engine::fs::WriteFileAtomic(JoinPath(package, "assets/" + path), bytes);
  engine::fs::CreateDirectories(JoinPath(package, "assets/android"));
  for (const char* bundle : {"boot", "luacode"}) {
    Result r = Reelwick(
        {"bundle", "pack", JoinPath(work, bundle), JoinPath(package, std::string("assets/android/") + bundle)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
}

}  // namespace
