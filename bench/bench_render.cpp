// A frame of 2,000 sprite renderers sharing one material, each with its own
// property block rewritten every frame: a frame that does not draw (cull and
// hooks only) and the whole frame drawn on the GL backend. The
// pair "SpriteFrame2000/ours" and "/anchor" sets the drawn frame beside a raw
// GLES loop that writes the same quads and draws them in one call; both wait
// for the GPU at the end of the frame, so CPU time is the main thread's own.
// Then a 1920 x 1080 frame of the demo written as PNG: as frames are written
// while a game runs (RGB, zlib level 1) beside the encoder's defaults (RGBA,
// zlib's default level).
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/gles/Context.h"
#include "engine/gles/Image.h"
#include "engine/gles/Program.h"
#include "engine/gles/RenderTarget.h"
#include "engine/gles/Texture.h"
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

// Pixels the blue-tinted sprites cover: both sides of a pair must draw the
// same scene.
double LitPixels(const gles::Image& image) {
  int lit = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      Color32 c = image.GetPixel(x, y);
      lit += c.b > 128;
    }
  return lit;
}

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

// Moves every sprite each frame, a step of up to eight units to the right and
// back, so nothing drawn stays where it was.
class Mover : public Behaviour {
 public:
  std::vector<Transform*> transforms;
  std::vector<Vector3> places;
  int frame = 0;
  void Update() override {
    const float dx = static_cast<float>(++frame % 8);
    for (size_t i = 0; i < transforms.size(); ++i) transforms[i]->setPosition(places[i] + Vector3(dx, 0, 0));
  }
};

