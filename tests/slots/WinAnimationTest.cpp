// Win animations on the virtual clock: SpineEffect's plays, kind switches and
// stops on three skeletons, and ElementController's blink, fade and freeze.
#include <gtest/gtest.h>

#include "SlotsTestSupport.h"
#include "engine/anim/SkeletonAnimation.h"
#include "engine/anim/SkeletonDataAsset.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/text/SdfText.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "host/BootBehaviour.h"
#include "slots/ElementController.h"
#include "slots/SpineEffect.h"
#include "support/CountingAllocator.h"

namespace {

using namespace engine;
using slots_test::SlotsWorld;
using Kind = enumSpinAnimationType;

// Bone "arm" turns a full circle in a second in each of the three animations.
const char* kWinSkeleton = R"({
  "name": "win",
  "atlases": [ { "name": "win", "pages": [ { "name": "win.png", "texture": "win.png",
      "regions": [ { "name": "face", "rect": [0, 0, 2, 2] } ] } ] } ],
  "bones": [ { "name": "root" }, { "name": "arm", "parent": "root" } ],
  "slots": [ { "name": "body", "bone": "arm", "attachment": "face" } ],
  "attachments": { "body": { "face": { "width": 4, "height": 4 } } },
  "animations": {
    "animation":  { "bones": { "arm": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 360 } ] } } },
    "xiaohehe":   { "bones": { "arm": { "rotate": [ { "time": 0, "angle": 90 }, { "time": 1, "angle": 180 } ] } } },
    "animation2": { "bones": { "arm": { "rotate": [ { "time": 0, "angle": 45 }, { "time": 1, "angle": 90 } ] } } }
  } })";

// The loader callback ignores the path it is asked for and returns a white 2 by 2 image, the size
// the "face" region covers, so loading needs no image file.
SkeletonDataAsset* LoadWin() {
  return SkeletonDataAsset::Load(kWinSkeleton, "win.skel.json", [](const std::string&) {
    return Asset::New<Texture2D>(gles::Image(2, 2, Color32(255, 255, 255, 255)), "win.png");
  });
}

// One SpineEffect drives three skeletons that share one data asset but keep their own playback
// states. The world member comes first because members are built in order and destroyed in
// reverse: it must exist before the constructor creates scene objects and must outlast the other
// members.
struct EffectFixture {
  SlotsWorld w;
  SkeletonAnimation* skeletons[3] = {};
  SpineEffect* effect = nullptr;
  int completes[3] = {};

  EffectFixture() {
    SkeletonDataAsset* data = LoadWin();
    effect = SceneObject::Create("Effect")->AddComponent<SpineEffect>();
    for (int i = 0; i < 3; ++i) {
      SceneObject* go = SceneObject::Create("Skeleton" + std::to_string(i + 1), effect->transform());
      skeletons[i] = go->AddComponent<SkeletonAnimation>();
      skeletons[i]->setSkeletonDataAsset(data);
      // The handler captures this, so the fixture must stay where it was built; copying or moving
      // it would leave the counters pointing at the old one.
      skeletons[i]->state()->Complete.Add([this, i](std::shared_ptr<TrackEntry>) { ++completes[i]; });
    }
    effect->m_SpineAnimation1 = skeletons[0];
    effect->m_SpineAnimation2 = skeletons[1];
    effect->m_SpineAnimation3 = skeletons[2];
  }
  std::shared_ptr<TrackEntry> Current(int i) const { return skeletons[i]->state()->GetCurrent(0); }
  float ArmRotation(int i) const { return skeletons[i]->skeleton()->FindBone("arm")->rotation; }
  // Advances in whole steps, so a length that is no multiple of dt is rounded up: 0.12 s takes
  // three steps of 0.05. The 1e-9 slack keeps rounding in the summed t from adding an extra step,
  // which would shift the track times checked below.
  void Run(double seconds, double dt = 0.05) {
    for (double t = 0; t < seconds - 1e-9; t += dt) w.world.Step(dt);
  }
};

