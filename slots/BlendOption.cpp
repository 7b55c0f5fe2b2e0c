/*
 * Turns a blend preset into factors, a material name and a shared material. Each lookup first
 * passes the option through NormalizeBlendOption, so unknown values behave as Normal throughout.
 * SharedDefaultMaterial keeps its results in a static map for later requests.
 */
#include "slots/BlendOption.h"

#include <map>
#include <string>
#include <utility>

#include "engine/core/Reflect.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"

BlendOption NormalizeBlendOption(BlendOption option) {
  // The value 2, for example, becomes Normal.
  return option == BlendOption::Addictive || option == BlendOption::Lighten ? option : BlendOption::Normal;
}

BlendPair BlendFactors(BlendOption option, const BlendPresets& presets) {
  switch (NormalizeBlendOption(option)) {
    case BlendOption::Addictive: return presets.addictive;
    case BlendOption::Lighten: return presets.lighten;
    default: return presets.normal;
  }
}

const char* DefaultMaterialName(BlendOption option) {
  switch (NormalizeBlendOption(option)) {
    case BlendOption::Addictive: return "default addictive materail";
    case BlendOption::Lighten: return "default Lighten materail";
    default: return "default normal materail";
  }
}

engine::Material* SharedDefaultMaterial(std::string_view shaderName, BlendOption option,
                                        const BlendPresets& presets) {
  // Normalising before the key is built lets unknown values share the Normal entry.
  option = NormalizeBlendOption(option);
  static std::map<std::pair<std::string, int32_t>, engine::Ref<engine::Material>, std::less<>> cache;
  auto key = std::make_pair(std::string(shaderName), static_cast<int32_t>(option));
  auto it = cache.find(key);
  // An entry can outlive its material, so the reference is tested as well as the key.
  if (it != cache.end() && it->second) return it->second.get();
  engine::Shader* shader = engine::Shader::Find(shaderName);
  // Nothing is cached on this path, so a later request looks for the shader again.
  if (!shader) return nullptr;
  engine::Material* material = engine::Material::Create(shader);
  material->setName(DefaultMaterialName(option));
  const BlendPair pair = BlendFactors(option, presets);
  material->SetInt("_SrcBlend", pair.src);
  material->SetInt("_DstBlend", pair.dst);
  // Assigning through [] also replaces an entry whose material is gone, which emplace would leave
  // unchanged.
  cache[std::move(key)] = engine::Ref<engine::Material>(material);
  return material;
}

using engine::reflect::Enum;

REELWICK_REFLECT(BlendOption) {
  Enum<BlendOption>("BlendOption", "Blend presets of shader-driven renderers")
      .value("Normal", BlendOption::Normal)
      .value("Addictive", BlendOption::Addictive)
      .value("Lighten", BlendOption::Lighten);
}
