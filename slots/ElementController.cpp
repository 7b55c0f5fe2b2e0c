/*
 * Runs the active look of a UI element: a highlight that blinks by routine, an overlay faded
 * through a material value, and a skeleton that loops. Start gathers the parts, gives the overlay
 * its own material and begins to play at once. Update keeps the overlay's rectangle in step with
 * the element. Playing and stopping are tied together by mActiveAnimation, which the blink routine
 * reads at the start of each cycle, while the fades are tweens bound to the graphics' scene
 * objects so that stopping can cancel them. Each part is optional and is skipped when absent.
 */
#include "slots/ElementController.h"

#include "engine/anim/Tween.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "host/CallbackTargetCache.h"
#include "script/LuaRoutine.h"

using engine::Graphic;
using engine::Tween;
using Reelwick::YieldCache;

namespace {

int AlphaId() {
  static const int id = engine::PropertyToID("_alpha");
  return id;
}

}  // namespace

void ElementController::Start() {
  // Null when the element has a plain transform; the overlay's rectangle is then never written.
  mRectTransform = dynamic_cast<engine::RectTransform*>(transform());
  if (mRectTransform) mRectTransform->GetWorldCorners(mWorldCorners.data());
  if (Graphic* spine = mSpineGraphic.get())
    mSkeletonScript = spine->sceneObject()->GetComponent<engine::SkeletonGraphic>();
  if (Graphic* overlay = mOutAlphaGraphic.get()) {
    // Its own copy, so "_alpha" and the rectangle are this element's alone.
    engine::Material* copy = engine::Material::Create(*overlay->material());
    copy->setName(overlay->material()->name() + " (Instance)");
    overlayMaterial_ = copy;
    overlay->setMaterial(copy);
    // The rectangle's properties exist from now on, so the frames after do not grow the material.
    WriteOverlayRect();
    SetOutAlphaValue(copy->GetFloat(AlphaId()));
  }
  // The blink's shared waits, made now rather than on the first win.
  YieldCache::Wait(kBlinkOn);
  YieldCache::Wait(kBlinkOff);
  // Comes last because it needs the skeleton found above, and because the overlay fade writes to
  // whatever material the overlay holds, which must be the copy by now.
  PlayActiveAnimation();
}

// Repeated every frame, as the rectangle is in world space and changes whenever the element or a
// parent moves.
void ElementController::Update() {
  if (mOutAlphaGraphic) WriteOverlayRect();
}

// The caller has checked that the overlay exists. Opposite corners are enough for an upright
// element: corners (1, 2), (1, 5), (4, 5), (4, 2) give a minimum of (1, 2) from index 0 and a
// maximum of (4, 5) from index 2.
void ElementController::WriteOverlayRect() {
  if (!mRectTransform) return;
  mRectTransform->GetWorldCorners(mWorldCorners.data());
  engine::Material* m = mOutAlphaGraphic->material();
  static const int minX = engine::PropertyToID("_MinX"), minY = engine::PropertyToID("_MinY"),
                   maxX = engine::PropertyToID("_MaxX"), maxY = engine::PropertyToID("_MaxY");
  m->SetFloat(minX, mWorldCorners[0].x);
  m->SetFloat(minY, mWorldCorners[0].y);
  m->SetFloat(maxX, mWorldCorners[2].x);
  m->SetFloat(maxY, mWorldCorners[2].y);
}

// Starts from the alpha shown now, so a fade that takes over from an unfinished one continues
// without a jump.
void ElementController::FadeGraphicAlpha(Graphic& graphic, float to, float time) {
  // Plain pointers fit the callback's inline storage; EndWith stops the tween if the graphic goes.
  // Through the alpha a graphic shows (a text's is its own colour's, not the graphic's).
  Graphic* g = &graphic;
  Tween::Value(graphic.sceneObject(), graphic.GetAlpha(), to, time).EndWith(g).SetOnUpdate([g](float a) {
    g->SetAlpha(a);
  });
}

// The tween is bound to the overlay's object, where StopActiveAnimation can cancel it, but it ends
// with this component, because the callback goes through `this`.
void ElementController::FadeOverlay(engine::Graphic& overlay, float from, float to, float time) {
  Tween::Value(overlay.sceneObject(), from, to, time).EndWith(this).SetOnUpdate([this](float v) {
    SetOutAlphaValue(v);
  });
}

void ElementController::PlayActiveAnimation() {
  // Set before the routine is started: BlinkHighlight tests the flag first and would end at once
  // if it were still false.
  mActiveAnimation = true;
  if (mHighlightGraphic) engine::World::current()->StartRoutine(this, BlinkHighlight());
  if (Graphic* overlay = mOutAlphaGraphic.get()) FadeOverlay(*overlay, 0.0f, 1.0f, 0.5f);
  if (engine::SkeletonGraphic* skeleton = mSkeletonScript.get(); skeleton && skeleton->state()) {
    // StopActiveAnimation leaves the time scale at 0, so it has to be restored or the restarted
    // animation would stand still.
    skeleton->timeScale = 1;
    skeleton->state()->SetAnimation(0, ACTIVEANIMATION_NAME, true)->trackTime = 0;
  }
}

