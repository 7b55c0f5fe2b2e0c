/*
 * Turns a sprite into world-space quads, as one stretched rectangle, a nine-slice or a tiled
 * nine-slice. localRect gives the unflipped area for both bounds and EmitQuads, and EmitCell
 * applies the flips and the matrix to each quad. Bounds and quads are cached separately, each
 * beside a CacheKey from KeyOf, and are rebuilt when the key differs. Anything new that affects
 * the output must therefore change the key, as setSprite does by raising version_.
 */
#include "engine/render/SpriteRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Reflect.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {

// Edges of the three columns (or rows) of a nine-slice: outer edges a and d,
// inner edges b and c, with the borders shrunk evenly when they overlap.
struct SliceAxis {
  // Positions in local units; u holds the texture coordinate at the same edge, so cell i runs from
  // index i to i + 1 in both arrays.
  float x[4];
  float u[4];
};

// With length 1 and borders 1.5 and 0.5 the scale is 0.5, giving borders 0.75 and 0.25 and a
// middle of no width, which EmitCell drops. The texture borders are not scaled, so a shrunk border
// still shows all of its pixels, squeezed.
SliceAxis MakeAxis(float start, float length, float borderLo, float borderHi, float uvLo, float uvHi, float uvBorderLo,
                   float uvBorderHi) {
  SliceAxis a;
  float lo = borderLo, hi = borderHi;
  if (lo + hi > std::fabs(length) && lo + hi > 0) {
    float s = std::fabs(length) / (lo + hi);
    lo *= s;
    hi *= s;
  }
  a.x[0] = start;
  a.x[1] = start + lo;
  a.x[2] = start + length - hi;
  a.x[3] = start + length;
  a.u[0] = uvLo;
  a.u[1] = uvLo + uvBorderLo;
  a.u[2] = uvHi - uvBorderHi;
  a.u[3] = uvHi;
  return a;
}

}  // namespace

SpriteRenderer::SpriteRenderer() {
  setSharedMaterial(defaultMaterial());
  // Its bounds follow from the transform, the sprite (which never changes) and the setters.
  KeepBounds();
}

// One material is shared by the renderers that start with it, created on the first call and
// created again if the Ref has become empty.
Material* SpriteRenderer::defaultMaterial() {
  static Ref<Material> m;
  if (!m) {
    m = Material::Create(Shader::Find("Sprites/Default"));
    m->setName("Sprites-Default");
  }
  return m.get();
}

// Raising version_ makes the cached bounds and quads stale. In Simple mode the size follows the
// sprite's full rect, so 200 by 100 pixels at 100 per unit gives (2, 1); in the other modes the
// size already set is kept, and a null sprite leaves it alone.
void SpriteRenderer::setSprite(Sprite* sprite) {
  sprite_ = sprite;
  ++version_;
  BoundsChanged();
  if (sprite && drawMode_ == SpriteDrawMode::Simple) size_ = sprite->unitSize();
}

Texture* SpriteRenderer::intrinsicMainTexture() const {
  Sprite* s = sprite_.get();
  return s ? s->texture() : nullptr;
}

// Simple mode covers just the drawn pixels of a trimmed sprite, while the other modes spread size_
// about the pivot: size (4, 2) with pivot (0.25, 0.5) starts at (-1, -1). Flips are left to the
// callers.
Rect SpriteRenderer::localRect() const {
  Sprite* s = sprite_.get();
  if (!s) return {};
  if (drawMode_ == SpriteDrawMode::Simple) {
    Bounds b = s->bounds();
    return Rect(b.min().x, b.min().y, b.size().x, b.size().y);
  }
  Vector2 p = s->normalizedPivot();
  return Rect(-p.x * size_.x, -p.y * size_.y, size_.x, size_.y);
}

// Needs a transform. The sprite's ID is included because a destroyed sprite reads as null without
// version_ moving. The texture's ID and size matter to the quads' uv but not to the bounds, which
// pass false.
SpriteRenderer::CacheKey SpriteRenderer::KeyOf(const Sprite* s, bool withTexture) const {
  CacheKey key;
  key.transformChanges = transform()->changeCount();
  key.version = version_;
  if (s) {
    key.sprite = s->GetInstanceID();
    if (const Texture2D* t = withTexture ? s->texture() : nullptr) {
      key.texture = t->GetInstanceID();
      key.textureWidth = t->width();
      key.textureHeight = t->height();
    }
  }
  return key;
}

