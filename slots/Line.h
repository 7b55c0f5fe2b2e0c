#pragma once
// A pay line: one row index per reel and the colour it is drawn in.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/Vector.h"

namespace Reelwick {

class Line {
 public:
  static constexpr int kReelSlots = 10;

  Line() = default;
  // All slots 0 whatever nReelCount says (a line always covers 10 reels); colour from hex "rrggbb".
  Line(int32_t nReelCount, const std::string& strColor);

  // "rrggbb" (either case, no '#'); later characters are ignored and alpha is always 1.
  // FormatException for a pair that is not hexadecimal, IndexOutOfRangeException below six characters.
  static engine::Color HexToColor(const std::string& hex);

  std::vector<int32_t> Slots = std::vector<int32_t>(kReelSlots);
  engine::Color color{0, 0, 0, 0};
};

}  // namespace Reelwick
