// CPU time of one frame of the demo's flat machine (frames 300 to 700, its
// spin-and-win loop), without and with drawing, beside a step of an empty World;
// and the launch to the first frame beside the launch alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/core/FileSystem.h"
#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/text/SdfFontAsset.h"
#include "runtime/GameSession.h"

namespace {

constexpr double kDt = 1.0 / 60;
constexpr int kFirst = 300, kLast = 700;

void EmptyWorldStep(benchmark::State& state) {
  engine::World world;
  world.Step(kDt);
  for (auto _ : state) world.Step(kDt);
}
BENCHMARK(EmptyWorldStep);

struct Demo {
  std::string data = engine::fs::MakeTempDirectory("bench_demo_");
  std::unique_ptr<reelwick::GameSession> session;
  int frame = 0;
  bool draw = false;
  void Restart() {
    session.reset();
    reelwick::SessionOptions options;
    options.dataDirectory = data;
    session = std::make_unique<reelwick::GameSession>(options);
    session->OpenPackage(REELWICK_BINARY_DIR "/examples/demo.pkg");
    session->LoadStartScene();
    session->SetDrawing(false);
    session->Step(kFirst - 1, kDt);
    session->SetDrawing(draw);
    frame = kFirst;
  }
  ~Demo() {
    session.reset();
    engine::fs::Remove(data);
  }
};

// Arg 0: updates, scripts, tweens, animation, texts and masks; arg 1: also the draw
// calls submitted to the GLES renderer (the 1920 x 1080 frame on llvmpipe).
//
// A plain measure, with no anchor. Plain code doing a whole frame's work (the
// package's Lua scripts, its scene, texts, masks and draws) would be a second
// engine, not a reasonable anchor; the session's step is World::Step itself,
// so no shorter C++ path steps the same package; and a sum of the parts'
// anchors would be a model of the frame, not a measurement of it. The parts
// are anchored where they are measured: tweens (bench_anim), particles
// (bench_particles), sprites and draws (bench_render), masks (bench_masking,
// bench_slots), texts (bench_text, bench_textbeat), the Lua binding
// (bench_script), the world's hooks (bench_world). EmptyWorldStep above is the
// frame's fixed floor.
void DemoFrame(benchmark::State& state) {
  Demo demo;
  demo.draw = state.range(0) != 0;
  demo.Restart();
  for (auto _ : state) {
    if (demo.frame > kLast) {
      state.PauseTiming();
      demo.Restart();
      state.ResumeTiming();
    }
    demo.session->Step(1, kDt);
    ++demo.frame;
  }
}
BENCHMARK(DemoFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Launch to the first frame done, drawing off ("/ours"), beside launch alone:
// the package opened and its start scene loaded, as `reelwick run --frames 0`
// ("/anchor"). The default distance-field font is made anew each time, as in
// a fresh process.
void Launch(benchmark::State& state, int frames) {
  const std::string data = engine::fs::MakeTempDirectory("bench_demo_launch_");
  for (auto _ : state) {
    {
      reelwick::SessionOptions options;
      options.dataDirectory = data;
      reelwick::GameSession session(options);
      session.OpenPackage(REELWICK_BINARY_DIR "/examples/demo.pkg");
      session.LoadStartScene();
      session.SetDrawing(false);
      session.Step(frames, kDt);
      state.PauseTiming();
    }
    if (engine::SdfFontAsset* font = engine::SdfFontAsset::Default()) engine::Object::DestroyImmediate(font);
    state.ResumeTiming();
  }
  engine::fs::Remove(data);
}
void FirstFrameOurs(benchmark::State& state) { Launch(state, 1); }
void FirstFrameAnchor(benchmark::State& state) { Launch(state, 0); }
BENCHMARK(FirstFrameOurs)->Name("FirstFrame/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFrameAnchor)->Name("FirstFrame/anchor")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