TEST(SpineEffect, IdleAtFirstFrameThenSecondPlayChangesNothing) {
  EffectFixture f;
  f.Run(0.1);
  // Before the first frame it reset itself: frozen, nothing active.
  EXPECT_TRUE(f.effect->m_bInitParamFlag);
  EXPECT_FALSE(f.effect->m_bActiveAnimation);
  for (SkeletonAnimation* s : f.skeletons) EXPECT_EQ(s->timeScale, 0);

  f.effect->PlayActiveAnimation();
  f.Run(0.25);
  // Holding the entries keeps them alive for the pointer comparison after the second play. The
  // track time is compared as well, since a restart could also rewind an entry in place.
  std::shared_ptr<TrackEntry> entries[3] = {f.Current(0), f.Current(1), f.Current(2)};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(entries[i], nullptr);
    EXPECT_EQ(entries[i]->animation()->name(), "animation");
    EXPECT_TRUE(entries[i]->loop);
    EXPECT_NEAR(entries[i]->trackTime, 0.25, 1e-6);
  }
  f.effect->PlayActiveAnimation();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.Current(i), entries[i]);
    EXPECT_NEAR(f.Current(i)->trackTime, 0.25, 1e-6);
  }
  f.Run(0.25);
  EXPECT_NEAR(f.Current(0)->trackTime, 0.5, 1e-6);
  // The arm turns 360 degrees in a second, so 0.5 s of track time leaves it at 180.
  EXPECT_NEAR(f.ArmRotation(2), 180, 1e-3);
}

TEST(SpineEffect, KindSwitchRestartsEverySkeletonOnceAtDoubleSpeed) {
  EffectFixture f;
  f.Run(0.1);
  f.effect->PlayActiveAnimation(true);
  f.Run(0.4);
  f.effect->setNeedStop();  // cleared by the switch
  // The arguments are the kind, whether it loops, and the time scale. Unlike a repeated play of
  // the running kind, a different kind replaces the entries at once, so the checks below need no
  // step in between.
  f.effect->PlayActiveAnimation(Kind::EnumSpinType_GodOfWealthClap, false, 2);
  EXPECT_FALSE(f.effect->m_bNeedStopFlag);
  EXPECT_TRUE(f.effect->m_bActiveAnimation);
  EXPECT_EQ(f.effect->m_curEnumAniType, Kind::EnumSpinType_GodOfWealthClap);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.Current(i)->animation()->name(), "xiaohehe");
    EXPECT_FALSE(f.Current(i)->loop);
    EXPECT_EQ(f.Current(i)->trackTime, 0);
    EXPECT_EQ(f.skeletons[i]->timeScale, 2);
  }
  // Counts from the switch onward, so completions of the earlier looping animation cannot be
  // mistaken for this play's.
  const int before = f.completes[1];
  f.Run(0.25);
  // A quarter second at time scale 2 is 0.5 s of track time; halfway from 90 to 180 degrees the
  // arm stands at 135.
  EXPECT_NEAR(f.Current(1)->trackTime, 0.5, 1e-6);
  EXPECT_NEAR(f.ArmRotation(1), 135, 1e-3);
  // Two more seconds at double speed bring the track to 4.5 s, several lengths of a one-second
  // animation. A loop would complete repeatedly; a single play completes once and holds its last
  // key, 180 degrees.
  f.Run(2);
  EXPECT_EQ(f.completes[1] - before, 1) << "played once";
  EXPECT_NEAR(f.ArmRotation(0), 180, 1e-3);

  // Each kind has its own name; unknown values fall back to the normal one.
  EXPECT_EQ(f.effect->AnimationNameOf(Kind::EnumSpinType_MagicBallWin), "animation2");
  EXPECT_EQ(f.effect->AnimationNameOf(static_cast<Kind>(7)), "animation");
}

