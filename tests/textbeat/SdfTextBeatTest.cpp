// Rolls of the distance-field number text, read from the vertices it composes.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/ui/RectTransform.h"
#include "textbeat/SdfTextBeat.h"

using namespace engine;
using TextBeat::SdfTextBeat;

namespace {

// Checks where a number text's glyphs stand and how far they have faded, from the vertices its
// beat composes. Make builds a text with its beat and must come first, as text and beat are null
// until then. Show sends a value and runs a short frame, Frame steps the world and calls PlayAni,
// and Rest outlasts a roll; Quads then reads the composed mesh. Results are held against a static
// layout, earlier quads or the beat's snapshots, where Input has the glyphs coming in and
// lastInput those going out.
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Quad {
  Vector3 bl;
  uint8_t alpha;
  Vector2 uv;  // which glyph
};

class SdfTextBeatTest : public ::testing::Test {
 protected:
  void Make(TextAlignmentOptions align) {
    if (!font) font = SdfFontAsset::LoadFile(kFontPath, 48, 6);
    SceneObject* go = SceneObject::Create("win");
    text = go->AddComponent<SdfText>();
    text->setFont(font);
    text->setFontSize(48);
    text->setAlignment(align);
    text->rectTransform()->setSizeDelta(Vector2(400, 100));
    beat = go->AddComponent<SdfTextBeat>();
    world.Step(1.0 / 60);  // Start: the first snapshot
  }
  // One frame, then the pass a camera's draw would run.
  void Frame(double dt = 0.05) {
    world.Step(dt);
    beat->PlayAni();
  }
  void Show(uint64_t v) {
    beat->UpdateText(v);
    Frame(1.0 / 60);
  }
  void Rest() {
    for (int i = 0; i < 12; ++i) Frame(0.05);
  }
  std::vector<Quad> Quads() const {
    const SdfMeshInfo& mi = text->textInfo().meshInfo[0];
    std::vector<Quad> q;
    for (int i = 0; i + 3 < mi.vertexCount; i += 4) q.push_back({mi.vertices[i], mi.colors32[i].a, mi.uvs0[i]});
    return q;
  }
  // Where a static text of `s` draws its quads.
  std::vector<Vector3> StaticLayout(std::u16string_view s) { return StaticQuads(s).first; }
  std::pair<std::vector<Vector3>, std::vector<Vector2>> StaticQuads(std::u16string_view s) {
    SceneObject* go = SceneObject::Create("static");
    auto* t = go->AddComponent<SdfText>();
    t->setFont(font);
    t->setFontSize(48);
    t->setAlignment(text->alignment());
    t->rectTransform()->setSizeDelta(Vector2(400, 100));
    t->setText(s);
    t->ForceMeshUpdate();
    std::pair<std::vector<Vector3>, std::vector<Vector2>> out;
    const SdfMeshInfo& mi = t->textInfo().meshInfo[0];
    for (int i = 0; i < mi.vertexCount; i += 4) {
      out.first.push_back(mi.vertices[i]);
      out.second.push_back(mi.uvs0[i]);
    }
    Object::DestroyImmediate(go);
    return out;
  }
  World world;
  SdfFontAsset* font = nullptr;
  SdfText* text = nullptr;
  SdfTextBeat* beat = nullptr;
};

TEST_F(SdfTextBeatTest, FirstTextRisesIntoPlaceAndComesToRest) {
  Make(TextAlignmentOptions::Left);
  Show(1234);
  std::vector<Vector3> rest = StaticLayout(u"1,234");
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 5u);  // nothing goes out: the first text only comes in
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_NEAR(q[i].bl.y, rest[i].y - 100, 0.01f) << i;  // t = 0: one roll height below
    EXPECT_EQ(q[i].alpha, 0);
  }
  Frame(0.25);  // halfway
  q = Quads();
  ASSERT_EQ(q.size(), 5u);
  // After 0.25 of 0.5 seconds, half of the 100 units is left and alpha is about 255 / 2.
  EXPECT_NEAR(q[0].bl.y, rest[0].y - 50, 1.0f);
  EXPECT_NEAR(q[0].alpha, 127, 4);
  Rest();
  q = Quads();
  ASSERT_EQ(q.size(), 5u);
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_FLOAT_EQ(q[i].bl.x, rest[i].x);
    EXPECT_FLOAT_EQ(q[i].bl.y, rest[i].y);
    EXPECT_EQ(q[i].alpha, 255);
  }
  // The text object is the builder's storage, NUL tail and all.
  EXPECT_EQ(text->text().size(), 20u);
  EXPECT_EQ(text->text().substr(0, 6), std::u16string_view(u"1,234\0", 6));
}