void SpriteFrame(benchmark::State& state, bool draw, bool finish = false, bool batching = true, bool moving = false) {
  World world;
  auto& system = world.GetOrAddSystem<RenderSystem>();
  system.SetTargetSize(640, 360);
  system.setDrawingEnabled(draw);
  system.setBatchingEnabled(batching);
  SceneObject* cam = SceneObject::Create("Camera");
  cam->transform()->setPosition(Vector3(0, 0, -10));
  cam->AddComponent<Camera>();
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  auto* texture = Asset::New<Texture2D>(gles::Image(32, 32, Color32(255, 255, 255, 255)), "white32");
  Sprite* sprite = Sprite::Create(texture, Rect(0, 0, 32, 32), Vector2(0.5f, 0.5f), 1);
  auto* writer = SceneObject::Create("writer")->AddComponent<BlockWriter>();
  Mover* mover = moving ? SceneObject::Create("mover")->AddComponent<Mover>() : nullptr;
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
    if (mover) {
      mover->transforms.push_back(go->transform());
      mover->places.push_back(go->transform()->position());
    }
  }
  world.Step(1.0 / 60);
  for (auto _ : state) {
    world.Step(1.0 / 60);
    if (finish) glFinish();
  }
  state.counters["draw_calls"] = system.lastStats().drawCalls;
  if (draw)
    if (std::optional<gles::Image> frame = system.ReadLastFrame()) state.counters["lit_pixels"] = LitPixels(*frame);
  state.counters["ns_per_renderer"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SpriteFrameCpu(benchmark::State& state) { SpriteFrame(state, false); }
void SpriteFrameDrawn(benchmark::State& state) { SpriteFrame(state, true); }
BENCHMARK(SpriteFrameCpu)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpriteFrameDrawn)->Arg(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The cull and hook pass per sprite, drawing off, all sprites in view and
// still: every iteration passes 32,000 sprites (2,000 for 16 frames ...
// 32,000 for one), so "SpriteCull<N>/ours" (N sprites) over its anchor (the
// same passes on 2,000) is the growth of the cost per sprite.
constexpr int kSpritePasses = 32000;

void SpriteCull(benchmark::State& state, int count) {
  World world;
  auto& system = world.GetOrAddSystem<RenderSystem>();
  system.SetTargetSize(640, 360);
  system.setDrawingEnabled(false);
  SceneObject* cam = SceneObject::Create("Camera");
  cam->transform()->setPosition(Vector3(0, 0, -10));
  cam->AddComponent<Camera>();
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  auto* texture = Asset::New<Texture2D>(gles::Image(32, 32, Color32(255, 255, 255, 255)), "white32");
  Sprite* sprite = Sprite::Create(texture, Rect(0, 0, 32, 32), Vector2(0.5f, 0.5f), 1);
  for (int i = 0; i < count; ++i) {
    SceneObject* go = SceneObject::Create("s");
    go->transform()->setPosition(
        Vector3(static_cast<float>(i % 50) * 36 - 900, static_cast<float>((i / 50) % 42) * 24 - 500, 0));
    auto* r = go->AddComponent<SpriteRenderer>();
    r->setSprite(sprite);
    r->setSharedMaterial(shared);
    r->setSortingOrder(i % 4);
  }
  world.Step(1.0 / 60);
  const int frames = kSpritePasses / count;
  for (auto _ : state)
    for (int f = 0; f < frames; ++f) world.Step(1.0 / 60);
  state.counters["visible"] = system.lastStats().visibleRenderers;
  state.counters["ns_per_sprite"] =
      benchmark::Counter(static_cast<double>(kSpritePasses) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SpriteFrameOurs(benchmark::State& state) { SpriteFrame(state, true, true); }
void SpriteFrameUnbatched(benchmark::State& state) { SpriteFrame(state, true, true, false); }
void SpriteFrameMovingOurs(benchmark::State& state) { SpriteFrame(state, true, true, true, true); }

// The same 2,000 quads, colours and texture by hand: positions from each
// sprite's place, one buffer upload and one draw a frame.
void SpriteFrameAnchor(benchmark::State& state, bool moving) {
  gles::Context::Shared();
  gles::RenderTarget target(640, 360);
  gles::Program program("anchor",
                        "#version 300 es\nuniform mat4 u_MatrixVP;\nin vec3 a_position;\nin vec2 a_uv;\nin vec4 a_color;\n"
                        "out vec2 v_uv;\nout vec4 v_color;\nvoid main() { v_uv = a_uv; v_color = a_color;\n"
                        "gl_Position = u_MatrixVP * vec4(a_position, 1.0); }\n",
                        "#version 300 es\nprecision mediump float;\nuniform sampler2D _MainTex;\nin vec2 v_uv;\n"
                        "in vec4 v_color;\nout vec4 fragColor;\nvoid main() { vec4 c = texture(_MainTex, v_uv) * v_color;\n"
                        "fragColor = vec4(c.rgb * c.a, c.a); }\n");
  auto* texture = Asset::New<Texture2D>(gles::Image(32, 32, Color32(255, 255, 255, 255)), "white32");
  struct Vertex {
    float x, y, z, u, v, r, g, b, a;
  };
  const int count = static_cast<int>(state.range(0));
  std::vector<Vertex> vertices(static_cast<size_t>(count) * 4);
  std::vector<uint32_t> indices;
  for (uint32_t q = 0; q < static_cast<uint32_t>(count); ++q)
    for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(q * 4 + k);
  GLuint vao = 0, buffers[2] = {0, 0};
  glGenVertexArrays(1, &vao);
  glGenBuffers(2, buffers);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
  const GLint position = program.AttributeLocation("a_position"), uv = program.AttributeLocation("a_uv"),
              color = program.AttributeLocation("a_color");
  glEnableVertexAttribArray(static_cast<GLuint>(position));
  glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(static_cast<GLuint>(uv));
  glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(static_cast<GLuint>(color));
  glVertexAttribPointer(static_cast<GLuint>(color), 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(5 * sizeof(float)));
  // The same camera as the engine's frame, for its matrix and clear colour.
  World world;
  world.GetOrAddSystem<RenderSystem>().SetTargetSize(640, 360);
  SceneObject* cam = SceneObject::Create("Camera");
  cam->transform()->setPosition(Vector3(0, 0, -10));
  Camera* camera = cam->AddComponent<Camera>();
  const Matrix4x4 vp = camera->viewProjectionMatrix();
  const Color clear = camera->backgroundColor();
  float phase = 0;
  int frame = 0;
  for (auto _ : state) {
    phase += 0.01f;
    const float dx = moving ? static_cast<float>(++frame % 8) : 0.0f;
    for (int i = 0; i < count; ++i) {
      const float cx = static_cast<float>(i % 50) * 36 - 900 + dx, cy = static_cast<float>(i / 50) * 24 - 500;
      const float g = static_cast<float>(i % 7) / 7;
      Vertex* v = &vertices[static_cast<size_t>(i) * 4];
      v[0] = {cx - 16, cy - 16, 0, 0, 0, phase, g, 1, 1};
      v[1] = {cx + 16, cy - 16, 0, 1, 0, phase, g, 1, 1};
      v[2] = {cx - 16, cy + 16, 0, 0, 1, phase, g, 1, 1};
      v[3] = {cx + 16, cy + 16, 0, 1, 1, phase, g, 1, 1};
    }
    target.Bind();
    glViewport(0, 0, 640, 360);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program.id());
    glUniformMatrix4fv(program.UniformLocation("u_MatrixVP"), 1, GL_FALSE, &vp.m[0][0]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture->gpuTexture().id());
    glUniform1i(program.UniformLocation("_MainTex"), 0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
    glFinish();
  }
  state.counters["lit_pixels"] = LitPixels(target.ReadPixels());
  glBindVertexArray(0);
  gles::Context::Shared().state().Reset();
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
  state.counters["draw_calls"] = 1;
}

void SpriteFrameStillAnchor(benchmark::State& state) { SpriteFrameAnchor(state, false); }
void SpriteFrameMovingAnchor(benchmark::State& state) { SpriteFrameAnchor(state, true); }

const bool registered = [] {
  benchmark::RegisterBenchmark("SpriteFrame2000/ours", SpriteFrameOurs)->Arg(2000)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SpriteFrame2000/anchor", SpriteFrameStillAnchor)->Arg(2000)->Unit(benchmark::kMicrosecond);
  // Every sprite moved each frame: what reusing last frame's geometry costs when nothing can be reused.
  benchmark::RegisterBenchmark("SpriteFrameMoving2000/ours", SpriteFrameMovingOurs)->Arg(2000)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SpriteFrameMoving2000/anchor", SpriteFrameMovingAnchor)
      ->Arg(2000)
      ->Unit(benchmark::kMicrosecond);
  for (int count : {2000, 8000, 32000}) {
    const std::string row = "SpriteCull" + std::to_string(count);
    benchmark::RegisterBenchmark((row + "/ours").c_str(), [count](benchmark::State& s) {
      SpriteCull(s, count);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((row + "/anchor").c_str(), [](benchmark::State& s) {
      SpriteCull(s, 2000);
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("SpriteFrameUnbatched2000", SpriteFrameUnbatched)->Arg(2000)->Unit(benchmark::kMicrosecond);
  return true;
}();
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
