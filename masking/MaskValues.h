#pragma once
// What the mask components share: the shader value ids looked up once, the
// soft mask's texture mapping and rectangles, and a once-per-object notice.
#include <string_view>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/PropertySheet.h"

namespace engine {
class SpriteRenderer;
class Sprite;
class Texture;
}  // namespace engine

namespace masking {

struct MaskIds {
  int mainTex = engine::PropertyToID("_MainTex");
  int mainTexST = engine::PropertyToID("_MainTex_ST");
  int color = engine::PropertyToID("_Color");
  int alphaMask = engine::PropertyToID("_AlphaMask");
  int alphaMaskST = engine::PropertyToID("_AlphaMask_ST");
  int alphaArea = engine::PropertyToID("_AlphaArea");
  int clipRect = engine::PropertyToID("_ClipRect");
  int clipSoftRect = engine::PropertyToID("_ClipSoftRect");
  int useSoftMask = engine::PropertyToID("bUseSoftMask");
  int clipGroupRect = engine::PropertyToID("_ClipGroupRect");
  int useGroupMask = engine::PropertyToID("bUseGroupMask");
  int sliceCount = engine::PropertyToID("nSliceCount");
  int tiledSliceCount = engine::PropertyToID("nTiledSliceCount");
  int tiledCount = engine::PropertyToID("_TiledCount");
  int srcBlend = engine::PropertyToID("_SrcBlend");
  int dstBlend = engine::PropertyToID("_DstBlend");
  int stencil = engine::PropertyToID("_Stencil");
  int stencilComp = engine::PropertyToID("_StencilComp");
  int stencilOp = engine::PropertyToID("_StencilOp");
  int worldToLocal = engine::PropertyToID("_MaskWorldToLocal");
};

const MaskIds& Ids();

// The mask sprite of a renderer when it can mask: renderer, sprite and
// texture all present. Null otherwise.
engine::Sprite* UsableMaskSprite(const engine::SpriteRenderer* mask);

// The soft mask texture mapping (scale x, y, offset z, w): the sprite's
// texture rectangle as a share of its texture.
engine::Vector4 SoftMaskScaleOffset(const engine::Sprite& sprite);

// A rectangle of the renderer's world-bounds size centred on its transform's
// position, as (x min, y min, width, height).
engine::Vector4 CenteredWorldRect(const engine::SpriteRenderer& renderer);
// The same from world bounds the caller already has.
engine::Vector4 CenteredWorldRect(const engine::SpriteRenderer& renderer, const engine::Bounds& bounds);

// The texture rectangle as (u min, v min, u max, v max).
engine::Vector4 TextureArea(const engine::Sprite& sprite);

// Writes a warning naming the component and its object. Callers keep a flag
// so each fault is told once, not every frame.
void WarnOnce(bool& told, std::string_view className, const engine::Component& component, std::string_view what);

}  // namespace masking
