// Skeleton files, poses, the animation state's timing and events, and the
// components that drive skeletons.
#include <gtest/gtest.h>

#include <cmath>

#include "SkeletonTestSupport.h"
#include "engine/anim/AnimationState.h"
#include "engine/anim/Animator.h"
#include "engine/anim/Skeleton.h"
#include "engine/anim/SkeletonAnimation.h"
#include "engine/anim/SkeletonAnimator.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/anim/SkeletonRenderSeparator.h"
#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "support/CountingAllocator.h"

namespace skeleton_test {
namespace {

using namespace engine;

// Parses anew on each call, so a test that changes its data, as ResolvePage does, leaves the
// others alone. The second argument is the name that parse errors quote.
std::shared_ptr<SkeletonData> PairData() { return SkeletonData::Parse(kPairSkeleton, "pair.skel.json"); }

TEST(SkeletonDataTest, ReadsBonesSlotsAttachmentsAndAnimations) {
  auto data = PairData();
  ASSERT_EQ(data->bones().size(), 2u);
  // Parents and slot bones are stored as indices into the bone list, here 0 for the root.
  // Attachments are likewise looked up by slot index, 1 being slot "b".
  EXPECT_EQ(data->bones()[1].parent, 0);
  EXPECT_FLOAT_EQ(data->bones()[1].x, 8);
  ASSERT_EQ(data->slots().size(), 2u);
  EXPECT_EQ(data->slots()[1].bone, 1);
  EXPECT_EQ(data->attachments(1).size(), 2u);
  EXPECT_EQ(data->FindAttachmentIndex(1, "red"), 1);
  // Durations: the last key's time unless given.
  EXPECT_FLOAT_EQ(data->FindAnimation("spin")->duration(), 1);
  EXPECT_FLOAT_EQ(data->FindAnimation("rise")->duration(), 2);
  EXPECT_FLOAT_EQ(data->FindAnimation("swap")->duration(), 1);
  EXPECT_EQ(data->FindAnimation("nope"), nullptr);
  // Texture coordinates come from the page size, inset half a texel: the
  // region x 2..4, y 0..2 of a 4x2 page runs between texel centres 2.5..3.5, 0.5..1.5.
  data->ResolvePage(0, 0, 4, 2);
  // Index 0 is "green", as "red" was found at 1. With the half-texel inset, u runs from 2.5 / 4 =
  // 0.625 to 3.5 / 4 = 0.875 and v from 0.5 / 2 = 0.25 to 1.5 / 2 = 0.75. Entries 0 and 2 are
  // opposite corners of the quad.
  const RegionAttachment& green = data->attachments(1)[0];
  EXPECT_FLOAT_EQ(green.uvs[0].x, 0.625f);
  EXPECT_FLOAT_EQ(green.uvs[0].y, 0.25f);
  EXPECT_FLOAT_EQ(green.uvs[2].x, 0.875f);
  EXPECT_FLOAT_EQ(green.uvs[2].y, 0.75f);
  EXPECT_FLOAT_EQ(green.corners[0].x, -8);
  EXPECT_FLOAT_EQ(green.corners[2].y, 8);
}

// Each text has one fault, and the message must name both the file and the path of the faulty
// element, indices included. The unclosed brace has no such path, so there only the file name is
// asked for.
TEST(SkeletonDataTest, RefusesMalformedFilesNamingThePlace) {
  struct Case {
    const char* json;
    const char* mention;
  };
  const Case cases[] = {
      {"{", "pair.skel.json"},
      {R"({"bones": []})", "bones"},
      {R"({"bones": [{"name": "root"}, {"name": "x", "parent": "ghost"}]})", "bones[1].parent"},
      {R"({"bones": [{"name": "root"}, {"name": "x"}]})", "bones[1]"},
      {R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "ghost"}]})", "slots[0].bone"},
      {R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
           "attachments": {"s": {"q": {}}}})",
       "attachments.s.q.region"},
      {R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "q"}]})",
       "slots[0].attachment"},
      {R"({"bones": [{"name": "root", "x": "far"}]})", "bones[0].x"},
      {R"({"bones": [{"name": "root"}], "animations": {"a": {"bones": {"root": {"rotate": [
           {"time": 1, "angle": 0}, {"time": 0.5, "angle": 0}]}}}}})",
       "animations.a.bones.root.rotate[1].time"},
      {R"({"bones": [{"name": "root"}], "animations": {"a": {"bones": {"root": {"shear": []}}}}})",
       "animations.a.bones.root.shear"},
      {R"({"bones": [{"name": "root"}], "animations": {"a": {"bones": {"root": {"rotate": [
           {"time": 0, "curve": "bezier"}]}}}}})",
       "curve"},
      {R"({"bones": [{"name": "root"}], "animations": {"a": {"duration": -1}}})", "animations.a.duration"},
  };
  for (const Case& c : cases) {
    try {
      SkeletonData::Parse(c.json, "pair.skel.json");
      // Records the failure without leaving the loop, so one wrongly accepted text does not hide
      // the result of the rest. An exception of another type is not caught here and fails the
      // test.
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("pair.skel.json"), std::string::npos) << e.what();
    }
  }
}