TEST(SpineEffect, NeedStopFreezesAllThreeAtTheFirstFrameWhenSkeletonOneCompletes) {
  EffectFixture f;
  f.Run(0.1);
  f.effect->PlayActiveAnimation();
  f.Run(0.5);
  f.effect->setNeedStop();
  // The other skeletons' completions do not stop it.
  f.effect->SpineAnimation2Complete(f.Current(1));
  f.effect->SpineAnimation3Complete(f.Current(2));
  // The track is now at 0.75 s, short of the loop's end, so a stop seen here could only have come
  // from the two handlers called by hand.
  f.Run(0.25);
  EXPECT_TRUE(f.effect->m_bActiveAnimation);
  EXPECT_EQ(f.skeletons[2]->timeScale, 1);
  f.Run(0.35);  // skeleton 1 finishes its loop at 1 s of track time
  EXPECT_FALSE(f.effect->m_bActiveAnimation);
  EXPECT_FALSE(f.effect->m_bInPlaying);
  EXPECT_FALSE(f.effect->m_bNeedStopFlag);
  // The extra half second shows that the stop holds: with a time scale of 0 the tracks stay at 0
  // while the world goes on stepping.
  f.Run(0.5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.skeletons[i]->timeScale, 0) << i;
    EXPECT_EQ(f.Current(i)->trackTime, 0) << i;
    EXPECT_EQ(f.Current(i)->animation()->name(), "animation");
    // Skeleton 1 completed in the middle of the last run, so angle 0 means the pose was rewound.
    // Freezing in place at 1.1 s would have left the arm near 36 degrees.
    EXPECT_NEAR(f.ArmRotation(i), 0, 1e-3) << i;
  }
  // A play after the stop starts again from the first frame.
  f.effect->PlayActiveAnimation(Kind::EnumSpinType_MagicBallWin, true, 1);
  f.Run(0.5);
  // This kind turns from 45 to 90 degrees in a second, so half a second gives 67.5.
  EXPECT_NEAR(f.ArmRotation(2), 67.5f, 1e-3);
  f.effect->StopActiveAnimation();
  f.Run(0.1);
  // 45 is the first key of the kind last played, so a stop rewinds that animation and does not
  // return to the normal one, which starts at 0.
  EXPECT_NEAR(f.ArmRotation(2), 45, 1e-3);
}

// The completion handlers are connected in the first-frame setup, and a play that comes earlier
// makes the effect skip it. A caller that relies on setNeedStop must therefore let a frame pass
// before the first play.
TEST(SpineEffect, PlayBeforeTheFirstFrameSkipsTheResetAndTheCompletionHandlers) {
  EffectFixture f;
  f.effect->PlayActiveAnimation();
  f.Run(0.5);
  EXPECT_EQ(f.skeletons[0]->timeScale, 1);
  EXPECT_NEAR(f.Current(0)->trackTime, 0.5, 1e-6);
  f.effect->setNeedStop();
  // The track passes its completion at 1 s during this run, yet the request stays pending and the
  // animation keeps going.
  f.Run(1);
  EXPECT_TRUE(f.effect->m_bActiveAnimation);
  EXPECT_TRUE(f.effect->m_bNeedStopFlag);
}

// Member order matters here too: the initialisers of element and overlayAuthored run before the
// constructor body, and the scene object needs the world above it. The graphics are assigned after
// AddComponent but before any step, in time for the controller's first frame.
struct ElementFixture {
  SlotsWorld w;
  SceneObject* element = SceneObject::Create("Element");
  Image* highlight = nullptr;
  Image* overlay = nullptr;
  ElementController* controller = nullptr;
  Material* overlayAuthored = Material::Create(Shader::Find(ElementController::kOverlayShader));
  double elapsed = 0;

