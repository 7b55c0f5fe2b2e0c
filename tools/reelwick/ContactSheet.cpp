/*
 * Builds one picture out of many frames: a grid of small copies with the frame's number and time
 * under each. Add shrinks a frame at once and keeps only the copy, so the full frames need not
 * stay in memory. Compose changes nothing in the object and can be called again after more frames
 * are added.
 */
#include "tools/reelwick/ContactSheet.h"

#include <algorithm>
#include <cstdio>

namespace reelwick {
namespace {

// 3 x 5 glyphs for the captions, one row a byte of three bits.
const unsigned char* Glyph(char c) {
  static const unsigned char digits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                              {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                              {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
  static const unsigned char dot[5] = {0, 0, 0, 0, 2}, m[5] = {0, 0, 7, 7, 5}, s[5] = {0, 3, 2, 1, 3},
                             hash[5] = {5, 7, 5, 7, 5}, space[5] = {0, 0, 0, 0, 0};
  if (c >= '0' && c <= '9') return digits[c - '0'];
  switch (c) {
    case '.': return dot;
    case 'm': return m;
    case 's': return s;
    case '#': return hash;
    default: return space;
  }
}

constexpr int kScale = 3;
// The glyphs take 15 pixels and 8 are spare: Compose starts the text 4 pixels below the image
// area, which leaves 4 under it.
constexpr int kCaption = 5 * kScale + 8;

void DrawText(engine::gles::Image& image, int x, int y, const std::string& text) {
  for (char c : text) {
    const unsigned char* g = Glyph(c);
    // The highest of a row's three bits is the left column.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (g[row] & (4 >> col))
          for (int dy = 0; dy < kScale; ++dy)
            for (int dx = 0; dx < kScale; ++dx) {
              const int px = x + col * kScale + dx, py = y + row * kScale + dy;
              if (px < image.width() && py < image.height()) image.SetPixel(px, py, engine::Color32(255, 255, 255, 255));
            }
    // Three columns and a blank one make 12 pixels a character.
    x += 4 * kScale;
  }
}

// Box filter: each thumbnail pixel averages the frame pixels it covers.
engine::gles::Image Shrink(const engine::gles::Image& frame, int width) {
  // Keeps the proportions: 1920 x 1080 at width 240 gives 1080 * 240 / 1920 = 135. A very flat
  // frame still gets one row.
  const int height = std::max(1, frame.height() * width / std::max(1, frame.width()));
  engine::gles::Image out(width, height);
  for (int y = 0; y < height; ++y) {
    const int y0 = y * frame.height() / height, y1 = std::max(y0 + 1, (y + 1) * frame.height() / height);
    for (int x = 0; x < width; ++x) {
      // Each box ends where the next begins: 10 columns shrunk to 4 give 0-2, 2-5, 5-7 and 7-10,
      // the end excluded. The max keeps at least one pixel in a box, so n is not zero.
      const int x0 = x * frame.width() / width, x1 = std::max(x0 + 1, (x + 1) * frame.width() / width);
      unsigned sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = frame.data() + sy * frame.stride() + sx * 4;
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
        }
      const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      // The thumbnail is opaque whatever alpha the frame had.
      out.SetPixel(x, y, engine::Color32(sum[0] / n, sum[1] / n, sum[2] / n, 255));
    }
  }
  return out;
}

}  // namespace

void ContactSheet::Add(const engine::gles::Image& frame, unsigned long long number, double milliseconds) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "#%llu %.2fms", number, milliseconds);
  thumbs_.push_back({Shrink(frame, std::min(thumbWidth_, frame.width())), caption});
}

engine::gles::Image ContactSheet::Compose() const {
  // Also keeps columns from being 0 for want of thumbnails, as the row count divides by it.
  if (thumbs_.empty()) return {};
  int cellW = 0, cellH = 0;
  for (const Thumb& t : thumbs_) {
    cellW = std::max(cellW, t.image.width());
    cellH = std::max(cellH, t.image.height());
  }
  constexpr int kGap = 6;
  const int columns = std::min<int>(columns_, static_cast<int>(thumbs_.size()));
  // Rounds up: 7 thumbnails in 3 columns take (7 + 2) / 3 = 3 rows.
  const int rows = (static_cast<int>(thumbs_.size()) + columns - 1) / columns;
  engine::gles::Image sheet(kGap + columns * (cellW + kGap), kGap + rows * (cellH + kCaption + kGap),
                            engine::Color32(24, 24, 28, 255));
  for (size_t i = 0; i < thumbs_.size(); ++i) {
    const int x = kGap + static_cast<int>(i % columns) * (cellW + kGap);
    const int y = kGap + static_cast<int>(i / columns) * (cellH + kCaption + kGap);
    const engine::gles::Image& t = thumbs_[i].image;
    for (int ty = 0; ty < t.height(); ++ty)
      std::copy_n(t.data() + ty * t.stride(), t.stride(), sheet.data() + (y + ty) * sheet.stride() + x * 4);
    // Placed below the tallest thumbnail's height, not this one's, so that the captions of a row
    // line up.
    DrawText(sheet, x + 2, y + cellH + 4, thumbs_[i].caption);
  }
  return sheet;
}

}  // namespace reelwick