TEST(SkeletonDataTest, AssetRefusesAMissingPageTexture) {
  try {
    // The loader finds no texture for any name. Loading must then fail and name the page, instead
    // of returning an asset with nothing to draw from.
    SkeletonDataAsset::Load(kPairSkeleton, "pair.skel.json", [](const std::string&) { return nullptr; });
    ADD_FAILURE() << "accepted";
  } catch (const FormatException& e) {
    EXPECT_NE(std::string(e.what()).find("pair.png"), std::string::npos) << e.what();
  }
}

TEST(SkeletonTest, FindsSlotsByNameAndComputesWorldTransforms) {
  Skeleton sk(PairData());
  ASSERT_NE(sk.FindSlot("b"), nullptr);
  EXPECT_EQ(sk.FindSlot("b")->bone().name(), "arm");
  EXPECT_EQ(sk.FindSlot("zz"), nullptr);
  Bone& root = *sk.FindBone("root");
  root.rotation = 90;
  root.scaleX = 2;
  // The local fields are plain values, and writing them does not move anything by itself. This
  // call derives the world values, so it has to come after the edits and before worldX and worldY
  // are read.
  sk.UpdateWorldTransform();
  // arm sits at (8, 0) in root space: turned by 90 degrees and scaled by 2 in x -> (0, 16).
  Bone& arm = *sk.FindBone("arm");
  EXPECT_NEAR(arm.worldX, 0, 1e-4);
  EXPECT_NEAR(arm.worldY, 16, 1e-4);
  sk.SetAttachment("b", "red");
  EXPECT_EQ(sk.FindSlot("b")->attachmentName(), "red");
  sk.SetAttachment("b", "");
  EXPECT_EQ(sk.FindSlot("b")->attachment(), nullptr);
  // Lookups by name return null when nothing matches, but setting an attachment throws, both for a
  // name the slot does not have and for a slot that does not exist.
  EXPECT_THROW(sk.SetAttachment("b", "blue"), ArgumentException);
  EXPECT_THROW(sk.SetAttachment("c", "red"), ArgumentException);
}

// Numbers are interpolated between keys: "rise" goes 10 units in 2 s, so 1 s gives 5, and "swap"
// fades by 1 per second, so 0.25 s gives 0.75. Attachments switch at their key: still green at
// 0.25 s, red at exactly 0.5 s.
TEST(AnimationTest, KeysInterpolateAndHold) {
  auto data = PairData();
  Skeleton sk(data);
  struct Case {
    const char* animation;
    float time;
    float rotation, y, alpha;
    const char* attachment;
  };
  const Case cases[] = {
      {"spin", 0.25f, 90, 0, 1, "green"}, {"spin", 1.5f, 360, 0, 1, "green"},  // after the last key: held
      {"rise", 1.0f, 0, 5, 1, "green"},   {"swap", 0.25f, 0, 0, 0.75f, "green"},
      {"swap", 0.5f, 0, 0, 0.5f, "red"},  {"swap", 0.75f, 0, 0, 0.25f, "red"},
  };
  for (const Case& c : cases) {
    // Apply writes what the animation keys and leaves the rest, so without this reset one case
    // would leak into the next, such as the red attachment left behind by "swap".
    sk.SetToSetupPose();
    data->FindAnimation(c.animation)->Apply(sk, c.time);
    const Bone& arm = *sk.FindBone("arm");
    const Slot& b = *sk.FindSlot("b");
    EXPECT_NEAR(arm.rotation, c.rotation, 1e-3) << c.animation << " at " << c.time;
    EXPECT_NEAR(arm.y, c.y, 1e-4) << c.animation << " at " << c.time;
    EXPECT_NEAR(b.color.a, c.alpha, 1e-4) << c.animation << " at " << c.time;
    EXPECT_EQ(b.attachmentName(), c.attachment) << c.animation << " at " << c.time;
  }
}