  ElementFixture() {
    RectTransform* rt = RectTransform::Ensure(element);
    rt->setSizeDelta(Vector2(100, 50));
    rt->setPosition(Vector3(10, 20, 0));
    highlight = SceneObject::Create("Highlight", rt)->AddComponent<Image>();
    highlight->setColor(Color(1, 1, 1, 0));
    overlay = SceneObject::Create("Overlay", rt)->AddComponent<Image>();
    overlay->setMaterial(overlayAuthored);
    overlay->setColor(Color(1, 1, 1, 0.8f));
    controller = element->AddComponent<ElementController>();
    controller->mHighlightGraphic = highlight;
    controller->mOutAlphaGraphic = overlay;
  }
  // Steps in hundredths until `t` seconds have passed since the first frame.
  void RunTo(double t) {
    // The target is an absolute time, so a time already reached runs no step. Only steps taken
    // here are counted; stepping the world directly would put elapsed out of line with the clock.
    while (elapsed < t - 1e-9) {
      w.world.Step(0.01);
      elapsed += 0.01;
    }
  }
  // Reads through the overlay each time, because the controller swaps the authored material for
  // its own copy.
  float OverlayAlpha() const { return overlay->material()->GetFloat("_alpha"); }
};

TEST(ElementController, WithoutASkeletonBlinksEveryOnePointThreeSecondsAndFadesTheOverlay) {
  ElementFixture f;
  f.RunTo(0.01);
  ASSERT_NE(f.overlay->material(), f.overlayAuthored) << "the overlay gets its own copy";
  EXPECT_TRUE(f.controller->mActiveAnimation);
  struct Sample {
    double t;
    float highlight, overlay, tolerance;
  } samples[] = {
      {0.16, 0.5f, 0.32f, 0.06f},                          // rising over 0.3 s; the overlay over 0.5 s
      {0.5, 1, 1, 0.03f},                                  // held for a second
      {1.0, 1, 1, 0.01f},         {1.06, 0.5f, 1, 0.15f},  // falls in 0.1 s
      {1.2, 0, 1, 0.01f},                                  // and rests 0.3 s
      {1.3, 0, 1, 0.01f},         {1.46, 0.5f, 1, 0.06f},  // the next cycle
      {2.3, 1, 1, 0.01f},         {2.4, 0, 1, 0.01f},
      {2.76, 0.5f, 1, 0.06f},  // and the one after, 1.3 s later again
  };
  // At 0.16 s the highlight is at 0.16 / 0.3, about 0.53, and the overlay at 0.16 / 0.5 = 0.32.
  // Cycles begin 1.3 s apart, so 1.46 and 2.76 are the same point of later ones. One step moves
  // the highlight by about 0.03 while rising but by 0.1 while falling, hence the wide tolerance at
  // 1.06.
  for (const Sample& s : samples) {
    f.RunTo(s.t);
    EXPECT_NEAR(f.highlight->color().a, s.highlight, s.tolerance) << "at " << s.t;
    EXPECT_NEAR(f.OverlayAlpha(), s.overlay, s.tolerance) << "at " << s.t;
  }

  // The overlay knows the element's world rectangle, every frame.
  Material* m = f.overlay->material();
  // A 100 by 50 rectangle centred on (10, 20) reaches from -40 to 60 across and from -5 to 45 up.
  EXPECT_FLOAT_EQ(m->GetFloat("_MinX"), -40);
  EXPECT_FLOAT_EQ(m->GetFloat("_MinY"), -5);
  EXPECT_FLOAT_EQ(m->GetFloat("_MaxX"), 60);
  EXPECT_FLOAT_EQ(m->GetFloat("_MaxY"), 45);
  f.element->transform()->setPosition(Vector3(0, 0, 0));
  // The rectangle is refreshed by the frames, so the move shows only after stepping. Centred on
  // the origin it runs from -50 to 50 and from -25 to 25.
  f.RunTo(3.0);
  EXPECT_FLOAT_EQ(m->GetFloat("_MinX"), -50);
  EXPECT_FLOAT_EQ(m->GetFloat("_MaxY"), 25);

  // Stopped: both fade in 0.1 s, the overlay from its colour's alpha.
  f.controller->StopActiveAnimation();
  f.RunTo(3.05);
  // Halfway through the fade, 0.8 has dropped to 0.4. A step is worth 0.08, within the tolerance,
  // while a fade starting from the shown alpha of 1 would be at 0.5 and fail.
  EXPECT_NEAR(f.OverlayAlpha(), 0.4f, 0.09f);
  f.RunTo(3.11);
  EXPECT_NEAR(f.OverlayAlpha(), 0, 1e-6f);
  EXPECT_NEAR(f.highlight->color().a, 0, 1e-6f);
  // The blink ends at its next cycle start and never rises again.
  f.RunTo(6);
  EXPECT_NEAR(f.highlight->color().a, 0, 1e-6f);
  EXPECT_EQ(f.w.world.routineCount(), 0u);
}

