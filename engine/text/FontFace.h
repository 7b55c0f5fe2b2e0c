#pragma once
// One FreeType face over font bytes that it keeps alive. Shared by the bitmap
// fonts and the distance-field font assets; FreeType's library is one per
// process and is only touched from the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace engine {

class FontFace {
 public:
  // Throws FormatException naming `name` when FreeType refuses the bytes.
  FontFace(std::string bytes, std::string name);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // A rendered glyph: the bitmap (rows top-down, one byte per pixel) and its
  // placement in whole pixels about the pen position on the baseline.
  struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0;
    int advance = 0;
    float linearAdvance = 0;  // the advance unrounded, for texts drawn at other sizes
    std::vector<uint8_t> pixels;
  };
  enum class Mode { Coverage, DistanceField };

  bool HasGlyph(uint32_t codePoint) const;
  // Renders at `pixelSize` with optional emboldening and slant. False when the
  // face has no glyph for the code point.
  bool Render(uint32_t codePoint, int pixelSize, bool bold, bool italic, Mode mode, int spread, Glyph& out);
  // The box and advance Render gives a plain distance field, without
  // rendering it (no pixels): the outline's pixel box grown by the spread.
  bool MeasureField(uint32_t codePoint, int pixelSize, int spread, Glyph& out);
  // Line metrics at a pixel size, in pixels.
  struct LineMetrics {
    float ascender = 0, descender = 0, lineHeight = 0;
  };
  LineMetrics Metrics(int pixelSize);
  // The pen adjustment between two code points from the font's kerning
  // pairs: whole pixels at a size (fitted like the hinted glyphs), or a
  // fraction of the em for layouts that scale glyphs freely. 0 for a pair the
  // font does not kern or a code point it lacks.
  int KerningPixels(uint32_t left, uint32_t right, int pixelSize);
  float KerningEm(uint32_t left, uint32_t right) const;

  const std::string& name() const { return name_; }
  FT_FaceRec_* face() const { return face_; }

 private:
  std::string bytes_;
  std::string name_;
  FT_FaceRec_* face_ = nullptr;
  int currentSize_ = 0;
};

}  // namespace engine
