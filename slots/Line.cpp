/*
 * Reads a pay line's colour from hex text and registers the line type for scripts.
 */
#include "slots/Line.h"

#include "engine/core/Errors.h"
#include "slots/FixedArrayField.h"

namespace Reelwick {

namespace {
// The value 0 to 15 of one digit; the whole text is passed along only for the error message.
int HexDigit(char c, const std::string& hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw engine::FormatException("colour text '" + hex + "' is not hexadecimal");
}
}  // namespace

Line::Line(int32_t nReelCount, const std::string& strColor) : color(HexToColor(strColor)) {}

// Each pair of digits becomes a byte divided by 255. "ff8000" gives 255, 128 and 0, so red 1,
// green about 0.502 and blue 0.
engine::Color Line::HexToColor(const std::string& hex) {
  if (hex.size() < 6) throw engine::IndexOutOfRangeException("colour text '" + hex + "' has fewer than six characters");
  float channel[3];
  for (int i = 0; i < 3; ++i)
    channel[i] = static_cast<float>(HexDigit(hex[2 * i], hex) * 16 + HexDigit(hex[2 * i + 1], hex)) / 255.0f;
  return engine::Color(channel[0], channel[1], channel[2], 1.0f);
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::reflect::Class;

REELWICK_REFLECT(Line) {
  Class<Line> line("Reelwick.Line", "A pay line");
  line.constructor<>("An empty line")
      .constructor<int32_t, const std::string&>("A line of zeros in the colour of a hex text \"rrggbb\"")
      .names({"reelCount", "hexColor"})
      .staticMethod("HexToColor", &Line::HexToColor, "The colour of a hex text \"rrggbb\"")
      .names({"hex"});
  // Scripts can write a row in place but cannot add or remove slots, as each index stands for a
  // reel.
  FixedArrayField(line, "Slots", &Line::Slots, "Row index per reel");
  line.field("color", &Line::color, "Drawing colour");
}
