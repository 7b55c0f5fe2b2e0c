/*
 * Reads glyph bitmaps, boxes, line metrics and kerning out of one FreeType face. The face has a
 * single current pixel size, so the sized methods compare the request with currentSize_ and set it
 * before they load or measure. Render and MeasureField also share the face's one glyph slot, which
 * the next load overwrites, and so copy their results into the caller's Glyph. MeasureField has to
 * predict the box of a plain distance field from Render, so the load flags of the two must change
 * together.
 */
#include "engine/text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <cstring>

#include "engine/core/Errors.h"

namespace engine {

namespace {

// Created on the first call and then kept. If initialisation throws, the static stays unset and
// the next call tries again.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) throw InvalidOperationException("FreeType could not be initialised");
    return lib;
  }();
  return library;
}

}  // namespace

FontFace::FontFace(std::string bytes, std::string name) : bytes_(std::move(bytes)), name_(std::move(name)) {
  FT_Face face = nullptr;
  // FreeType does not copy this memory and reads it as long as the face lives, so the pointer
  // comes from the member bytes_; the destructor closes the face before that string goes away.
  if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes_.data()),
                         static_cast<FT_Long>(bytes_.size()), 0, &face) != 0)
    throw FormatException("font \"" + name_ + "\" is not a font FreeType can read");
  face_ = face;
}

FontFace::~FontFace() {
  if (face_) FT_Done_Face(face_);
}

bool FontFace::HasGlyph(uint32_t codePoint) const { return FT_Get_Char_Index(face_, codePoint) != 0; }

FontFace::LineMetrics FontFace::Metrics(int pixelSize) {
  if (currentSize_ != pixelSize) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize));
    currentSize_ = pixelSize;
  }
  // These are 26.6 fixed point values: 960 becomes 15.0 pixels.
  const FT_Size_Metrics& m = face_->size->metrics;
  return {m.ascender / 64.0f, m.descender / 64.0f, m.height / 64.0f};
}

int FontFace::KerningPixels(uint32_t left, uint32_t right, int pixelSize) {
  if (!FT_HAS_KERNING(face_) || pixelSize <= 0) return 0;
  FT_UInt a = FT_Get_Char_Index(face_, left), b = FT_Get_Char_Index(face_, right);
  if (a == 0 || b == 0) return 0;
  if (currentSize_ != pixelSize) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize));
    currentSize_ = pixelSize;
  }
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(face_, a, b, FT_KERNING_DEFAULT, &k) != 0) return 0;
  // In 26.6 units -128 becomes -2, which pulls the right glyph closer.
  return static_cast<int>(k.x >> 6);  // already rounded to whole pixels
}

float FontFace::KerningEm(uint32_t left, uint32_t right) const {
  if (!FT_HAS_KERNING(face_) || face_->units_per_EM == 0) return 0;
  FT_UInt a = FT_Get_Char_Index(face_, left), b = FT_Get_Char_Index(face_, right);
  if (a == 0 || b == 0) return 0;
  FT_Vector k{0, 0};
  // Unscaled kerning is in font units and independent of the current size, so none is set here:
  // -100 in a face of 1000 units per em gives -0.1.
  if (FT_Get_Kerning(face_, a, b, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return static_cast<float>(k.x) / static_cast<float>(face_->units_per_EM);
}

bool FontFace::Render(uint32_t codePoint, int pixelSize, bool bold, bool italic, Mode mode, int spread, Glyph& out) {
  FT_UInt index = FT_Get_Char_Index(face_, codePoint);
  if (index == 0) return false;
  if (currentSize_ != pixelSize) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize));
    currentSize_ = pixelSize;
  }
  // A distance field is drawn at many sizes: hinting for the sampling size would
  // move stems that, scaled up, land pixels away from the outline's own place.
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (mode == Mode::DistanceField ? FT_LOAD_NO_HINTING : FT_LOAD_DEFAULT);
  if (FT_Load_Glyph(face_, index, flags) != 0) return false;
  FT_GlyphSlot slot = face_->glyph;
  FT_Pos extraAdvance = 0;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (bold) {
      // The usual synthetic bold: a 1/24 em stroke, widening the advance by as much.
      FT_Pos strength = FT_MulFix(face_->units_per_EM, face_->size->metrics.y_scale) / 24;
      // At 48 pixels the em is 3072 in 26.6 units, so the strength is 128, or 2 pixels.
      FT_Outline_Embolden(&slot->outline, strength);
      extraAdvance = strength;
    }
    if (italic) {
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // x += 0.2126 y
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (mode == Mode::DistanceField) {
    // The spread belongs to the shared library, not to the face, so it is set again before each
    // field render in case another font left a different one.
    FT_Int value = spread;
    FT_Property_Set(Library(), "sdf", "spread", &value);
    FT_Property_Set(Library(), "bsdf", "spread", &value);
  }
  // An empty outline (a space) renders to an empty bitmap; FreeType's SDF
  // renderer refuses those, so skip it.
  bool empty = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points == 0;
  out.advance = static_cast<int>((slot->advance.x + extraAdvance + 32) >> 6);
  out.linearAdvance = static_cast<float>(slot->linearHoriAdvance / 65536.0 + extraAdvance / 64.0);
  out.pixels.clear();
  if (empty) {
    out.left = out.top = out.width = out.rows = 0;
    return true;
  }
  // A failed render still returns true, with an empty box: the advance set above stays usable.
  if (FT_Render_Glyph(slot, mode == Mode::DistanceField ? FT_RENDER_MODE_SDF : FT_RENDER_MODE_NORMAL) != 0) {
    out.left = out.top = out.width = out.rows = 0;
    return true;
  }
  const FT_Bitmap& bm = slot->bitmap;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.width = static_cast<int>(bm.width);
  out.rows = static_cast<int>(bm.rows);
  out.pixels.resize(static_cast<size_t>(out.width) * out.rows);
  for (int y = 0; y < out.rows; ++y) {
    // Source rows may be padded, so they step by pitch, while the output is packed at width bytes
    // a row.
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::memcpy(out.pixels.data() + static_cast<size_t>(y) * out.width, src, static_cast<size_t>(out.width));
  }
  return true;
}

bool FontFace::MeasureField(uint32_t codePoint, int pixelSize, int spread, Glyph& out) {
  FT_UInt index = FT_Get_Char_Index(face_, codePoint);
  if (index == 0) return false;
  if (currentSize_ != pixelSize) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize));
    currentSize_ = pixelSize;
  }
  if (FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return false;
  FT_GlyphSlot slot = face_->glyph;
  out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  out.linearAdvance = static_cast<float>(slot->linearHoriAdvance / 65536.0);
  out.pixels.clear();
  out.left = out.top = out.width = out.rows = 0;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return true;
  // FreeType's distance renderer sizes its bitmap so: the control box on whole pixels, a spread beyond.
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Low edges round down and high edges up. With xMin -10, xMax 650 and a spread of 9, x0 is -1
  // and x1 is 11, so the width is 12 + 18 = 30 and left is -10.
  const int x0 = static_cast<int>(box.xMin >> 6), y0 = static_cast<int>(box.yMin >> 6);
  const int x1 = static_cast<int>((box.xMax + 63) >> 6), y1 = static_cast<int>((box.yMax + 63) >> 6);
  out.width = x1 - x0 + 2 * spread;
  out.rows = y1 - y0 + 2 * spread;
  out.left = x0 - spread;
  out.top = y1 + spread;
  return true;
}

}  // namespace engine