Bounds SpriteRenderer::bounds() const {
  // The key before the matrix is read: a change after it moves the count on.
  CacheKey key;
  if (transform()) {
    key = KeyOf(sprite_.get(), false);
    if (boundsCached_ && boundsKey_ == key) return bounds_;
  }
  Rect r = localRect();
  float x0 = r.xMin(), x1 = r.xMax(), y0 = r.yMin(), y1 = r.yMax();
  // A flip mirrors about the pivot, the local origin.
  if (flipX_) {
    // The edges swap as they are negated, so -1..3 becomes -3..1 and x0 stays the lower one.
    float a = -x1;
    x1 = -x0;
    x0 = a;
  }
  if (flipY_) {
    float a = -y1;
    y1 = -y0;
    y0 = a;
  }
  Bounds local;
  local.SetMinMax(Vector3(std::min(x0, x1), std::min(y0, y1), 0), Vector3(std::max(x0, x1), std::max(y0, y1), 0));
  // With no transform there is no key to compare later, so the local bounds are returned without
  // being cached.
  if (!transform()) return local;
  bounds_ = TransformBounds(local);
  boundsKey_ = key;
  boundsCached_ = true;
  return bounds_;
}

// Cells without a positive width and height add nothing. The flips negate positions but leave each
// corner its uv, which mirrors the picture; flipping one axis alone also reverses the winding.
void SpriteRenderer::EmitCell(RenderGeometry& out, const Matrix4x4& m, float x0, float x1, float y0, float y1, float u0,
                              float u1, float v0, float v1, Color32 c) const {
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
  float fx = flipX_ ? -1.0f : 1.0f, fy = flipY_ ? -1.0f : 1.0f;
  Vector3 normal = m.MultiplyVector(Vector3(0, 0, -1)).normalized();
  Vector3 tangentDir = m.MultiplyVector(Vector3(1, 0, 0)).normalized();
  Vector4 tangent(tangentDir, -1);
  // The quad lies at z = 0: its corners are the matrix's first two columns
  // and its origin, summed in MultiplyPoint3x4's order.
  RenderVertex* v = out.AppendQuad();
  const float xs[2] = {x0 * fx, x1 * fx}, ys[2] = {y0 * fy, y1 * fy};
  const float us[2] = {u0, u1}, ws[2] = {v0, v1};
  // Bit 0 of k picks the x edge and bit 1 the y edge, so before flipping the corners run bottom
  // left, bottom right, top left, top right.
  for (int k = 0; k < 4; ++k) {
    const float x = xs[k & 1], y = ys[k >> 1];
    RenderVertex& r = v[k];
    r.position = Vector3(m.m[0][0] * x + m.m[1][0] * y + m.m[3][0], m.m[0][1] * x + m.m[1][1] * y + m.m[3][1],
                         m.m[0][2] * x + m.m[1][2] * y + m.m[3][2]);
    r.uv = {us[k & 1], ws[k >> 1]};
    r.color = c;
    r.normal = normal;
    r.tangent = tangent;
  }
}

// The geometry does not depend on the camera: the last frame's quads serve
// every camera until the key changes.
void SpriteRenderer::Emit(const RenderView&, RenderGeometry& out) {
  Sprite* s = sprite_.get();
  if (!s || !s->texture()) return;
  const CacheKey key = KeyOf(s, true);
  if (!quadsCached_ || !(quadsKey_ == key)) {
    // The output may already hold other renderers' vertices, so only those from this index on are
    // copied into the cache.
    const uint32_t first = out.vertexBase();
    EmitQuads(out, s);
    quads_.assign(out.vertices.begin() + first, out.vertices.end());
    quadsKey_ = key;
    quadsCached_ = true;
  } else {
    // Four vertices make a quad: a full nine-slice caches 36 and appends 9 quads.
    out.AppendQuads(quads_.data(), static_cast<uint32_t>(quads_.size() / 4));
  }
  out.EndSlot(0);
}