// A text as the highlight blinks by the alpha it shows: its own colour's.
TEST(ElementController, ATextHighlightBlinksByTheAlphaItShows) {
  ElementFixture f;
  auto* text = SceneObject::Create("Title", f.element->transform())->AddComponent<SdfTextUI>();
  text->setText(u"BIG WIN");
  text->setColor(Color(1, 1, 1, 0));
  // Replaces the fixture's image before the first frame, so the controller only ever blinks the
  // text.
  f.controller->mHighlightGraphic = text;
  for (const auto& [t, alpha] : {std::pair{0.5, 1.0f}, {1.2, 0.0f}, {2.0, 1.0f}}) {
    f.RunTo(t);
    EXPECT_NEAR(text->GetAlpha(), alpha, 0.03f) << "at " << t;
  }
  f.controller->StopActiveAnimation();
  f.RunTo(2.2);
  EXPECT_NEAR(text->GetAlpha(), 0, 1e-6f);
}

TEST(ElementController, SkeletonLoopsFreezesWhereItIsAndResets) {
  ElementFixture f;
  SceneObject* spineGo = SceneObject::Create("Spine", f.element->transform());
  auto* skeleton = spineGo->AddComponent<SkeletonGraphic>();
  skeleton->setSkeletonDataAsset(LoadWin());
  // The controller looks the skeleton up on the graphic's object.
  f.controller->mSpineGraphic = skeleton;
  f.RunTo(1.25);
  ASSERT_EQ(f.controller->mSkeletonScript.get(), skeleton);
  std::shared_ptr<TrackEntry> entry = skeleton->state()->GetCurrent(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->animation()->name(), "animation");
  EXPECT_TRUE(entry->loop);
  // The track time of a looping entry keeps growing, while the animation time wraps: 1.25 s is
  // 0.25 s into the second loop.
  EXPECT_NEAR(entry->animationTime(), 0.25f, 1e-3f);
  f.controller->StopActiveAnimation();
  // Here a stop keeps the pose where it is, unlike SpineEffect, which rewinds; going back to the
  // start takes the separate Reset below.
  const double frozen = entry->trackTime;
  f.RunTo(2);
  EXPECT_EQ(skeleton->timeScale, 0);
  EXPECT_EQ(skeleton->state()->GetCurrent(0)->trackTime, frozen);
  f.controller->Reset();
  EXPECT_EQ(skeleton->state()->GetCurrent(0)->trackTime, 0);
  f.controller->PlayActiveAnimation();
  f.RunTo(2.5);
  EXPECT_EQ(skeleton->timeScale, 1);
  EXPECT_NEAR(skeleton->state()->GetCurrent(0)->trackTime, 0.5, 1e-6);
}

