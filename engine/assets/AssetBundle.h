#pragma once
// An asset bundle: a zip archive whose entry names are asset paths
// ("Assets/Boot/Boot.lua.txt"). Assets are found by their path as stored;
// FindAssetName offers the case-insensitive match for callers that need it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Routine.h"

namespace engine {

class ZipArchive;
class AssetBundleCreateRequest;
class AssetBundleRequest;

// A text asset read from a bundle. `name` is the file name without its last
// extension ("Boot.lua" for "Assets/Boot/Boot.lua.txt"); `text` is the entry's bytes.
struct TextAsset {
  std::string name;
  std::string text;
};

class AssetBundle {
 public:
  // `path` is any local address of Package (a file, "jar:file://PKG!/assets/REL", "PKG!assets/REL").
  // Both throw FormatException for a malformed or truncated zip or an unsafe
  // entry name (".." segment, absolute path, backslash), and IOException for a
  // file that cannot be read; the message names the source (and the entry).
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  // `sourceName` names the bytes in messages, e.g. the url they came from.
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::string bytes, std::string sourceName = "<memory>");
  // Reads and opens the file before returning, so the request is done at once
  // and a routine awaiting it goes on at its next step. Never throws: a failure
  // leaves assetBundle() null and says why in error().
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  // The file path or source name the bundle was loaded from.
  const std::string& source() const;
  // Asset paths in archive order.
  const std::vector<std::string>& GetAllAssetNames() const;
  bool Contains(std::string_view assetPath) const;
  // The stored path equal to `assetPath` ignoring ASCII case; nullopt when none.
  std::optional<std::string> FindAssetName(std::string_view assetPath) const;
  // nullopt when there is no such asset; FormatException when its entry is damaged.
  std::optional<std::string> LoadBytes(std::string_view assetPath) const;
  std::optional<TextAsset> LoadTextAsset(std::string_view assetPath) const;
  // The text asset at a path for a routine to wait on; done at once, like
  // LoadFromFileAsync. Never throws: a missing asset leaves asset() null, a damaged
  // entry says why in error().
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view assetPath) const;

 private:
  explicit AssetBundle(std::unique_ptr<ZipArchive> archive);
  std::unique_ptr<ZipArchive> archive_;
};

// The pending load of LoadFromFileAsync; a routine can co_await it.
class AssetBundleCreateRequest : public AsyncOperation {
 public:
  explicit AssetBundleCreateRequest(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // Null until done, and when the load failed.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  // Empty unless the load failed.
  const std::string& error() const { return error_; }

 private:
  friend class AssetBundle;
  std::string path_;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
};

// The pending load of AssetBundle::LoadAssetAsync; a routine can co_await it.
class AssetBundleRequest : public AsyncOperation {
 public:
  explicit AssetBundleRequest(std::string assetPath) : assetPath_(std::move(assetPath)) {}
  const std::string& assetPath() const { return assetPath_; }
  // Null until done, when there is no such asset, and when the load failed.
  const std::shared_ptr<TextAsset>& asset() const { return asset_; }
  // Empty unless the entry could not be read.
  const std::string& error() const { return error_; }

 private:
  friend class AssetBundle;
  std::string assetPath_;
  std::shared_ptr<TextAsset> asset_;
  std::string error_;
};

}  // namespace engine