// ---- animation state --------------------------------------------------------

struct StateFixture : ::testing::Test {
  // The order of these members matters: the skeleton and the state are initialised from data, so
  // it must be declared before them.
  std::shared_ptr<SkeletonData> data = PairData();
  Skeleton skeleton{data};
  AnimationState state{data};
  int completes = 0, starts = 0, ends = 0;
  // These handlers sit on the state rather than on an entry, so they count events from whichever
  // entry raises them, and they stay in place when entries are replaced.
  StateFixture() {
    state.Complete.Add([this](std::shared_ptr<TrackEntry>) { ++completes; });
    state.Start.Add([this](std::shared_ptr<TrackEntry>) { ++starts; });
    state.End.Add([this](std::shared_ptr<TrackEntry>) { ++ends; });
  }
  // Rounds to the nearest whole number of frames, since a quotient such as 0.9 / (1/60) may land
  // just under 54 and truncation would then lose a frame. Each frame advances time first and poses
  // afterwards, so the skeleton shows the time just reached.
  void Run(float seconds, float step = 1.0f / 60) {
    int frames = static_cast<int>(std::lround(seconds / step));
    for (int i = 0; i < frames; ++i) {
      state.Update(step);
      state.Apply(skeleton);
    }
  }
};

// Track time is seconds times both scales, and "spin" lasts 1 s, so 5 s at entry scale 2 gives 10
// completions. Every run with a non-zero scale stops right on a loop end, and that last loop must
// count although 1/60 has no exact binary value.
TEST_F(StateFixture, LoopingOneSecondAnimationCompletesOncePerSecondOfTrackTime) {
  struct Case {
    float stateScale, entryScale, seconds;
    int completes;
  };
  const Case cases[] = {{1, 1, 10, 10}, {2, 1, 10, 20}, {1, 2, 5, 10}, {0.5f, 1, 10, 5}, {0, 1, 3, 0}};
  for (const Case& c : cases) {
    completes = 0;
    state.timeScale = c.stateScale;
    // A new entry starts at track time 0, so the cases do not add up; the counter has to be
    // cleared by hand.
    std::shared_ptr<TrackEntry> e = state.SetAnimation(0, "spin", true);
    e->timeScale = c.entryScale;
    Run(c.seconds);
    EXPECT_EQ(completes, c.completes) << "state scale " << c.stateScale << ", entry scale " << c.entryScale;
    EXPECT_NEAR(e->trackTime, c.seconds * c.stateScale * c.entryScale, 1e-3);
  }
}

TEST_F(StateFixture, OneLongStepRaisesOneCompletePerFinishedLoop) {
  state.SetAnimation(0, "spin", true);
  // One step crosses the ends at 1, 2 and 3 s, and each must be reported. The half loop left over
  // is kept, so another 0.5 s reaches 4 s and raises exactly one more.
  state.Update(3.5f);
  EXPECT_EQ(completes, 3);
  state.Update(0.5f);
  EXPECT_EQ(completes, 4);
}

TEST_F(StateFixture, NonLoopingEntryCompletesOnceAndHoldsItsLastPose) {
  std::shared_ptr<TrackEntry> e = state.SetAnimation(0, "rise", false);
  Run(1.0f);
  EXPECT_EQ(completes, 0);
  EXPECT_FALSE(e->isComplete());
  // The total is now 4 s for a 2 s animation. The animation time stays at 2, the arm at its last
  // key's 10 units, and the extra 2 s raise no second completion.
  Run(3.0f);
  EXPECT_EQ(completes, 1);
  EXPECT_TRUE(e->isComplete());
  EXPECT_FLOAT_EQ(e->animationTime(), 2);
  EXPECT_NEAR(skeleton.FindBone("arm")->y, 10, 1e-4);
}

