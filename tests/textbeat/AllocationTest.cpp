// A new coin value every frame on many texts allocates nothing once warm.
#include <gtest/gtest.h>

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

}  // namespace
