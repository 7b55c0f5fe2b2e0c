/*
 * Describes a mask sprite to a shader as a list of rectangles, each with a world-space clip area,
 * a texture scale and offset and, for tiled masks, a repeat count. UpdateMask clears the lists,
 * fills them according to the mask's draw mode and writes them to the component's property block.
 * The sprite and particle components call it in LateUpdate and then hand the block to their own
 * renderer. The lists are static and shared by all instances, so their contents belong to
 * whichever component ran UpdateMask last.
 */
#include "masking/BaseSoftSliceMasked.h"

#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/Texture2D.h"
#include "masking/MaskValues.h"

using engine::Vector2;
using engine::Vector4;
using masking::Ids;

// Index k means the same rectangle in all three arrays. Clip entries hold min x, min y, max x, max
// y; scale and offset entries hold scale in x, y and offset in z, w.
std::array<Vector4, BaseSoftSliceMasked::nArrayLength> BaseSoftSliceMasked::uvScaleOffsetList;
std::array<Vector4, BaseSoftSliceMasked::nArrayLength> BaseSoftSliceMasked::_ClipRectList;
std::array<Vector4, BaseSoftSliceMasked::nArrayLength> BaseSoftSliceMasked::_TiledCountList;

namespace {
Vector2 Mul(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
}  // namespace

void BaseSoftSliceMasked::UpdateMask() {
  // At most one of the two counts ends above zero: simple and sliced masks fill the first, tiled
  // masks the second. Clearing everything first keeps the previous component's rectangles out of
  // this one's block.
  nSliceCount = 0;
  nTiledSliceCount = 0;
  uvScaleOffsetList.fill(Vector4());
  _ClipRectList.fill(Vector4());
  _TiledCountList.fill(Vector4());
  engine::Sprite* sprite = masking::UsableMaskSprite(m_mask.get());
  // The Update methods below dereference m_mask and its sprite without checking, so they may run
  // only inside this branch.
  if (sprite) {
    switch (m_mask->drawMode()) {
      case engine::SpriteDrawMode::Sliced: UpdateSliceSprite(); break;
      case engine::SpriteDrawMode::Tiled: UpdateTiledSprite(); break;
      default: UpdateSimpleSprite(); break;
    }
  }
  const masking::MaskIds& ids = Ids();
  // Written even when no mask is usable: zero counts and a white texture then replace what the
  // block held from an earlier frame.
  m_materialProperty.SetFloat(ids.sliceCount, static_cast<float>(nSliceCount));
  m_materialProperty.SetFloat(ids.tiledSliceCount, static_cast<float>(nTiledSliceCount));
  // The whole array is passed, not just the used part; entries past the count are zero.
  m_materialProperty.SetVectorArray(ids.clipRect, _ClipRectList.data(), _ClipRectList.size());
  m_materialProperty.SetVectorArray(ids.alphaMaskST, uvScaleOffsetList.data(), uvScaleOffsetList.size());
  m_materialProperty.SetVectorArray(ids.tiledCount, _TiledCountList.data(), _TiledCountList.size());
  m_materialProperty.SetTexture(ids.alphaMask, sprite ? static_cast<engine::Texture*>(sprite->texture())
                                                      : engine::Texture2D::whiteTexture());
}

// No mask, or a mask without a sprite, is the unmasked state and says nothing;
// a mask sprite that lost its texture is a mistake.
void BaseSoftSliceMasked::WarnUnmasked(const char* className) {
  if (m_mask && m_mask->sprite() && !m_mask->sprite()->texture())
    masking::WarnOnce(told_, className, *this, "the mask sprite has no texture; drawn unmasked");
}

// One non-zero side is enough. A sprite with only a left border still takes the sliced path, where
// the parts that need a missing border drop out.
bool BaseSoftSliceMasked::HasSliceBorder() const { return m_mask->sprite()->border() != Vector4(); }

void BaseSoftSliceMasked::UpdateSliceSprite() {
  // Without borders there is nothing to cut, so a single rectangle covers the sprite.
  if (!HasSliceBorder()) return UpdateSimpleSprite();
  // Relies on the SlicePosition values running from 0 without gaps, with Size last. Each pass adds
  // at most one rectangle, so nArrayLength must be at least nine.
  for (int align = 0; align < static_cast<int>(SlicePosition::Size); ++align)
    UpdateSliceQuard(static_cast<SlicePosition>(align));
}

void BaseSoftSliceMasked::UpdateTiledSprite() {
  // With no border the whole sprite is the repeating tile; otherwise each of the nine parts
  // repeats by its own tile size.
  if (!HasSliceBorder()) return UpdateSimpleTiled();
  for (int align = 0; align < static_cast<int>(SlicePosition::Size); ++align)
    UpdateSliceQuard(static_cast<SlicePosition>(align));
}

void BaseSoftSliceMasked::UpdateSimpleSprite() {
  const engine::Sprite& s = *m_mask->sprite();
  const engine::Rect& r = s.rect();
  const engine::Rect& tr = s.textureRect();
  const Vector2 d = s.textureRectOffset();
  const Vector4 st = masking::SoftMaskScaleOffset(s);
  const engine::Vector3 p3 = m_mask->transform()->position();
  const engine::Vector3 z3 = m_mask->bounds().size();
  const Vector2 P(p3.x, p3.y), Z(z3.x, z3.y);
  // The texture may hold only a trimmed part of the sprite, so f is where that part starts and c
  // how much it covers, both as fractions of the full rect. With a rect 100 wide, a texture part
  // 80 wide at offset 10 and bounds 5 wide, f is 0.1 and c is 0.8, so the clip area runs from P.x
  // - 2 to P.x + 2.
  const Vector2 f(d.x / r.width, d.y / r.height), c(tr.width / r.width, tr.height / r.height);
  const Vector2 min = (P - Z * 0.5f) + Mul(Z, f);
  const Vector2 max = min + Mul(Z, c);
  _ClipRectList[0] = Vector4(min.x, min.y, max.x, max.y);
  uvScaleOffsetList[0] = st;
  nSliceCount = 1;
}

// Works out one of the nine parts in three stages: its share of the texture, its rectangle in the
// world, and then an entry in the lists. In tiled mode the last stage goes through
// UpdateTiledQuard with the size of one repetition. A part whose border is missing returns early
// and takes up no entry.
void BaseSoftSliceMasked::UpdateSliceQuard(SlicePosition align) {
  const engine::Sprite& s = *m_mask->sprite();
  const engine::Texture2D& tex = *s.texture();
  const engine::Rect& tr = s.textureRect();
  const engine::Rect& rect = s.rect();
  const Vector4 border = s.border();
  // Borders are in sprite pixels, in the order left, bottom, right, top.
  const float L = border.x, B = border.y, R = border.z, T = border.w;
  const float w = tr.width, h = tr.height;

  // g is the part's size and q its lower left corner, both as fractions of the texture rectangle.
  // With w = 256 and L = R = 64, the centre has g.x = 0.5 and q.x = 0.25.
  Vector2 g, q;
  switch (align) {
    case SlicePosition::Center: g = {(w - L - R) / w, (h - T - B) / h}; q = {L / w, B / h}; break;
    case SlicePosition::TopLeft:
      // A corner needs both of its borders and an edge only its own. The centre has no such test
      // and is added even when it has no area.
      if (L <= 0 || T <= 0) return;
      g = {L / w, T / h}; q = {0, (h - T) / h}; break;
    case SlicePosition::TopCenter:
      if (T <= 0) return;
      g = {(w - L - R) / w, T / h}; q = {L / w, (h - T) / h}; break;
    case SlicePosition::TopRight:
      if (R <= 0 || T <= 0) return;
      g = {R / w, T / h}; q = {(w - R) / w, (h - T) / h}; break;
    case SlicePosition::LeftCenter:
      if (L <= 0) return;
      g = {L / w, (h - T - B) / h}; q = {0, B / h}; break;
    case SlicePosition::RightCenter:
      if (R <= 0) return;
      g = {R / w, (h - T - B) / h}; q = {(w - R) / w, B / h}; break;
    case SlicePosition::BottomLeft:
      if (L <= 0 || B <= 0) return;
      g = {L / w, B / h}; q = {0, 0}; break;
    case SlicePosition::BottomCenter:
      if (B <= 0) return;
      g = {(w - L - R) / w, B / h}; q = {L / w, 0}; break;
    case SlicePosition::BottomRight:
      if (B <= 0 || R <= 0) return;
      g = {R / w, B / h}; q = {(w - R) / w, 0}; break;
    default: return;
  }

  // rs and rm place the sprite's rectangle inside the whole texture, which may be an atlas. For a
  // 512-wide texture with the rectangle at x = 128 and 256 wide, rs.x is 0.5 and rm.x is 0.25. A
  // centre with g.x = 0.5 and q.x = 0.25 then gets scale 0.25 and offset 0.25 + 0.125 = 0.375,
  // which is pixel 192.
  const Vector2 rs(w / static_cast<float>(tex.width()), h / static_cast<float>(tex.height()));
  const Vector2 rm(tr.x / static_cast<float>(tex.width()), tr.y / static_cast<float>(tex.height()));
  const Vector2 scale = Mul(rs, g);
  const Vector2 offset = rm + Mul(q, rs);

  // The drawn size and the borders in world units: border pixels go through
  // the sprite's pixels per unit, as the renderer draws them.
  const engine::Vector3 p3 = m_mask->transform()->position();
  const engine::Vector3 k3 = m_mask->transform()->lossyScale();
  const Vector2 P(p3.x, p3.y), k(k3.x, k3.y);
  const Vector2 D = m_mask->size();
  const float ppu = s.pixelsPerUnit();
  // With a drawn width of 4, scale 2 and position 1, half is 4 and the area runs from -3 to 5.
  // Only position and scale enter; rotation is not read.
  const Vector2 half(D.x * k.x * 0.5f, D.y * k.y * 0.5f);
  const Vector2 Min = P - half, Max = P + half;
  // A 20-pixel border at 100 pixels per unit and scale 2 is 0.4 world units wide. It depends on
  // the scale but not on the drawn size, so stretching a sliced mask leaves its borders as they
  // are.
  const float Lw = L / ppu * k.x, Rw = R / ppu * k.x, Bw = B / ppu * k.y, Tw = T / ppu * k.y;

  Vector2 min, max;
  // Neighbouring parts use the same expression for a shared edge, such as Min.x + Lw for the left
  // column's end and the centre's start. Change both together, or gaps or overlaps appear in the
  // mask.
  switch (align) {
    case SlicePosition::Center: min = {Min.x + Lw, Min.y + Bw}; max = {Max.x - Rw, Max.y - Tw}; break;
    case SlicePosition::TopLeft: min = {Min.x, Max.y - Tw}; max = {Min.x + Lw, Max.y}; break;
    case SlicePosition::TopCenter: min = {Min.x + Lw, Max.y - Tw}; max = {Max.x - Rw, Max.y}; break;
    case SlicePosition::TopRight: min = {Max.x - Rw, Max.y - Tw}; max = {Max.x, Max.y}; break;
    case SlicePosition::LeftCenter: min = {Min.x, Min.y + Bw}; max = {Min.x + Lw, Max.y - Tw}; break;
    case SlicePosition::RightCenter: min = {Max.x - Rw, Min.y + Bw}; max = {Max.x, Max.y - Tw}; break;
    case SlicePosition::BottomLeft: min = {Min.x, Min.y}; max = {Min.x + Lw, Min.y + Bw}; break;
    case SlicePosition::BottomCenter: min = {Min.x + Lw, Min.y}; max = {Max.x - Rw, Min.y + Bw}; break;
    case SlicePosition::BottomRight: min = {Max.x - Rw, Min.y}; max = {Max.x, Min.y + Bw}; break;
    default: return;
  }

  // Sliced parts stretch over their area, so they need no repeat count and go straight into the
  // lists.
  if (m_mask->drawMode() != engine::SpriteDrawMode::Tiled) {
    uvScaleOffsetList[nSliceCount] = Vector4(scale.x, scale.y, offset.x, offset.y);
    _ClipRectList[nSliceCount] = Vector4(min.x, min.y, max.x, max.y);
    ++nSliceCount;
    return;
  }
  // One repetition of the middle is the sprite's own middle in world units: a rect 100 wide with
  // borders of 20 on both sides, at 100 pixels per unit and scale 1, gives 0.6.
  const float middleW = (rect.width - L - R) / ppu * k.x, middleH = (rect.height - T - B) / ppu * k.y;
  float tw = max.x - min.x, th = max.y - min.y;  // corners: one repetition
  // Edges repeat only along their length; across it the tile is as thick as the border, which
  // gives one repetition. A top edge 3 units long with a middle of 0.6 repeats 5 times by 1.
  switch (align) {
    case SlicePosition::Center: tw = middleW; th = middleH; break;
    case SlicePosition::TopCenter: tw = middleW; th = Tw; break;
    case SlicePosition::BottomCenter: tw = middleW; th = Bw; break;
    case SlicePosition::LeftCenter: tw = Lw; th = middleH; break;
    case SlicePosition::RightCenter: tw = Rw; th = middleH; break;
    default: break;
  }
  UpdateTiledQuard(min, max, scale, offset, tw, th);
}

void BaseSoftSliceMasked::UpdateSimpleTiled() {
  const engine::Sprite& s = *m_mask->sprite();
  const engine::Rect& r = s.rect();
  const Vector4 st = masking::SoftMaskScaleOffset(s);
  const engine::Vector3 p3 = m_mask->transform()->position();
  const engine::Vector3 z3 = m_mask->bounds().size();
  const engine::Vector3 k3 = m_mask->transform()->lossyScale();
  const Vector2 P(p3.x, p3.y), Z(z3.x, z3.y);
  const float ppu = s.pixelsPerUnit();
  // One tile is the whole sprite in world units. A sprite 100 pixels wide at 100 pixels per unit
  // and scale 1, over bounds 3 wide, repeats three times.
  UpdateTiledQuard(P - Z * 0.5f, P + Z * 0.5f, Vector2(st.x, st.y), Vector2(st.z, st.w), r.width / ppu * k3.x,
                   r.height / ppu * k3.y);
}

void BaseSoftSliceMasked::UpdateTiledQuard(Vector2 maskAreaMin, Vector2 maskAreaMax, Vector2 uvScale,
                                           Vector2 uvOffset, float fTiledWith, float fTiledHeight) {
  // Once the lists are full, further parts are dropped rather than written past the end.
  if (nTiledSliceCount >= nArrayLength) return;
  // A zero tile (a zero border or a zero-width middle) repeats nothing rather than dividing by zero.
  auto repeat = [](float extent, float tile) { return tile > 0 ? extent / tile : 0.0f; };
  uvScaleOffsetList[nTiledSliceCount] = Vector4(uvScale.x, uvScale.y, uvOffset.x, uvOffset.y);
  _ClipRectList[nTiledSliceCount] = Vector4(maskAreaMin.x, maskAreaMin.y, maskAreaMax.x, maskAreaMax.y);
  // Counts may be fractional: an extent of 2.5 over a tile of 1 gives 2.5, so the last tile is cut
  // short.
  _TiledCountList[nTiledSliceCount] = Vector4(repeat(maskAreaMax.x - maskAreaMin.x, fTiledWith),
                                              repeat(maskAreaMax.y - maskAreaMin.y, fTiledHeight), 0, 0);
  ++nTiledSliceCount;
}

// ---- sprite ------------------------------------------------------------------

engine::Material* SpriteSoftSliceMasked::GetDefaultMaterial(BlendOption blendOption) {
  // The material is shared between sprites, so per-object mask values go into the property block
  // and not into the material.
  return SharedDefaultMaterial(kShaderName, blendOption);
}

void SpriteSoftSliceMasked::Start() {
  // Looked up once. LateUpdate does nothing while this is null, so a renderer added after Start is
  // not picked up.
  m_spriteRenderer = GetComponent<engine::SpriteRenderer>();
  m_material = engine::Ref<engine::Material>(GetDefaultMaterial(m_blendOption));
  if (!m_spriteRenderer) {
    masking::WarnOnce(toldNoRenderer_, "SpriteSoftSliceMasked", *this, "no sprite renderer on the object; nothing is masked");
    return;
  }
  if (m_material) m_spriteRenderer->setSharedMaterial(m_material.get());
  // Starting from the renderer's current block keeps the values it already carries when LateUpdate
  // writes the block back.
  m_spriteRenderer->GetPropertyBlock(m_materialProperty);
  m_spriteRenderer->SetPropertyBlock(m_materialProperty);
}

void SpriteSoftSliceMasked::LateUpdate() {
  if (!m_spriteRenderer) return;
  WarnUnmasked("SpriteSoftSliceMasked");
  // Recomputed each frame because the mask can move, resize or change its sprite. It must come
  // before the block is handed over, or the renderer would draw with the previous frame's values.
  UpdateMask();
  // The renderer's sprite can change between frames, so its texture is set again each time.
  // Without one, the block keeps the texture set earlier.
  if (engine::Sprite* own = m_spriteRenderer->sprite(); own && own->texture())
    m_materialProperty.SetTexture(Ids().mainTex, own->texture());
  m_spriteRenderer->SetPropertyBlock(m_materialProperty);
}

// ---- particles ---------------------------------------------------------------

void CustomerParticleForSliceMask::Start() {
  // As with sprites, a missing renderer is reported here and then makes LateUpdate return at once.
  m_ParticleRenderer = GetComponent<engine::ParticleSystemRenderer>();
  if (!m_ParticleRenderer) {
    masking::WarnOnce(toldNoRenderer_, "CustomerParticleForSliceMask", *this,
                      "no particle system renderer on the object; nothing is masked");
    return;
  }
  // Without a material the particles would draw with the error shader: they keep theirs.
  if (m_OriginalMmaterial) m_ParticleRenderer->setSharedMaterial(m_OriginalMmaterial.get());
  else
    masking::WarnOnce(toldNoRenderer_, "CustomerParticleForSliceMask", *this,
                      "m_OriginalMmaterial is not set; the particles keep their material");
  // Read after the material is chosen; existing values in the block are carried along with the
  // mask's.
  m_ParticleRenderer->GetPropertyBlock(m_materialProperty);
  m_ParticleRenderer->SetPropertyBlock(m_materialProperty);
}

void CustomerParticleForSliceMask::LateUpdate() {
  if (!m_ParticleRenderer) return;
  WarnUnmasked("CustomerParticleForSliceMask");
  UpdateMask();
  // Unlike the sprite component, this one sets no main texture, so that part of the block stays as
  // Start read it.
  m_ParticleRenderer->SetPropertyBlock(m_materialProperty);
}

using engine::reflect::Class;

REELWICK_REFLECT(BaseSoftSliceMasked) {
  Class<BaseSoftSliceMasked>("BaseSoftSliceMasked", "Soft mask of simple, sliced and tiled mask sprites")
      .base<engine::Behaviour>()
      .field("m_mask", &BaseSoftSliceMasked::m_mask, "The mask sprite renderer");
  // The blend option is read in Start alone, so changing it later does not switch the material.
  // The mask field comes from the base class, for sprites and particles alike.
  Class<SpriteSoftSliceMasked>("SpriteSoftSliceMasked", "A sprite faded by a simple, sliced or tiled mask sprite")
      .base<BaseSoftSliceMasked>()
      .field("m_blendOption", &SpriteSoftSliceMasked::m_blendOption,
             "Picks the shared default material; read before the first frame");
  Class<CustomerParticleForSliceMask>("CustomerParticleForSliceMask",
                                      "A particle system faded by a simple, sliced or tiled mask sprite")
      .base<BaseSoftSliceMasked>()
      .field("m_OriginalMmaterial", &CustomerParticleForSliceMask::m_OriginalMmaterial,
             "Becomes the particle renderer's material");
}