TEST_F(SdfTextBeatTest, OnlyTheChangedPositionRolls) {
  Make(TextAlignmentOptions::Left);
  Show(1234);
  Rest();
  std::vector<Quad> before = Quads();
  Show(1235);
  Frame(0.2);
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 6u);  // four at rest, the leaving '4' and the arriving '5'
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i].bl, before[i].bl) << i;
    EXPECT_EQ(q[i].alpha, 255);
  }
  EXPECT_GT(q[4].bl.y, before[4].bl.y);  // out and up
  EXPECT_LT(q[5].bl.y, before[4].bl.y);  // in from below
  EXPECT_LT(q[4].alpha, 255);
  Rest();
  EXPECT_EQ(Quads().size(), 5u);
  // The glyph that came in is now the one that the next roll will send out.
  EXPECT_EQ(beat->lastInput->mListCharacterInfo[4]->character, u'5');
}

TEST_F(SdfTextBeatTest, GrowingCentredTextWaitsThenRetakesEveryPosition) {
  Make(TextAlignmentOptions::Center);
  Show(999);
  Frame(0.1);
  beat->UpdateText(1000);  // arrives while 999 still rolls in
  Frame(0.1);
  EXPECT_EQ(beat->Input->characterCount(), 3);  // nothing taken yet
  // Waits for 999 to finish; the limit of 20 frames ends the loop if 1,000 is never taken, and the
  // assertion reports it.
  for (int i = 0; i < 20 && beat->Input->characterCount() != 5; ++i) Frame(0.05);
  ASSERT_EQ(beat->Input->characterCount(), 5);
  // All five roll; the outgoing 999 was moved to start where 1,000 starts.
  EXPECT_EQ(Quads().size(), 8u);
  EXPECT_FLOAT_EQ(beat->lastInput->mListMeshInfo[0]->vertices[0].x, beat->Input->mListMeshInfo[0]->vertices[0].x);
  Rest();
  std::vector<Vector3> rest = StaticLayout(u"1,000");
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 5u);
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_FLOAT_EQ(q[i].bl.x, rest[i].x) << i;
    EXPECT_FLOAT_EQ(q[i].bl.y, rest[i].y) << i;
  }
}

TEST_F(SdfTextBeatTest, GrowAndShrinkAtEachAlignment) {
  struct Case {
    TextAlignmentOptions align;
    uint64_t from, to;
    size_t midQuads;     // outgoing plus incoming halfway through
    bool outgoingMoved;  // the outgoing glyphs start where the new layout starts
  };
  // midQuads adds both texts: 2 + 3 for 99 to 100, and 5 + 3 for 1,000 to 999, the comma being a
  // glyph. Left-aligned text keeps its starting edge, so its outgoing glyphs need not move.
  const Case cases[] = {
      {TextAlignmentOptions::Left, 99, 100, 5, false},    {TextAlignmentOptions::Center, 99, 100, 5, true},
      {TextAlignmentOptions::Right, 99, 100, 5, true},    {TextAlignmentOptions::Left, 1000, 999, 8, false},
      {TextAlignmentOptions::Center, 1000, 999, 8, true}, {TextAlignmentOptions::Right, 1000, 999, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.align) << " " << c.from << " -> " << c.to);
    Make(c.align);
    Show(c.from);
    Rest();
    const float oldX = Quads()[0].bl.x;
    Show(c.to);
    Frame(0.2);
    std::vector<Quad> q = Quads();
    EXPECT_EQ(q.size(), c.midQuads);
    const float outX = beat->lastInput->mListMeshInfo[0]->vertices[0].x;
    const float inX = beat->Input->mListMeshInfo[0]->vertices[0].x;
    if (c.outgoingMoved)
      EXPECT_FLOAT_EQ(outX, inX);
    else
      EXPECT_FLOAT_EQ(outX, oldX);
    Rest();
    const size_t shown = std::u16string_view(c.to >= 1000 ? u"1,000" : c.to >= 100 ? u"100" : u"99").size();
    EXPECT_EQ(Quads().size(), c.to == 999 ? 3u : shown);
    EXPECT_EQ(beat->lastInput->characterCount(), beat->Input->characterCount());  // leaving positions removed
    Object::DestroyImmediate(text->sceneObject());
  }
}

