#pragma once
// The blend presets of shader-driven renderers and the class-wide default
// materials that sprite-like components share per preset.
#include <cstdint>
#include <string_view>

namespace engine {
class Material;
}

// No member has the value 2; any value other than Addictive and Lighten counts as Normal.
enum class BlendOption : int32_t { Normal = 0, Addictive = 1, Lighten = 3 };

// "_SrcBlend"/"_DstBlend" in the engine's blend factor numbering.
struct BlendPair {
  int src;
  int dst;
};

// Each component family gives its own pair per preset.
struct BlendPresets {
  BlendPair normal;
  BlendPair addictive;
  BlendPair lighten;
};

// The sprite masks' presets: (1, 10), (1, 1), (2, 1).
inline constexpr BlendPresets kSpriteBlendPresets{{1, 10}, {1, 1}, {2, 1}};

// Addictive and Lighten as they are, everything else Normal.
BlendOption NormalizeBlendOption(BlendOption option);
BlendPair BlendFactors(BlendOption option, const BlendPresets& presets);
// "default normal materail", "default addictive materail", "default Lighten materail".
const char* DefaultMaterialName(BlendOption option);

// The material shared by every component that asks with the same shader and
// preset: made on first request from the shader found by name, named after
// the preset, with "_SrcBlend"/"_DstBlend" set, and kept for the process
// (made again if something destroyed it). Null when no shader has the name.
engine::Material* SharedDefaultMaterial(std::string_view shaderName, BlendOption option,
                                        const BlendPresets& presets = kSpriteBlendPresets);
