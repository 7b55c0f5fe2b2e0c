#pragma once
// A loaded skeleton: its SkeletonData and, for every atlas of the file, an
// AtlasAsset with one texture and one material per page. Renderers draw each
// attachment with its page's material unless a material override map or a
// slot material map says otherwise.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/SkeletonData.h"
#include "engine/render/Asset.h"
#include "engine/render/Material.h"
#include "engine/render/Texture2D.h"

namespace engine {

class Material;
class Texture2D;

class AtlasAsset : public Asset {
 public:
  struct Page {
    std::string name;
    Ref<Texture2D> texture;
    Ref<Material> material;
  };

  explicit AtlasAsset(std::string name) : Asset(std::move(name)) {}
  const std::vector<Page>& pages() const { return pages_; }
  // The page materials in page order.
  std::vector<Material*> materials() const;
  Material* PageMaterial(int page) const;

 private:
  friend class SkeletonDataAsset;
  std::vector<Page> pages_;
};

class SkeletonDataAsset : public Asset {
 public:
  // Finds a page texture by its path as written in the file.
  using TextureLoader = std::function<Texture2D*(const std::string& path)>;

  // Parses the file and makes its atlases: each page's texture comes from
  // `textures` and gets a material of the page's shader (null textures are
  // refused with a FormatException naming the file and the page).
  static SkeletonDataAsset* Load(std::string_view json, const std::string& fileName, const TextureLoader& textures);
  // Reads a file, its page textures resolved beside it.
  static SkeletonDataAsset* LoadFile(const std::string& path);

  SkeletonDataAsset(std::string name, std::shared_ptr<SkeletonData> data);

  const std::shared_ptr<SkeletonData>& skeletonData() const { return data_; }
  std::shared_ptr<SkeletonData> GetSkeletonData() const { return data_; }
  const std::vector<Ref<AtlasAsset>>& atlasAssets() const { return atlases_; }
  // The material of an attachment's page, or null.
  Material* PageMaterial(int atlas, int page) const;
  // Every material of every atlas, atlas by atlas and page by page.
  std::vector<Material*> AllMaterials() const;

 private:
  std::shared_ptr<SkeletonData> data_;
  std::vector<Ref<AtlasAsset>> atlases_;
};

}  // namespace engine
