#pragma once
// Starts, restarts and stops one named animation on up to three skeletons at
// once. Idle means frozen at the first frame of the current entry; a play
// makes it active; Reset, StopActiveAnimation and, after setNeedStop, the
// next completed cycle of skeleton 1 make it idle again.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationState.h"
#include "engine/anim/SkeletonAnimation.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

enum class enumSpinAnimationType : int32_t {
  EnumSpinType_Normal = 0,
  EnumSpinType_GodOfWealthClap = 1,
  EnumSpinType_MagicBallWin = 2,
};

class SpineEffect : public engine::Behaviour {
 public:
  engine::Ref<engine::SkeletonAnimation> m_SpineAnimation1, m_SpineAnimation2, m_SpineAnimation3;
  bool m_bNeedStopFlag = false;
  bool m_bActiveAnimation = false;
  std::string ACTIVEANIMATION_NAME = "animation";
  std::string GODOFWEALTHCLAP_NAME = "xiaohehe";
  std::string MAGICBALLWIN_NAME = "animation2";
  enumSpinAnimationType m_curEnumAniType = enumSpinAnimationType::EnumSpinType_Normal;
  bool m_bInitParamFlag = false;
  bool m_bInPlaying = false;

  void PlayActiveAnimation(enumSpinAnimationType enumType, bool bLoop, float fSpeed);
  void PlayActiveAnimation(bool bLoop) { PlayActiveAnimation(enumSpinAnimationType::EnumSpinType_Normal, bLoop, 1); }
  void PlayActiveAnimation() { PlayActiveAnimation(true); }
  void StopActiveAnimation();
  void setNeedStop() { m_bNeedStopFlag = true; }
  void Reset();
  void initParam() { m_bInitParamFlag = true; }
  void SpineAnimation1Complete(const std::shared_ptr<engine::TrackEntry>& entry);
  void SpineAnimation2Complete(const std::shared_ptr<engine::TrackEntry>& entry) {}
  void SpineAnimation3Complete(const std::shared_ptr<engine::TrackEntry>& entry) {}

  // The animation name of a kind.
  const std::string& AnimationNameOf(enumSpinAnimationType type) const;

  void Start() override;
  void OnDestroy() override;

 private:
  struct Registration {
    std::weak_ptr<engine::AnimationState> state;
    int id = 0;
  };
  Registration registrations_[3];
};

// A theme's music and reel-stop sounds, held for the scripts.
class ThemeAudio : public engine::Behaviour {
 public:
  std::shared_ptr<engine::AudioClip> baseMusic;
  std::shared_ptr<engine::AudioClip> freeGameMusic;
  std::vector<std::shared_ptr<engine::AudioClip>> reelStopList;
  std::vector<std::shared_ptr<engine::AudioClip>> scatterStopList;
};
