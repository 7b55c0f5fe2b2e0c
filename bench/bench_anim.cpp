// Cost of the tween runner per running tween and frame, and of starting and
// finishing tweens from the pool, each beside its anchor: the same tweens run
// by plain code over structure-of-arrays records (timing, legs, ping-pong,
// easing and the driven value), with the callbacks' work written in place and
// the moved objects' positions and scales in plain arrays. Each anchor is run
// against the library in setup for a few hundred frames and must reach the
// same values, or its row reports an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/anim/Tween.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace {
using namespace engine;

constexpr float kFrame = 1.0f / 60;
// Frames the agreement checks run: past several ping-pong turns of every tween.
constexpr int kCheckFrames = 300;

void PerTween(benchmark::State& state, double count) {
  state.counters["ns_per_tween"] = benchmark::Counter(count * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * (1 + std::fabs(b)); }
bool Near(const Vector3& a, const Vector3& b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }

// ---- the plain tween runner ---------------------------------------------------

// The easings the benchmarked tweens use.
enum class PlainEase : uint8_t { Linear, OutQuad, InOutQuad };

inline float PlainEased(PlainEase ease, float t) {
  switch (ease) {
    case PlainEase::OutQuad:
      return -t * (t - 2);
    case PlainEase::InOutQuad:
      return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case PlainEase::Linear:
      break;
  }
  return t;
}

// The timing of a set of tweens, one entry per tween in each array. The rules
// are the library's: time left over at the end of a leg is carried into the
// next, legs count down (negative: endless), a ping-pong leg turns the
// direction, a leg within 1e-5 s of its end has ended, and the last leg ends
// on its exact end value.
struct PlainTimes {
  std::vector<double> passed;
  std::vector<float> duration;
  std::vector<int> legs;
  std::vector<uint8_t> forward, pingPong;
  std::vector<PlainEase> ease;

  void Reserve(size_t n) {
    passed.reserve(n);
    duration.reserve(n);
    legs.reserve(n);
    forward.reserve(n);
    pingPong.reserve(n);
    ease.reserve(n);
  }
  void Add(float seconds, int legCount, bool pingPongs, PlainEase easing) {
    passed.push_back(0);
    duration.push_back(seconds);
    legs.push_back(legCount);
    forward.push_back(1);
    pingPong.push_back(pingPongs);
    ease.push_back(easing);
  }
  size_t size() const { return duration.size(); }
  void Clear() {
    passed.clear();
    duration.clear();
    legs.clear();
    forward.clear();
    pingPong.clear();
    ease.clear();
  }

  // Moves tween k on by dt and gives its eased progress; `done` once its last leg has ended.
  float Advance(size_t k, double dt, bool& done) {
    static constexpr double kEndTolerance = 1e-5;
    double t = passed[k] + dt;
    const float d = duration[k];
    for (;;) {
      if (d > 0 && t + kEndTolerance < d) {
        passed[k] = t;
        const double r = t / d;
        return PlainEased(ease[k], static_cast<float>(forward[k] ? r : 1 - r));
      }
      if (legs[k] == 1) {
        done = true;
        return PlainEased(ease[k], forward[k] ? 1.0f : 0.0f);
      }
      if (legs[k] > 0) --legs[k];
      if (pingPong[k]) forward[k] ^= 1;
      if (d <= 0) {
        if (legs[k] < 0) {  // endless and of no length: the turning value once a frame
          passed[k] = t;
          return PlainEased(ease[k], forward[k] ? 0.0f : 1.0f);
        }
        continue;
      }
      t -= d;
    }
  }
};

// Value tweens handing a float to code that sums it (the library's update callback).
struct PlainValueTweens {
  PlainTimes times;
  std::vector<float> from, to;

  void Add(float a, float b, float seconds, int legs, bool pingPong) {
    times.Add(seconds, legs, pingPong, PlainEase::Linear);
    from.push_back(a);
    to.push_back(b);
  }
  void Update(double dt, float& sink) {
    for (size_t k = 0; k < times.size(); ++k) {
      bool done = false;
      const float e = times.Advance(k, dt, done);
      sink += from[k] + (to[k] - from[k]) * e;
    }
  }
};

// ---- value tweens ------------------------------------------------------------------

constexpr float kValueTime = 0.5f;

void StartValueTweens(int count, float& sink) {
  for (int i = 0; i < count; ++i)
    Tween::Value(nullptr, 0.0f, 1.0f, kValueTime).SetLoopPingPong().SetOnUpdate([&sink](float v) { sink += v; });
}
void AddPlainValueTweens(PlainValueTweens& plain, int count) {
  for (int i = 0; i < count; ++i) plain.Add(0.0f, 1.0f, kValueTime, -1, true);
}

// Both sums over the same frames.
bool ValueTweensAgree(int count) {
  float ours = 0, anchor = 0;
  {
    World world;
    StartValueTweens(count, ours);
    for (int f = 0; f < kCheckFrames; ++f) Tween::system().Update(kFrame, kFrame);
  }
  PlainValueTweens plain;
  AddPlainValueTweens(plain, count);
  for (int f = 0; f < kCheckFrames; ++f) plain.Update(kFrame, anchor);
  return ours > 0 && Near(ours, anchor);
}

// Endless ping-pong value tweens with an update callback, as the light chains run them.
void ValueTweensOurs(benchmark::State& state) {
  World world;
  const auto count = static_cast<int>(state.range(0));
  float sink = 0;
  StartValueTweens(count, sink);
  TweenSystem& tweens = Tween::system();
  for (auto _ : state) {
    tweens.Update(kFrame, kFrame);
    benchmark::DoNotOptimize(sink);
  }
  PerTween(state, count);
}
void ValueTweensAnchor(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  static const bool agree = ValueTweensAgree(count);
  if (!agree) return state.SkipWithError("the plain value tweens reach other values than the library's");
  PlainValueTweens plain;
  AddPlainValueTweens(plain, count);
  float sink = 0;
  for (auto _ : state) {
    plain.Update(kFrame, sink);
    benchmark::DoNotOptimize(sink);
  }
  PerTween(state, count);
}
BENCHMARK(ValueTweensOurs)->Name("ValueTweens/ours")->Arg(1000);
BENCHMARK(ValueTweensAnchor)->Name("ValueTweens/anchor")->Arg(1000);

// ---- moves, paths and scales ------------------------------------------------------

const Vector3 kMoveTo(100, 50, 0), kScaleTo(2, 2, 2);
const BezierPath kPath(Vector3(), Vector3(40, 80, 0), Vector3(40, 80, 0), Vector3(300, 0, 0));

// Moves, paths and scales of objects whose positions and scales are plain
// arrays: one record set per kind, each naming the object it drives.
struct PlainTransformTweens {
  std::vector<Vector3> position, scale;  // per object
  struct Lerps {
    PlainTimes times;
    std::vector<uint32_t> object;
    std::vector<Vector3> from, to;
  } moves, scales;
  struct Paths {
    PlainTimes times;
    std::vector<uint32_t> object;
    std::vector<BezierPath> path;
  } paths;

  explicit PlainTransformTweens(int count) {
    position.assign(static_cast<size_t>(count), Vector3());
    scale.assign(static_cast<size_t>(count), Vector3(1, 1, 1));
    for (int i = 0; i < count; ++i) {
      const auto o = static_cast<uint32_t>(i);
      switch (i % 3) {
        case 0:
          moves.times.Add(1.0f, -1, true, PlainEase::OutQuad);
          moves.object.push_back(o);
          moves.from.push_back(position[o]);
          moves.to.push_back(kMoveTo);
          break;
        case 1:
          paths.times.Add(1.5f, -1, true, PlainEase::InOutQuad);
          paths.object.push_back(o);
          paths.path.push_back(kPath);
          break;
        default:
          scales.times.Add(0.75f, -1, true, PlainEase::Linear);
          scales.object.push_back(o);
          scales.from.push_back(scale[o]);
          scales.to.push_back(kScaleTo);
          break;
      }
    }
  }
  static void Run(Lerps& l, std::vector<Vector3>& out, double dt) {
    for (size_t k = 0; k < l.times.size(); ++k) {
      bool done = false;
      const float e = l.times.Advance(k, dt, done);
      out[l.object[k]] = l.from[k] + (l.to[k] - l.from[k]) * e;
    }
  }
  void Update(double dt) {
    Run(moves, position, dt);
    for (size_t k = 0; k < paths.times.size(); ++k) {
      bool done = false;
      position[paths.object[k]] = paths.path[k].Point(paths.times.Advance(k, dt, done));
    }
    Run(scales, scale, dt);
  }
};

std::vector<SceneObject*> StartTransformTweens(int count) {
  std::vector<SceneObject*> objects;
  for (int i = 0; i < count; ++i) {
    SceneObject* o = SceneObject::Create("coin");
    objects.push_back(o);
    switch (i % 3) {
      case 0:
        Tween::Move(o, kMoveTo, 1.0f).SetLoopPingPong().SetEase(EaseType::EaseOutQuad);
        break;
      case 1:
        Tween::MoveBezier(o, kPath, 1.5f).SetLoopPingPong().SetEase(EaseType::EaseInOutQuad);
        break;
      default:
        Tween::Scale(o, kScaleTo, 0.75f).SetLoopPingPong();
        break;
    }
  }
  return objects;
}

bool TransformTweensAgree(int count) {
  World world;
  const std::vector<SceneObject*> objects = StartTransformTweens(count);
  PlainTransformTweens plain(count);
  for (int f = 0; f < kCheckFrames; ++f) {
    Tween::system().Update(kFrame, kFrame);
    plain.Update(kFrame);
  }
  bool moved = false;
  for (size_t i = 0; i < objects.size(); ++i) {
    const Transform* t = objects[i]->transform();
    if (!Near(t->localPosition(), plain.position[i]) || !Near(t->localScale(), plain.scale[i])) return false;
    moved = moved || t->localPosition() != Vector3();
  }
  return moved;
}

// Moves, Bézier paths and scales on scene objects, eased, as coin flights run them.
void TransformTweensOurs(benchmark::State& state) {
  World world;
  const auto count = static_cast<int>(state.range(0));
  StartTransformTweens(count);
  TweenSystem& tweens = Tween::system();
  for (auto _ : state) tweens.Update(kFrame, kFrame);
  PerTween(state, count);
}
void TransformTweensAnchor(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  static const bool agree = TransformTweensAgree(count);
  if (!agree) return state.SkipWithError("the plain transform tweens reach other values than the library's");
  PlainTransformTweens plain(count);
  for (auto _ : state) {
    plain.Update(kFrame);
    benchmark::DoNotOptimize(plain.position.data());
    benchmark::DoNotOptimize(plain.scale.data());
    benchmark::ClobberMemory();
  }
  PerTween(state, count);
}
BENCHMARK(TransformTweensOurs)->Name("TransformTweens/ours")->Arg(1000);
BENCHMARK(TransformTweensAnchor)->Name("TransformTweens/anchor")->Arg(1000);

// ---- a whole frame ---------------------------------------------------------------------

// The frame clock a hand-written loop keeps: what Time holds between frames.
struct PlainClock {
  double time = 0;
  float deltaTime = 0;
  int64_t frameCount = 0;
  void Step(double dt) {
    deltaTime = static_cast<float>(dt);
    time += dt;
    ++frameCount;
  }
};

// The value tweens through a whole World step (phase dispatch and the rest of
// an empty frame included), beside a plain frame: the clock moved on, then
// the same plain value tweens.
void WorldStepWithTweensOurs(benchmark::State& state) {
  World world;
  const auto count = static_cast<int>(state.range(0));
  float sink = 0;
  StartValueTweens(count, sink);
  world.Step(kFrame);
  for (auto _ : state) world.Step(kFrame);
  benchmark::DoNotOptimize(sink);
  PerTween(state, count);
}
void WorldStepWithTweensAnchor(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  static const bool agree = ValueTweensAgree(count);
  if (!agree) return state.SkipWithError("the plain value tweens reach other values than the library's");
  PlainValueTweens plain;
  AddPlainValueTweens(plain, count);
  PlainClock clock;
  float sink = 0;
  for (auto _ : state) {
    clock.Step(kFrame);
    benchmark::DoNotOptimize(clock);
    plain.Update(clock.deltaTime, sink);
    benchmark::DoNotOptimize(sink);
  }
  PerTween(state, count);
}
BENCHMARK(WorldStepWithTweensOurs)->Name("WorldStepWithTweens/ours")->Arg(1000);
BENCHMARK(WorldStepWithTweensAnchor)->Name("WorldStepWithTweens/anchor")->Arg(1000);

// ---- starting and finishing -------------------------------------------------------

// Plain tweens of no length that count their completions; those that ended
// leave the records at the end of the frame, as the library's pool frees them.
struct PlainCompletingTweens {
  PlainValueTweens values;
  std::vector<uint8_t> ended;

  void Reserve(size_t n) {
    values.times.Reserve(n);
    values.from.reserve(n);
    values.to.reserve(n);
    ended.reserve(n);
  }
  void Start(float a, float b, float seconds) {
    values.Add(a, b, seconds, 1, false);
    ended.push_back(0);
  }
  void Update(double dt, int& done) {
    PlainTimes& t = values.times;
    for (size_t k = 0; k < t.size(); ++k) {
      // No update callback: the value goes nowhere, so it is not worked out.
      bool last = false;
      t.Advance(k, dt, last);
      if (last) {
        ended[k] = 1;
        ++done;
      }
    }
    size_t kept = 0;
    for (size_t k = 0; k < t.size(); ++k) {
      if (ended[k]) continue;
      t.passed[kept] = t.passed[k];
      t.duration[kept] = t.duration[k];
      t.legs[kept] = t.legs[k];
      t.forward[kept] = t.forward[k];
      t.pingPong[kept] = t.pingPong[k];
      t.ease[kept] = t.ease[k];
      values.from[kept] = values.from[k];
      values.to[kept] = values.to[k];
      ended[kept] = 0;
      ++kept;
    }
    t.passed.resize(kept);
    t.duration.resize(kept);
    t.legs.resize(kept);
    t.forward.resize(kept);
    t.pingPong.resize(kept);
    t.ease.resize(kept);
    values.from.resize(kept);
    values.to.resize(kept);
    ended.resize(kept);
  }
};

// The completions of one frame and what is left running.
bool StartAndFinishAgree(int count) {
  int ours = 0, anchor = 0;
  size_t oursLeft = 0;
  {
    World world;
    for (int i = 0; i < count; ++i) Tween::Value(nullptr, 0.0f, 1.0f, 0.0f).SetOnComplete([&ours] { ++ours; });
    Tween::system().Update(kFrame, kFrame);
    oursLeft = Tween::system().runningCount();
  }
  PlainCompletingTweens plain;
  for (int i = 0; i < count; ++i) plain.Start(0.0f, 1.0f, 0.0f);
  plain.Update(kFrame, anchor);
  return ours == count && anchor == count && oursLeft == 0 && plain.ended.empty();
}

// Starting tweens from the warm pool and running them out in one frame.
void StartAndFinishOurs(benchmark::State& state) {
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
void StartAndFinishAnchor(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  static const bool agree = StartAndFinishAgree(count);
  if (!agree) return state.SkipWithError("the plain tweens finish otherwise than the library's");
  int done = 0;
  PlainCompletingTweens plain;
  plain.Reserve(static_cast<size_t>(count));
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) plain.Start(0.0f, 1.0f, 0.0f);
    plain.Update(kFrame, done);
    benchmark::DoNotOptimize(done);
  }
  PerTween(state, count);
}
BENCHMARK(StartAndFinishOurs)->Name("StartAndFinish/ours")->Arg(1000);
BENCHMARK(StartAndFinishAnchor)->Name("StartAndFinish/anchor")->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