TEST_F(StateFixture, SetAnimationReplacesTheCurrentEntryAndResetsWhatItKeyed) {
  std::shared_ptr<TrackEntry> first = state.SetAnimation(0, "rise", true);
  EXPECT_EQ(state.GetCurrent(0), first);
  // Start is raised inside SetAnimation, with no Update needed. The replacement below likewise
  // raises End for the old entry and Start for the new one before it returns.
  EXPECT_EQ(starts, 1);
  Run(1.0f);
  EXPECT_NEAR(skeleton.FindBone("arm")->y, 5, 1e-3);
  std::shared_ptr<TrackEntry> second = state.SetAnimation(0, "spin", true);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(state.GetCurrent(0), second);
  EXPECT_EQ(second->trackTime, 0);
  // Applied without an Update, at track time 0, so the arm's return comes from undoing what the
  // replaced entry had keyed and not from time passing.
  state.Apply(skeleton);
  // "spin" keys no translation: the arm is back at its setup place.
  EXPECT_FLOAT_EQ(skeleton.FindBone("arm")->y, 0);
  // Asking for a track that was never used gives null, while an unknown animation or a negative
  // track is refused with an exception.
  EXPECT_EQ(state.GetCurrent(1), nullptr);
  EXPECT_THROW(state.SetAnimation(0, "missing", true), ArgumentException);
  EXPECT_THROW(state.SetAnimation(-1, "spin", true), ArgumentException);
}

TEST_F(StateFixture, TrackTimeCanBeRewoundWithoutSpuriousCompletes) {
  std::shared_ptr<TrackEntry> e = state.SetAnimation(0, "spin", true);
  Run(0.9f);
  e->trackTime = 0;  // what a restart from the first frame does
  // 1.8 s have been played in all, but track time never got past 0.9, so no loop end was crossed.
  // Completion has to follow trackTime as it now stands, not the time elapsed since the entry
  // began; 0.2 s more takes it to 1.1 and raises one.
  Run(0.9f);
  EXPECT_EQ(completes, 0);
  Run(0.2f);
  EXPECT_EQ(completes, 1);
}

TEST_F(StateFixture, QueuedEntryTakesOverAtTheEndOfThePreviousOne) {
  state.SetAnimation(0, "spin", false);
  // A delay of 0 behind another entry means starting when that one ends, at 1 s. After 1.25 s the
  // queued entry stands at 0.25, so the part of the frame time beyond the end is not lost.
  std::shared_ptr<TrackEntry> next = state.AddAnimation(0, "rise", true, 0);
  Run(0.5f);
  EXPECT_NE(state.GetCurrent(0), next);
  Run(0.75f);
  EXPECT_EQ(state.GetCurrent(0), next);
  EXPECT_NEAR(next->trackTime, 0.25, 1e-3);
  // Empty track: plays after its delay.
  std::shared_ptr<TrackEntry> late = state.AddAnimation(1, "swap", false, 0.5f);
  // On an empty track the entry becomes current at once, but its time stands still until the delay
  // is used up: 0 after 0.25 s, then 0.75 - 0.5 = 0.25.
  EXPECT_EQ(state.GetCurrent(1), late);
  Run(0.25f);
  EXPECT_EQ(late->trackTime, 0);
  Run(0.5f);
  EXPECT_NEAR(late->trackTime, 0.25, 1e-3);
}

TEST_F(StateFixture, HandlersMaySetAnimationsWhileEventsAreDelivered) {
  int spins = 0;
  std::shared_ptr<TrackEntry> e = state.SetAnimation(0, "spin", true);
  e->Complete.Add([&](std::shared_ptr<TrackEntry> done) {
    ++spins;
    EXPECT_EQ(done, e);
    // Replaces the very entry whose event is being delivered. The shared pointers keep that entry
    // alive through the call, and since it no longer plays it cannot complete again, so spins
    // stays at 1. "rise" lasts 2 s and does not finish within this run.
    state.SetAnimation(0, "rise", false);
  });
  Run(1.1f);
  EXPECT_EQ(spins, 1);
  EXPECT_EQ(state.GetCurrent(0)->animation()->name(), "rise");
  EXPECT_EQ(completes, 1);
  state.ClearTracks();
  EXPECT_EQ(state.GetCurrent(0), nullptr);
  // Apply reports false when no track has anything to pose with.
  EXPECT_FALSE(state.Apply(skeleton));
}

TEST(CallbackListTest, RemovingDuringARaiseTakesEffectFromTheNext) {
  CallbackList<int> list;
  int a = 0, b = 0;
  // Declared ahead of the first handler because that handler captures it by reference; the real
  // identifier is filled in by the second Add, before anything is raised.
  int idB = 0;
  list.Add([&](int v) {
    a += v;
    list.Remove(idB);
  });
  idB = list.Add([&](int v) { b += v; });
  list.Invoke(1);
  // The first handler now removes an identifier that is already gone. This must do nothing: the
  // handler itself stays registered, and the count remains 1.
  list.Invoke(1);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 0);  // removed before its turn in the first raise
  EXPECT_EQ(list.count(), 1u);
}

