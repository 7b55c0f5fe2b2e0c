#pragma once
// A game's source folder holds its script bundles as folders beside assets/
// (boot/Assets/Boot/Boot.lua, luacode/Assets/LuaCode/...). Run from source,
// each is packed and enciphered in memory and served as the packaged bundle
// assets/android/NAME, so no build step stands between an edit and a run.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace reelwick {

class ScriptFolders {
 public:
  // The folders of `packagePath` (a folder package) that hold an Assets/ tree,
  // other than assets/ itself. None for a zip.
  explicit ScriptFolders(std::string packagePath);

  bool empty() const { return folders_.empty(); }
  const std::vector<std::string>& names() const { return folders_; }

  // Checks every script's syntax, then packs each folder and serves it from
  // memory. On a syntax or read error nothing changes and `error` says where.
  bool Pack(std::string& error);
  // True once when a file under the folders or under assets/ (art, scenes) was added,
  // removed or changed since the last call.
  bool Changed();

 private:
  uint64_t Fingerprint() const;
  void NameChunks() const;

  std::string package_;
  std::vector<std::string> folders_;
  uint64_t fingerprint_ = 0;
};

}  // namespace reelwick
