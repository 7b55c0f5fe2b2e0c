// Number texts: grouped digits against a table-and-memcpy grouping into UTF-16, and the
// cost of one composition pass per visible character for both beat components.
// Loading a distance-field font (printable ASCII) at a sampling size and
// spread, "SdfFontLoadDefault/ours" (the defaults) and "SdfFontLoad48/ours"
// (48 px, 6 px spread), each beside FreeType rendering the same fields into
// one reused buffer, "/anchor": the asset adds its packing and atlas writes.
#include <benchmark/benchmark.h>
#include <ft2build.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "engine/core/FileSystem.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/text/Font.h"
#include "engine/text/SdfFontAsset.h"
#include "textbeat/CustomerTextMeshBeat.h"
#include "textbeat/NumberStringNoGC.h"
#include "textbeat/SdfTextBeat.h"

namespace {

// Values formatted per iteration; the item counts multiply by it, so the reported rate is per
// number.
constexpr int kValues = 1000000;
// Read at run time, so the font benchmarks need this file to be present.
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const std::vector<uint64_t>& Values() {
  static const std::vector<uint64_t> v = [] {
    std::mt19937_64 rng(12);
    // At most 12 digits, hence 15 characters with commas. The draw is uniform, so about 90 percent
    // of the values have the full 12 digits.
    std::uniform_int_distribution<uint64_t> d(0, 999999999999ull);
    std::vector<uint64_t> out(kValues);
    for (auto& x : out) x = d(rng);
    return out;
  }();
  return v;
}

void BM_AppendUInt64WithCommas(benchmark::State& state) {
  const auto& values = Values();
  TextBeat::NoGCStringBuilder b(20);
  for (auto _ : state) {
    for (uint64_t v : values) {
      // One builder serves the whole run. It is emptied before each value, as the append would
      // otherwise continue after the previous number.
      b.setLength(0);
      TextBeat::NumberStringNoGC::AppendUInt64WithCommas(b, v);
      benchmark::DoNotOptimize(b.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The anchor: groups of three taken from a table of UTF-16 triples by
// division by 1000 and copied with memcpy, right to left, into a UTF-16
// buffer with commas between (the leading group without its zeros).
void BM_CommasAnchor(benchmark::State& state) {
  const auto& values = Values();
  static const std::vector<char16_t> table = [] {
    std::vector<char16_t> t(3000);
    for (int i = 0; i < 1000; ++i) {
      t[static_cast<size_t>(3 * i)] = static_cast<char16_t>(u'0' + i / 100);
      t[static_cast<size_t>(3 * i + 1)] = static_cast<char16_t>(u'0' + i / 10 % 10);
      t[static_cast<size_t>(3 * i + 2)] = static_cast<char16_t>(u'0' + i % 10);
    }
    return t;
  }();
  char16_t out[32];
  for (auto _ : state) {
    for (uint64_t v : values) {
      char16_t* const end = out + 32;
      char16_t* p = end;
      while (v >= 1000) {
        const uint64_t q = v / 1000;
        const size_t g = static_cast<size_t>(v - q * 1000);
        p -= 3;
        std::memcpy(p, &table[3 * g], 3 * sizeof(char16_t));
        *--p = u',';
        v = q;
      }
      const size_t g = static_cast<size_t>(v);
      if (v >= 100) {
        p -= 3;
        std::memcpy(p, &table[3 * g], 3 * sizeof(char16_t));
      } else if (v >= 10) {
        p -= 2;
        std::memcpy(p, &table[3 * g + 1], 2 * sizeof(char16_t));
      } else {
        *--p = static_cast<char16_t>(u'0' + v);
      }
      benchmark::DoNotOptimize(p);
      benchmark::DoNotOptimize(out);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// A pass over "1,234,567" (nine visible characters): at rest (arg 0) or with
// every position rolling (arg 1). Items are visible characters.
void BM_SdfTextBeatPass(benchmark::State& state) {
  engine::World world;
  auto* font = engine::SdfFontAsset::LoadFile(kFontPath, 48, 6);
  auto* go = engine::SceneObject::Create("win");
  auto* text = go->AddComponent<engine::SdfText>();
  // The font is assigned before the first step, so no frame runs without one.
  text->setFont(font);
  auto* beat = go->AddComponent<TextBeat::SdfTextBeat>();
  world.Step(0.02);
  beat->UpdateText(1234567);
  world.Step(0.02);
  if (state.range(0) == 0) {
    // Sixty steps of 0.02 s let 1.2 s pass, so the text is at rest when timing starts.
    for (int i = 0; i < 60; ++i) world.Step(0.02);
  } else {
    // Set before the next UpdateText, so that the rolls it starts already use the long time.
    beat->fAlphaTime = 1e9f;  // the rolls never end
    // Same length as 1234567 but different in each digit position (1 to 8, 2 to 7, down to 7 to
    // 2), so no digit stays put.
    beat->UpdateText(8765432);
    world.Step(0.02);
  }
  // PlayAni is called directly with no world step between passes, so no simulated time goes by and
  // the state chosen above holds.
  for (auto _ : state) beat->PlayAni();
  // Seven digits and two commas make the nine visible characters.
  state.SetItemsProcessed(state.iterations() * 9);
}

void BM_CustomerTextMeshBeatPass(benchmark::State& state) {
  engine::World world;
  auto* font = engine::Font::LoadFile(kFontPath, 32);
  auto* go = engine::SceneObject::Create("coins");
  auto* mesh = go->AddComponent<CustomerTextMesh>();
  mesh->m_Font = font;
  auto* beat = go->AddComponent<TextBeat::CustomerTextMeshBeat>();
  world.Step(0.02);
  beat->UpdateText(1234567);
  if (state.range(0) == 0) {
    for (int i = 0; i < 60; ++i) world.Step(0.02);
  } else {
    // The first number settles before the second arrives, so the rolls measured are those from
    // 1234567 to 8765432.
    for (int i = 0; i < 60; ++i) world.Step(0.02);
    beat->fAlphaTime = 1e9f;
    beat->UpdateText(8765432);
    world.Step(0.02);
  }
  for (auto _ : state) beat->PlayAni();
  state.SetItemsProcessed(state.iterations() * 9);
}

// Many beat texts, each given a new value every frame, drawing off (updates,
// regeneration, the change handlers, cull and hooks). Every iteration makes
// 10,000 text changes (100 texts for 100 frames ... 10,000 texts for one), so
// CPU times compare per text: "SdfTextBeatTexts<N>/ours" is N texts and its
// anchor the same changes made on 100 texts, so the ratio is the growth of
// the cost per text.
constexpr int kTextChanges = 10000;

class ValueDriver : public engine::Behaviour {
 public:
  std::vector<TextBeat::SdfTextBeat*> beats;
  uint64_t value = 1000;
  void Update() override {
    ++value;
    for (size_t i = 0; i < beats.size(); ++i) beats[i]->UpdateText(value * 7 + i);
  }
};

void SdfTextBeatTexts(benchmark::State& state, int count) {
  engine::World world;
  auto& system = world.GetOrAddSystem<engine::RenderSystem>();
  system.SetTargetSize(640, 360);
  system.setDrawingEnabled(false);
  engine::SceneObject* cam = engine::SceneObject::Create("Camera");
  cam->transform()->setPosition(engine::Vector3(0, 0, -10));
  cam->AddComponent<engine::Camera>();
  auto* font = engine::SdfFontAsset::LoadFile(kFontPath, 48, 6);
  auto* driver = engine::SceneObject::Create("driver")->AddComponent<ValueDriver>();
  for (int i = 0; i < count; ++i) {
    auto* go = engine::SceneObject::Create("coins");
    go->transform()->setPosition(
        engine::Vector3(static_cast<float>(i % 20) * 40 - 400, static_cast<float>((i / 20) % 20) * 20 - 200, 0));
    auto* text = go->AddComponent<engine::SdfText>();
    text->setFont(font);
    text->setFontSize(12);
    driver->beats.push_back(go->AddComponent<TextBeat::SdfTextBeat>());
  }
  for (int i = 0; i < 3; ++i) world.Step(0.02);
  const int frames = kTextChanges / count;
  for (auto _ : state)
    for (int f = 0; f < frames; ++f) world.Step(0.02);
  state.counters["per_text"] = benchmark::Counter(static_cast<double>(kTextChanges) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// The file is read on the first call and kept for the rest of the process. The result of the read
// is dereferenced directly, so the read has to succeed.
const std::string& FontBytes() {
  static const std::string bytes = *engine::fs::ReadFile(kFontPath);
  return bytes;
}

// Args: sampling size, spread. Items are glyphs.
void SdfFontLoadOurs(benchmark::State& state) {
  engine::World world;
  const int size = static_cast<int>(state.range(0)), spread = static_cast<int>(state.range(1));
  for (auto _ : state) {
    engine::SdfFontAsset* font = engine::SdfFontAsset::Load(FontBytes(), "bench", size, spread);
    // Reading the pixels renders every field, as the anchor does.
    benchmark::DoNotOptimize(font->atlasTexture()->image().pixels());
    state.counters["atlas_texels"] = static_cast<double>(font->atlasWidth()) * font->atlasHeight();
    engine::Object::DestroyImmediate(font);
  }
  state.SetItemsProcessed(state.iterations() * 95);
}

void SdfFontLoadAnchor(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  FT_Int spread = static_cast<FT_Int>(state.range(1));
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  // The spread belongs to the library's outline distance-field renderer, not to the face, and must
  // be set before the first glyph is rendered.
  FT_Property_Set(lib, "sdf", "spread", &spread);
  FT_Face face = nullptr;
  const std::string& bytes = FontBytes();
  // FreeType does not copy the font data, so the buffer must outlive the face; the static string
  // behind FontBytes does.
  FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0, &face);
  // A width of 0 means the same as the height.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  std::vector<uint8_t> sink;
  for (auto _ : state) {
    for (char16_t c : engine::Font::DefaultCharacters()) {
      FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
      // The space has no outline points, so it is loaded but not rendered, though it still counts
      // among the 95 items.
      if (face->glyph->outline.n_points == 0 || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      // The glyph slot is reused by the next load, so the pixels are copied out. assign keeps the
      // vector's capacity, so the buffer soon stops growing.
      sink.assign(bm.buffer, bm.buffer + static_cast<size_t>(bm.rows) * bm.pitch);
      benchmark::DoNotOptimize(sink.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 95);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

BENCHMARK(BM_AppendUInt64WithCommas)->Name("Commas/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommasAnchor)->Name("Commas/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdfTextBeatPass)->Arg(0)->Arg(1);
BENCHMARK(BM_CustomerTextMeshBeatPass)->Arg(0)->Arg(1);
constexpr int kSize = engine::SdfFontAsset::kDefaultSamplingSize, kSpread = engine::SdfFontAsset::kDefaultPadding;
BENCHMARK(SdfFontLoadOurs)->Name("SdfFontLoadDefault/ours")->Args({kSize, kSpread})->Unit(benchmark::kMillisecond);
BENCHMARK(SdfFontLoadAnchor)->Name("SdfFontLoadDefault/anchor")->Args({kSize, kSpread})->Unit(benchmark::kMillisecond);
BENCHMARK(SdfFontLoadOurs)->Name("SdfFontLoad48/ours")->Args({48, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(SdfFontLoadAnchor)->Name("SdfFontLoad48/anchor")->Args({48, 6})->Unit(benchmark::kMillisecond);
const bool textsRegistered = [] {
  for (int count : {100, 1000, 10000}) {
    const std::string row = "SdfTextBeatTexts" + std::to_string(count);
    benchmark::RegisterBenchmark((row + "/ours").c_str(), [count](benchmark::State& s) {
      SdfTextBeatTexts(s, count);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((row + "/anchor").c_str(), [](benchmark::State& s) {
      SdfTextBeatTexts(s, 100);
    })->Unit(benchmark::kMillisecond);
  }
  return true;
}();
BENCHMARK_MAIN();
