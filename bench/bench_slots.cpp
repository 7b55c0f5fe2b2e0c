// 1,000 running counters per frame, with and without text targets, and the
// heap allocations they make per frame (reported as a counter).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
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

// Out of line, with the deletes below: inlined into callers, GCC's -O3 pairs
// the malloc and free it sees with new and delete and warns (mismatched-new-delete).
[[gnu::noinline]] void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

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
    maskItem->m_mainSprite = engine::Sprite::Create(texture, engine::Rect(0, 0, 8, 8), {0.5f, 0.5f}, 1);
    mask = maskItem->sceneObject()->AddComponent<CurveAlphaMask>();
    for (int i = 0; i < kChildren; ++i) {
      std::string name = "C";  // appended, not "C" + ...: GCC 12 at -O3 warns falsely (restrict) on that insert
      name += std::to_string(i);
      children.push_back(add(maskItem->sceneObject(), name));
    }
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

// The mask's per-frame update of its 500 children: still (nothing moved:
// nothing to compute or write) and moving (the mask item, and so every child,
// moved each frame), each beside plain code doing the same: the still anchor
// compares each child's transform count and tint and the mask corners and
// sprite with the last ones (every input of what it writes); the moving
// anchor maps the corners into each child by hand, onto the child's plane as
// a tilted child needs, and writes and applies the five block values.
void CurveMaskOurs(benchmark::State& state, bool moving) {
  MaskedDrum drum;
  engine::Transform* maskTransform = drum.mask->transform();
  int frame = 0;
  size_t before = g_allocations.load();
  for (auto _ : state) {
    if (moving) maskTransform->setLocalPosition(engine::Vector3(static_cast<float>(++frame & 1), 0, 0));
    drum.mask->UpdateChildren();
    benchmark::ClobberMemory();
  }
  ReportPerChild(state, before);
}

void CurveMaskAnchor(benchmark::State& state, bool moving) {
  MaskedDrum drum;
  const int color = engine::PropertyToID("_Color"), st = engine::PropertyToID("_AlphaMask_ST"),
            tex = engine::PropertyToID("_AlphaMask"), area = engine::PropertyToID("_AlphaArea"),
            matrix = engine::PropertyToID("_WorldToLocal");
  CurveItem* self = drum.mask->m_selfItem.get();
  engine::Transform* maskTransform = self->transform();
  struct Seen {
    uint32_t changes = ~0u;
    engine::Vector3 lo, hi;
    const engine::Sprite* sprite = nullptr;
    engine::Color tint;
  };
  std::vector<Seen> seen(drum.children.size());
  int frame = 0;
  size_t before = g_allocations.load();
  for (auto _ : state) {
    if (moving) maskTransform->setLocalPosition(engine::Vector3(static_cast<float>(++frame & 1), 0, 0));
    const engine::Vector3 p = maskTransform->position(), s = maskTransform->lossyScale();
    const engine::Vector3 lo(p.x - s.x * self->m_size.x / 2, p.y - s.y * self->m_size.y / 2, p.z);
    const engine::Vector3 hi(p.x + s.x * self->m_size.x / 2, p.y + s.y * self->m_size.y / 2, p.z);
    engine::Sprite* sprite = self->m_mainSprite.get();
    engine::Texture* texture = sprite->texture();
    const engine::Rect r = sprite->textureRect();
    const float W = static_cast<float>(texture->width()), H = static_cast<float>(texture->height());
    for (size_t i = 0; i < drum.children.size(); ++i) {
      CurveItem* child = drum.children[i];
      engine::Transform* t = child->transform();
      Seen& last = seen[i];
      if (t->changeCount() == last.changes && lo == last.lo && hi == last.hi && sprite == last.sprite &&
          child->m_color == last.tint)
        continue;
      last = {t->changeCount(), lo, hi, sprite, child->m_color};
      const engine::Matrix4x4 toLocal = t->worldToLocalMatrix();
      const engine::Vector3 sight = toLocal.MultiplyVector(engine::Vector3(0, 0, 1));
      const bool tilted = std::fabs(sight.z) > 1e-6f * sight.magnitude();
      const auto onPlane = [&](const engine::Vector3& corner) {
        const engine::Vector3 q = toLocal.MultiplyPoint3x4(corner);
        return tilted ? q - sight * (q.z / sight.z) : q;
      };
      const engine::Vector3 a = onPlane(lo), b = onPlane(hi);
      const float sx = (r.width / W) / (b.x - a.x), sy = (r.height / H) / (b.y - a.y);
      engine::MaterialPropertyBlock& block = *child->m_materialProperty;
      block.SetColor(color, child->m_color);
      block.SetVector(st, engine::Vector4(sx, sy, -a.x * sx + r.x / W, -a.y * sy + r.y / H));
      block.SetTexture(tex, texture);
      block.SetVector(area, engine::Vector4(r.x / W, r.y / H, r.xMax() / W, r.yMax() / H));
      block.SetMatrix(matrix, toLocal);
      child->m_meshRenderer->SetPropertyBlock(block);
    }
    benchmark::ClobberMemory();
  }
  ReportPerChild(state, before);
}

const bool curveMaskRegistered = [] {
  benchmark::RegisterBenchmark("CurveMaskStill500/ours", [](benchmark::State& s) {
    CurveMaskOurs(s, false);
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CurveMaskStill500/anchor", [](benchmark::State& s) {
    CurveMaskAnchor(s, false);
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CurveMaskMoving500/ours", [](benchmark::State& s) {
    CurveMaskOurs(s, true);
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CurveMaskMoving500/anchor", [](benchmark::State& s) {
    CurveMaskAnchor(s, true);
  })->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
