// The per-frame check of 1,000 masked sprites under one group (the World's
// pass over them, as its LateUpdate phase runs it), with the soft
// mask still and moving, each beside its anchor: the same work written as
// plain code over the same renderers (bounds compare; bounds compare plus
// filling and applying the block, the mask's texture mapping taken from its
// sprite).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"
#include "masking/CustomerSpriteMasked.h"

namespace {
using namespace engine;

constexpr int kSprites = 1000;

// Each benchmark builds its own Scene before its timed loop. The World is a member, so it exists
// before the constructor body creates the first object and lasts as long as the plain pointers
// beside it, none of which this struct deletes.
struct Scene {
  World world;
  SpriteRenderer* softMask = nullptr;
  CustomerRectMaskGroup* group = nullptr;
  std::vector<CustomerSpriteMasked*> masked;
  std::vector<SpriteRenderer*> renderers;
  MaskedSpritePass* pass = nullptr;

  Scene() {
    Application::SetPlaying(true);
    Texture2D* texture = Asset::New<Texture2D>(gles::Image(16, 16, Color32(255, 255, 255, 255)), "white");
    Sprite* sprite = Sprite::Create(texture, Rect(0, 0, 16, 16), Vector2(0.5f, 0.5f), 1);
    SceneObject* groupObject = SceneObject::Create("Group");
    groupObject->AddComponent<SpriteRenderer>()->setSprite(sprite);
    group = groupObject->AddComponent<CustomerRectMaskGroup>();
    SceneObject* maskObject = SceneObject::Create("SoftMask");
    softMask = maskObject->AddComponent<SpriteRenderer>();
    softMask->setSprite(sprite);
    // The mask's renderer is switched off, yet its bounds, sprite and transform are still what the
    // anchors read.
    softMask->setEnabled(false);
    for (int i = 0; i < kSprites; ++i) {
      SceneObject* go = SceneObject::Create("Child", groupObject->transform());
      SpriteRenderer* r = go->AddComponent<SpriteRenderer>();
      r->setSprite(sprite);
      auto* m = go->AddComponent<CustomerSpriteMasked>();
      m->m_SelfSoftMask = Ref<SpriteRenderer>(softMask);
      masked.push_back(m);
      renderers.push_back(r);
    }
    // These steps run outside the timed loops, so what the world does on its first frames stays
    // out of the results. They come after all the objects and mask references are set up.
    world.Step(1.0 / 60);
    world.Step(1.0 / 60);
    pass = world.GetSystem<MaskedSpritePass>();
  }
  // Alternates the soft mask between two places, so every check sees a change.
  void MoveMask(int frame) { softMask->transform()->setPosition(Vector3(static_cast<float>(frame & 1), 0, 0)); }
};

// An inverted rate is elapsed time divided by the count, here frames times sprites: a frame of 2
// microseconds over 1,000 sprites reports 2 nanoseconds.
void ReportPerSprite(benchmark::State& state) {
  state.counters["per_sprite"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSprites,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MaskedSpritesStill(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    // The group and the pass are called directly instead of through World::Step, so the rest of a
    // frame is not timed.
    scene.group->Update();
    scene.pass->Run();
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

// What plain code keeps per sprite: handles to its renderer, its soft mask and
// its group (each sprite may have its own, and any may be destroyed, so a
// handle rather than a pointer), the bounds last seen and its block.
struct PlainMasked {
  Ref<SpriteRenderer> renderer, mask;
  Ref<CustomerRectMaskGroup> group;
  Bounds last;
  MaterialPropertyBlock block;
};

std::vector<PlainMasked> PlainSprites(const Scene& scene) {
  std::vector<PlainMasked> plain(kSprites);
  for (size_t i = 0; i < plain.size(); ++i) {
    plain[i].renderer = scene.renderers[i];
    plain[i].mask = scene.softMask;
    plain[i].group = scene.group;
    // Starting from the mask's present bounds means a mask that stays put compares equal from the
    // first frame on.
    plain[i].last = scene.softMask->bounds();
  }
  return plain;
}

void BM_MaskedSpritesStillAnchor(benchmark::State& state) {
  Scene scene;
  std::vector<PlainMasked> plain = PlainSprites(scene);
  Bounds lastGroup = scene.group->m_SpriteMask->bounds();
  for (auto _ : state) {
    // The group is compared once a frame, not once per sprite. DoNotOptimize keeps the comparison,
    // whose result nothing else uses.
    benchmark::DoNotOptimize(SameBytes(scene.group->m_SpriteMask->bounds(), lastGroup));
    for (PlainMasked& p : plain) {
      SpriteRenderer* mask = p.mask.get();
      if (!mask) continue;
      const Bounds b = mask->bounds();
      // With the mask still, every sprite leaves here, so the anchor's cost is resolving the
      // handle, fetching the bounds and comparing them.
      if (SameBytes(b, p.last)) continue;
      p.last = b;
    }
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

void BM_MaskedSpritesMoving(benchmark::State& state) {
  Scene scene;
  int frame = 0;
  for (auto _ : state) {
    // Counting up first puts the mask at x = 1 on the first frame, away from its starting place at
    // 0; later frames alternate 0 and 1. The move is timed here and in the anchor alike.
    scene.MoveMask(++frame);
    scene.group->Update();
    scene.pass->Run();
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

void BM_MaskedSpritesMovingAnchor(benchmark::State& state) {
  Scene scene;
  // Names are turned into ids once, ahead of the loop, so no name lookup is timed.
  const int mainTex = PropertyToID("_MainTex"), alphaMask = PropertyToID("_AlphaMask"),
            alphaMaskST = PropertyToID("_AlphaMask_ST"), softRect = PropertyToID("_ClipSoftRect"),
            useSoft = PropertyToID("bUseSoftMask"), groupRect = PropertyToID("_ClipGroupRect"),
            useGroup = PropertyToID("bUseGroupMask");
  std::vector<PlainMasked> plain = PlainSprites(scene);
  // Drops the bounds PlainSprites recorded, so the first frame's refill does not depend on where
  // the mask stood before.
  for (PlainMasked& p : plain) p.last = Bounds();
  const Bounds lastGroup = scene.group->m_SpriteMask->bounds();
  int frame = 0;
  for (auto _ : state) {
    scene.MoveMask(++frame);
    benchmark::DoNotOptimize(SameBytes(scene.group->m_SpriteMask->bounds(), lastGroup));
    for (PlainMasked& p : plain) {
      SpriteRenderer* mask = p.mask.get();
      SpriteRenderer* renderer = p.renderer.get();
      if (!mask || !renderer) continue;
      const Bounds b = mask->bounds();
      if (SameBytes(b, p.last)) continue;
      // Stored before the texture checks below, so a sprite skipped there is not looked at again
      // until the bounds change.
      p.last = b;
      Sprite* s = mask->sprite();
      Texture2D* t = s ? s->texture() : nullptr;
      Sprite* own = renderer->sprite();
      if (!t || !own) continue;
      const Vector3 pos = mask->transform()->position();
      const Vector3 size = b.size();
      const Rect& tr = s->textureRect();
      const float w = static_cast<float>(t->width()), h = static_cast<float>(t->height());
      MaterialPropertyBlock& block = p.block;
      block.SetTexture(mainTex, own->texture());
      block.SetTexture(alphaMask, t);
      // Scale in x and y, offset in z and w, as fractions of the texture: an 8 x 8 rect at (4, 0)
      // in a 16 x 16 texture gives (0.5, 0.5, 0.25, 0).
      block.SetVector(alphaMaskST, Vector4(tr.width / w, tr.height / h, tr.x / w, tr.y / h));
      // Lower corner, then size: a mask 16 units wide and high at (1, 0) gives (-7, -8, 16, 16).
      // Taking the position as the centre relies on the sprite's pivot being its middle, as Scene
      // creates it.
      block.SetVector(softRect, Vector4(pos.x - size.x * 0.5f, pos.y - size.y * 0.5f, size.x, size.y));
      block.SetFloat(useSoft, 1);
      if (CustomerRectMaskGroup* group = p.group.get()) {
        const Rect g = group->GetWorldRect();
        block.SetVector(groupRect, Vector4(g.x, g.y, g.width, g.height));
        block.SetFloat(useGroup, 1);
      } else {
        // The block is kept from frame to frame, so the flag must be cleared explicitly or an
        // earlier 1 would remain after the group is gone.
        block.SetFloat(useGroup, 0);
      }
      // Applied once per changed sprite, after all its values are in the block.
      renderer->SetPropertyBlock(block);
    }
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

// The unit affects only the time columns, which are per frame; the per_sprite counter is worked
// out separately.
BENCHMARK(BM_MaskedSpritesStill)->Name("MaskedSpritesStill/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSpritesStillAnchor)->Name("MaskedSpritesStill/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSpritesMoving)->Name("MaskedSpritesMoving/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSpritesMovingAnchor)->Name("MaskedSpritesMoving/anchor")->Unit(benchmark::kMicrosecond);

}  // namespace

// Stands outside the unnamed namespace because it defines the program's main function.
BENCHMARK_MAIN();
