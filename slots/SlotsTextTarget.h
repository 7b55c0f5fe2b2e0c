#pragma once
// Where a counter writes its text. The UI text and the two signed-distance-field
// text components implement these when their layers arrive; the counter and the
// graph labels only ever set the whole text.
#include <string_view>

#include "engine/core/Component.h"

namespace Reelwick {

class SlotsTextTarget : public engine::Behaviour {
 public:
  // The text is only valid during the call; a target copies what it keeps.
  virtual void SetText(std::string_view text) = 0;
};

// A UI text.
class UITextTarget : public SlotsTextTarget {};
// The UI variant of the signed-distance-field text.
class UISdfTextTarget : public SlotsTextTarget {};
// The world-space variant of the signed-distance-field text.
class WorldSdfTextTarget : public SlotsTextTarget {};

}  // namespace Reelwick
