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
#include "engine/core/World.h"
#include "slots/SlotsNumber.h"

namespace {
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

void RunCounters(benchmark::State& state, bool withTexts) {
  engine::World world;
  engine::SceneObject* go = engine::SceneObject::Create("Texts");
  std::vector<std::unique_ptr<Reelwick::SlotsNumber>> counters;
  for (int i = 0; i < 1000; ++i) {
    auto n = std::make_unique<Reelwick::SlotsNumber>("N0", 0, 0, i);
    if (withTexts) n->AddUIText(go->AddComponent<Reelwick::UITextTarget>());
    n->ChangeTo(1e12 + i, 1e6f);  // a long timed change: every frame moves and writes
    counters.push_back(std::move(n));
  }
  engine::Time::deltaTime = 1.0f / 60;
  for (auto& n : counters) n->Update();
  size_t before = g_allocations.load();
  for (auto _ : state) {
    for (auto& n : counters) n->Update();
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["counters"] = 1000;
}

void BM_ThousandCountersWithTexts(benchmark::State& state) { RunCounters(state, true); }
void BM_ThousandCountersNoTexts(benchmark::State& state) { RunCounters(state, false); }
BENCHMARK(BM_ThousandCountersWithTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThousandCountersNoTexts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
