#include "engine/assets/AssetBundle.h"

#include "engine/assets/ZipArchive.h"

namespace engine {

AssetBundle::AssetBundle(std::unique_ptr<ZipArchive> archive) : archive_(std::move(archive)) {}
AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  return std::shared_ptr<AssetBundle>(new AssetBundle(ZipArchive::OpenFile(path)));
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
    request->error_ = e.what();
  }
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
  std::string_view file = assetPath.substr(assetPath.find_last_of('/') + 1);
  std::size_t dot = file.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  return TextAsset{std::string(file), std::move(*bytes)};
}

}  // namespace engine