TEST_F(SdfTextBeatTest, ValueArrivingMidRollWaitsForTheRollToEnd) {
  Make(TextAlignmentOptions::Left);
  Show(1234);
  Rest();
  Show(1235);
  Frame(0.1);
  Show(1236);  // mid-roll
  Frame(0.05);
  EXPECT_EQ(beat->Input->mListCharacterInfo[4]->character, u'5');  // the roll to 5 goes on
  // About 0.17 seconds of the roll to 5 have passed; eight frames more reach 0.57, just past its
  // 0.5, so the 6 has only begun to roll.
  for (int i = 0; i < 8; ++i) Frame(0.05);
  // 5 has become the outgoing glyph and 6 rolls in; 5 was shown, nothing else in between.
  EXPECT_EQ(beat->lastInput->mListCharacterInfo[4]->character, u'5');
  EXPECT_EQ(beat->Input->mListCharacterInfo[4]->character, u'6');
  EXPECT_EQ(Quads().size(), 6u);
  Rest();
  EXPECT_EQ(Quads().size(), 5u);
}

TEST_F(SdfTextBeatTest, SameValueTwiceAndColourOnlyRebuild) {
  Make(TextAlignmentOptions::Left);
  Show(1234);
  Rest();
  // Equal to the value last taken, so the text is not touched and needs no rebuild.
  beat->UpdateText(1234);
  EXPECT_FALSE(text->isDirty());
  text->setColor(Color(1, 0, 0, 1));
  Frame(1.0 / 60);  // regenerates red
  EXPECT_EQ(text->textInfo().meshInfo[0].colors32.size() > 0, true);
  // The new snapshot is red, but the composed mesh takes new quads only for positions that roll.
  EXPECT_EQ(beat->mWillFillInput->mListMeshInfo[0]->colors32[0].r, 255);
  EXPECT_EQ(beat->mWillFillInput->mListMeshInfo[0]->colors32[0].g, 0);
  // Unchanged positions keep their earlier (white) quads.
  const SdfMeshInfo& mi = text->textInfo().meshInfo[0];
  EXPECT_EQ(mi.colors32[0].g, 255);
  Show(1235);
  Rest();
  EXPECT_EQ(mi.colors32[0].g, 255);  // still the old '1'
  // Index 16 is the first vertex of the fifth glyph, 4 * 4.
  EXPECT_EQ(mi.colors32[16].g, 0);   // the new '5' is red
}

TEST_F(SdfTextBeatTest, PlainDigitsWithoutTheBuilderAndUv2FollowsScale) {
  Make(TextAlignmentOptions::Left);
  // Without the builder the digits come ungrouped and with no NUL tail, so the whole string can be
  // compared.
  beat->bUseNoGCStringBuilder = false;
  beat->prefix = u"$";
  Show(1234567);
  EXPECT_EQ(text->text(), u"$1234567");
  Rest();
  const float before = text->textInfo().meshInfo[0].uvs2[0].y;
  text->transform()->setLocalScale(Vector3(1, 2, 1));
  // No frame passes here: PlayAni itself takes in the new y scale of 2 and doubles the second
  // coordinate.
  beat->PlayAni();
  EXPECT_FLOAT_EQ(text->textInfo().meshInfo[0].uvs2[0].y, 2 * before);
}