// ---- components -----------------------------------------------------------------

struct WorldFixture : ::testing::Test {
  // Declared before the asset so that LoadPair runs with a world already in place.
  World world;
  SkeletonDataAsset* asset = LoadPair();
  void Frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; ++i) world.Step(dt);
  }
};

TEST_F(WorldFixture, SkeletonAnimationFollowsItsStateInTheAnimationPhase) {
  SceneObject* go = SceneObject::Create("coin");
  auto* sa = go->AddComponent<SkeletonAnimation>();
  sa->loop = true;
  // The name and the loop flag are set before there is any skeleton data. They must be remembered
  // and take effect when the asset is assigned on the next line.
  sa->setAnimationName("spin");
  sa->setSkeletonDataAsset(asset);
  ASSERT_TRUE(sa->valid());
  EXPECT_EQ(sa->AnimationName(), "spin");
  int completes = 0, applied = 0;
  sa->state()->Complete.Add([&](std::shared_ptr<TrackEntry>) { ++completes; });
  sa->UpdateComplete.Add([&](SkeletonStateComponent*) { ++applied; });
  // 15 frames are 0.25 s, a quarter of the one-second turn, hence 90 degrees. UpdateComplete is
  // raised once per frame.
  Frames(15);
  EXPECT_EQ(applied, 15);
  EXPECT_NEAR(sa->skeleton()->FindBone("arm")->rotation, 90, 1);
  // The component's time scale and the state's multiply.
  sa->timeScale = 2;
  sa->state()->timeScale = 2;
  // The scales multiply to 4, so 60 frames add 4 s of track time. Going from 0.25 to 4.25 crosses
  // four loop ends.
  Frames(60);
  EXPECT_EQ(completes, 4);
  // Time scale 0 freezes the pose where it is.
  sa->timeScale = 0;
  float frozen = sa->skeleton()->FindBone("arm")->rotation;
  Frames(30);
  EXPECT_FLOAT_EQ(sa->skeleton()->FindBone("arm")->rotation, frozen);
  // The mesh: two quads in one submesh (one page).
  ASSERT_NE(sa->mesh(), nullptr);
  // Two quads of four vertices each. They share the page material, so one submesh and one material
  // are enough.
  EXPECT_EQ(sa->mesh()->vertexCount(), 8);
  EXPECT_EQ(sa->meshRenderer()->materialCount(), 1);
  EXPECT_EQ(sa->meshRenderer()->GetMaterial(0), asset->PageMaterial(0, 0));
  sa->setAnimationName("");
  EXPECT_EQ(sa->state()->GetCurrent(0), nullptr);
}

TEST_F(WorldFixture, DisabledSkeletonStopsAdvancing) {
  SceneObject* go = SceneObject::Create("coin");
  auto* sa = go->AddComponent<SkeletonAnimation>();
  sa->setSkeletonDataAsset(asset);
  std::shared_ptr<TrackEntry> e = sa->state()->SetAnimation(0, "spin", true);
  Frames(6);
  sa->setEnabled(false);
  double t = e->trackTime;
  Frames(6);
  EXPECT_DOUBLE_EQ(e->trackTime, t);
  sa->setEnabled(true);
  Frames(6);
  // Six frames were played before the pause and six after it. If enabling restarted the animation,
  // it would only get back to t, so a greater value shows that the same entry resumed.
  EXPECT_GT(e->trackTime, t);
}

TEST_F(WorldFixture, SkeletonGraphicCanRunOnUnscaledTime) {
  SceneObject* go = SceneObject::Create("ui");
  auto* g = go->AddComponent<SkeletonGraphic>();
  g->startingAnimation = "rise";
  g->startingLoop = false;
  g->unscaledTime = true;
  g->setColor(Color(1, 1, 1, 0.5f));
  g->setSkeletonDataAsset(asset);
  ASSERT_NE(g->state()->GetCurrent(0), nullptr);
  // The time scale is global, so it is put back before the expectations that follow and cannot
  // slow down later tests. The one ASSERT that could leave the test early comes before the change.
  float saved = Time::timeScale;
  Time::timeScale = 0;
  Frames(30);
  Time::timeScale = saved;
  // 30 frames at 1/60 s give 0.5 s although scaled time stood still.
  EXPECT_NEAR(g->state()->GetCurrent(0)->trackTime, 0.5, 1e-3);
  // The Graphic colour tints the canvas geometry.
  const auto& vertices = g->canvasRenderer()->geometry().batch(0).vertices;
  ASSERT_EQ(vertices.size(), 8u);
  // Half of 255 is 127.5, which becomes 128 in the byte colour.
  EXPECT_EQ(vertices[0].color.a, 128);
  // Disabled, it leaves the animation phase like the world variant.
  g->setEnabled(false);
  // The time scale is back to its saved value and this component ignores it anyway, so only the
  // disabling can keep the track time at 0.5.
  Frames(6);
  EXPECT_NEAR(g->state()->GetCurrent(0)->trackTime, 0.5, 1e-3);
}

