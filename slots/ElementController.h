#pragma once
// The active presentation of one UI element: a blinking highlight, a fade of
// a shader-driven overlay (told "_alpha" and the element's world rectangle)
// and a looping UI skeleton that freezes where it is when stopped.
#include <string>
#include <vector>

#include "engine/anim/SkeletonGraphic.h"
#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

class ElementController : public engine::Behaviour {
 public:
  // The overlay shader written for this component.
  static constexpr const char* kOverlayShader = "Customer/ElementController";

  engine::Ref<engine::Graphic> mOutAlphaGraphic;
  engine::Ref<engine::Graphic> mHighlightGraphic;
  engine::Ref<engine::Graphic> mSpineGraphic;
  engine::Ref<engine::RectTransform> mRectTransform;
  // Bottom-left, top-left, top-right, bottom-right.
  std::vector<engine::Vector3> mWorldCorners = std::vector<engine::Vector3>(4);
  engine::Ref<engine::SkeletonGraphic> mSkeletonScript;
  bool mActiveAnimation = false;
  std::string ACTIVEANIMATION_NAME = "animation";

  void PlayActiveAnimation();
  void StopActiveAnimation();
  void Reset();
  void SetOutAlphaValue(float alpha);
  // One highlight cycle lasts 1.3 s; the routine ends at the first cycle
  // start after the presentation stopped.
  engine::Routine BlinkHighlight();
  // Play 4 s, stop 1 s, forever: a development aid.
  engine::Routine Test();

  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  static constexpr float kBlinkOn = 1.0f, kBlinkOff = 0.3f;  // seconds lit, seconds dark
  void FadeGraphicAlpha(engine::Graphic& graphic, float to, float time);
  void FadeOverlay(engine::Graphic& overlay, float from, float to, float time);
  void WriteOverlayRect();
  engine::Ref<engine::Material> overlayMaterial_;
};
