/*
 * Builds the triangles for sprite and plain texture graphics. Setters store a value and mark the
 * graphic dirty; the geometry is made later, when OnPopulateMesh runs in a rebuild. For a sprite
 * that method takes one of three paths: a single quad, a partial shape from AddFilled, or a grid
 * of nine cells that stretch or repeat. Positions are in the rectangle's local space, while uvs
 * address the texture that mainTexture returns, so both must come from the same sprite.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Reflect.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

// A new sprite can bring a new texture, so the material is marked dirty as well as the vertices.
// The setters below change only the shape and mark vertices alone.
void Image::setSprite(Sprite* s) {
  if (sprite_.get() == s) return;
  sprite_ = s;
  SetAllDirty();
}
void Image::setType(ImageType t) {
  type_ = t;
  SetVerticesDirty();
}
void Image::setPreserveAspect(bool p) {
  preserveAspect_ = p;
  SetVerticesDirty();
}
void Image::setFillMethod(FillMethod m) {
  fillMethod_ = m;
  SetVerticesDirty();
}
// Clamped before the comparison, so setting 1.5 on an image already at 1 causes no rebuild.
void Image::setFillAmount(float a) {
  a = std::clamp(a, 0.0f, 1.0f);
  if (a == fillAmount_) return;
  fillAmount_ = a;
  SetVerticesDirty();
}
void Image::setFillClockwise(bool c) {
  fillClockwise_ = c;
  SetVerticesDirty();
}
// Stored unchecked, since its meaning depends on the fill method: AddFilled tests it against 1 for
// the straight fills and keeps its low two bits for the radial ones.
void Image::setFillOrigin(int o) {
  fillOrigin_ = o;
  SetVerticesDirty();
}

// With no sprite, or a sprite without a texture, the white texture lets the graphic's colour show
// as a flat fill.
Texture* Image::mainTexture() const {
  if (Sprite* s = sprite_.get())
    if (Texture2D* t = s->texture()) return t;
  return Texture2D::whiteTexture();
}

// Sprite pixels per canvas unit. A sprite at 200 on a canvas with reference 100 gives 2, so a 20
// pixel border takes 10 units. Without a canvas the reference is 1.
float Image::PixelsPerUnit() const {
  float ref = 1;
  if (Canvas* c = canvas()) ref = c->referencePixelsPerUnit();
  Sprite* s = sprite_.get();
  return s ? s->pixelsPerUnit() / ref : 1;
}

// The anchors are first brought to one point, so that the size delta is the whole size and not an
// offset from the parent's. A 64 by 32 sprite at 2 pixels per unit becomes 32 by 16.
void Image::SetNativeSize() {
  Sprite* s = sprite_.get();
  RectTransform* rt = rectTransform();
  if (!s || !rt) return;
  float ppu = PixelsPerUnit();
  rt->setAnchorMax(rt->anchorMin());
  rt->setSizeDelta(Vector2(s->rect().width / ppu, s->rect().height / ppu));
  SetVerticesDirty();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  RectTransform* rt = rectTransform();
  Sprite* s = sprite_.get();
  if (!rt) return;
  Rect r = rt->rect();
  Color32 c = Color32::FromColor(color_);
  Vector4 uv = s ? s->uvRect() : Vector4(0, 0, 1, 1);  // u min, v min, u max, v max of the stored pixels
  if (!s) {
    // Without a sprite there are no borders or tile size, so sliced and tiled images draw the same
    // plain quad as a simple one.
    if (type_ == ImageType::Filled)
      AddFilled(vh, r.xMin(), r.yMin(), r.xMax(), r.yMax(), uv, c);
    else
      Graphic::OnPopulateMesh(vh);
    return;
  }
  // The height tests keep the two divisions below from dividing by zero.
  if (preserveAspect_ && s->rect().height > 0 && r.height > 0 &&
      (type_ == ImageType::Simple || type_ == ImageType::Filled)) {
    float spriteAspect = s->rect().width / s->rect().height, rectAspect = r.width / r.height;
    Vector2 pivot = rt->pivot();
    // The longer side is cut and the spare space shared out by the pivot. A square sprite in a 200
    // by 100 rectangle gets width 100, and with pivot.x 0.5 its left edge moves in by 50.
    if (spriteAspect > rectAspect) {
      float h = r.width / spriteAspect;
      r.y += (r.height - h) * pivot.y;
      r.height = h;
    } else {
      float w = r.height * spriteAspect;
      r.x += (r.width - w) * pivot.x;
      r.width = w;
    }
  }
  Vector4 border = s->border();  // left, bottom, right, top in pixels
  bool hasBorder = border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0;
  // A sliced sprite with no border would only stretch its middle cell, so it takes the single-quad
  // path instead.
  bool sliced = type_ == ImageType::Sliced && hasBorder;
  bool tiled = type_ == ImageType::Tiled;
  if (!sliced && !tiled) {
    // A packed sprite fills only the part of the rectangle its stored pixels cover.
    Rect full = s->rect(), stored = s->textureRect();
    Vector2 off = s->textureRectOffset();
    // Scales the stored pixels' place in the sprite to the rectangle. For a sprite 50 wide with 40
    // stored at offset 5, a rectangle from 0 to 100 is drawn from 10 to 90.
    float x0 = r.x + r.width * off.x / full.width, y0 = r.y + r.height * off.y / full.height;
    float x1 = x0 + r.width * stored.width / full.width, y1 = y0 + r.height * stored.height / full.height;
    if (type_ == ImageType::Filled) {
      AddFilled(vh, x0, y0, x1, y1, uv, c);
      return;
    }
    Vector3 pos[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    Vector2 uvs[4] = {{uv.x, uv.y}, {uv.x, uv.w}, {uv.z, uv.w}, {uv.z, uv.y}};
    vh.AddQuad(pos, uvs, c);
    return;
  }
  // Nine cells: borders keep their size in canvas units, the rest stretches (sliced) or repeats (tiled).
  float ppu = PixelsPerUnit();
  Texture2D* tex = s->texture();
  float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
  Rect tr = s->textureRect();
  float bl = border.x / ppu, bb = border.y / ppu, br = border.z / ppu, bt = border.w / ppu;
  // Shrink the borders evenly when the rectangle is smaller than both together.
  if (bl + br > r.width && bl + br > 0) {
    // Borders of 20 and 40 in a width of 30 give k = 0.5, so they become 10 and 20 and the middle
    // column has no width left.
    float k = r.width / (bl + br);
    bl *= k;
    br *= k;
  }
  if (bb + bt > r.height && bb + bt > 0) {
    float k = r.height / (bb + bt);
    bb *= k;
    bt *= k;
  }
  float xs[4] = {r.xMin(), r.xMin() + bl, r.xMax() - br, r.xMax()};
  float ys[4] = {r.yMin(), r.yMin() + bb, r.yMax() - bt, r.yMax()};
  // The uv cuts use the full pixel borders even when the drawn ones were shrunk, so the border art
  // is squeezed and not cropped.
  float us[4] = {tr.xMin() / tw, (tr.xMin() + border.x) / tw, (tr.xMax() - border.z) / tw, tr.xMax() / tw};
  float vs[4] = {tr.yMin() / th, (tr.yMin() + border.y) / th, (tr.yMax() - border.w) / th, tr.yMax() / th};
  auto cell = [&](float x0, float x1, float y0, float y1, float u0, float u1, float v0, float v1) {
    Vector3 pos[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    Vector2 uvs[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
    vh.AddQuad(pos, uvs, c);
  };
  // Tiles of the middle at the sprite's own size; a huge rectangle stretches them rather than emit without bound.
  constexpr float kMaxTilesPerAxis = 256;
  const float tileW = (tr.width - border.x - border.z) / ppu, tileH = (tr.height - border.y - border.w) / ppu;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && y == 1 && !fillCenter) continue;
      float cx0 = xs[x], cx1 = xs[x + 1], cy0 = ys[y], cy1 = ys[y + 1];
      // Drops empty columns and rows, such as those of a missing border, so they emit no quads.
      if (cx1 - cx0 <= 0 || cy1 - cy0 <= 0) continue;
      if (!tiled) {
        cell(cx0, cx1, cy0, cy1, us[x], us[x + 1], vs[y], vs[y + 1]);
        continue;
      }
      // Only the middle column steps across and only the middle row steps up. Corners are thus
      // drawn once, and edges repeat along their length but not their thickness. A tile size of
      // zero or less falls back to one stretched step, which also keeps the loops finite.
      float stepX = (x == 1 && tileW > 0) ? tileW : cx1 - cx0;
      float stepY = (y == 1 && tileH > 0) ? tileH : cy1 - cy0;
      // A width of 5120 with tiles of 10 would need 512 steps; the step is raised to 20, which
      // gives 256.
      stepX = std::max(stepX, (cx1 - cx0) / kMaxTilesPerAxis);
      stepY = std::max(stepY, (cy1 - cy0) / kMaxTilesPerAxis);
      // The last tile is cut short, its uv cut to match.
      for (float ty = cy0; ty < cy1 - 1e-4f * stepY; ty += stepY) {
        float ty1 = std::min(ty + stepY, cy1);
        float vEnd = vs[y] + (vs[y + 1] - vs[y]) * ((ty1 - ty) / stepY);
        // The small slack at the end stops rounding from adding a sliver of a tile after the last
        // full one.
        for (float tx = cx0; tx < cx1 - 1e-4f * stepX; tx += stepX) {
          float tx1 = std::min(tx + stepX, cx1);
          // With 4 units left of a 10 unit step, the uv runs only 40% of the way, so the cut tile
          // keeps its scale.
          float uEnd = us[x] + (us[x + 1] - us[x]) * ((tx1 - tx) / stepX);
          cell(tx, tx1, ty, ty1, us[x], uEnd, vs[y], vEnd);
        }
      }
    }
}

namespace {
constexpr float kPi = 3.14159265358979f;

// Where a ray from the origin (inside or on the box lo..hi) leaves the box.
Vector2 ExitPoint(Vector2 lo, Vector2 hi, float degrees) {
  Vector2 d(std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180));
  // Takes the nearest of the sides the ray heads towards. A direction part close to zero is
  // skipped to avoid the division; since the direction has length 1, at least one test still
  // applies. In a box from -1 to 1, 45 degrees gives t of about 1.414 and the point (1, 1).
  float t = 1e9f;
  if (d.x > 1e-6f) t = std::min(t, hi.x / d.x);
  if (d.x < -1e-6f) t = std::min(t, lo.x / d.x);
  if (d.y > 1e-6f) t = std::min(t, hi.y / d.y);
  if (d.y < -1e-6f) t = std::min(t, lo.y / d.y);
  return d * t;
}
}  // namespace

// The fill is worked out on the unit square and mapped onto the quad, so a
// half-filled radial image splits along the quad's own diagonal or midline.
// Sweeps are measured in a space where each quarter about the centre is a
// unit square, so every eighth of a turn ends on a corner or an edge's midpoint.
void Image::AddFilled(VertexHelper& vh, float x0, float y0, float x1, float y1, const Vector4& uv, Color32 c) const {
  float amount = std::clamp(fillAmount_, 0.0f, 1.0f);
  if (amount <= 0) return;
  // Maps a point of the unit square to position and uv together, so the picture is cut where the
  // shape is and does not shift as the amount changes.
  auto vert = [&](Vector2 n) {
    return vh.AddVert(Vector3(x0 + (x1 - x0) * n.x, y0 + (y1 - y0) * n.y, 0),
                      Vector2(uv.x + (uv.z - uv.x) * n.x, uv.y + (uv.w - uv.y) * n.y), c);
  };
  auto quad = [&](Vector2 lo, Vector2 hi) {
    uint32_t a = vert(lo), b = vert({lo.x, hi.y}), d = vert(hi), e = vert({hi.x, lo.y});
    vh.AddTriangle(a, b, d);
    vh.AddTriangle(d, e, a);
  };
  int origin = fillOrigin_;
  if (fillMethod_ == FillMethod::Horizontal) {
    // At amount 0.25, origin 1 covers x from 0.75 to 1; any other origin covers 0 to 0.25. The
    // vertical fill works the same way along y.
    if (origin == 1)
      quad({1 - amount, 0}, {1, 1});
    else
      quad({0, 0}, {amount, 1});
    return;
  }
  if (fillMethod_ == FillMethod::Vertical) {
    if (origin == 1)
      quad({0, 1 - amount}, {1, 1});
    else
      quad({0, 0}, {1, amount});
    return;
  }
  // A whole radial fill needs no fan, and for a full turn the start and end rays would coincide.
  if (amount >= 1) {
    quad({0, 0}, {1, 1});
    return;
  }
  // The sweep's centre (on the unit square), the stretch into sweep space, and
  // its first angle (counter-clockwise degrees); clockwise sweeps run backwards.
  origin &= 3;
  Vector2 centre, stretch(1, 1);
  float range = 360, lo = 0;
  if (fillMethod_ == FillMethod::Radial90) {
    // Each start is the angle from which a counter-clockwise quarter turn stays inside the square.
    // From the corner (1, 1) that is 180 to 270 degrees.
    static const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    static const float starts[4] = {0, 270, 180, 90};
    centre = corners[origin];
    range = 90;
    lo = starts[origin];
  } else if (fillMethod_ == FillMethod::Radial180) {
    static const Vector2 edges[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
    static const float starts[4] = {0, 270, 180, 90};
    centre = edges[origin];
    // Doubles the axis along the chosen edge: from the bottom midpoint, x runs -1 to 1 and y 0 to
    // 1, so the top right corner lies at exactly 45 degrees.
    stretch = origin % 2 == 0 ? Vector2(2, 1) : Vector2(1, 2);
    range = 180;
    lo = starts[origin];
  } else {
    static const float starts[4] = {270, 0, 90, 180};
    centre = Vector2(0.5f, 0.5f);
    stretch = Vector2(2, 2);
    lo = starts[origin];
  }
  auto toSweep = [&](Vector2 n) { return Vector2((n.x - centre.x) * stretch.x, (n.y - centre.y) * stretch.y); };
  auto fromSweep = [&](Vector2 s) { return Vector2(s.x / stretch.x + centre.x, s.y / stretch.y + centre.y); };
  const Vector2 boxLo = toSweep({0, 0}), boxHi = toSweep({1, 1});
  float sweep = range * amount;
  float dir = fillClockwise_ ? -1.0f : 1.0f;
  // A clockwise quarter or half starts at the far end of its range and runs back. A full turn
  // starts at the same angle in both directions.
  float start = range < 360 && fillClockwise_ ? lo + range : lo;
  // The region is star-shaped from the centre: a fan through the start ray's exit,
  // the square's corners inside the sweep, and the end ray's exit.
  Vector2 fan[6];
  // Degrees swept from the start to each fan point, kept in step with fan as its sort key. Six
  // entries hold the two rays and at most four corners.
  float at[6];
  int n = 0;
  fan[n] = ExitPoint(boxLo, boxHi, start);
  at[n++] = 0;
  static const Vector2 square[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (Vector2 corner : square) {
    Vector2 d = toSweep(corner);
    // For a quarter fill the centre is itself a corner; it has no angle and is already the hub.
    if (std::abs(d.x) < 1e-6f && std::abs(d.y) < 1e-6f) continue;
    float a = std::atan2(d.y, d.x) * 180 / kPi;
    // Adding 720 keeps the value positive for fmod. Counter-clockwise from 270, a corner at 45
    // degrees gives -225 + 720 = 495, so 135.
    float rel = std::fmod(dir * (a - start) + 720.0f, 360.0f);
    // A corner lying on either ray is left out, since ExitPoint already supplies that point and a
    // second copy would make an empty triangle.
    if (rel > 1e-3f && rel < sweep - 1e-3f) {
      fan[n] = d;
      at[n++] = rel;
    }
  }
  fan[n] = ExitPoint(boxLo, boxHi, start + dir * sweep);
  at[n++] = sweep;
  // Corners in sweep order (at most four, already between the two rays).
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && at[j] < at[j - 1]; --j) {
      // Angle and point move together. The corners are visited in a fixed order that need not
      // match the sweep, and an unsorted fan would overlap itself.
      std::swap(at[j], at[j - 1]);
      std::swap(fan[j], fan[j - 1]);
    }
  uint32_t hub = vert(centre);
  uint32_t prev = vert(fromSweep(fan[0]));
  // Half of a full counter-clockwise turn from the bottom has the points bottom middle, bottom
  // right, top right and top middle: three triangles covering the right half.
  for (int i = 1; i < n; ++i) {
    uint32_t cur = vert(fromSweep(fan[i]));
    vh.AddTriangle(hub, prev, cur);
    prev = cur;
  }
}

void RawImage::setTexture(Texture* t) {
  texture_ = t;
  SetAllDirty();
}
void RawImage::setUvRect(const Rect& r) {
  uvRect_ = r;
  SetVerticesDirty();
}
Texture* RawImage::mainTexture() const {
  if (Texture* t = texture_.get()) return t;
  return Texture2D::whiteTexture();
}

// The uv rectangle is spread over the whole quad as given, with no clamping and no aspect
// correction.
void RawImage::OnPopulateMesh(VertexHelper& vh) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  Rect r = rt->rect();
  Vector3 pos[4] = {{r.xMin(), r.yMin(), 0}, {r.xMin(), r.yMax(), 0}, {r.xMax(), r.yMax(), 0}, {r.xMax(), r.yMin(), 0}};
  const Rect& u = uvRect_;
  Vector2 uvs[4] = {{u.xMin(), u.yMin()}, {u.xMin(), u.yMax()}, {u.xMax(), u.yMax()}, {u.xMax(), u.yMin()}};
  vh.AddQuad(pos, uvs, Color32::FromColor(color_));
}

using namespace reflect;

// The properties are bound to the setters, so a write through reflection clamps and marks the
// graphic dirty just as a direct call does.
REELWICK_REFLECT(EngineImage) {
  Enum<ImageType>("Engine.Image.Type")
      .value("Simple", ImageType::Simple)
      .value("Sliced", ImageType::Sliced)
      .value("Tiled", ImageType::Tiled)
      .value("Filled", ImageType::Filled);
  Enum<FillMethod>("Engine.Image.FillMethod")
      .value("Horizontal", FillMethod::Horizontal)
      .value("Vertical", FillMethod::Vertical)
      .value("Radial90", FillMethod::Radial90)
      .value("Radial180", FillMethod::Radial180)
      .value("Radial360", FillMethod::Radial360);
  Class<Image>("Engine.Image", "A sprite on a canvas")
      .base<Graphic>()
      .property("sprite", &Image::sprite, &Image::setSprite, "The sprite drawn")
      .property("type", &Image::type, &Image::setType, "Simple, sliced, tiled or filled")
      .property("preserveAspect", &Image::preserveAspect, &Image::setPreserveAspect,
                "Keep the sprite's aspect inside the rectangle")
      .field("fillCenter", &Image::fillCenter, "Whether a sliced or tiled image draws its centre")
      .property("fillMethod", &Image::fillMethod, &Image::setFillMethod, "How a filled image fills")
      .property("fillAmount", &Image::fillAmount, &Image::setFillAmount, "The part of a filled image shown, 0 to 1")
      .property("fillClockwise", &Image::fillClockwise, &Image::setFillClockwise, "Direction of a radial fill")
      .property("fillOrigin", &Image::fillOrigin, &Image::setFillOrigin, "Where the fill starts (by method)")
      .method("SetNativeSize", &Image::SetNativeSize, "Sizes the rectangle to the sprite's pixels");
  Class<RawImage>("Engine.RawImage", "A texture on a canvas")
      .base<Graphic>()
      .property("texture", &RawImage::texture, &RawImage::setTexture, "The texture drawn")
      .property("uvRect", &RawImage::uvRect, &RawImage::setUvRect, "The part of the texture drawn");
}

}  // namespace engine
