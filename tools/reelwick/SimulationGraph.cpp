// The simulation's picture, drawn on the CPU so it needs no GL: the balance line
// of each regime with the axes and max labels the simulation graph component
// draws, and the win histogram beneath.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/gles/Image.h"
#include "engine/math/Vector.h"
#include "engine/reflect/Errors.h"
#include "engine/text/Font.h"
#include "tools/reelwick/SimulationReport.h"

namespace reelwick {

namespace {

using engine::Color32;

// The picture's size in pixels; Blend clips against it, and the panels below are laid out from it.
constexpr int kWidth = 1400, kHeight = 960;

// Chosen by the regime's place in the report, the same in lines, legend and bars. A seventh regime
// would start again at the first colour.
const Color32 kRegimeColors[] = {Color32(255, 77, 109, 255),  Color32(76, 201, 240, 255),  Color32(128, 237, 153, 255),
                                 Color32(255, 209, 102, 255), Color32(199, 125, 255, 255), Color32(255, 140, 60, 255)};

// An image with the drawing steps the graph needs, and the FreeType library and face for its
// labels. Lines, boxes and text all end in Blend, which does the clipping.
class Canvas {
 public:
  Canvas() : image_(kWidth, kHeight, Color32(22, 24, 32, 255)) {
    if (FT_Init_FreeType(&library_) != 0) throw engine::IOException("graph: FreeType does not start");
    const std::string& path = engine::Font::defaultFontPath();
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
      // The destructor does not run when a constructor throws, so the library is released by hand.
      FT_Done_FreeType(library_);
      throw engine::IOException("graph: cannot open the font '" + path + "'");
    }
  }
  ~Canvas() {
    // The face belongs to the library, so it goes first.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  engine::gles::Image& image() { return image_; }

  // Mixes a colour into one pixel; pixels outside the image are ignored, so callers need not clip.
  // Coverage scales the alpha: white at coverage 128 over a red value of 22 gives (255 * 128 + 22
  // * 127) / 255 = 138. The result is kept opaque.
  void Blend(int x, int y, Color32 c, int coverage = 255) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = image_.data() + (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
    const int a = c.a * coverage / 255;
    p[0] = static_cast<uint8_t>((c.r * a + p[0] * (255 - a)) / 255);
    p[1] = static_cast<uint8_t>((c.g * a + p[1] * (255 - a)) / 255);
    p[2] = static_cast<uint8_t>((c.b * a + p[2] * (255 - a)) / 255);
    p[3] = 255;
  }
  // Both corners are included and may come in either order: from x 10 to 12 is three pixels wide.
  void Fill(int x0, int y0, int x1, int y1, Color32 c) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
      for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Blend(x, y, c);
  }
  // Two pixels wide, so a line of a thousand steps still reads.
  void Line(double x0, double y0, double x1, double y1, Color32 c) {
    // One step more than the longer side keeps neighbouring samples less than a pixel apart, so
    // the line has no gaps. It also keeps the count at 1 or more, so a line of zero length does
    // not divide by zero.
    const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
      const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
      Blend(x, y, c);
      Blend(x + 1, y, c);
      Blend(x, y + 1, c);
    }
  }
  // Text with its baseline at y; right-aligned when `right` is set. Returns its width.
  int Text(int x, int y, const std::string& text, int size, Color32 c, bool right = false) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size));
    int width = 0;
    // Measured before drawing, since right-aligned text needs its full width to find its start.
    // Advances are in 64ths of a pixel, so 640 is 10 pixels.
    for (unsigned char ch : text)
      if (FT_Load_Char(face_, ch, FT_LOAD_DEFAULT) == 0) width += static_cast<int>(face_->glyph->advance.x >> 6);
    int pen = right ? x - width : x;
    for (unsigned char ch : text) {
      if (FT_Load_Char(face_, ch, FT_LOAD_RENDER) != 0) continue;
      // bitmap_top counts upwards from the baseline while image rows count downwards, hence the
      // subtraction. The rendered bytes are grey levels and serve as Blend's coverage, which
      // smooths the edges.
      const FT_GlyphSlot g = face_->glyph;
      for (unsigned row = 0; row < g->bitmap.rows; ++row)
        for (unsigned col = 0; col < g->bitmap.width; ++col)
          Blend(pen + g->bitmap_left + static_cast<int>(col), y - g->bitmap_top + static_cast<int>(row), c,
                g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col]);
      pen += static_cast<int>(g->advance.x >> 6);
    }
    return width;
  }

 private:
  engine::gles::Image image_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Shortens axis labels: 9999 stays as it is, 12345 becomes 12.3k and 2500000 becomes 2.50M. The
