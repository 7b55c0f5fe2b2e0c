/*
 * Turns a skeleton file into an asset that owns the parsed setup plus a texture and a material for
 * each atlas page. LoadFile reads the text and hands Load a loader that looks for textures beside
 * the file; Load parses, fetches the textures, then builds the atlases. Atlases and pages keep
 * their file order throughout, because attachments refer to both by index and PageMaterial looks
 * them up with those numbers. The end of the file registers the types for scripts.
 */
#include "engine/anim/SkeletonDataAsset.h"

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

namespace engine {

std::vector<Material*> AtlasAsset::materials() const {
  std::vector<Material*> out;
  out.reserve(pages_.size());
  for (const Page& p : pages_) out.push_back(p.material.get());
  return out;
}

Material* AtlasAsset::PageMaterial(int page) const {
  // An index out of range on either side gives null instead of reading outside pages_.
  if (page < 0 || static_cast<size_t>(page) >= pages_.size()) return nullptr;
  return pages_[static_cast<size_t>(page)].material.get();
}

SkeletonDataAsset::SkeletonDataAsset(std::string name, std::shared_ptr<SkeletonData> data)
    : Asset(std::move(name)), data_(std::move(data)) {}

SkeletonDataAsset* SkeletonDataAsset::Load(std::string_view json, const std::string& fileName,
                                           const TextureLoader& textures) {
  std::shared_ptr<SkeletonData> data = SkeletonData::Parse(json, fileName);
  // Textures first, so nothing is made for a file that fails.
  std::vector<std::vector<Texture2D*>> pageTextures;
  for (size_t a = 0; a < data->atlases().size(); ++a) {
    const AtlasData& atlas = data->atlases()[a];
    pageTextures.emplace_back();
    for (size_t p = 0; p < atlas.pages.size(); ++p) {
      const AtlasPageData& page = atlas.pages[p];
      // An empty loader counts as finding nothing, so any file with a page then throws below.
      Texture2D* t = textures ? textures(page.texture) : nullptr;
      if (!t)
        throw FormatException(fileName + ": atlases[" + std::to_string(a) + "].pages[" + std::to_string(p) +
                              "]: texture \"" + page.texture + "\" not found");
      pageTextures.back().push_back(t);
      // Each axis falls back to the texture separately: a page declared 0 by 256 on a 512 by 512
      // texture resolves as 512 by 256. A declared size wins even when the texture's differs.
      data->ResolvePage(static_cast<int>(a), static_cast<int>(p), page.width > 0 ? page.width : t->width(),
                        page.height > 0 ? page.height : t->height());
    }
  }
  auto* asset = Asset::New<SkeletonDataAsset>(data->name().empty() ? fileName : data->name(), data);
  // Indexing pageTextures[a][p] is in range here because the first pass added one list per atlas
  // and one texture per page, or threw.
  for (size_t a = 0; a < data->atlases().size(); ++a) {
    const AtlasData& atlas = data->atlases()[a];
    auto* aa = Asset::New<AtlasAsset>(atlas.name);
    for (size_t p = 0; p < atlas.pages.size(); ++p) {
      const AtlasPageData& page = atlas.pages[p];
      // A missing shader logs once and the material draws with the error shader.
      Material* m = Material::Create(Shader::Find(page.shader));
      m->setName(page.name);
      m->setMainTexture(pageTextures[a][p]);
      aa->pages_.push_back({page.name, pageTextures[a][p], m});
    }
    asset->atlases_.push_back(aa);
  }
  return asset;
}

SkeletonDataAsset* SkeletonDataAsset::LoadFile(const std::string& path) {
  std::optional<std::string> text = fs::ReadFile(path);
  // An unreadable file throws IOException, while bad content throws FormatException from Load.
  if (!text) throw IOException("cannot read skeleton file " + path);
  std::string folder;
  // The slash stays in the folder: "art/hero.skel.json" gives "art/". A path without a slash
  // leaves it empty, so texture paths are used as written.
  if (size_t slash = path.find_last_of('/'); slash != std::string::npos) folder = path.substr(0, slash + 1);
  // Capturing folder by reference works because Load calls the loader only while it runs and does
  // not keep it. A null returned here becomes Load's "not found" exception.
  return Load(*text, path, [&](const std::string& texture) -> Texture2D* {
    // Page textures stay inside the skeleton's folder.
    if (texture.empty() || texture[0] == '/' || texture.find("..") != std::string::npos) return nullptr;
    return Texture2D::LoadFile(folder + texture);
  });
}

Material* SkeletonDataAsset::PageMaterial(int atlas, int page) const {
  if (atlas < 0 || static_cast<size_t>(atlas) >= atlases_.size()) return nullptr;
  AtlasAsset* a = atlases_[static_cast<size_t>(atlas)].get();
  return a ? a->PageMaterial(page) : nullptr;
}

std::vector<Material*> SkeletonDataAsset::AllMaterials() const {
  std::vector<Material*> out;
  // Empty atlas references are skipped, so the result holds no placeholder for them.
  for (const auto& a : atlases_)
    if (a)
      for (const auto& p : a->pages()) out.push_back(p.material.get());
  return out;
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;

// Scripts get read access and lookups only; the lambda lets FindAnimation take a std::string where
// the method itself takes a string_view.
REELWICK_REFLECT(SkeletonDataAsset) {
  Class<AtlasAsset>("Engine.AtlasAsset", "An atlas of a skeleton: a texture and a material per page")
      .base<Object>()
      .readonly("materials", &AtlasAsset::materials, "The page materials in page order");
  Class<SkeletonData>("Engine.SkeletonData", "The setup of a skeleton as loaded from its file")
      .readonly("name", &SkeletonData::name, "The skeleton's name")
      .method(
          "FindAnimation", [](SkeletonData& d, const std::string& n) { return d.FindAnimation(n); },
          "The animation of that name, or nil")
      .names({"animationName"});
  Class<SkeletonDataAsset>("Engine.SkeletonDataAsset", "A loaded skeleton file with its atlases")
      .base<Object>()
      .readonly("atlasAssets", &SkeletonDataAsset::atlasAssets, "The atlases in file order")
      .method("GetSkeletonData", &SkeletonDataAsset::GetSkeletonData, "The skeleton's setup")
      .method("GetAllMaterials", &SkeletonDataAsset::AllMaterials, "Every page material, atlas by atlas");
}

}  // namespace engine
