#pragma once
// A texture that glyph bitmaps are packed into, shelf by shelf from the
// bottom-left. A glyph taller than the current shelf that would fit it lying
// on its side is stored transposed ("flipped"), as the platform's font
// textures do, so callers must take uv corners from the glyph record rather
// than assume an upright rectangle. When full, the texture doubles (height
// first) keeping every stored pixel where it was in texture space; `version`
// changes then, and uvs must be recomputed from the pixel rectangles.
#include <cstdint>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "engine/render/Texture2D.h"

namespace engine {

class Texture2D;

class GlyphAtlas {
 public:
  // Where a bitmap went: its rectangle in texture pixels (y up) and whether it is transposed.
  struct Placement {
    int x = 0, y = 0, width = 0, height = 0;  // as stored
    bool flipped = false;
  };
  // The four uv corners of a glyph stored at `p`, given as the upright glyph's corners.
  struct Corners {
    Vector2 bottomLeft, topLeft, topRight, bottomRight;
  };

  // `padding` empty texels are kept between bitmaps and the texture's edges.
  GlyphAtlas(int width, int height, const char* name, bool allowFlip, int padding = 1);
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // Stores a bitmap (rows top-down, one byte per pixel, written as alpha on
  // white) and says where. An empty bitmap takes no space.
  Placement Add(const uint8_t* pixels, int width, int rows);
  // Makes room for a bitmap without writing it (Write later, at the placement).
  Placement Place(int width, int rows);
  void Write(const uint8_t* pixels, int width, int rows, const Placement& p);
  Corners UvCorners(const Placement& p) const;
  // While nothing is stored, enlarges the texture (as it would grow) until it
  // has `texels` texels, so a batch of known size is packed on full-width
  // shelves rather than on the narrow ones of a texture that later doubles.
  void Reserve(int64_t texels);

  Texture2D* texture() const { return texture_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t version() const { return version_; }

 private:
  void Grow();

  Ref<Texture2D> texture_;
  const char* name_;
  int width_, height_;
  bool allowFlip_;
  int padding_;
  int shelfY_ = 0, shelfHeight_ = 0, cursorX_ = 0;
  uint32_t version_ = 1;
};

}  // namespace engine
