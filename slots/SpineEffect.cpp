/*
 * Drives up to three skeletons together through one active or idle state. A play picks the
 * animation name for its kind, rewinds what was running and starts track 0 on the skeletons that
 * are ready. Reset is the shared way back to idle: it rewinds the current entries and sets the
 * time scale to 0. When Start finds the effect idle, it also subscribes the completion handlers,
 * and the stored ids let OnDestroy remove them.
 */
#include "slots/SpineEffect.h"

#include "engine/core/Reflect.h"

using engine::SkeletonAnimation;
using Kind = enumSpinAnimationType;

// Returns a reference to a member string, read at each play, so a changed name takes effect the
// next time that kind is started. The normal kind and unlisted values share the default branch.
const std::string& SpineEffect::AnimationNameOf(enumSpinAnimationType type) const {
  switch (type) {
    case Kind::EnumSpinType_MagicBallWin:
      return MAGICBALLWIN_NAME;
    case Kind::EnumSpinType_GodOfWealthClap:
      return GODOFWEALTHCLAP_NAME;
    default:
      return ACTIVEANIMATION_NAME;
  }
}

// The same name, loop setting and speed go to all the skeletons that are present. A different
// kind, or a repeated win kind, restarts from the first frame. A repeated normal request returns
// early, so its loop and speed arguments are ignored.
void SpineEffect::PlayActiveAnimation(enumSpinAnimationType enumType, bool bLoop, float fSpeed) {
  m_bInPlaying = true;
  if (m_bActiveAnimation) {
    // The normal animation asked for again while it plays keeps running.
    if (enumType == Kind::EnumSpinType_Normal && m_curEnumAniType == Kind::EnumSpinType_Normal) return;
    // A stop requested for the old animation must not end the new one after its first cycle.
    m_bNeedStopFlag = false;
    Reset();
  }
  m_curEnumAniType = enumType;
  m_bInitParamFlag = true;
  const std::string& name = AnimationNameOf(enumType);
  // Set after the Reset above, which clears it.
  m_bActiveAnimation = true;
  for (SkeletonAnimation* s : {m_SpineAnimation1.get(), m_SpineAnimation2.get(), m_SpineAnimation3.get()}) {
    // A missing skeleton, or one whose animation state does not exist yet, is passed over without
    // holding up the others.
    if (!s || !s->state()) continue;
    // Needed at each start, because Reset leaves the time scale at 0 and the new animation would
    // otherwise stand still.
    s->timeScale = fSpeed;
    s->state()->SetAnimation(0, name, bLoop)->trackTime = 0;
  }
}

// Stops at once, without waiting for the cycle to end. The pending request is dropped too, since
// Reset does not touch that flag.
void SpineEffect::StopActiveAnimation() {
  m_bNeedStopFlag = false;
  Reset();
}

// m_curEnumAniType keeps the last kind, which is why PlayActiveAnimation looks at
// m_bActiveAnimation before comparing kinds.
void SpineEffect::Reset() {
  m_bActiveAnimation = false;
  m_bInPlaying = false;
  for (SkeletonAnimation* s : {m_SpineAnimation1.get(), m_SpineAnimation2.get(), m_SpineAnimation3.get()}) {
    if (!s) continue;
    // Track 0 may have no entry if nothing has been started on it. An existing entry is rewound
    // and stays on the track, so the skeleton holds its first frame.
    if (s->state())
      if (auto entry = s->state()->GetCurrent(0)) entry->trackTime = 0;
    s->timeScale = 0;
  }
}

// A looping animation completes once per cycle, so without a pending stop this returns and the
// loop goes on. With one, Reset freezes all three skeletons, even if 2 and 3 are in the middle of
// their own cycles.
void SpineEffect::SpineAnimation1Complete(const std::shared_ptr<engine::TrackEntry>&) {
  if (!m_bNeedStopFlag) return;
  m_bNeedStopFlag = false;
  Reset();
}

void SpineEffect::Start() {
  // A play asked for before the first frame keeps its skeletons as it set them.
  if (m_bInPlaying) return;
  m_bInitParamFlag = true;
  Reset();
  engine::Ref<SpineEffect> self(this);
  SkeletonAnimation* skeletons[3] = {m_SpineAnimation1.get(), m_SpineAnimation2.get(), m_SpineAnimation3.get()};
  // Matched to skeletons by index, so both arrays must keep the same order.
  void (SpineEffect::*handlers[3])(const std::shared_ptr<engine::TrackEntry>&) = {
      &SpineEffect::SpineAnimation1Complete, &SpineEffect::SpineAnimation2Complete,
      &SpineEffect::SpineAnimation3Complete};
  for (int i = 0; i < 3; ++i) {
    if (!skeletons[i] || !skeletons[i]->state()) continue;
    auto handler = handlers[i];
    // Held as a weak pointer, so the registration does not keep the animation state alive.
    registrations_[i].state = skeletons[i]->state();
    // The callback reaches the effect through the captured Ref and does nothing if that yields
    // null.
    registrations_[i].id = skeletons[i]->state()->Complete.Add([self, handler](std::shared_ptr<engine::TrackEntry> e) {
      if (SpineEffect* effect = self.get()) (effect->*handler)(e);
    });
  }
}

