// 1,000 running counters per frame, with and without text targets, and the
// heap allocations they make per frame (reported as a counter).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "slots/CurveAlphaMask.h"
#include "slots/CurveGroup.h"
#include "slots/CurveItem.h"
#include "slots/SlotsNumber.h"

namespace {
// Running total that grows by one on each pass through the operator new below. The benchmarks read
// it before and after their timed loop and use the difference, so the setup's own allocations drop
// out.
std::atomic<size_t> g_allocations{0};
}  // namespace

// Replacing the global operator new also counts allocations made inside the linked library code,
// and the default array form forwards here too. Direct malloc calls and over-aligned new do not
// pass through. Relaxed order is enough because only the total matters, not its order against
// other memory.
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure, so a zero-size request asks for
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The memory above comes from malloc, so the plain and the sized delete must both hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Times one frame of Update calls over 1000 counters. The text targets are the only difference
// between the two variants, so comparing them shows what writing the texts costs.
void RunCounters(benchmark::State& state, bool withTexts) {
  engine::World world;
  engine::SceneObject* go = engine::SceneObject::Create("Texts");
  std::vector<std::unique_ptr<Reelwick::SlotsNumber>> counters;
  for (int i = 0; i < 1000; ++i) {
    auto n = std::make_unique<Reelwick::SlotsNumber>("N0", 0, 0, i);
    // Each counter gets a target of its own, though the thousand targets sit on one object.
    if (withTexts) n->AddUIText(go->AddComponent<Reelwick::UITextTarget>());
    n->ChangeTo(1e12 + i, 1e6f);  // a long timed change: every frame moves and writes
    counters.push_back(std::move(n));
  }
  // The loop calls Update directly and does not step the world, so the frame time has to be set by
  // hand.
  engine::Time::deltaTime = 1.0f / 60;
  // One untimed frame runs before the baseline is read, which keeps first-use allocations out of
  // the per-frame figure.
  for (auto& n : counters) n->Update();
  size_t before = g_allocations.load();
  for (auto _ : state) {
    for (auto& n : counters) n->Update();
    benchmark::ClobberMemory();
  }
  // The figure covers a whole frame, not one counter: 3000 allocations over 100 iterations would
  // show as 30.
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["counters"] = 1000;
}

void BM_ThousandCountersWithTexts(benchmark::State& state) { RunCounters(state, true); }
void BM_ThousandCountersNoTexts(benchmark::State& state) { RunCounters(state, false); }
BENCHMARK(BM_ThousandCountersWithTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThousandCountersNoTexts)->Unit(benchmark::kMicrosecond);

// A drum with a mask item and 500 masked CurveItem children, built.
struct MaskedDrum {
  static constexpr int kChildren = 500;
  // Declared first so that the world exists before the constructor body creates objects, and
  // outlives the pointers below.
  engine::World world;
  CurveAlphaMask* mask = nullptr;
  std::vector<CurveItem*> children;

  MaskedDrum() {
    auto* group = engine::SceneObject::Create("Drum")->AddComponent<CurveGroup>();
    group->m_curveRadius = 500;
    group->m_areaSize = engine::Vector2(1000, 600);
    // Builds one item under the given parent, with its mesh filter and renderer in place before
    // the CurveItem is added.
    auto add = [](engine::SceneObject* parent, const std::string& name) {
      engine::SceneObject* go = engine::SceneObject::Create(name, parent->transform());
      go->AddComponent<engine::MeshFilter>();
      go->AddComponent<engine::MeshRenderer>();
      auto* item = go->AddComponent<CurveItem>();
      item->m_size = engine::Vector2(100, 100);
      return item;
    };
    CurveItem* maskItem = add(group->sceneObject(), "Mask");
    auto* texture = engine::Asset::New<engine::Texture2D>(engine::gles::Image(8, 8), "mask");
    // The sprite is set before the mask component is added. The anchor benchmark later reads its
    // texture back through m_selfItem.
    maskItem->m_mainSprite = engine::Sprite::Create(texture, engine::Rect(0, 0, 8, 8), {0.5f, 0.5f}, 1);
    mask = maskItem->sceneObject()->AddComponent<CurveAlphaMask>();
    // The children hang under the mask's own object, not directly under the drum.
    for (int i = 0; i < kChildren; ++i) children.push_back(add(maskItem->sceneObject(), "C" + std::to_string(i)));
    // These frames run in the constructor, ahead of the timed loop, so building the drum is not
    // measured.
    world.Step(1.0 / 60);
    world.Step(1.0 / 60);
  }
};

void ReportPerChild(benchmark::State& state, size_t allocationsBefore) {
  state.counters["allocs_per_frame"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - allocationsBefore) / static_cast<double>(state.iterations()));
  // The rate flag multiplies 500 by the iterations and divides by the time, and the invert flag
  // turns that into time per child: a 100 us update gives 200 ns.
  state.counters["per_child"] = benchmark::Counter(
      MaskedDrum::kChildren, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The mask's per-frame update of its 500 children.
void BM_CurveMaskUpdate500(benchmark::State& state) {
  MaskedDrum drum;
  size_t before = g_allocations.load();
  for (auto _ : state) {
    drum.mask->UpdateChildren();
    benchmark::ClobberMemory();
  }
  ReportPerChild(state, before);
}

// Anchor: the same five block values per child written as constants and
// applied, without the corner, mapping and matrix work.
void BM_CurveMaskAnchorBlockWrite500(benchmark::State& state) {
  MaskedDrum drum;
  engine::MaterialPropertyBlock block;
  // The ids are looked up once here, so the loop times the block writes and not the name lookups.
  const int color = engine::PropertyToID("_Color"), st = engine::PropertyToID("_AlphaMask_ST"),
            tex = engine::PropertyToID("_AlphaMask"), area = engine::PropertyToID("_AlphaArea"),
            matrix = engine::PropertyToID("_WorldToLocal");
  engine::Texture* texture = drum.mask->m_selfItem->m_mainSprite->texture();
  size_t before = g_allocations.load();
  for (auto _ : state) {
    for (CurveItem* child : drum.children) {
      // A reference to the child's own block, so the values are overwritten in place and no block
      // is built per child.
      engine::MaterialPropertyBlock& b = *child->m_materialProperty;
      b.SetColor(color, child->m_color);
      b.SetVector(st, engine::Vector4(0.01f, 0.01f, 0.5f, 0.5f));
      b.SetTexture(tex, texture);
      b.SetVector(area, engine::Vector4(0, 0, 1, 1));
      b.SetMatrix(matrix, engine::Matrix4x4::identity());
      child->m_meshRenderer->SetPropertyBlock(b);
    }
    benchmark::ClobberMemory();
  }
  ReportPerChild(state, before);
}

BENCHMARK(BM_CurveMaskUpdate500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurveMaskAnchorBlockWrite500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