void SpriteRenderer::EmitQuads(RenderGeometry& out, Sprite* s) {
  const Matrix4x4& m = transform()->localToWorldMatrix();
  Color32 c = Color32::FromColor(color_);
  Vector4 uv = s->uvRect();
  if (drawMode_ == SpriteDrawMode::Simple) {
    Rect r = localRect();
    // uvRect is ordered u min, v min, u max, v max, hence x with z and y with w.
    EmitCell(out, m, r.xMin(), r.xMax(), r.yMin(), r.yMax(), uv.x, uv.z, uv.y, uv.w, c);
    return;
  }
  const float ppu = s->pixelsPerUnit();
  const Vector4 border = s->border();
  const float texW = static_cast<float>(s->texture()->width()), texH = static_cast<float>(s->texture()->height());
  Rect r = localRect();
  // Borders are divided by the scale for positions and by the texture size for uv: 16 pixels at
  // 100 per unit in a texture 128 wide are 0.16 units and 0.125 of u.
  SliceAxis ax =
      MakeAxis(r.xMin(), r.width, border.x / ppu, border.z / ppu, uv.x, uv.z, border.x / texW, border.z / texW);
  SliceAxis ay =
      MakeAxis(r.yMin(), r.height, border.y / ppu, border.w / ppu, uv.y, uv.w, border.y / texH, border.w / texH);
  if (drawMode_ == SpriteDrawMode::Sliced) {
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        EmitCell(out, m, ax.x[i], ax.x[i + 1], ay.x[j], ay.x[j + 1], ax.u[i], ax.u[i + 1], ay.u[j], ay.u[j + 1], c);
    return;
  }
  // Tiled: the middle column and row repeat at the sprite's own scale; the
  // last tile is cut short, with its uv cut to match.
  const float tileW = (s->textureRect().width - border.x - border.z) / ppu;
  const float tileH = (s->textureRect().height - border.y - border.w) / ppu;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      float cx0 = ax.x[i], cx1 = ax.x[i + 1], cy0 = ay.x[j], cy1 = ay.x[j + 1];
      if (cx1 - cx0 <= 0 || cy1 - cy0 <= 0) continue;
      // Only the middle column steps by tile width; corners and side columns take one step across.
      // If the borders leave no middle pixels, tileW is not positive and the cell is stretched,
      // which also avoids a step of zero.
      float stepX = (i == 1 && tileW > 0) ? tileW : cx1 - cx0;
      float stepY = (j == 1 && tileH > 0) ? tileH : cy1 - cy0;
      // Limits the quads when tiles are tiny beside the cell: the step grows, and each tile is
      // stretched, until about kMaxTilesPerAxis of them fill it.
      stepX = std::max(stepX, (cx1 - cx0) / kMaxTilesPerAxis);
      stepY = std::max(stepY, (cy1 - cy0) / kMaxTilesPerAxis);
      // The small margin stops rounding in the summed steps from adding a sliver of a tile at the
      // end.
      for (float y = cy0; y < cy1 - 1e-6f; y += stepY) {
        float y1 = std::min(y + stepY, cy1);
        // A cell 2.5 high with tiles of 1 gives two whole tiles and one of 0.5, whose v stops
        // halfway through the row's range. The u of the last column is cut the same way.
        float vEnd = ay.u[j] + (ay.u[j + 1] - ay.u[j]) * ((y1 - y) / stepY);
        for (float x = cx0; x < cx1 - 1e-6f; x += stepX) {
          float x1 = std::min(x + stepX, cx1);
          float uEnd = ax.u[i] + (ax.u[i + 1] - ax.u[i]) * ((x1 - x) / stepX);
          EmitCell(out, m, x, x1, y, y1, ax.u[i], uEnd, ay.u[j], vEnd, c);
        }
      }
    }
  }
}

using namespace reflect;

// Properties are bound to the setters, so assigning a sprite through reflection refreshes the size
// and cache key just as a C++ call does.
REELWICK_REFLECT(SpriteRenderer) {
  Enum<SpriteDrawMode>("Engine.SpriteDrawMode", "How a sprite renderer fills its size")
      .value("Simple", SpriteDrawMode::Simple)
      .value("Sliced", SpriteDrawMode::Sliced)
      .value("Tiled", SpriteDrawMode::Tiled);
  Class<SpriteRenderer>("Engine.SpriteRenderer", "Draws a sprite simple, sliced or tiled")
      .base<Renderer>()
      .property("sprite", &SpriteRenderer::sprite, &SpriteRenderer::setSprite, "The sprite drawn")
      .property("color", &SpriteRenderer::color, &SpriteRenderer::setColor, "Vertex colour")
      .property("drawMode", &SpriteRenderer::drawMode, &SpriteRenderer::setDrawMode, "Simple, Sliced or Tiled")
      .property("size", &SpriteRenderer::size, &SpriteRenderer::setSize, "Drawn size in local units (sliced and tiled)")
      .property("flipX", &SpriteRenderer::flipX, &SpriteRenderer::setFlipX, "Mirrors the sprite horizontally")
      .property("flipY", &SpriteRenderer::flipY, &SpriteRenderer::setFlipY, "Mirrors the sprite vertically");
}

}  // namespace engine
