/*
 * Registers the three text kinds with the reflection system under one common base, whose SetText
 * replaces the whole string, so that scripts can write to a text through that base without regard
 * to its kind.
 */
#include "slots/SlotsTextTarget.h"

#include "engine/core/Reflect.h"

using namespace Reelwick;
using engine::reflect::Class;

REELWICK_REFLECT(SlotsTextTarget) {
  Class<SlotsTextTarget>("Reelwick.SlotsTextTarget", "A text a counter or a label writes to")
      .base<engine::Behaviour>()
      .method(
          "SetText", [](SlotsTextTarget& t, const std::string& text) { t.SetText(text); }, "Sets the whole text");
  Class<UITextTarget>("Reelwick.UITextTarget", "A UI text target").base<SlotsTextTarget>();
  Class<UISdfTextTarget>("Reelwick.UISdfTextTarget", "A UI signed-distance-field text target").base<SlotsTextTarget>();
  Class<WorldSdfTextTarget>("Reelwick.WorldSdfTextTarget", "A world-space signed-distance-field text target")
      .base<SlotsTextTarget>();
}
