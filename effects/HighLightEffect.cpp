/*
 * Drives three independent decorations by changing alpha or rotation over time. For a highlight,
 * PlayHighLightAnimation marks the index active and starts a Blink routine, which launches one
 * fade per cycle, waits, and then looks for a stop request. The per-index flags are shared by
 * starting, blinking and stopping: they block a second start and tell a waking routine to end.
 * LightEffect gathers its images once in Awake and fades even and odd list positions in opposite
 * phase while enabled, and LoadingRotate turns its object a little each frame.
 */
#include "effects/HighLightEffect.h"

#include <algorithm>
#include <string>

#include "engine/anim/Tween.h"
#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "host/CallbackTargetCache.h"

using engine::Color;
using engine::SpriteRenderer;
using engine::Tween;

namespace {
// Works for sprite renderers and UI images alike, since both offer color() and setColor(). Red,
// green and blue are kept.
template <class C>
void SetAlpha(C* c, float a) {
  Color color = c->color();
  color.a = a;
  c->setColor(color);
}
}  // namespace

// Returns null for an unknown index as well as for an unset highlight, so callers test the result
// before using it.
SpriteRenderer* HighLightEffect::Highlight(int index) const {
  switch (index) {
    case 0:
      return m_HighlightSpriteRender1.get();
    case 1:
      return m_HighlightSpriteRender2.get();
    case 2:
      return m_HighlightSpriteRender3.get();
    default:
      return nullptr;
  }
}

void HighLightEffect::Start() {
  for (int i = 0; i < 3; ++i)
    if (SpriteRenderer* s = Highlight(i)) SetAlpha(s, 0);
  // The blink's shared wait and each index's first blink, made now rather than on the first win.
  Reelwick::YieldCache::Wait(kBlinkWait);
  // Each spare has its index built in, so it can serve just the highlight it was made for.
  for (int k = 0; k < 3; ++k) spares_[k] = Blink(k);
}

void HighLightEffect::PlayHighLightAnimation(int32_t nIndex) {
  // Checked before any flag changes, so a refused index leaves the running blinks as they were.
  if (nIndex < 0 || nIndex > 2)
    throw engine::IndexOutOfRangeException("HighLightEffect: highlight index " + std::to_string(nIndex) +
                                           " is not 0, 1 or 2");
  // A second routine on the same index would start competing fades on one sprite.
  if (m_bActiveAnimations[nIndex]) return;
  m_bIsPlayingFlag = true;
  m_bActiveAnimations[nIndex] = true;
  if (m_HighlightSpriteRender1) {
    engine::Routine& spare = spares_[nIndex];
    // m_routine keeps the latest handle alone; a blink started earlier ends by itself when it
    // wakes to a cleared flag.
    m_routine = sceneObject()->scene()->world()->StartRoutine(this, spare ? std::move(spare) : Blink(nIndex));
  }
}

// k is passed by value because the coroutine keeps its own copy across waits.
engine::Routine HighLightEffect::Blink(int k) {
  for (;;) {
    if (!m_bActiveAnimations[k]) co_return;
    // Bound to no object, so a stop leaves it to finish its cycle; it ends with
    // the component, so the callback may hold `this` (and fits the callback's inline storage).
    Tween::Value(nullptr, 0.0f, 1.5f, 0.5f).SetLoopPingPong(1).EndWith(this).SetOnUpdate([this, k](float v) {
      // The tween runs up to 1.5 and the clamp turns the part above 1 into a hold at full opacity:
      // 0.75 gives alpha 0.75, 1.2 gives 1.
      if (SpriteRenderer* s = Highlight(k)) SetAlpha(s, std::min(v, 1.0f));
    });
    co_await Reelwick::YieldCache::Wait(kBlinkWait);
    // Whichever blink wakes first acts on the request for all of them. With one blink and its wait
    // of about 1.33 s, a request made 0.3 s into the wait takes effect about 1.03 s later. The
    // loop then finds its flag cleared and returns.
    if (m_bNeedStopAniFlag) StopAniFunc();
  }
}

void HighLightEffect::StopAniFunc() {
  m_bNeedStopAniFlag = false;
  m_bIsPlayingFlag = false;
  std::fill(std::begin(m_bActiveAnimations), std::end(m_bActiveAnimations), false);
  for (int i = 0; i < 3; ++i) {
    SpriteRenderer* s = Highlight(i);
    if (!s) continue;
    if (m_routine)
      if (engine::World* w = sceneObject()->scene()->world()) w->StopRoutine(m_routine);
    // Reaches tweens bound to the highlight's own object. The blink's fade is bound to none, so
    // one still running goes on writing alpha after the reset below.
    Tween::Cancel(s->sceneObject());
    SetAlpha(s, 0);
  }
}