// A prefix with a space: the space has no glyph, yet position p stays
// character p, so a settled value rests and a change rolls out the glyph that
// was there.
TEST_F(SdfTextBeatTest, PrefixWithASpaceKeepsPositions) {
  for (const char16_t* prefix : {u"$ ", u"WIN "}) {
    SCOPED_TRACE(testing::Message() << (prefix[0] == u'$' ? "$ " : "WIN "));
    Make(TextAlignmentOptions::Left);
    beat->prefix = prefix;
    Show(1234);
    Rest();
    const std::u16string p(prefix);
    auto [rest, glyphs] = StaticQuads(p + u"1,234");
    std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), rest.size());
    // Settled, and it stays settled: no second roll after the first.
    for (int f = 0; f < 15; ++f) {
      Frame(0.05);
      q = Quads();
      ASSERT_EQ(q.size(), rest.size()) << f;
      for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_FLOAT_EQ(q[i].bl.y, rest[i].y) << f << " " << i;
        EXPECT_EQ(q[i].alpha, 255) << f << " " << i;
      }
    }
    for (int i = 0; i < beat->lastInput->characterCount(); ++i)
      EXPECT_EQ(beat->lastInput->mListCharacterInfo[static_cast<size_t>(i)]->character,
                (p + u"1,234")[static_cast<size_t>(i)]);
    // 1,234 -> 1,235: the '4' rises out where the '5' rises in; nothing else moves.
    Show(1235);
    Frame(0.2);
    q = Quads();
    ASSERT_EQ(q.size(), rest.size() + 1);
    const size_t last = rest.size() - 1;
    for (size_t i = 0; i < last; ++i) EXPECT_EQ(q[i].alpha, 255) << i;
    auto [after, afterGlyphs] = StaticQuads(p + u"1,235");
    EXPECT_EQ(q[last].uv, glyphs[last]);           // out goes the '4'
    EXPECT_FLOAT_EQ(q[last].bl.x, rest[last].x);   // from its own place
    EXPECT_EQ(q[last + 1].uv, afterGlyphs[last]);  // in comes the '5'
    Rest();
    q = Quads();
    ASSERT_EQ(q.size(), after.size());
    for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i].uv, afterGlyphs[i]) << i;
    Object::DestroyImmediate(text->sceneObject());
  }
}

// A longer value arriving while leaving digits still roll out: each position
// holds its own character of the new text, the rolling ones an empty place
// until their roll ends, and the new glyphs land where the new text has them.
TEST_F(SdfTextBeatTest, LongerValueDuringRollOutKeepsPositions) {
  Make(TextAlignmentOptions::Left);
  beat->prefix = u"WIN ";
  Show(1000);
  Rest();
  Show(999);  // "WIN 1,000" -> "WIN 999": positions 7 and 8 leave
  Frame(0.1);
  Show(12345678);
  const std::u16string want = u"WIN 12,345,678";
  for (int f = 0; f < 30; ++f) {
    Frame(0.05);
    for (int i = 0; i < beat->Input->characterCount(); ++i) {
      const char16_t c = beat->Input->mListCharacterInfo[static_cast<size_t>(i)]->character;
      const char16_t old = u"WIN 999"[i < 7 ? i : 0];
      EXPECT_TRUE(c == want[static_cast<size_t>(i)] || c == 0 || (i < 7 && c == old)) << f << " " << i;
    }
  }
  auto [rest, glyphs] = StaticQuads(want);
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), rest.size());
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_EQ(q[i].uv, glyphs[i]) << i;
    EXPECT_FLOAT_EQ(q[i].bl.x, rest[i].x) << i;
    EXPECT_FLOAT_EQ(q[i].bl.y, rest[i].y) << i;
    EXPECT_EQ(q[i].alpha, 255) << i;
  }
}

TEST(SdfTextBeatMissingText, LogsOnceAndDoesNothing) {
  World world;
  ScopedLogCapture log;
  SceneObject* go = SceneObject::Create("lonely");
  auto* beat = go->AddComponent<SdfTextBeat>();
  world.Step(0.02);
  beat->UpdateText(5);
  beat->PlayAni();
  world.Step(0.02);
  // Two frames, UpdateText and PlayAni all run without a text, yet one error is logged.
  EXPECT_EQ(log->count(LogLevel::Error), 1u);
  EXPECT_TRUE(log->contains("lonely", LogLevel::Error));
  // The 5 was not recorded: lastValue keeps its starting value.
  EXPECT_EQ(beat->lastValue, UINT64_MAX);
}

}  // namespace