// size is judged without the sign, so losses shorten the same way.
std::string Compact(double v) {
  char b[64];
  const double a = std::fabs(v);
  if (a >= 1e9)
    std::snprintf(b, sizeof b, "%.2fG", v / 1e9);
  else if (a >= 1e6)
    std::snprintf(b, sizeof b, "%.2fM", v / 1e6);
  else if (a >= 1e4)
    std::snprintf(b, sizeof b, "%.1fk", v / 1e3);
  else
    std::snprintf(b, sizeof b, "%.0f", v);
  return b;
}

}  // namespace

// Draws two panels that share the left and right edges: balance lines above, win histogram below.
// A regime without balance points still gets its legend entry and its bars.
void SaveGraph(const SimulationReport& report, const std::string& path) {
  Canvas canvas;
  const Color32 ink(230, 230, 235, 255), dim(140, 145, 160, 255), grid(60, 64, 78, 255);
  canvas.Text(40, 40, "Balance after each spin: " + report.machine, 22, ink);

  // The balance panel. The origin is spin 0 at balance 0, as the graph component puts it.
  const int left = 110, right = kWidth - 200, top = 80, bottom = 560;
  // Starting at 1 keeps px from dividing by zero when there are no points. The y range starts at 0
  // on both ends, so the zero line is inside the panel even if all balances lie on one side.
  uint64_t maxX = 1;
  int64_t minY = 0, maxY = 0;
  for (const RegimeResult& g : report.regimes)
    for (const auto& [spin, balance] : g.balance) {
      maxX = std::max(maxX, spin);
      minY = std::min(minY, balance);
      maxY = std::max(maxY, balance);
    }
  // Equal only when all balances are 0; the range is widened so py can divide by it.
  if (maxY == minY) maxY = minY + 1;
  auto px = [&](double spin) { return left + (right - left) * spin / static_cast<double>(maxX); };
  // Image rows grow downwards, so a higher balance gives a smaller y. With balances from -1000 to
  // 3000, zero lands at 560 - 480 * 1000 / 4000 = 440.
  auto py = [&](double balance) {
    return bottom - (bottom - top) * (balance - static_cast<double>(minY)) / static_cast<double>(maxY - minY);
  };
  // Five lines, at the quarters of the range, so their labels are seldom round numbers.
  for (int i = 0; i <= 4; ++i) {
    const double b = static_cast<double>(minY) + static_cast<double>(maxY - minY) * i / 4;
    canvas.Line(left, py(b), right, py(b), grid);
    canvas.Text(left - 8, static_cast<int>(py(b)) + 5, Compact(b), 14, dim, true);
  }
  for (size_t i = 0; i < report.regimes.size(); ++i) {
    const RegimeResult& g = report.regimes[i];
    const Color32 color = kRegimeColors[i % std::size(kRegimeColors)];
    // Each segment joins a point to the one before it, so a lone point draws nothing.
    for (size_t p = 1; p < g.balance.size(); ++p)
      canvas.Line(px(static_cast<double>(g.balance[p - 1].first)), py(static_cast<double>(g.balance[p - 1].second)),
                  px(static_cast<double>(g.balance[p].first)), py(static_cast<double>(g.balance[p].second)), color);
    // Legend rows are 26 pixels apart, in the margin kept free to the right of the panel.
    canvas.Fill(right + 20, top + 10 + static_cast<int>(i) * 26, right + 36, top + 26 + static_cast<int>(i) * 26,
                color);
    canvas.Text(right + 44, top + 25 + static_cast<int>(i) * 26, g.name, 16, ink);
  }
  // The axes from the origin to the largest x and y, labelled with their values.
  canvas.Line(left, py(0), right, py(0), ink);
  canvas.Line(left, py(static_cast<double>(minY)), left, py(static_cast<double>(maxY)), ink);
  canvas.Text(right, static_cast<int>(py(0)) + 22, "Max X: " + std::to_string(maxX), 16, ink, true);
  canvas.Text(left + 8, static_cast<int>(py(static_cast<double>(maxY))) - 6, "Max Y: " + std::to_string(maxY), 16, ink);
  canvas.Text((left + right) / 2, bottom + 24, "spins", 15, dim);
  canvas.Text(20, top - 10, "coins", 15, dim);

  // The histogram: the share of spins in each win bin, per regime, on a log scale.
  const int hTop = 640, hBottom = kHeight - 70;
  canvas.Text(40, hTop - 24, "Wins in multiples of the bet (share of spins, log scale)", 22, ink);
  // The lowest share on the scale. A logarithm has no value at 0, so smaller shares are raised to
  // this one and sit on the bottom line.
  constexpr double kFloor = 1e-7;
  // Maps seven powers of ten on to 250 pixels: a share of 1 is at 640, 0.01 at about 711 and 1e-7
  // at 890.
  auto hy = [&](double share) {
    const double l = std::log10(std::max(share, kFloor));
    return hBottom - (hBottom - hTop) * (l - std::log10(kFloor)) / -std::log10(kFloor);
  };
  // One grid line for each power of ten down to kFloor; the -7 must change with it.
  for (int e = 0; e >= -7; --e) {
    const double y = hy(std::pow(10.0, e));
    canvas.Line(left, y, right, y, grid);
    canvas.Text(left - 8, static_cast<int>(y) + 5, e == 0 ? "100%" : "1e" + std::to_string(e - 0), 14, dim, true);
  }
  const int bins = Reelwick::SimulationSums::kBins;
  // Each bin gets an equal slot. A tenth of it stays free on either side, and the regimes share
  // the middle 80 percent.
  const double slot = static_cast<double>(right - left) / bins;
  const size_t n = std::max<size_t>(report.regimes.size(), 1);
  for (int b = 0; b < bins; ++b) {
    const double x0 = left + slot * b + slot * 0.1;
    const double barWidth = slot * 0.8 / static_cast<double>(n);
    for (size_t i = 0; i < report.regimes.size(); ++i) {
      const auto& s = report.regimes[i].sums;
      // Skips regimes without spins, which would divide by zero, and empty bins, which would
      // otherwise leave a thin bar on the bottom line.
      if (s.spins == 0 || s.histogram[static_cast<size_t>(b)] == 0) continue;
      const double share = static_cast<double>(s.histogram[static_cast<size_t>(b)]) / static_cast<double>(s.spins);
      // Fill includes its last column, so one is taken off to keep neighbouring bars apart: at a
      // width of 40 from x 10, the bars cover 10 to 49 and 50 to 89.
      canvas.Fill(static_cast<int>(x0 + barWidth * static_cast<double>(i)), static_cast<int>(hy(share)),
                  static_cast<int>(x0 + barWidth * static_cast<double>(i + 1)) - 1, hBottom,
                  kRegimeColors[i % std::size(kRegimeColors)]);
    }
    canvas.Text(static_cast<int>(left + slot * b + slot / 2) - 20, hBottom + 22,
                Reelwick::SimulationSums::BinNames()[b], 15, ink);
  }
  // Drawn after the bars, so the base line stays visible across them.
  canvas.Line(left, hBottom, right, hBottom, ink);
  canvas.image().SavePng(path);
}

}  // namespace reelwick
