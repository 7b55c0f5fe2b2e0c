#include "engine/text/GlyphAtlas.h"

#include <algorithm>

#include "engine/core/Errors.h"
#include "engine/gles/Image.h"
#include "engine/render/Texture2D.h"

namespace engine {

GlyphAtlas::GlyphAtlas(int width, int height, const char* name, bool allowFlip, int padding)
    : name_(name), width_(width), height_(height), allowFlip_(allowFlip), padding_(padding) {
  texture_ = Asset::New<Texture2D>(gles::Image(width, height, Color32(255, 255, 255, 0)), name);
}

GlyphAtlas::~GlyphAtlas() {
  if (Texture2D* t = texture_.get()) Object::DestroyImmediate(t);
}

GlyphAtlas::Placement GlyphAtlas::Add(const uint8_t* pixels, int width, int rows) {
  Placement p = Place(width, rows);
  if (p.width > 0) Write(pixels, width, rows, p);
  return p;
}

GlyphAtlas::Placement GlyphAtlas::Place(int width, int rows) {
  Placement p;
  if (width <= 0 || rows <= 0) return p;
  for (;;) {
    int w = width, h = rows;
    bool flip = false;
    // Lay a tall glyph on its side when that keeps it within the open shelf.
    if (allowFlip_ && shelfHeight_ > 0 && h > shelfHeight_ && w <= shelfHeight_ && h > w) {
      std::swap(w, h);
      flip = true;
    }
    if (cursorX_ + w + padding_ > width_) {  // next shelf
      shelfY_ += shelfHeight_ + padding_;
      shelfHeight_ = 0;
      cursorX_ = 0;
      continue;
    }
    if (shelfY_ + h + padding_ > height_) {
      if (w + padding_ > width_ && h + padding_ > height_ * 2 && width_ >= 8192)
        throw InvalidOperationException("glyph too large for a font atlas");
      Grow();
      continue;
    }
    if (w + padding_ > width_) {
      Grow();
      continue;
    }
    p = {cursorX_ + padding_, shelfY_ + padding_, w, h, flip};
    cursorX_ += w + padding_;
    shelfHeight_ = std::max(shelfHeight_, h);
    return p;
  }
}

void GlyphAtlas::Write(const uint8_t* pixels, int width, int rows, const Placement& p) {
  Texture2D* t = texture_.get();
  for (int gy = 0; gy < rows; ++gy) {
    int fromBottom = rows - 1 - gy;
    for (int gx = 0; gx < width; ++gx) {
      float a = pixels[static_cast<size_t>(gy) * width + gx] / 255.0f;
      // Upright: glyph column gx, row-from-bottom b at (x + gx, y + b).
      // Flipped: at (x + b, y + gx), so the glyph's left edge lies along the bottom.
      int tx = p.flipped ? p.x + fromBottom : p.x + gx;
      int ty = p.flipped ? p.y + gx : p.y + fromBottom;
      t->SetPixel(tx, ty, Color(1, 1, 1, a));
    }
  }
  t->Apply();
}

GlyphAtlas::Corners GlyphAtlas::UvCorners(const Placement& p) const {
  float x0 = static_cast<float>(p.x) / width_, y0 = static_cast<float>(p.y) / height_;
  float x1 = static_cast<float>(p.x + p.width) / width_, y1 = static_cast<float>(p.y + p.height) / height_;
  if (!p.flipped) return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  // The upright glyph's bottom runs up the left column and its left edge along the bottom row.
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

void GlyphAtlas::Reserve(int64_t texels) {
  if (shelfY_ != 0 || shelfHeight_ != 0 || cursorX_ != 0) return;
  int w = width_, h = height_;
  while (static_cast<int64_t>(w) * h < texels && (w < 8192 || h < 8192)) {
    if (h <= w)
      h *= 2;
    else
      w *= 2;
  }
  if (w == width_ && h == height_) return;
  Texture2D* replaced = Asset::New<Texture2D>(gles::Image(w, h, Color32(255, 255, 255, 0)), name_);
  replaced->setFilterMode(texture_->filterMode());
  Object::DestroyImmediate(texture_.get());
  texture_ = replaced;
  width_ = w;
  height_ = h;
  ++version_;
}

void GlyphAtlas::Grow() {
  int newWidth = width_, newHeight = height_;
  if (height_ <= width_)
    newHeight *= 2;
  else
    newWidth *= 2;
  if (newWidth > 8192 || newHeight > 8192) throw InvalidOperationException("font atlas is full");
  // As stored: pixels still to be written late go into the grown texture.
  const gles::Image& old = texture_->storedImage();
  gles::Image grown(newWidth, newHeight, Color32(255, 255, 255, 0));
  // Rows are top-down; keep each texel at the same distance from the bottom.
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) grown.SetPixel(x, newHeight - height_ + y, old.GetPixel(x, y));
  Texture2D* replaced = Asset::New<Texture2D>(std::move(grown), name_);
  replaced->setFilterMode(texture_->filterMode());
  Object::DestroyImmediate(texture_.get());
  texture_ = replaced;
  width_ = newWidth;
  height_ = newHeight;
  ++version_;
}

}  // namespace engine
