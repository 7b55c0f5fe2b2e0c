#include "engine/ui/Image.h"

#include "engine/core/Reflect.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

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

Texture* Image::mainTexture() const {
  if (Sprite* s = sprite_.get())
    if (Texture2D* t = s->texture()) return t;
  return Texture2D::whiteTexture();
}

float Image::PixelsPerUnit() const {
  float ref = 100;
  if (Canvas* c = canvas()) ref = c->referencePixelsPerUnit();
  Sprite* s = sprite_.get();
  return s ? s->pixelsPerUnit() / ref : 1;
}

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
  if (!s) {
    Graphic::OnPopulateMesh(vh);
    return;
  }
  Vector4 uv = s->uvRect();  // u min, v min, u max, v max of the stored pixels
  if (preserveAspect_ && s->rect().height > 0 && r.height > 0) {
    float spriteAspect = s->rect().width / s->rect().height, rectAspect = r.width / r.height;
    Vector2 pivot = rt->pivot();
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
  bool sliced = type_ == ImageType::Sliced && (border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0);
  if (!sliced) {
    // A packed sprite fills only the part of the rectangle its stored pixels cover.
    Rect full = s->rect(), stored = s->textureRect();
    Vector2 off = s->textureRectOffset();
    float x0 = r.x + r.width * off.x / full.width, y0 = r.y + r.height * off.y / full.height;
    float x1 = x0 + r.width * stored.width / full.width, y1 = y0 + r.height * stored.height / full.height;
    Vector3 pos[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    Vector2 uvs[4] = {{uv.x, uv.y}, {uv.x, uv.w}, {uv.z, uv.w}, {uv.z, uv.y}};
    vh.AddQuad(pos, uvs, c);
    return;
  }
  // Nine slices: borders keep their size in canvas units, the rest stretches.
  float ppu = PixelsPerUnit();
  Texture2D* tex = s->texture();
  float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
  Rect tr = s->textureRect();
  float bl = border.x / ppu, bb = border.y / ppu, br = border.z / ppu, bt = border.w / ppu;
  // Shrink the borders evenly when the rectangle is smaller than both together.
  if (bl + br > r.width && bl + br > 0) {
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
  float us[4] = {tr.xMin() / tw, (tr.xMin() + border.x) / tw, (tr.xMax() - border.z) / tw, tr.xMax() / tw};
  float vs[4] = {tr.yMin() / th, (tr.yMin() + border.y) / th, (tr.yMax() - border.w) / th, tr.yMax() / th};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && y == 1 && !fillCenter) continue;
      if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0) continue;
      Vector3 pos[4] = {{xs[x], ys[y], 0}, {xs[x], ys[y + 1], 0}, {xs[x + 1], ys[y + 1], 0}, {xs[x + 1], ys[y], 0}};
      Vector2 uvs[4] = {{us[x], vs[y]}, {us[x], vs[y + 1]}, {us[x + 1], vs[y + 1]}, {us[x + 1], vs[y]}};
      vh.AddQuad(pos, uvs, c);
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

REELWICK_REFLECT(EngineImage) {
  Enum<ImageType>("Engine.Image.Type")
      .value("Simple", ImageType::Simple)
      .value("Sliced", ImageType::Sliced)
      .value("Tiled", ImageType::Tiled)
      .value("Filled", ImageType::Filled);
  Class<Image>("Engine.Image", "A sprite on a canvas")
      .base<Graphic>()
      .property("sprite", &Image::sprite, &Image::setSprite, "The sprite drawn")
      .property("type", &Image::type, &Image::setType, "Simple or sliced (tiled and filled draw as simple)")
      .property("preserveAspect", &Image::preserveAspect, &Image::setPreserveAspect,
                "Keep the sprite's aspect inside the rectangle")
      .field("fillCenter", &Image::fillCenter, "Whether a sliced image draws its centre")
      .method("SetNativeSize", &Image::SetNativeSize, "Sizes the rectangle to the sprite's pixels");
  Class<RawImage>("Engine.RawImage", "A texture on a canvas")
      .base<Graphic>()
      .property("texture", &RawImage::texture, &RawImage::setTexture, "The texture drawn")
      .property("uvRect", &RawImage::uvRect, &RawImage::setUvRect, "The part of the texture drawn");
}

}  // namespace engine