void LightEffect::Awake() {
  // While this object is being activated its children are not yet marked
  // active in the hierarchy, so activeness is read from the flags up to here.
  std::vector<engine::Image*> images;
  sceneObject()->GetComponentsInChildren(images, true);
  for (engine::Image* image : images) {
    bool active = image->enabled();
    // Climbs from the image to just below this object, and one switched-off ancestor is enough to
    // leave the image out. An image on this object itself is judged by enabled() alone.
    for (engine::Transform* t = image->transform(); active && t && t != transform(); t = t->parent())
      active = t->sceneObject()->activeSelf();
    if (active) m_lightList.emplace_back(image);
  }
}

// Steps by two from first: of five images, 0 covers positions 0, 2 and 4, and 1 covers 1 and 3. A
// destroyed image is skipped but keeps its place, so the others don't change groups.
void LightEffect::SetGroupAlpha(size_t first, float alpha) {
  for (size_t i = first; i < m_lightList.size(); i += 2)
    if (engine::Image* image = m_lightList[i].get()) SetAlpha(image, alpha);
}

void LightEffect::OnEnable() {
  // Bound to this object: cancelled on disable, ended with the object.
  Tween::Value(sceneObject(), 0.0f, 1.0f, kHalfCycle).SetLoopPingPong(0).SetOnUpdate([this](float v) {
    SetGroupAlpha(0, v);
  });
  // The half-cycle delay sets the groups against each other: at 0.5 s the even group is at 1 while
  // this one starts from 0, and at 1 s they have swapped.
  Tween::Value(sceneObject(), 0.0f, 1.0f, kHalfCycle)
      .SetLoopPingPong(0)
      .SetDelay(kHalfCycle)
      .SetOnUpdate([this](float v) { SetGroupAlpha(1, v); });
}

// Both fades are bound to this object, so one call ends them; otherwise each new enable would add
// another pair.
void LightEffect::OnDisable() { Tween::Cancel(sceneObject()); }

// Scaling by the frame time makes the turn independent of frame rate: at 360 degrees per second, a
// 0.02 s frame turns 7.2 degrees.
void LoadingRotate::Update() { transform()->Rotate(engine::Vector3(0, 0, speed * engine::Time::deltaTime)); }

using namespace engine::reflect;

REELWICK_REFLECT(HighLightEffect) {
  Class<HighLightEffect>("HighLightEffect", "Blinks up to three highlight sprites until stopped")
      .base<engine::Behaviour>()
      .field("m_HighlightSpriteRender1", &HighLightEffect::m_HighlightSpriteRender1, "Highlight of index 0")
      .field("m_HighlightSpriteRender2", &HighLightEffect::m_HighlightSpriteRender2, "Highlight of index 1")
      .field("m_HighlightSpriteRender3", &HighLightEffect::m_HighlightSpriteRender3, "Highlight of index 2")
      .readonly(
          "m_bActiveAnimations",
          [](HighLightEffect& h) {
            // Hands out a copy, so changing the returned vector doesn't start or stop a blink.
            return std::vector<bool>(std::begin(h.m_bActiveAnimations), std::end(h.m_bActiveAnimations));
          },
          "Which indexes are blinking")
      .field("m_bNeedStopAniFlag", &HighLightEffect::m_bNeedStopAniFlag, "A stop is requested")
      .field("m_bIsPlayingFlag", &HighLightEffect::m_bIsPlayingFlag, "Some blink was started since the last stop")
      .method("PlayHighLightAnimation", &HighLightEffect::PlayHighLightAnimation, "Starts blinking highlight 0, 1 or 2")
      .names({"index"})
      .method("StopActiveAnimation", &HighLightEffect::StopActiveAnimation, "Stops after the running wait")
      .method("StopAniFunc", &HighLightEffect::StopAniFunc, "Stops at once")
      .method("Reset", &HighLightEffect::Reset, "Stops at once");
  // A position's parity decides its group, so reordering m_lightList through this field moves
  // images between groups.
  Class<LightEffect>("LightEffect", "Blinks the UI images below it in two alternating groups")
      .base<engine::Behaviour>()
      .field("m_lightList", &LightEffect::m_lightList, "The images, in hierarchy order");
  Class<LoadingRotate>("LoadingRotate", "Turns its object about z")
      .base<engine::Behaviour>()
      .field("speed", &LoadingRotate::speed, "Degrees per second");
}
