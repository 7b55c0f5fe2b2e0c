/*
 * Animates a displayed number towards a target and writes it to as many as three text targets.
 * ChangeTo sets the target and marks a change as running; Update, called once per frame, moves
 * fCurrent and rewrites the texts until Finish lands it on the target. A duration above 0.001 s
 * selects linear interpolation, anything smaller a step that grows from frame to frame.
 */
#include "slots/SlotsNumber.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"

namespace Reelwick {

SlotsNumber::SlotsNumber(const std::string& _strFormat, double min, double max, double current) {
  Init(_strFormat, min, max, current);
}

// The speed is assigned separately because Init doesn't touch it.
SlotsNumber::SlotsNumber(const std::string& _strFormat, double min, double max, double current, float fIncSpeed) {
  Init(_strFormat, min, max, current);
  m_fIncSpeed = fIncSpeed;
}

// Drops any running change by making current and target equal. The min and max arguments are
// ignored: the bounds become 0 and kDefaultMax. Texts are not rewritten here.
void SlotsNumber::Init(const std::string& _strFormat, double min, double max, double current) {
  strFormat = _strFormat;
  fCurrent = current;
  fTarget = current;
  fMin = 0;
  fMax = kDefaultMax;
  bInChange = false;
}

// Each overload fills its own slot, so one target of each kind can be attached at once, and a
// second of the same kind replaces the first. The value is written at once, without waiting for
// Update; null just empties the slot.
void SlotsNumber::AddUIText(UITextTarget* ui) {
  UIText = ui;
  if (ui) WriteText(*ui, Text(), text16_);
}

void SlotsNumber::AddUIText(UISdfTextTarget* ui) {
  m_newText = ui;
  if (ui) WriteText(*ui, Text(), text16_);
}

void SlotsNumber::AddUIText(WorldSdfTextTarget* ui) {
  m_worldSdfText = ui;
  if (ui) WriteText(*ui, Text(), text16_);
}

void SlotsNumber::ChangeTo(double target, float fEndTime) {
  // A target within 0.001 of the present one is ignored together with its duration, so repeating a
  // request does not restart the timing.
  if (std::fabs(static_cast<float>(target - fTarget)) < 0.001f) return;
  m_fEndTime = fEndTime;
  m_fChangeTimePassed = 0;
  if (target < fMin) {
    engine::Log::Info("-error!!----ChangeTo--target < fMin----");
    target = fMin;
  }
  // A new target during a stepped change keeps fAge and fInc, so the step goes on growing instead
  // of falling back to 0.01.
  if (!bInChange) {
    fAge = 0;
    bInChange = true;
    fInc = 0.01f;
  }
  // The upper bound is applied silently, while the lower one above is logged.
  fTarget = std::min(target, fMax);
}

void SlotsNumber::Update() {
  if (!bInChange) return;
  const float dt = engine::Time::deltaTime;
  if (m_fEndTime > 0.001f) {
    if (m_fEndTime > m_fChangeTimePassed) {
      m_fChangeTimePassed += dt;
      const float ratio = m_fChangeTimePassed / m_fEndTime;
      // From 0 to 100 in 2 s, after 0.5 s the ratio is 0.25 and the value 25. The last frame may
      // push the ratio past 1; Finish corrects that before the texts are written.
      fCurrent = m_fStartValue + static_cast<double>(ratio) * (fTarget - m_fStartValue);
      if (m_fEndTime <= m_fChangeTimePassed) Finish();
    } else {
      Finish();
    }
  } else {
    // The growth itself rises with age. At speed 1 and frames of 0.5 s, the step goes from 0.01 to
    // 0.51 and then 1.51.
    fInc = fInc + (fAge + dt) * m_fIncSpeed;
    fAge += dt;
    if (fTarget > fCurrent) {
      fCurrent += fInc;
      // Tests for reaching or passing the target, since a growing step would rarely hit it
      // exactly.
      if (fTarget <= fCurrent) Finish();
    } else {
      fCurrent -= fInc;
      if (fTarget >= fCurrent) Finish();
    }
    // Caps the stepped change, which may take long over a large distance.
    if (m_bNeedEndFlag && fAge > 2.5f) Finish();
  }
  // Runs after a possible Finish, so the last frame shows the exact target.
  WriteTexts();
}

// The reached target also becomes the start value from which the next timed change interpolates.
void SlotsNumber::Finish() {
  bInChange = false;
  fCurrent = fTarget;
  m_fStartValue = fTarget;
}

void SlotsNumber::End() {
  bInChange = false;
  fCurrent = fTarget;
  m_fStartValue = fTarget;
}

// Takes the value as given, without applying fMin or fMax.
void SlotsNumber::End(double fEndTarget) {
  m_fStartValue = fEndTarget;
  fTarget = fEndTarget;
  fCurrent = fEndTarget;
  bInChange = false;
  WriteTexts();
}

// Returns a reference to the member buffer, which the next call overwrites; copy it to keep it.
const std::string& SlotsNumber::Text() {
  text_.clear();
  engine::NumberFormat::Append(text_, fCurrent, strFormat);
  return text_;
}

void SlotsNumber::WriteTexts() {
  UITextTarget* ui = UIText.get();
  UISdfTextTarget* uiSdf = m_newText.get();
  WorldSdfTextTarget* worldSdf = m_worldSdfText.get();
  // Skips the formatting when nothing would show it.
  if (!ui && !uiSdf && !worldSdf) return;
  const std::string& text = Text();
  if (ui) WriteText(*ui, text, text16_);
  if (uiSdf) WriteText(*uiSdf, text, text16_);
  if (worldSdf) WriteText(*worldSdf, text, text16_);
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::reflect::Class;

// Overloaded methods are registered through lambdas, whose parameter types select the overload.
REELWICK_REFLECT(SlotsNumber) {
  Class<SlotsNumber>("Reelwick.SlotsNumber", "A shown value that moves towards a target")
      .constructor<>("A counter at 0")
      .constructor<const std::string&, double, double, double>("Format, min, max (both unused), current value")
      .names({"format", "min", "max", "current"})
      .constructor<const std::string&, double, double, double, float>(
          "Format, min, max (both unused), current value, step growth rate")
      .names({"format", "min", "max", "current", "incSpeed"})
      .method("Init", &SlotsNumber::Init, "Format, min, max (both unused), current value")
      .names({"format", "min", "max", "current"})
      .method("SetTimeEndFlag", &SlotsNumber::SetTimeEndFlag, "Stepped changes end after 2.5 s")
      .names({"needEndFlag"})
      .method(
          "AddUIText", [](SlotsNumber& n, UITextTarget* t) { n.AddUIText(t); }, "Sets the UI text target")
      .names({"text"})
      .method(
          "AddUIText", [](SlotsNumber& n, UISdfTextTarget* t) { n.AddUIText(t); },
          "Sets the UI signed-distance-field text target")
      .names({"text"})
      .method(
          "AddUIText", [](SlotsNumber& n, WorldSdfTextTarget* t) { n.AddUIText(t); },
          "Sets the world-space signed-distance-field text target")
      .names({"text"})
      .method("InChange", &SlotsNumber::InChange, "A change is running")
      .method("Current", &SlotsNumber::Current, "The value shown")
      .method("Min", &SlotsNumber::Min, "Lower bound of targets")
      .method("Max", &SlotsNumber::Max, "Upper bound of targets")
      .method("Target", &SlotsNumber::Target, "The target")
      .method("MaxSet", &SlotsNumber::MaxSet, "Sets the upper bound of later targets")
      .names({"max"})
      .method("ChangeTo", &SlotsNumber::ChangeTo, "Moves towards a target in a time (0: accelerating steps)")
      .names({"target", "seconds"})
      .method("ChangeDelta", &SlotsNumber::ChangeDelta, "Moves the target by a delta")
      .names({"delta", "seconds"})
      .method("Update", &SlotsNumber::Update, "Advances by the frame time and writes the texts")
      .method(
          "End", [](SlotsNumber& n) { n.End(); }, "Stops at the target; texts untouched")
      .method(
          "End", [](SlotsNumber& n, double v) { n.End(v); }, "Stops at a value and writes the texts")
      .names({"endTarget"})
      .field("bInChange", &SlotsNumber::bInChange, "A change is running")
      .field("fAge", &SlotsNumber::fAge, "Seconds since the stepped change began")
      .field("m_fIncSpeed", &SlotsNumber::m_fIncSpeed, "Growth rate of the step")
      .field("fInc", &SlotsNumber::fInc, "Current step")
      .field("fTarget", &SlotsNumber::fTarget, "Target")
      .field("fMin", &SlotsNumber::fMin, "Lower bound of targets")
      .field("fMax", &SlotsNumber::fMax, "Upper bound of targets")
      .field("fCurrent", &SlotsNumber::fCurrent, "Value shown")
      .field("strFormat", &SlotsNumber::strFormat, "Numeric format of the text")
      .field("UIText", &SlotsNumber::UIText, "Text target 1")
      .field("m_newText", &SlotsNumber::m_newText, "Text target 2")
      .field("m_worldSdfText", &SlotsNumber::m_worldSdfText, "Text target 3")
      .field("m_bNeedEndFlag", &SlotsNumber::m_bNeedEndFlag, "Stepped changes end after 2.5 s")
      .field("m_fEndTime", &SlotsNumber::m_fEndTime, "Duration of a timed change")
      .field("m_fChangeTimePassed", &SlotsNumber::m_fChangeTimePassed, "Time passed in the timed change")
      .field("m_fStartValue", &SlotsNumber::m_fStartValue, "Start of a timed change");
}