TEST_F(WorldFixture, PlayingSkeletonAllocatesNothingPerFrame) {
  SceneObject* go = SceneObject::Create("coin");
  auto* sa = go->AddComponent<SkeletonAnimation>();
  sa->setSkeletonDataAsset(asset);
  sa->state()->SetAnimation(0, "spin", true);
  sa->state()->SetAnimation(1, "swap", true);
  // The UI variant rebuilds its canvas geometry every frame too.
  auto* g = SceneObject::Create("ui")->AddComponent<SkeletonGraphic>();
  g->setSkeletonDataAsset(asset);
  g->state()->SetAnimation(0, "spin", true);
  g->state()->SetAnimation(1, "swap", true);
  int completes = 0;
  sa->state()->Complete.Add([&](std::shared_ptr<TrackEntry>) { ++completes; });
  // 90 frames are 1.5 s, longer than either one-second loop. Buffers that grow on first use, and
  // the change of attachment in "swap", are therefore dealt with before the counting starts.
  Frames(90);  // warm up: every pose and every loop end seen once
  testing_support::AllocationScope scope;
  Frames(180);
  EXPECT_EQ(scope.count(), 0u);
  // The warm-up accounts for one completion on each of the two tracks. Reaching 4 means loop ends,
  // and the events they raise, also fell inside the measured frames.
  EXPECT_GE(completes, 4);
}

TEST_F(WorldFixture, SlotMapAndOverrideMapChooseTheDrawnMaterials) {
  SceneObject* go = SceneObject::Create("coin");
  auto* sa = go->AddComponent<SkeletonAnimation>();
  sa->setSkeletonDataAsset(asset);
  Material* page = asset->PageMaterial(0, 0);
  Material* forSlot = Material::Create(Shader::Find("Sprites/Default"));
  Material* forPage = Material::Create(Shader::Find("Sprites/Default"));
  sa->CustomSlotMaterials().Set(*sa->skeleton()->FindSlot("b"), forSlot);
  Frames(1);
  // Slot a keeps the page material, slot b its own: two submeshes.
  ASSERT_EQ(sa->meshRenderer()->materialCount(), 2);
  EXPECT_EQ(sa->meshRenderer()->GetMaterial(0), page);
  EXPECT_EQ(sa->meshRenderer()->GetMaterial(1), forSlot);
  EXPECT_EQ(sa->mesh()->GetTriangles(0).size(), 6u);
  EXPECT_EQ(sa->mesh()->GetTriangles(1).size(), 6u);
  // The override replaces the page material wherever it would be drawn. Slot b does not use the
  // page material at this point, so its own material stays.
  sa->CustomMaterialOverride().Set(page, forPage);
  Frames(1);
  EXPECT_EQ(sa->meshRenderer()->GetMaterial(0), forPage);
  EXPECT_EQ(sa->meshRenderer()->GetMaterial(1), forSlot);
  // The map can also be addressed by slot index; slot b is number 1.
  sa->CustomSlotMaterials().Remove(1);
  Frames(1);
  // Both slots on the overridden page material again: one submesh.
  ASSERT_EQ(sa->meshRenderer()->materialCount(), 1);
  EXPECT_EQ(sa->meshRenderer()->GetMaterial(0), forPage);
  EXPECT_EQ(sa->mesh()->GetTriangles(0).size(), 12u);
}

