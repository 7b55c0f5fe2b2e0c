// A frame of 2,000 sprite renderers sharing one material, each with its own
// property block rewritten every frame: the engine's CPU side alone (cull,
// hooks, geometry, sort) and the whole frame drawn on the GL backend. Then a
// 1920 x 1080 frame of the demo written as PNG: as frames are written while a
// game runs (RGB, zlib level 1) beside the anchor, the encoder's defaults (RGBA,
// zlib's default level).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"

namespace {

using namespace engine;

class BlockWriter : public Behaviour {
 public:
  std::vector<SpriteRenderer*> renderers;
  MaterialPropertyBlock block;
  int colorId = PropertyToID("_Color");
  float phase = 0;
  void Update() override {
    phase += 0.01f;
    for (size_t i = 0; i < renderers.size(); ++i) {
      block.SetColor(colorId, Color(phase, static_cast<float>(i % 7) / 7, 1, 1));
      renderers[i]->SetPropertyBlock(block);
    }
  }
};

void SpriteFrame(benchmark::State& state, bool draw) {
  World world;
  auto& system = world.GetOrAddSystem<RenderSystem>();
  system.SetTargetSize(640, 360);
  system.setDrawingEnabled(draw);
  SceneObject* cam = SceneObject::Create("Camera");
  cam->transform()->setPosition(Vector3(0, 0, -10));
  cam->AddComponent<Camera>();
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  auto* texture = Asset::New<Texture2D>(gles::Image(32, 32, Color32(255, 255, 255, 255)), "white32");
  Sprite* sprite = Sprite::Create(texture, Rect(0, 0, 32, 32), Vector2(0.5f, 0.5f), 1);
  auto* writer = SceneObject::Create("writer")->AddComponent<BlockWriter>();
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    SceneObject* go = SceneObject::Create("s");
    go->transform()->setPosition(
        Vector3(static_cast<float>(i % 50) * 36 - 900, static_cast<float>(i / 50) * 24 - 500, 0));
    auto* r = go->AddComponent<SpriteRenderer>();
    r->setSprite(sprite);
    r->setSharedMaterial(shared);
    r->setSortingOrder(i % 4);
    writer->renderers.push_back(r);
  }
  world.Step(1.0 / 60);
  for (auto _ : state) world.Step(1.0 / 60);
  state.counters["ns_per_renderer"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SpriteFrameCpu(benchmark::State& state) { SpriteFrame(state, false); }
void SpriteFrameDrawn(benchmark::State& state) { SpriteFrame(state, true); }
BENCHMARK(SpriteFrameCpu)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpriteFrameDrawn)->Arg(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The demo's frame at full size (its 960 x 540 picture doubled).
const engine::gles::Image& DemoFrame() {
  static const engine::gles::Image frame = [] {
    engine::gles::Image half = engine::gles::Image::LoadPng(REELWICK_SOURCE_DIR "/docs/images/demo-frame.png");
    engine::gles::Image full(half.width() * 2, half.height() * 2);
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x) full.SetPixel(x, y, half.GetPixel(x / 2, y / 2));
    return full;
  }();
  return frame;
}

void PngEncode(benchmark::State& state, engine::gles::Image::PngOptions options) {
  const engine::gles::Image& frame = DemoFrame();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string png = frame.EncodePng(options);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void PngEncodeDefaults(benchmark::State& state) { PngEncode(state, {}); }
void PngEncodeFrame(benchmark::State& state) { PngEncode(state, {false, 1}); }
BENCHMARK(PngEncodeDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(PngEncodeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
