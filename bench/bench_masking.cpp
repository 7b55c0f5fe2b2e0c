// The per-frame check of 1,000 masked sprites under one group, with the soft
// mask still and moving, each beside its anchor: the same work written as
// plain code over the same renderers (bounds compare; bounds compare plus
// filling and applying the block).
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

struct Scene {
  World world;
  SpriteRenderer* softMask = nullptr;
  CustomerRectMaskGroup* group = nullptr;
  std::vector<CustomerSpriteMasked*> masked;
  std::vector<SpriteRenderer*> renderers;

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
    world.Step(1.0 / 60);
    world.Step(1.0 / 60);
  }
  // Alternates the soft mask between two places, so every check sees a change.
  void MoveMask(int frame) { softMask->transform()->setPosition(Vector3(static_cast<float>(frame & 1), 0, 0)); }
};

void ReportPerSprite(benchmark::State& state) {
  state.counters["per_sprite"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSprites,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MaskedSpritesStill(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.group->Update();
    for (CustomerSpriteMasked* m : scene.masked) m->LateUpdate();
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

void BM_MaskedSpritesStillAnchor(benchmark::State& state) {
  Scene scene;
  std::vector<Bounds> last(kSprites, scene.softMask->bounds());
  Bounds lastGroup = scene.group->m_SpriteMask->bounds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.group->m_SpriteMask->bounds() == lastGroup);
    for (int i = 0; i < kSprites; ++i) {
      const Bounds b = scene.softMask->bounds();
      if (b == last[static_cast<size_t>(i)]) continue;
      last[static_cast<size_t>(i)] = b;
    }
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

void BM_MaskedSpritesMoving(benchmark::State& state) {
  Scene scene;
  int frame = 0;
  for (auto _ : state) {
    scene.MoveMask(++frame);
    scene.group->Update();
    for (CustomerSpriteMasked* m : scene.masked) m->LateUpdate();
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

void BM_MaskedSpritesMovingAnchor(benchmark::State& state) {
  Scene scene;
  const int mainTex = PropertyToID("_MainTex"), alphaMask = PropertyToID("_AlphaMask"),
            alphaMaskST = PropertyToID("_AlphaMask_ST"), softRect = PropertyToID("_ClipSoftRect"),
            useSoft = PropertyToID("bUseSoftMask"), groupRect = PropertyToID("_ClipGroupRect"),
            useGroup = PropertyToID("bUseGroupMask");
  std::vector<Bounds> last(kSprites);
  std::vector<MaterialPropertyBlock> blocks(kSprites);
  const Rect g = scene.group->GetWorldRect();
  const Bounds lastGroup = scene.group->m_SpriteMask->bounds();
  int frame = 0;
  for (auto _ : state) {
    scene.MoveMask(++frame);
    benchmark::DoNotOptimize(scene.group->m_SpriteMask->bounds() == lastGroup);
    for (size_t i = 0; i < static_cast<size_t>(kSprites); ++i) {
      const Bounds b = scene.softMask->bounds();
      if (b == last[i]) continue;
      last[i] = b;
      const Vector3 p = scene.softMask->transform()->position();
      const Vector3 size = b.size();
      Sprite* s = scene.softMask->sprite();
      MaterialPropertyBlock& block = blocks[i];
      block.SetTexture(mainTex, scene.renderers[i]->sprite()->texture());
      block.SetTexture(alphaMask, s->texture());
      block.SetVector(alphaMaskST, Vector4(1, 1, 0, 0));
      block.SetVector(softRect, Vector4(p.x - size.x * 0.5f, p.y - size.y * 0.5f, size.x, size.y));
      block.SetFloat(useSoft, 1);
      block.SetVector(groupRect, Vector4(g.x, g.y, g.width, g.height));
      block.SetFloat(useGroup, 1);
      scene.renderers[i]->SetPropertyBlock(block);
    }
    benchmark::ClobberMemory();
  }
  ReportPerSprite(state);
}

BENCHMARK(BM_MaskedSpritesStill)->Name("MaskedSpritesStill/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSpritesStillAnchor)->Name("MaskedSpritesStill/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSpritesMoving)->Name("MaskedSpritesMoving/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSpritesMovingAnchor)->Name("MaskedSpritesMoving/anchor")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
