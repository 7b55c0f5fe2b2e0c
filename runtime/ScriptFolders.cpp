/*
 * Serves a game's script folders from memory when it runs from source. The constructor finds the
 * folders and takes a first fingerprint, Changed compares a fresh one with it, and Pack compiles
 * and packs the scripts, installs the bundles and then tells the script layer which file each
 * chunk came from. Pack finishes its reading, compiling and packing before it touches the
 * package's overrides, so a bad edit leaves the bundles served before in place.
 */
#include "runtime/ScriptFolders.h"

#include <algorithm>
#include <lua.hpp>

#include "engine/assets/Package.h"
#include "engine/core/FileSystem.h"
#include "runtime/PackFolder.h"
#include "script/Environment.h"

namespace reelwick {

namespace stdfs = std::filesystem;

ScriptFolders::ScriptFolders(std::string packagePath) : package_(std::move(packagePath)) {
  std::error_code ec;
  // A package that is not a folder, such as a zip, keeps an empty folder list and a fingerprint of
  // 0.
  if (!stdfs::is_directory(package_, ec)) return;
  for (const auto& entry : stdfs::directory_iterator(package_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "assets" || name.starts_with(".") || !entry.is_directory(ec)) continue;
    if (stdfs::is_directory(entry.path() / "Assets", ec)) folders_.push_back(name);
  }
  // Directory iteration has no fixed order; sorting keeps the names and the fingerprint the same
  // from run to run.
  std::sort(folders_.begin(), folders_.end());
  fingerprint_ = Fingerprint();
}

uint64_t ScriptFolders::Fingerprint() const {
  // Paths, sizes and modification times, mixed (FNV-1a): any edit, addition or removal changes it.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  std::error_code ec;
  // The art and scenes under assets/ too: a restart shows them anew.
  std::vector<std::string> watched = folders_;
  watched.push_back("assets");
  for (const std::string& folder : watched) {
    std::vector<stdfs::path> files;
    for (stdfs::recursive_directory_iterator it(stdfs::path(package_) / folder, ec), end; !ec && it != end;
         it.increment(ec))
      if (it->is_regular_file(ec)) files.push_back(it->path());
    // The hash depends on the order of its input, so an unsorted listing could look like a change
    // when nothing was edited.
    std::sort(files.begin(), files.end());
    for (const stdfs::path& f : files) {
      const std::string s = f.generic_string();
      mix(s.data(), s.size());
      const auto size = stdfs::file_size(f, ec);
      const auto time = stdfs::last_write_time(f, ec).time_since_epoch().count();
      mix(&size, sizeof size);
      mix(&time, sizeof time);
    }
  }
  return h;
}

bool ScriptFolders::Changed() {
  const uint64_t now = Fingerprint();
  if (now == fingerprint_) return false;
  // Stored before returning, so one edit is reported once, whether or not the caller then packs
  // successfully.
  fingerprint_ = now;
  return true;
}

// The host runs boot/Assets/Boot/Boot.lua as the chunk "Boot" and a module a.b.c from
// luacode/Assets/LuaCode/a/b/c.lua as "a.b.c": errors in them name these files too.
void ScriptFolders::NameChunks() const {
  std::error_code ec;
  for (const std::string& folder : folders_) {
    const stdfs::path root = stdfs::path(package_) / folder / "Assets";
    for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".lua") continue;
      const std::string rel = it->path().lexically_relative(root).replace_extension().generic_string();
      const std::string file = (stdfs::path(package_) / folder / "Assets" / it->path().lexically_relative(root))
                                   .lexically_normal()
                                   .generic_string();
      if (rel == "Boot/Boot") {
        engine::script::SetChunkFile("Boot", file);
      } else if (rel.starts_with("LuaCode/")) {
        // The 8 characters of "LuaCode/" are dropped: luacode/Assets/LuaCode/ui/Menu.lua gives rel
        // "LuaCode/ui/Menu" and the module "ui.Menu".
        std::string module = rel.substr(8);
        std::replace(module.begin(), module.end(), '/', '.');
        engine::script::SetChunkFile(module, file);
      }
    }
  }
}

bool ScriptFolders::Pack(std::string& error) {
  std::vector<std::pair<std::string, std::string>> bundles;
  try {
    // Compiled (not run) in a scratch state: a syntax error keeps the running game.
    lua_State* L = luaL_newstate();
    // Closes the state on each way out of the block: the end, the early returns and an exception
    // from PackFolder.
    struct Closer {
      lua_State* L;
      ~Closer() { lua_close(L); }
    } closer{L};
    std::error_code ec;
    for (const std::string& folder : folders_) {
      for (stdfs::recursive_directory_iterator it(stdfs::path(package_) / folder, ec), end; !ec && it != end;
           it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".lua") continue;
        const std::string path = it->path().string();
        std::optional<std::string> text = engine::fs::ReadFile(path);
        if (!text) {
          error = "cannot read " + path;
          return false;
        }
        const std::string chunk = "@" + path;
        // The "@" makes Lua treat the chunk name as a file name in its messages, and mode "t"
        // accepts source text only, not precompiled chunks.
        if (luaL_loadbufferx(L, text->data(), text->size(), chunk.c_str(), "t") != LUA_OK) {
          // Copied into `error` before Closer frees the state that owns the message.
          error = lua_tostring(L, -1);
          return false;
        }
        // Drops the compiled function, so the stack does not grow with the number of scripts.
        lua_pop(L, 1);
      }
      // The second argument is empty because the bundle stays in memory: there is no output file
      // to leave out.
      bundles.emplace_back(folder, PackFolder((stdfs::path(package_) / folder).string(), ""));
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  // Reached only when every folder has compiled and packed, so the overrides are not replaced for
  // some folders after another has failed.
  for (auto& [name, bytes] : bundles)
    engine::Package::SetEntryOverride(package_, "assets/android/" + name, std::move(bytes));
  NameChunks();
  return true;
}

}  // namespace reelwick
