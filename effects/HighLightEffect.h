#pragma once
// Screen decorations: highlight sprites that blink until told to stop, UI
// images that blink in two alternating groups like a chain of lights, and a
// turning loading mark. Values are tweened with the default easing.
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"

class HighLightEffect : public engine::Behaviour {
 public:
  static constexpr float kBlinkWait = 0.5f * 2.667f;

  engine::Ref<engine::SpriteRenderer> m_HighlightSpriteRender1;
  engine::Ref<engine::SpriteRenderer> m_HighlightSpriteRender2;
  engine::Ref<engine::SpriteRenderer> m_HighlightSpriteRender3;
  bool m_bActiveAnimations[3] = {false, false, false};
  engine::RoutineHandle m_routine;
  bool m_bNeedStopAniFlag = false;
  bool m_bIsPlayingFlag = false;

  void Start() override;

  // nIndex is 0, 1 or 2; anything else is refused.
  void PlayHighLightAnimation(int32_t nIndex);
  // The running blink stops after its current wait.
  void StopActiveAnimation() { m_bNeedStopAniFlag = true; }
  void StopAniFunc();
  void Reset() { StopAniFunc(); }

  engine::SpriteRenderer* Highlight(int index) const;

 private:
  engine::Routine Blink(int k);
  // Each index's first blink, not yet run; later blinks reuse the frames earlier ones gave back.
  engine::Routine spares_[3];
};

class LightEffect : public engine::Behaviour {
 public:
  static constexpr float kHalfCycle = 0.5f;
  std::vector<engine::Ref<engine::Image>> m_lightList;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void SetGroupAlpha(size_t first, float alpha);
};

class LoadingRotate : public engine::Behaviour {
 public:
  float speed = 360;  // degrees per second
  void Update() override;
};
