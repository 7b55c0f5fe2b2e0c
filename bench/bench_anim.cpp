// Cost of the tween runner per running tween and frame, and of starting and
// finishing tweens from the pool.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/anim/Tween.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace {
using namespace engine;

constexpr float kFrame = 1.0f / 60;

void PerTween(benchmark::State& state, double count) {
  state.counters["ns_per_tween"] = benchmark::Counter(count * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Endless ping-pong value tweens with an update callback, as the light chains run them.
void ValueTweens(benchmark::State& state) {
  World world;
  const auto count = static_cast<int>(state.range(0));
  float sink = 0;
  for (int i = 0; i < count; ++i)
    Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetLoopPingPong().SetOnUpdate([&sink](float v) { sink += v; });
  TweenSystem& tweens = Tween::system();
  for (auto _ : state) {
    tweens.Update(kFrame, kFrame);
    benchmark::DoNotOptimize(sink);
  }
  PerTween(state, count);
}
BENCHMARK(ValueTweens)->Arg(1000);

// Moves, Bézier paths and scales on scene objects, eased, as coin flights run them.
void TransformTweens(benchmark::State& state) {
  World world;
  const auto count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    SceneObject* o = SceneObject::Create("coin");
    switch (i % 3) {
      case 0:
        Tween::Move(o, Vector3(100, 50, 0), 1.0f).SetLoopPingPong().SetEase(EaseType::EaseOutQuad);
        break;
      case 1:
        Tween::MoveBezier(o, BezierPath(Vector3(), Vector3(40, 80, 0), Vector3(40, 80, 0), Vector3(300, 0, 0)), 1.5f)
            .SetLoopPingPong()
            .SetEase(EaseType::EaseInOutQuad);
        break;
      default:
        Tween::Scale(o, Vector3(2, 2, 2), 0.75f).SetLoopPingPong();
        break;
    }
  }
  TweenSystem& tweens = Tween::system();
  for (auto _ : state) tweens.Update(kFrame, kFrame);
  PerTween(state, count);
}
BENCHMARK(TransformTweens)->Arg(1000);

// The same through a whole World step (phase dispatch and the rest of an empty frame included).
void WorldStepWithTweens(benchmark::State& state) {
  World world;
  const auto count = static_cast<int>(state.range(0));
  float sink = 0;
  for (int i = 0; i < count; ++i)
    Tween::Value(nullptr, 0.0f, 1.0f, 0.5f).SetLoopPingPong().SetOnUpdate([&sink](float v) { sink += v; });
  world.Step(kFrame);
  for (auto _ : state) world.Step(kFrame);
  PerTween(state, count);
}
BENCHMARK(WorldStepWithTweens)->Arg(1000);

// Starting tweens from the warm pool and running them out in one frame.
void StartAndFinish(benchmark::State& state) {
  World world;
  const auto count = static_cast<int>(state.range(0));
  int done = 0;
  TweenSystem& tweens = Tween::system();
  tweens.Reserve(static_cast<size_t>(count));
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) Tween::Value(nullptr, 0.0f, 1.0f, 0.0f).SetOnComplete([&done] { ++done; });
    tweens.Update(kFrame, kFrame);
  }
  benchmark::DoNotOptimize(done);
  PerTween(state, count);
}
BENCHMARK(StartAndFinish)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
