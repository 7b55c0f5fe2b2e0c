#pragma once
// Lookup stores for art placed in scenes: sprites by name, shaders and textures
// by name, the VIP sprites, and the sorting of the object's renderer.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

class SpriteStorage : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Sprite>> mSpriteList;
  std::optional<std::unordered_map<std::string, engine::Ref<engine::Sprite>>> mAtlasDic;  // null until Init

  // Builds the name dictionary once; a later sprite of a name replaces an earlier one.
  void Init();
  engine::Sprite* GetSprite(const std::string& name);  // null when absent
  const std::vector<engine::Ref<engine::Sprite>>& GetSpriteList() const { return mSpriteList; }
};

class MaterialResource : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::Shader>> m_ShaderList;
  std::vector<engine::Ref<engine::Texture2D>> mTextureList;
  // The first entry whose object name equals name, or null.
  engine::Shader* GetShader(const std::string& name) const;
  engine::Texture2D* GetTexture(const std::string& name) const;
};

class ResourcesManager : public engine::Behaviour {
 public:
  static inline ResourcesManager* instance = nullptr;  // the first created
  std::vector<engine::Ref<engine::Sprite>> vipSprites;
  void Awake() override;
  ~ResourcesManager() override;
};

class SortingLayerExposer : public engine::Behaviour {
 public:
  std::string SortingLayerName = "Default";
  int32_t SortingOrder = 0;
  void Awake() override;
  // Re-applies the layer name, then stores and applies the order.
  void SetSortingOrder(int32_t value);

 private:
  void Apply();
};
