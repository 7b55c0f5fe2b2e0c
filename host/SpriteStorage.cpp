/*
 * Looks up scene art by object name and applies sorting settings to a renderer. SpriteStorage
 * builds a dictionary on its first lookup, while MaterialResource scans its lists on each call.
 * ResourcesManager publishes one live component through a static pointer, and SortingLayerExposer
 * copies its stored layer and order to the renderer beside it.
 */
#include "host/SpriteStorage.h"

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Renderer.h"

using namespace engine;

void SpriteStorage::Init() {
  // The filled optional itself marks the work as done, even for an empty list. Sprites added to
  // mSpriteList afterwards are not found unless mAtlasDic is reset first.
  if (mAtlasDic) return;
  mAtlasDic.emplace();
  for (const Ref<Sprite>& s : mSpriteList)
    if (s) (*mAtlasDic)[s->name()] = s;
}

Sprite* SpriteStorage::GetSprite(const std::string& name) {
  // Ensures the dictionary exists before it is dereferenced below, so callers need not run Init
  // themselves.
  Init();
  auto it = mAtlasDic->find(name);
  return it == mAtlasDic->end() ? nullptr : it->second.get();
}

template <class T>
static T* FirstNamed(const std::vector<Ref<T>>& list, const std::string& name) {
  // Skips null entries and stops at the first match. With two entries of one name the earlier wins
  // here, whereas the sprite dictionary keeps the later.
  for (const Ref<T>& r : list)
    if (r && r->name() == name) return r.get();
  return nullptr;
}

Shader* MaterialResource::GetShader(const std::string& name) const { return FirstNamed(m_ShaderList, name); }
Texture2D* MaterialResource::GetTexture(const std::string& name) const { return FirstNamed(mTextureList, name); }

void ResourcesManager::Awake() {
  // A second component waking while the first is alive leaves the pointer alone.
  if (!instance) instance = this;
}

ResourcesManager::~ResourcesManager() {
  // Clears the pointer only when it refers to this object, so destroying another copy does not
  // disturb the registered one. Afterwards the next component to wake can take the place.
  if (instance == this) instance = nullptr;
}

void SortingLayerExposer::Awake() { Apply(); }

void SortingLayerExposer::SetSortingOrder(int32_t value) {
  if (auto* r = GetComponent<Renderer>()) r->setSortingLayerName(SortingLayerName);
  // Stored even when the object has no renderer, so a later Apply can still use it.
  SortingOrder = value;
  Apply();
}

void SortingLayerExposer::Apply() {
  // The renderer is looked up on each call, so one added after Awake is picked up next time.
  if (auto* r = GetComponent<Renderer>()) {
    r->setSortingLayerName(SortingLayerName);
    r->setSortingOrder(SortingOrder);
  }
}

using namespace engine::reflect;

REELWICK_REFLECT(SpriteStorage) {
  Class<SpriteStorage>("SpriteStorage", "Sprites placed in the scene, found by name")
      .base<Behaviour>()
      .field("mSpriteList", &SpriteStorage::mSpriteList, "The sprites")
      .field("mAtlasDic", &SpriteStorage::mAtlasDic, "Sprites by name; nil until Init")
      .method("Init", &SpriteStorage::Init, "Builds the name dictionary")
      .method("GetSprite", &SpriteStorage::GetSprite, "The sprite of a name, or nil")
      .names({"name"})
      .method("GetSpriteList", &SpriteStorage::GetSpriteList, "The sprites");
  Class<MaterialResource>("MaterialResource", "Shaders and textures placed in the scene")
      .base<Behaviour>()
      .field("m_ShaderList", &MaterialResource::m_ShaderList, "The shaders")
      .field("mTextureList", &MaterialResource::mTextureList, "The textures")
      .method("GetShader", &MaterialResource::GetShader, "The first shader of a name, or nil")
      .names({"name"})
      .method("GetTexture", &MaterialResource::GetTexture, "The first texture of a name, or nil")
      .names({"name"});
  Class<ResourcesManager>("ResourcesManager", "Sprites the scripts read")
      .base<Behaviour>()
      .staticProperty("instance", [] { return ResourcesManager::instance; },
                      [](ResourcesManager* r) { ResourcesManager::instance = r; }, "The first one created")
      .field("vipSprites", &ResourcesManager::vipSprites, "The VIP sprites");
  // Writing a field changes only the stored value; the renderer receives it when Awake or
  // SetSortingOrder runs.
  Class<SortingLayerExposer>("SortingLayerExposer", "Sets the sorting of the object's renderer")
      .base<Behaviour>()
      .field("SortingLayerName", &SortingLayerExposer::SortingLayerName, "Sorting layer name")
      .field("SortingOrder", &SortingLayerExposer::SortingOrder, "Sorting order")
      .method("SetSortingOrder", &SortingLayerExposer::SetSortingOrder, "Applies a new sorting order")
      .names({"sortingOrder"});
}
