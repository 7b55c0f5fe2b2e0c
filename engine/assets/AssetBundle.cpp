/*
 * Opens zip archives as asset bundles and reads entries out of them by path, then registers these
 * calls for scripts. Each loader ends in a ZipArchive that the bundle owns, and the lookups and
 * reads forward to it. The two async calls do their work before they return: they run the plain
 * loader, store its result or the error text in a request, and complete it. A caller therefore
 * gets a request that is already finished and has to look at its result and error.
 */
#include "engine/assets/AssetBundle.h"

#include "engine/assets/Package.h"
#include "engine/core/Errors.h"

#include "engine/assets/ZipArchive.h"

namespace engine {

AssetBundle::AssetBundle(std::unique_ptr<ZipArchive> archive) : archive_(std::move(archive)) {}
// Defined here because destroying the unique_ptr needs the complete ZipArchive type, which this
// file includes.
AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  // Any local address the package understands: a file, or an entry of the application package.
  Package::Location where = Package::Resolve(path);
  switch (where.kind) {
    // A package entry is read whole into memory and opened from there, with the address kept as
    // the source name; a plain file leaves the switch and is opened by its resolved path.
    case Package::Location::Kind::PackageEntry: return LoadFromMemory(Package::ReadBytes(path), path);
    case Package::Location::Kind::Remote:
      throw IOException("bundle '" + path + "' is a web address: download it first");
    case Package::Location::Kind::File: break;
  }
  return std::shared_ptr<AssetBundle>(new AssetBundle(ZipArchive::OpenFile(where.file)));
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::string bytes, std::string sourceName) {
  return std::shared_ptr<AssetBundle>(new AssetBundle(ZipArchive::OpenMemory(std::move(bytes), std::move(sourceName))));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
  auto request = std::make_shared<AssetBundleCreateRequest>(path);
  // Bundles are small and read once, so the read happens here on the calling
  // (main) thread; a worker would have to hand Complete() back to that thread.
  try {
    request->bundle_ = LoadFromFile(path);
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception end up in the request; anything else leaves the
    // function before Complete() runs.
    request->error_ = e.what();
  }
  // Runs after success and failure alike, so a routine waiting on the request is not left hanging
  // by a failed load.
  request->Complete();
  return request;
}

const std::string& AssetBundle::source() const { return archive_->sourceName(); }

const std::vector<std::string>& AssetBundle::GetAllAssetNames() const { return archive_->names(); }

bool AssetBundle::Contains(std::string_view assetPath) const { return archive_->Contains(assetPath); }

std::optional<std::string> AssetBundle::FindAssetName(std::string_view assetPath) const {
  return archive_->FindIgnoreCase(assetPath);
}

std::optional<std::string> AssetBundle::LoadBytes(std::string_view assetPath) const {
  return archive_->Read(assetPath);
}

std::optional<TextAsset> AssetBundle::LoadTextAsset(std::string_view assetPath) const {
  std::optional<std::string> bytes = archive_->Read(assetPath);
  if (!bytes) return std::nullopt;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
  std::string_view file = assetPath.substr(assetPath.find_last_of('/') + 1);
  std::size_t dot = file.find_last_of('.');
  // Cuts at the last dot only: "ui/intro.en.txt" gives "intro.en". A leading dot is no extension,
  // so ".config" keeps its full name.
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  return TextAsset{std::string(file), std::move(*bytes)};
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view assetPath) const {
  auto request = std::make_shared<AssetBundleRequest>(std::string(assetPath));
  try {
    // A missing entry is no error here: asset_ and error_ both stay unset, whereas an exception
    // while reading fills error_.
    if (auto text = LoadTextAsset(assetPath)) request->asset_ = std::make_shared<TextAsset>(std::move(*text));
  } catch (const std::exception& e) {
    request->error_ = e.what();
  }
  request->Complete();
  return request;
}

}  // namespace engine

#include "engine/core/Reflect.h"

namespace engine {
using namespace reflect;

REELWICK_REFLECT(AssetBundle) {
  Class<TextAsset>("Engine.TextAsset", "A text asset of a bundle")
      .field("name", &TextAsset::name, "File name without its last extension")
      .field("text", &TextAsset::text, "The text");
  Class<AssetBundle>("Engine.AssetBundle", "A zip of assets by path")
      .staticMethod("LoadFromFile", &AssetBundle::LoadFromFile, "Opens a bundle at a file or package address")
      .names({"address"})
      .staticMethod("LoadFromMemory", [](const std::string& bytes) { return AssetBundle::LoadFromMemory(bytes); },
                    "Opens a bundle from its bytes")
      .names({"bytes"})
      .staticMethod("LoadFromFileAsync", &AssetBundle::LoadFromFileAsync, "Opens a bundle for a routine to wait on")
      .names({"address"})
      .method("GetAllAssetNames", &AssetBundle::GetAllAssetNames, "Asset paths in archive order")
      .method("Contains", [](AssetBundle& b, const std::string& p) { return b.Contains(p); }, "True for a stored path")
      .names({"path"})
      .method("LoadAsset",
              [](AssetBundle& b, const std::string& p) -> std::shared_ptr<TextAsset> {
                auto t = b.LoadTextAsset(p);
                // Turns the optional into a shared pointer, null for a missing entry. Exceptions
                // from the read pass through, unlike in LoadAssetAsync.
                return t ? std::make_shared<TextAsset>(std::move(*t)) : nullptr;
              },
              "The text asset at a path, or nil")
      .names({"path"})
      .method("LoadAssetAsync", [](AssetBundle& b, const std::string& p) { return b.LoadAssetAsync(p); },
              "The text asset at a path, for a routine to wait on")
      .names({"name"})
      .readonly("name", &AssetBundle::source, "Where the bundle came from");
  Class<AssetBundleCreateRequest>("Engine.AssetBundleCreateRequest", "A pending bundle load")
      .base<AsyncOperation>()
      .readonly("assetBundle", &AssetBundleCreateRequest::assetBundle, "The bundle, nil until done or on failure")
      .readonly("error", &AssetBundleCreateRequest::error, "Why the load failed");
  Class<AssetBundleRequest>("Engine.AssetBundleRequest", "A pending load of an asset from a bundle")
      .base<AsyncOperation>()
      .readonly("asset", &AssetBundleRequest::asset, "The text asset, nil until done or when there is none")
      .readonly("error", &AssetBundleRequest::error, "Why the entry could not be read");
}

}  // namespace engine