void ElementController::StopActiveAnimation() {
  // The blink routine is not stopped here; it sees the flag at its next cycle start and ends by
  // itself.
  mActiveAnimation = false;
  if (Graphic* highlight = mHighlightGraphic.get()) {
    // A running fade is cancelled before the new one starts, otherwise two tweens would write the
    // same alpha in turn.
    Tween::Cancel(highlight->sceneObject());
    FadeGraphicAlpha(*highlight, 0, 0.1f);
  }
  if (Graphic* overlay = mOutAlphaGraphic.get()) {
    Tween::Cancel(overlay->sceneObject());
    FadeOverlay(*overlay, overlay->GetAlpha(), 0.0f, 0.1f);
  }
  // Freezes the pose on screen; the track itself is left in place.
  if (engine::SkeletonGraphic* skeleton = mSkeletonScript.get()) skeleton->timeScale = 0;
}

// Leaves the time scale alone, so a stopped skeleton is rewound but does not start to run.
void ElementController::Reset() {
  engine::SkeletonGraphic* skeleton = mSkeletonScript.get();
  if (!skeleton || !skeleton->state()) return;
  skeleton->state()->SetAnimation(0, ACTIVEANIMATION_NAME, true)->trackTime = 0;
}

void ElementController::SetOutAlphaValue(float alpha) {
  if (Graphic* overlay = mOutAlphaGraphic.get()) overlay->material()->SetFloat(AlphaId(), alpha);
}

// In one cycle the highlight rises over 0.3 s, stays lit until 1.0 s, is dark by 1.1 s and rests
// until 1.3 s. The graphic is fetched anew after each wait, since it may have been destroyed in
// the meantime.
engine::Routine ElementController::BlinkHighlight() {
  while (mActiveAnimation) {
    if (Graphic* h = mHighlightGraphic.get()) FadeGraphicAlpha(*h, 1, 0.3f);
    co_await YieldCache::Wait(kBlinkOn);
    if (Graphic* h = mHighlightGraphic.get()) FadeGraphicAlpha(*h, 0, 0.1f);
    co_await YieldCache::Wait(kBlinkOff);
  }
}

engine::Routine ElementController::Test() {
  for (;;) {
    PlayActiveAnimation();
    co_await YieldCache::Wait(4.0f);
    StopActiveAnimation();
    co_await YieldCache::Wait(1.0f);
  }
}

// Only the copy made in Start is destroyed; the material it was copied from belongs to others.
void ElementController::OnDestroy() {
  if (overlayMaterial_) engine::Object::Destroy(overlayMaterial_.get());
}

using engine::reflect::Class;

REELWICK_REFLECT(ElementController) {
  Class<ElementController>("ElementController", "Highlight blink, overlay fade and looping skeleton of a UI element")
      .base<engine::Behaviour>()
      .method("PlayActiveAnimation", &ElementController::PlayActiveAnimation, "Starts the active presentation")
      .method("StopActiveAnimation", &ElementController::StopActiveAnimation, "Stops it")
      .method("Reset", &ElementController::Reset, "Restarts the skeleton's animation from time 0")
      .method("SetOutAlphaValue", &ElementController::SetOutAlphaValue, "Sets _alpha on the overlay's material")
      .names({"alpha"})
      .method(
          "BlinkHighlight",
          [](ElementController& c) { return engine::script::PendingRoutine::Of(&c, c.BlinkHighlight()); },
          "The highlight's blink routine, for StartCoroutine")
      .method(
          "Test", [](ElementController& c) { return engine::script::PendingRoutine::Of(&c, c.Test()); },
          "The play 4 s / stop 1 s loop, for StartCoroutine")
      .field("mOutAlphaGraphic", &ElementController::mOutAlphaGraphic, "Overlay told _alpha and the rectangle")
      .field("mHighlightGraphic", &ElementController::mHighlightGraphic, "Highlight that blinks")
      .field("mSpineGraphic", &ElementController::mSpineGraphic, "Carries the UI skeleton")
      .field("mRectTransform", &ElementController::mRectTransform, "The element's rect transform")
      .field("mWorldCorners", &ElementController::mWorldCorners, "World corners, bottom-left first")
      .field("mSkeletonScript", &ElementController::mSkeletonScript, "The UI skeleton found on mSpineGraphic")
      .field("mActiveAnimation", &ElementController::mActiveAnimation, "The presentation is running")
      .field("ACTIVEANIMATION_NAME", &ElementController::ACTIVEANIMATION_NAME, "The skeleton animation played");
}