TEST_F(WorldFixture, RenderSeparatorDrawsEachPartOnItsOwnRenderer) {
  SceneObject* go = SceneObject::Create("coin");
  auto* sa = go->AddComponent<SkeletonAnimation>();
  sa->setSkeletonDataAsset(asset);
  auto* sep = go->AddComponent<SkeletonRenderSeparator>();
  // The separator ends a part after the named slot, so two slots with a separator at "a" give two
  // parts of one quad each.
  sep->separatorSlotNames = {"a"};
  Frames(1);
  ASSERT_EQ(sep->partsRenderers().size(), 2u);
  // The skeleton's own renderer is switched off and its mesh emptied while the parts draw,
  // otherwise each slot would appear twice.
  EXPECT_FALSE(sa->meshRenderer()->enabled());
  EXPECT_EQ(sa->mesh()->vertexCount(), 0);
  for (auto& part : sep->partsRenderers()) {
    Mesh* m = part->GetComponent<MeshFilter>()->sharedMesh();
    EXPECT_EQ(m->vertexCount(), 4);
    EXPECT_EQ(part->GetMaterial(0), asset->PageMaterial(0, 0));
  }
  // The first part holds slot a (left of the origin), the second slot b.
  Mesh* left = sep->partsRenderers()[0]->GetComponent<MeshFilter>()->sharedMesh();
  EXPECT_LT(left->bounds().center.x, 0);
  // No frame is stepped after this: disabling must itself turn the skeleton's renderer back on and
  // refill its mesh with all 8 vertices.
  sep->setEnabled(false);
  EXPECT_TRUE(sa->meshRenderer()->enabled());
  EXPECT_EQ(sa->mesh()->vertexCount(), 8);
}

// ---- animator ---------------------------------------------------------------------

class Tinted : public Behaviour {
 public:
  Color m_Color = Color::white();
  float m_fStrength = 0;
  int applied = 0;
  Color seen;
  void OnDidApplyAnimationProperties() override {
    ++applied;
    // Copies the colour at the moment of the call, so the test can tell that the curves were
    // written before the hook was raised and not after it.
    seen = m_Color;
  }
};

REELWICK_REFLECT(SkeletonTestTinted) {
  // Clips find their target through these strings, so the class and field names must match the
  // ones passed to SetCurve. A suffix such as ".a" then picks one channel of the field.
  reflect::Class<Tinted>("SkeletonTest.Tinted", "A behaviour animated by clips in tests")
      .base<Behaviour>()
      .field("m_Color", &Tinted::m_Color, "Tint")
      .field("m_fStrength", &Tinted::m_fStrength, "Strength");
}

TEST_F(WorldFixture, AnimatorWritesCurvesThenRaisesTheAnimationAppliedHook) {
  SceneObject* go = SceneObject::Create("lamp");
  auto* tinted = go->AddComponent<Tinted>();
  auto* clip = Asset::New<AnimationClip>("fade", 1.0f, false);
  clip->SetCurve("", "SkeletonTest.Tinted", "m_Color.a", AnimationCurve::Linear(0, 1, 1, 0));
  clip->SetCurve("", "SkeletonTest.Tinted", "m_fStrength", AnimationCurve::Linear(0, 0, 1, 4));
  auto* controller = Asset::New<AnimatorController>("lamp");
  controller->AddState("fade", clip);
  auto* animator = go->AddComponent<Animator>();
  animator->setRuntimeAnimatorController(controller);
  // No state is asked for by name: the controller's only state plays from the start. At 0.5 s
  // alpha has gone from 1 to 0.5 and the strength from 0 to 2.
  Frames(30);
  EXPECT_EQ(tinted->applied, 30);  // once per frame, though two members changed
  EXPECT_NEAR(tinted->seen.a, 0.5f, 0.02f);
  EXPECT_NEAR(tinted->m_fStrength, 2.0f, 0.05f);
  // Only alpha has a curve, so the write must leave the other channels as they were.
  EXPECT_FLOAT_EQ(tinted->m_Color.r, 1);
  AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("fade"));
  EXPECT_NEAR(info.normalizedTime, 0.5f, 0.02f);
  Frames(60);
  EXPECT_FLOAT_EQ(tinted->m_Color.a, 0);  // held at the end
}