// A slot that was never registered has an empty weak pointer, so lock returns null and its default
// id 0 is not used. The same check covers a state that is already gone.
void SpineEffect::OnDestroy() {
  for (Registration& r : registrations_)
    if (auto state = r.state.lock()) state->Complete.Remove(r.id);
}

using engine::reflect::Class;
using engine::reflect::Enum;

REELWICK_REFLECT(SpineEffect) {
  Enum<enumSpinAnimationType>("enumSpinAnimationType", "Kinds of win animation")
      .value("EnumSpinType_Normal", Kind::EnumSpinType_Normal)
      .value("EnumSpinType_GodOfWealthClap", Kind::EnumSpinType_GodOfWealthClap)
      .value("EnumSpinType_MagicBallWin", Kind::EnumSpinType_MagicBallWin);
  using E = SpineEffect;
  // PlayActiveAnimation is overloaded, so its address alone would be ambiguous. The lambdas pick
  // one overload each by their parameters.
  Class<SpineEffect>("SpineEffect", "One named animation on up to three skeletons")
      .base<engine::Behaviour>()
      .method(
          "PlayActiveAnimation", [](E& e, Kind k, bool loop, float speed) { e.PlayActiveAnimation(k, loop, speed); },
          "Starts the kind's animation")
      .names({"animationType", "loop", "speed"})
      .method(
          "PlayActiveAnimation", [](E& e, bool loop) { e.PlayActiveAnimation(loop); },
          "Starts the normal animation at speed 1")
      .names({"loop"})
      .method(
          "PlayActiveAnimation", [](E& e) { e.PlayActiveAnimation(); }, "Starts the normal animation, looping")
      .method("StopActiveAnimation", &E::StopActiveAnimation, "Stops and freezes at the first frame")
      .method("setNeedStop", &E::setNeedStop, "Stops when skeleton 1 next completes a cycle")
      .method("Reset", &E::Reset, "Freezes every skeleton at the first frame")
      .method("initParam", &E::initParam, "Marks the effect initialised")
      .method("SpineAnimation1Complete", &E::SpineAnimation1Complete, "Completion handler of skeleton 1")
      .names({"entry"})
      .method("SpineAnimation2Complete", &E::SpineAnimation2Complete, "Completion handler of skeleton 2")
      .names({"entry"})
      .method("SpineAnimation3Complete", &E::SpineAnimation3Complete, "Completion handler of skeleton 3")
      .names({"entry"})
      .field("m_SpineAnimation1", &E::m_SpineAnimation1, "Skeleton 1, whose completion ends a stop")
      .field("m_SpineAnimation2", &E::m_SpineAnimation2, "Skeleton 2")
      .field("m_SpineAnimation3", &E::m_SpineAnimation3, "Skeleton 3")
      .field("m_bNeedStopFlag", &E::m_bNeedStopFlag, "Stop when skeleton 1 next completes")
      .field("m_bActiveAnimation", &E::m_bActiveAnimation, "An animation was started and not reset")
      .field("ACTIVEANIMATION_NAME", &E::ACTIVEANIMATION_NAME, "Name of the normal animation")
      .field("GODOFWEALTHCLAP_NAME", &E::GODOFWEALTHCLAP_NAME, "Name of the god-of-wealth clap")
      .field("MAGICBALLWIN_NAME", &E::MAGICBALLWIN_NAME, "Name of the magic-ball win")
      .field("m_curEnumAniType", &E::m_curEnumAniType, "Kind last started")
      .field("m_bInitParamFlag", &E::m_bInitParamFlag, "Set at the first start or play")
      .field("m_bInPlaying", &E::m_bInPlaying, "A play was requested and not reset");
  // Registered in the same block as SpineEffect, though the two classes share no data.
  Class<ThemeAudio>("ThemeAudio", "A theme's music and reel-stop sounds")
      .base<engine::Behaviour>()
      .field("baseMusic", &ThemeAudio::baseMusic, "Music of the base game")
      .field("freeGameMusic", &ThemeAudio::freeGameMusic, "Music of the free games")
      .field("reelStopList", &ThemeAudio::reelStopList, "Reel-stop sounds")
      .field("scatterStopList", &ThemeAudio::scatterStopList, "Scatter-stop sounds");
}
