#pragma once
// The model behind a rolling number: a shown value that moves towards a target,
// in a fixed time or by an accelerating step, written into up to three texts.
// A plain record the scripts create and advance with Update once per frame.
#include <string>

#include "engine/core/Object.h"
#include "slots/SlotsTextTarget.h"

namespace Reelwick {

class SlotsNumber {
 public:
  static constexpr double kDefaultMax = 1e13;

  SlotsNumber() = default;
  // min and max are accepted for the scripts' sake; the bounds always start at 0 and 10^13.
  SlotsNumber(const std::string& _strFormat, double min, double max, double current);
  SlotsNumber(const std::string& _strFormat, double min, double max, double current, float fIncSpeed);

  void Init(const std::string& _strFormat, double min, double max, double current);
  void SetTimeEndFlag(bool bNeedEndFlag) { m_bNeedEndFlag = bNeedEndFlag; }

  // Each stores the target of its kind (null clears it) and writes the current text into a non-null one.
  void AddUIText(UITextTarget* ui);
  void AddUIText(UISdfTextTarget* ui);
  void AddUIText(WorldSdfTextTarget* ui);

  bool InChange() const { return bInChange; }
  double Current() const { return fCurrent; }
  double Min() const { return fMin; }
  double Max() const { return fMax; }
  double Target() const { return fTarget; }
  // The running target is not re-clamped.
  void MaxSet(double value) { fMax = value; }

  void ChangeTo(double target, float fEndTime);
  void ChangeDelta(double target, float fTime) { ChangeTo(fTarget + target, fTime); }
  // Advances a running change by the frame time and writes the texts; allocation-free once warm.
  void Update();
  // Stops at the target without touching the texts.
  void End();
  // Stops at fEndTarget and writes it into the texts.
  void End(double fEndTarget);

  // The current value in strFormat, as the texts show it.
  const std::string& Text();

  bool bInChange = false;
  float fAge = 0;
  float m_fIncSpeed = 0.1f;
  float fInc = 1;
  double fTarget = 0;
  double fMin = 0;
  double fMax = kDefaultMax;
  double fCurrent = 0;
  std::string strFormat = "N0";
  engine::Ref<UITextTarget> UIText;
  engine::Ref<UISdfTextTarget> m_newText;
  engine::Ref<WorldSdfTextTarget> m_worldSdfText;
  bool m_bNeedEndFlag = false;
  float m_fEndTime = 0;
  float m_fChangeTimePassed = 0;
  double m_fStartValue = 0;

 private:
  void Finish();
  void WriteTexts();
  std::string text_;      // reused, so a running counter formats without allocating
  std::u16string text16_;  // the same for the texts' UTF-16
};

}  // namespace Reelwick