TEST_F(WorldFixture, SkeletonAnimatorPlaysTheAnimationNamedByTheCurrentClip) {
  SceneObject* go = SceneObject::Create("coin");
  auto* skel = go->AddComponent<SkeletonAnimator>();
  skel->setSkeletonDataAsset(asset);
  auto* spin = Asset::New<AnimationClip>("spin", 1.0f, true);
  auto* rise = Asset::New<AnimationClip>("rise", 2.0f, false);
  auto* controller = Asset::New<AnimatorController>("coin");
  // The state names differ from the clip names on purpose: the skeleton animation is chosen by the
  // clip, so the state "Up" plays "rise".
  controller->AddState("Idle", spin);
  controller->AddState("Up", rise);
  auto* animator = go->AddComponent<Animator>();
  animator->setRuntimeAnimatorController(controller);
  Frames(75);  // 1.25 s: wrapped to a quarter turn
  EXPECT_NEAR(skel->skeleton()->FindBone("arm")->rotation, 90, 1);
  animator->speed = 2;
  animator->Play("Up");
  // 30 frames are 0.5 s, doubled by the speed to 1 s, which is half of the 2 s rise: 5 of 10
  // units.
  Frames(30);  // 1 s of state time at double speed
  EXPECT_EQ(skel->currentAnimation()->name(), "rise");
  EXPECT_NEAR(skel->skeleton()->FindBone("arm")->y, 5, 0.1);
  // The spin's rotation went back to the setup pose.
  EXPECT_FLOAT_EQ(skel->skeleton()->FindBone("arm")->rotation, 0);
  animator->Play("Nowhere");  // a warning, nothing changes
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Up"));
}

}  // namespace
}  // namespace skeleton_test

namespace skeleton_test {
namespace {

using namespace engine;

// What a script does: skeleton.AnimationState:SetAnimation(0, "spin", true), then
// entry.TrackTime and a Complete handler, all through the registry.
TEST_F(WorldFixture, ScriptSurfaceReachesStateAndEntries) {
  SceneObject* go = SceneObject::Create("coin");
  auto* sa = go->AddComponent<SkeletonAnimation>();
  sa->setSkeletonDataAsset(asset);
  auto& registry = reflect::Registry::instance();
  const reflect::ClassInfo* cls = registry.findClass("Engine.SkeletonAnimation");
  ASSERT_NE(cls, nullptr);
  reflect::Owner owner{sa->handle(), nullptr};
  const reflect::Member* stateMember = cls->findMemberInHierarchy("AnimationState");
  ASSERT_NE(stateMember, nullptr);
  // The member may be declared on a base class, so the object pointer is first cast to the class
  // that owns the member; its getter expects that type.
  reflect::Value state = stateMember->get(cls->castTo(cls->fromObject(sa), stateMember->owner), owner);
  auto* rec = state.tryAs<reflect::RecordValue>();
  ASSERT_NE(rec, nullptr);
  // The value must refer to the component's own state and not to a copy, or what a script sets on
  // it would never reach the skeleton.
  ASSERT_EQ(rec->record.get(), sa->state().get());

  const reflect::ClassInfo* stateCls = registry.findClass("Engine.AnimationState");
  ASSERT_NE(stateCls, nullptr);
  const reflect::Member* set = stateCls->findMember("SetAnimation");
  ASSERT_NE(set, nullptr);
  reflect::Value args[] = {reflect::Value(0), reflect::Value("spin"), reflect::Value(true)};
  reflect::Value entry = set->overloads.at(0).invoke(rec->record.get(), args);
  auto* entryRec = entry.tryAs<reflect::RecordValue>();
  ASSERT_NE(entryRec, nullptr);
  EXPECT_EQ(entryRec->record.get(), sa->state()->GetCurrent(0).get());

  const reflect::ClassInfo* entryCls = registry.findClass("Engine.TrackEntry");
  int completes = 0;
  // The lambda is wrapped in the exact function type the event takes, because the conversion to a
  // registry value is chosen by that type.
  std::function<void(std::shared_ptr<TrackEntry>)> handler = [&](std::shared_ptr<TrackEntry>) { ++completes; };
  reflect::Value handlerArg[] = {reflect::Convert<decltype(handler)>::to(handler)};
  entryCls->findMember("AddComplete")->overloads.at(0).invoke(entryRec->record.get(), handlerArg);
  Frames(60);
  EXPECT_EQ(completes, 1);
  entryCls->findMember("TrackTime")->set(entryRec->record.get(), reflect::Value(0.25));
  // Written through the registry and read back from the component's current entry, which shows
  // that both reach the same object.
  EXPECT_DOUBLE_EQ(sa->state()->GetCurrent(0)->trackTime, 0.25);
  for (const char* name : {"Engine.SkeletonGraphic", "Engine.SkeletonAnimator", "Engine.SkeletonRenderSeparator",
                           "Engine.Animator", "Engine.Skeleton", "Engine.Slot", "Engine.SkeletonDataAsset"})
    EXPECT_NE(registry.findClass(name), nullptr) << name;
}

}  // namespace
}  // namespace skeleton_test
