// A new coin value every frame on many texts allocates nothing once warm.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/World.h"
#include "engine/text/SdfFontAsset.h"
#include "support/CountingAllocator.h"
#include "textbeat/CustomerTextMeshBeat.h"
#include "textbeat/SdfTextBeat.h"

namespace {
using namespace engine;

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(TextBeatAllocation, NewValueEveryFrameAllocatesNothing) {
  World world;
  SdfFontAsset* sdfFont = SdfFontAsset::LoadFile(kFontPath, 48, 6);
  Font* font = Font::LoadFile(kFontPath, 32);
  constexpr int kTexts = 1000;
  std::vector<TextBeat::SdfTextBeat*> sdf;
  std::vector<TextBeat::CustomerTextMeshBeat*> mesh;
  const TextAlignmentOptions aligns[] = {TextAlignmentOptions::Left, TextAlignmentOptions::Center,
                                         TextAlignmentOptions::Right};
  for (int i = 0; i < kTexts; ++i) {
    SceneObject* a = SceneObject::Create("sdf");
    auto* text = a->AddComponent<SdfText>();
    text->setFont(sdfFont);
    text->setAlignment(aligns[i % 3]);
    sdf.push_back(a->AddComponent<TextBeat::SdfTextBeat>());
    SceneObject* b = SceneObject::Create("mesh");
    auto* m = b->AddComponent<CustomerTextMesh>();
    m->m_Font = font;
    m->mTextAlignment = static_cast<TextAlignment>(i % 3);
    mesh.push_back(b->AddComponent<TextBeat::CustomerTextMeshBeat>());
  }
  // Values keep their digit count, so every frame rolls some positions.
  auto frame = [&](int f) {
    for (int i = 0; i < kTexts; ++i) {
      const uint64_t v = 1000000 + static_cast<uint64_t>(f) * 7919 + static_cast<uint64_t>(i);
      sdf[i]->UpdateText(v);
      mesh[i]->UpdateText(v);
    }
    world.Step(1.0 / 60);
    for (auto* b : sdf) b->PlayAni();  // what each camera's draw runs
  };
  for (int f = 0; f < 60; ++f) frame(f);
  testing_support::AllocationScope scope;
  for (int f = 60; f < 360; ++f) frame(f);
  EXPECT_EQ(scope.count(), 0u);
  // The texts did show the values and roll.
  EXPECT_NE(sdf[0]->text()->text().find(u','), std::u16string_view::npos);
  EXPECT_GT(mesh[0]->text()->vertexCount, 0);
}

// The glyph-table text makes its room when it starts: a number that later
// gains digits, as on the demo's first win, takes records and array room
// already there.
TEST(TextBeatAllocation, AMeshTextGainingDigitsAfterStartAllocatesNothing) {
  World world;
  Font* font = Font::LoadFile(kFontPath, 32);
  SceneObject* b = SceneObject::Create("mesh");
  auto* m = b->AddComponent<CustomerTextMesh>();
  m->m_Font = font;
  m->mTextAlignment = TextAlignment::Center;
  auto* mesh = b->AddComponent<TextBeat::CustomerTextMeshBeat>();
  auto show = [&](uint64_t v, int frames) {
    mesh->UpdateText(v);
    for (int f = 0; f < frames; ++f) world.Step(1.0 / 60);
  };
  show(0, 2);  // starts it; the glyphs of every digit get drawn into the atlas
  show(1234567890, 40);
  show(0, 40);
  testing_support::AllocationScope scope;
  uint64_t v = 0;
  for (int digits = 1; digits <= 15; ++digits) {
    v = v * 10 + static_cast<uint64_t>(digits % 10);
    show(v, 8);
  }
  EXPECT_EQ(scope.count(), 0u);
  // Fifteen digits and four separators are shown.
  EXPECT_EQ(std::count(mesh->text()->text().begin(), mesh->text()->text().end(), u','), 4);
  EXPECT_GE(mesh->text()->vertexCount, 4 * 15);
}

// The distance-field texts the same way: the text's own mesh arrays, the
// snapshots' quads and character records are made at start. Two texts of
// different lengths share the record pools with each other and with texts gone.
TEST(TextBeatAllocation, DistanceFieldTextsGainingDigitsAfterStartAllocateNothing) {
  World world;
  SdfFontAsset* sdfFont = SdfFontAsset::LoadFile(kFontPath, 48, 6);
  struct Case {
    TextAlignmentOptions align;
    std::u16string prefix;
  };
  const Case cases[] = {{TextAlignmentOptions::Left, u""},
                        {TextAlignmentOptions::Center, u"YOUR BALANCE IN GOLD COINS: "}};
  std::vector<TextBeat::SdfTextBeat*> beats;
  for (const Case& c : cases) {
    SceneObject* a = SceneObject::Create("sdf");
    auto* text = a->AddComponent<SdfText>();
    text->setFont(sdfFont);
    text->setAlignment(c.align);
    beats.push_back(a->AddComponent<TextBeat::SdfTextBeat>());
    beats.back()->prefix = c.prefix;
  }
  auto show = [&](uint64_t v, int frames) {
    for (auto* b : beats) b->UpdateText(v);
    for (int f = 0; f < frames; ++f) {
      world.Step(1.0 / 60);
      for (auto* b : beats) b->PlayAni();
    }
  };
  show(0, 2);  // starts them; the glyphs of every digit get drawn into the atlas
  show(1234567890, 40);
  show(0, 40);
  // A short text gone gives its records, with their smaller room, back to the pools.
  SceneObject* gone = SceneObject::Create("gone");
  gone->AddComponent<SdfText>()->setFont(sdfFont);
  gone->AddComponent<TextBeat::SdfTextBeat>()->UpdateText(uint64_t{7});
  world.Step(1.0 / 60);
  Object::DestroyImmediate(gone);
  testing_support::AllocationScope scope;
  uint64_t v = 0;
  for (int digits = 1; digits <= 15; ++digits) {
    v = v * 10 + static_cast<uint64_t>(digits % 10);
    show(v, 40);
  }
  EXPECT_EQ(scope.count(), 0u);
  // Fifteen digits and four separators are shown, all rolled into place.
  for (size_t i = 0; i < beats.size(); ++i) {
    const std::u16string_view shown = beats[i]->text()->text();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u','), 4) << i;
    const int spaces = static_cast<int>(std::count(cases[i].prefix.begin(), cases[i].prefix.end(), u' '));
    EXPECT_EQ(beats[i]->text()->textInfo().meshInfo[0].vertexCount,
              4 * (19 + static_cast<int>(cases[i].prefix.size()) - spaces))
        << i;
  }
}

}  // namespace
