// Cost of a World step per behaviour with an Update hook, beside the plain
// loop of the same virtual calls over a vector of the behaviours ("/anchor").
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace {

class Spinner : public engine::Behaviour {
 public:
  float angle = 0;
  // A single addition, so the step's cost is mostly that of reaching the hook.
  void Update() override { angle += 1.0f; }
};

void WorldStep(benchmark::State& state) {
  engine::World world;
  const auto count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) engine::SceneObject::Create("s")->AddComponent<Spinner>();
  world.Step(1.0 / 60);
  for (auto _ : state) world.Step(1.0 / 60);
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["ns_per_behaviour"] = benchmark::Counter(
      static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void WorldStepAnchor(benchmark::State& state) {
  engine::World world;
  const auto count = static_cast<int>(state.range(0));
  std::vector<engine::Behaviour*> behaviours;
  for (int i = 0; i < count; ++i) behaviours.push_back(engine::SceneObject::Create("s")->AddComponent<Spinner>());
  world.Step(1.0 / 60);
  for (auto _ : state) {
    for (engine::Behaviour* b : behaviours) b->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["ns_per_behaviour"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WorldStep)->Name("WorldStep/ours")->Arg(1000)->Arg(10000);
BENCHMARK(WorldStepAnchor)->Name("WorldStep/anchor")->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