TEST(ElementController, TestRoutinePlaysFourSecondsAndStopsOne) {
  ElementFixture f;
  f.RunTo(0.01);
  // The routine alternates four seconds of play with one of rest. Started at 0.01 s, it switches
  // near 4, 5 and 9 s, and the samples lie about 0.1 s to either side.
  f.w.world.StartRoutine(f.controller, f.controller->Test());
  struct Sample {
    double t;
    bool active;
  } samples[] = {{2, true}, {3.9, true}, {4.1, false}, {4.9, false}, {5.1, true}, {8.9, true}, {9.1, false}};
  for (const Sample& s : samples) {
    f.RunTo(s.t);
    EXPECT_EQ(f.controller->mActiveAnimation, s.active) << "at " << s.t;
  }
}

// Everything a presentation needs is made when the components start, so the
// wins after that (the first one included) allocate nothing.
TEST(WinAnimationAllocation, PresentationsAfterTheFirstFrameAllocateNothing) {
  ElementFixture f;
  f.RunTo(0.01);  // starts, and with it the first presentation
  f.controller->StopActiveAnimation();
  // The blink routine ends only at its next cycle start, so the first presentation needs this time
  // to finish before counting begins.
  f.RunTo(2);
  {
    // The inner block ends this scope before the second fixture is built, since its setup does
    // allocate.
    testing_support::AllocationScope scope;
    for (int win = 0; win < 3; ++win) {
      f.controller->PlayActiveAnimation();
      f.RunTo(f.elapsed + 2.7);  // two blinks
      f.controller->StopActiveAnimation();
      // Longer than one 1.3 s cycle, so the stopped blink has ended before the next play starts
      // another.
      f.RunTo(f.elapsed + 1.5);
    }
    EXPECT_EQ(scope.count(), 0u) << "ElementController";
  }
  EXPECT_EQ(f.w.world.routineCount(), 0u);

  EffectFixture e;
  // One step is enough for the effect's first-frame setup, which has to happen outside the counted
  // scope.
  e.Run(0.05);
  testing_support::AllocationScope scope;
  for (int win = 0; win < 3; ++win) {
    e.effect->PlayActiveAnimation();
    // Runs past the loop's end at 1 s, so the completion handlers are called while allocations are
    // counted. The 0.6 s at double speed below does the same for the single play.
    e.Run(1.2);
    e.effect->PlayActiveAnimation(Kind::EnumSpinType_GodOfWealthClap, false, 2);
    e.Run(0.6);
    e.effect->StopActiveAnimation();
    e.Run(0.5);
  }
  EXPECT_EQ(scope.count(), 0u) << "SpineEffect";
  // Guards against an empty result: a count of zero means something only if the animations really
  // completed.
  EXPECT_GT(e.completes[0], 0);
}

