// A frame of 2,000 sprite renderers sharing one material, each with its own
// property block rewritten every frame: the engine's CPU side alone (cull,
// hooks, geometry, sort) and the whole frame drawn on the GL backend.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/Transform.h"
#include "engine/core/World.h"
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

}  // namespace

BENCHMARK_MAIN();