TEST(WinAnimationScripts, MembersReachableByTheirNames) {
  EffectFixture f;
  f.Run(0.1);
  Reelwick::ScriptEnvironment::SetCurrent(nullptr);
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  auto& env = *BootBehaviour::scriptEnv;
  env.Set("effect", f.effect);
  // Names without local become globals, which is how the checks below read them back.
  // PlayActiveAnimation is called with no argument, with kind, loop and speed, and with a lone
  // boolean for loop, so the binding must choose the overload by the arguments. No frame runs in
  // between; each value is what the call left behind at once.
  env.DoString(R"(
    effect:PlayActiveAnimation()
    normal = effect.m_SpineAnimation1.state:GetCurrent(0).Animation.Name
    effect:PlayActiveAnimation(enumSpinAnimationType.EnumSpinType_MagicBallWin, false, 2)
    magic = effect.m_curEnumAniType == enumSpinAnimationType.EnumSpinType_MagicBallWin
    speed = effect.m_SpineAnimation3.timeScale
    effect:setNeedStop()
    effect:StopActiveAnimation()
    stopped = not effect.m_bActiveAnimation and not effect.m_bNeedStopFlag
    effect:PlayActiveAnimation(false)
    looping = effect.m_SpineAnimation2.state:GetCurrent(0).Loop
    names = effect.ACTIVEANIMATION_NAME .. " " .. effect.GODOFWEALTHCLAP_NAME .. " " .. effect.MAGICBALLWIN_NAME

    local go = Engine.SceneObject("Theme")
    local audio = go:AddComponent(ThemeAudio)
    clips = #audio.reelStopList + #audio.scatterStopList
    noMusic = audio.baseMusic == nil and audio.freeGameMusic == nil
    local element = go:AddComponent(ElementController)
    element:SetOutAlphaValue(0.5)
    element:StopActiveAnimation()
    elementName = element.ACTIVEANIMATION_NAME
    active = element.mActiveAnimation
    corners = #element.mWorldCorners
  )");
  EXPECT_EQ(env.Get<std::string>("normal"), "animation");
  EXPECT_EQ(env.Get<bool>("magic"), true);
  EXPECT_FLOAT_EQ(env.Get<float>("speed").value_or(-1), 2);
  EXPECT_EQ(env.Get<bool>("stopped"), true);
  EXPECT_EQ(env.Get<bool>("looping"), false);
  EXPECT_EQ(env.Get<std::string>("names"), "animation xiaohehe animation2");
  // The lists must exist and be empty on a new component, because taking the length of nil is a
  // script error.
  EXPECT_EQ(env.Get<int>("clips"), 0);
  EXPECT_EQ(env.Get<bool>("noMusic"), true);
  EXPECT_EQ(env.Get<std::string>("elementName"), "animation");
  EXPECT_EQ(env.Get<bool>("active"), false);
  // The element made by the script has no graphics and has seen no frame, so its corner array must
  // already have its four entries at construction.
  EXPECT_EQ(env.Get<int>("corners"), 4);
  // The environment is static and still refers to the fixture's effect, so it is dropped before
  // the fixture is destroyed.
  BootBehaviour::scriptEnv.reset();
}

// Scripts start the controller's routines themselves, as the game's did.
TEST(WinAnimationScripts, ControllerRoutinesAreReturnedForStartCoroutine) {
  ElementFixture f;
  f.RunTo(0.01);
  f.controller->StopActiveAnimation();
  f.RunTo(2);  // the first frame's blink has ended
  ASSERT_EQ(f.w.world.routineCount(), 0u);
  ASSERT_NEAR(f.highlight->color().a, 0, 1e-6f);
  Reelwick::ScriptEnvironment::SetCurrent(nullptr);
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  auto& env = *BootBehaviour::scriptEnv;
  env.Set("ec", f.controller);
  // The flag is set by hand because a blink ends at a cycle start once it is false.
  // PlayActiveAnimation would also start a blink of its own, and the routine count below would no
  // longer be 1.
  env.DoString(R"(
    ec.mActiveAnimation = true
    local blink = ec:BlinkHighlight()
    kind = type(blink)
    ec:StartCoroutine(blink)
  )");
  EXPECT_EQ(env.Get<std::string>("kind"), "userdata");
  EXPECT_EQ(f.w.world.routineCount(), 1u);
  f.RunTo(2.5);
  EXPECT_NEAR(f.highlight->color().a, 1, 0.03f);  // risen over 0.3 s
  // The blink began at 2 s, falls from 3.0 to 3.1 and rises again at 3.3, so 3.25 lies in the dark
  // rest.
  f.RunTo(3.25);
  EXPECT_NEAR(f.highlight->color().a, 0, 0.01f);  // and down after a second

  env.DoString("ec:StopActiveAnimation() ec:StartCoroutine(ec:Test())");
  f.RunTo(5);
  EXPECT_TRUE(f.controller->mActiveAnimation);  // played by the loop
  // The loop began at 3.25 s, so it stops at about 7.25 and would play again at about 8.25; 7.4
  // falls in the pause.
  f.RunTo(7.4);
  EXPECT_FALSE(f.controller->mActiveAnimation);  // stopped four seconds after it began
  BootBehaviour::scriptEnv.reset();
}

}  // namespace
