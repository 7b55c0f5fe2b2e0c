// The number texts as scripts reach them, and the values scripts may pass.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/reflect/Registry.h"
#include "engine/text/SdfFontAsset.h"
#include "script/Environment.h"
#include "textbeat/CustomerTextMeshBeat.h"
#include "textbeat/SdfTextBeat.h"
#include "textbeat/TextAutoSize.h"
#include "textbeat/TextMeshFontMasked.h"

namespace {
using namespace engine;

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ScriptSurfaceTest : public ::testing::Test {
 protected:
  ScriptSurfaceTest() {
    // Both fonts must be script globals before the setup chunk runs, since it assigns sdfFont and
    // font to the new components.
    env.Set("sdfFont", SdfFontAsset::LoadFile(kFontPath, 48, 6));
    env.Set("font", Font::LoadFile(kFontPath, 32));
    env.DoString(R"(
      local go = Engine.SceneObject("win")
      text = go:AddComponent(Engine.SdfText)
      text.font = sdfFont
      beat = go:AddComponent(TextBeat.SdfTextBeat)
      local go2 = Engine.SceneObject("coins")
      mesh = go2:AddComponent(CustomerTextMesh)
      mesh.m_Font = font
      meshBeat = go2:AddComponent(TextBeat.CustomerTextMeshBeat)
    )",
                 "setup");
    world.Step(0.02);
  }
  // Runs a chunk and returns the message of the exception it raises. An empty string means that
  // the chunk ran through, so a search for a method name in the result fails.
  std::string Error(const char* code) {
    try {
      env.DoString(code, "bad");
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // Declared before env, so the world exists before scripts create objects in it and is destroyed
  // only after the script environment has gone.
  World world;
  script::Environment env;
};

TEST_F(ScriptSurfaceTest, ScriptsDriveTheBeatsAndSeeWhatTheyComposed) {
  // Script integers are 64-bit and signed, so -1 has all bits set and reads as
  // 18446744073709551615 when unsigned. That is 20 digits and 6 commas, hence the 26 characters
  // expected further down.
  env.DoString(R"(
    beat.fAlphaTime = 0.25
    beat.prefix = "$"
    beat:UpdateText(1234)
    meshBeat:UpdateText(5)
    meshBeat:UpdateText(-1)   -- the bit pattern: the largest value
    mesh.m_OffsetY = 2
    mesh:ForceUpdateMesh()
  )",
               "drive");
  world.Step(0.02);
  env.DoString(R"(
    beat:PlayAni()
    shown = text.text
    chars = ""
    for i = 0, beat.Input.mListCharacterInfo.Count - 1 do
      chars = chars .. utf8.char(beat.Input.mListCharacterInfo[i].character)
    end
    composed = text:GetMeshVertexCount(0)
    firstY = text:GetMeshVertices(0)[0].y
    snapshotY = beat.Input.mListMeshInfo[0].vertices[0].y
    meshText = mesh.text
    meshQuads = mesh.vertexCount // 4
  )",
               "read");
  EXPECT_EQ(env.Get<std::string>("shown"), "$1,234");
  EXPECT_EQ(env.Get<std::string>("chars"), "$1,234");
  // Six characters ("$", four digits and a comma) at four vertices each make 24. This is the first
  // number shown, so no outgoing glyphs add to the count.
  EXPECT_EQ(env.Get<int>("composed"), 6 * 4);
  EXPECT_LT(env.Get<double>("firstY"), env.Get<double>("snapshotY"));  // still rising into place
  // Only the first 26 characters are compared; whatever the text holds after the number is left
  // out of the check.
  EXPECT_EQ(env.Get<std::string>("meshText").value_or("").substr(0, 26), "18,446,744,073,709,551,615");
  EXPECT_EQ(env.Get<int>("meshQuads"), 1);  // 5 -> 26 characters waits until the 5 has rolled in
  // 60 steps of 0.02 s make 1.2 s, enough for the 5 to finish its roll and for the waiting number
  // to be taken into Input.
  for (int i = 0; i < 60; ++i) world.Step(0.02);
  env.DoString("taken = meshBeat.Input.mCharacterList.Count", "later");
  EXPECT_EQ(env.Get<int>("taken"), 26);
}

TEST_F(ScriptSurfaceTest, BadValuesRaiseErrorsNamingTheMethod) {
  // The cases are a fraction, a negative float, NaN, a table, a float one past the largest 64-bit
  // value, and a boolean. The float -1.0 is refused although the integer -1 is accepted in the
  // test above.
  for (const char* code : {"beat:UpdateText(1.5)", "beat:UpdateText(-1.0)", "beat:UpdateText(0/0)",
                           "beat:UpdateText({})", "meshBeat:UpdateText(2^64)", "meshBeat:UpdateText(true)"}) {
    std::string e = Error(code);
    EXPECT_NE(e.find("UpdateText"), std::string::npos) << code << ": " << e;
  }
  auto* beat = world.activeScene().Find("win")->GetComponent<TextBeat::SdfTextBeat>();
  EXPECT_EQ(beat->lastValue, UINT64_MAX);  // nothing wrapped through
  // The script operator ^ yields a float even for whole operands, so this covers a float argument
  // that is accepted because it has no fraction and is in range.
  env.DoString("beat:UpdateText(2^53)", "whole float");
  EXPECT_EQ(beat->lastValue, 1ull << 53);
}

}  // namespace

namespace {

// Every member the scripts use, by the names they use (what `reelwick api` prints).
TEST(ScriptSurfaceNames, EveryScriptMemberIsRegistered) {
  // Each entry pairs a registered class name, with its namespace where it has one, with member
  // names spelled exactly as scripts write them. A renamed member has to change here and in the
  // scripts together.
  const std::pair<const char*, std::vector<const char*>> classes[] = {
      {"CustomerTextMesh",
       {"ForceUpdateMesh",
        "ClearUnusedVertices",
        "ResetMeshSize",
        "text",
        "characterSize",
        "color",
        "m_Text",
        "m_Color",
        "m_Font",
        "mTextAlignment",
        "m_OffsetY",
        "m_CharacterSize",
        "m_AutoSize",
        "m_AutoSizeMaxWidth",
        "m_AutoSizeMaxSize",
        "vertexCount",
        "vertices",
        "uvs0",
        "colors32",
        "triangles",
        "mProperityChangedEvent",
        "font",
        "mesh",
        "alignment"}},
      {"TextBeat.CustomerTextMeshBeat",
       {"UpdateText", "bUseNoGCStringBuilder", "prefix", "fAlphaTime", "fAniHeightScale"}},
      {"TextBeat.SdfTextBeat", {"UpdateText", "bUseNoGCStringBuilder", "fAlphaTime", "fAniHeight", "prefix"}},
      {"TextMeshAutoSize", {"Build", "maxWitdh", "maxCharacterSize"}},
      {"UITextAutoSize", {"Build", "maxFontSize"}},
      {"Engine.SdfText", {"GetMeshVertices", "GetMeshUVs", "GetMeshColors", "GetCharacter", "materialCount"}},
  };
  const auto& registry = engine::reflect::Registry::instance();
  for (const auto& [name, members] : classes) {
    const engine::reflect::ClassInfo* c = registry.findClass(name);
    // A missing class ends the test here, because c is dereferenced next. Missing members use
    // EXPECT, so one run reports them all.
    ASSERT_NE(c, nullptr) << name;
    // The lookup covers base classes too, so a member may be registered on a parent of the named
    // class.
    for (const char* m : members) EXPECT_NE(c->findMemberInHierarchy(m), nullptr) << name << "." << m;
  }
  EXPECT_NE(registry.findEnum("TextBeat.TextBeatAlign"), nullptr);
}

TEST_F(ScriptSurfaceTest, ScriptsReachTheMaskedAndAdditiveTexts) {
  // Update is called by hand on the glow component, so its material can be checked within this
  // same chunk, before the world steps.
  env.DoString(R"(
    local masked = Engine.SceneObject("coins"):AddComponent(CustomerTextMesh)
    masked.m_Font = font
    maskedMesh = masked.sceneObject:AddComponent(CustomerTextMeshFontMasked)
    maskedMesh.orUseMaterialBlock = false
    local plain = Engine.SceneObject("plain")
    plain:AddComponent(Engine.TextMesh).font = font
    maskedPlain = plain:AddComponent(TextMeshFontMasked)
    sdfMasked = text.sceneObject:AddComponent(CustomerSdfTextMasked)
    local glowObject = Engine.SceneObject("glow")
    glowObject:AddComponent(Engine.TextMesh).font = font
    glow = glowObject:AddComponent(TextMeshFontMultuileAdditive)
    glow.m_Strength = 3
    glow:Update()
    hasMaterial = glow.m_Material ~= nil
    strength = glow.m_Strength
  )",
               "masked");
  world.Step(0.02);
  // No mask was set up for these three texts. DoString throws on a script error, so the calls also
  // have to get through that case without raising one.
  env.DoString(R"(
    maskedMesh:UpdateMaskGroupClipRect()
    maskedPlain:UpdateMaskGroupClipRect()
    sdfMasked:UpdateMaskGroupClipRect()
    useBlock = maskedMesh.orUseMaterialBlock
  )",
               "later");
  EXPECT_EQ(env.Get<bool>("useBlock"), false);
  EXPECT_EQ(env.Get<bool>("hasMaterial"), true);
  EXPECT_EQ(env.Get<double>("strength"), 3.0);
  auto* glow = env.Get<TextMeshFontMultuileAdditive*>("glow").value_or(nullptr);
  ASSERT_NE(glow, nullptr);
  ASSERT_TRUE(glow->m_Material);
  EXPECT_FLOAT_EQ(glow->m_Material->GetFloat("_Strength"), 3);
  // A global that is absent or of another type becomes null here, and the assertion below stops
  // the test before it is used.
  auto* maskedMesh = env.Get<CustomerTextMeshFontMasked*>("maskedMesh").value_or(nullptr);
  ASSERT_NE(maskedMesh, nullptr);
  ASSERT_TRUE(maskedMesh->orInit());
  // Without a mask the rectangle spans -32767 to 32767 on both axes, minimum corner first. It is
  // read from the shared material, as this component has orUseMaterialBlock switched off.
  EXPECT_EQ(maskedMesh->mMeshRenderer->sharedMaterial()->GetVector("_ClipRect"), Vector4(-32767, -32767, 32767, 32767));
}

// A script may add the auto-size component and set its limits before the
// text component exists; the text found before the first frame is fitted.
TEST_F(ScriptSurfaceTest, AutoSizeSetUpBeforeItsTextStillFits) {
  // The order is the point here: both fitting components are added and given their limits while
  // their objects have no text component yet.
  env.DoString(R"(
    local go = Engine.SceneObject("fit")
    fit = go:AddComponent(TextMeshAutoSize)
    fit.maxCharacterSize = 3
    fit.maxWitdh = 1
    fitMesh = go:AddComponent(Engine.TextMesh)
    fitMesh.font = font
    fitMesh.text = "12345"

    local label = Engine.SceneObject("label")
    uiFit = label:AddComponent(UITextAutoSize)
    uiFit.maxFontSize = 10
    uiText = label:AddComponent(Engine.Text)
    uiText.font = font
    uiText.fontSize = 32
    uiText.text = "88888888"
    uiText.rectTransform.sizeDelta = Engine.Vector2(1000, 50)
  )",
               "fit");
  world.Step(0.02);
  env.DoString("size = fitMesh.characterSize; fontSize = uiText.fontSize", "read");
  const float size = env.Get<float>("size").value_or(-1);
  EXPECT_GT(size, 0);
  EXPECT_LT(size, 3);  // shrunk to the width, not left at its default
  Font* font = env.Get<Font*>("font").value_or(nullptr);
  ASSERT_NE(font, nullptr);
  CharacterInfo ci;
  float w = 0;
  for (char16_t c : std::u16string_view(u"12345"))
    if (font->GetCharacterInfo(c, ci)) w += static_cast<float>(ci.advance);
  // At character size 1 the text is a tenth of its summed advances wide, and the fitted size is
  // the permitted width of 1 divided by that. If the advances summed to 100, the text would be 10
  // wide and the size 0.1.
  EXPECT_FLOAT_EQ(size, 1 / (w * 0.1f));
  // A width of 1000 easily holds eight digits at size 10, so the maximum decides the result and
  // not the width.
  EXPECT_EQ(env.Get<int>("fontSize").value_or(-1), 10);  // capped by the limit set before the text
}

// Scripts ported from the game assign the rebuild event: the function they
// give replaces every handler, the number text's own included.
TEST_F(ScriptSurfaceTest, AssigningTheRebuildEventReplacesItsHandlers) {
  // Each text assignment differs from the text before it, so each causes a rebuild. The first
  // reaches the script's function once; after nil is assigned, the rebuild for "78" finds no
  // handler and calls stays at 1.
  env.DoString(R"(
    before = mesh.mProperityChangedEvent.Count
    calls = 0
    mesh.mProperityChangedEvent = function() calls = calls + 1 end
    after = mesh.mProperityChangedEvent.Count
    mesh.text = "77"
    callsAfterRebuild = calls
    mesh.mProperityChangedEvent = nil
    mesh.text = "78"
    cleared = mesh.mProperityChangedEvent.Count
    callsAfterClear = calls
    mesh.text = "a\xE5\xBC" .. "b"   -- a sequence cut short: one U+FFFD
    repaired = mesh.text
  )",
               "assign");
  // The expected text is split in two because a C++ hex escape takes in every hex digit that
  // follows, and the "b" would otherwise be read as part of \xBD.
  EXPECT_EQ(env.Get<std::string>("repaired"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(env.Get<int>("before"), 1);  // the number text's handler
  EXPECT_EQ(env.Get<int>("after"), 1);   // now only the script's
  EXPECT_EQ(env.Get<int>("callsAfterRebuild"), 1);
  EXPECT_EQ(env.Get<int>("cleared"), 0);
  EXPECT_EQ(env.Get<int>("callsAfterClear"), 1);
  // The number text no longer hears of rebuilds: its snapshot keeps the old text.
  auto* meshBeat = env.Get<TextBeat::CustomerTextMeshBeat*>("meshBeat").value_or(nullptr);
  ASSERT_NE(meshBeat, nullptr);
  const size_t seen = meshBeat->mWillFillInput->mCharacterList.size();
  env.DoString("mesh.text = '123456'", "more");
  // A frame passes before the second look, so a snapshot refilled during the update would be
  // noticed as well as one refilled at the assignment.
  world.Step(0.02);
  EXPECT_EQ(meshBeat->mWillFillInput->mCharacterList.size(), seen);
}

// The formatter, its alignment forms and the record pools, as scripts call them.
TEST_F(ScriptSurfaceTest, ScriptsReachTheFormatterAlignmentsAndPools) {
  // The append calls return the builder, which lets them nest: the inner one writes 7 first, then
  // the outer one adds 1,234,567 behind it, giving "71,234,567".
  env.DoString(R"(
    local N = TextBeat.NumberStringNoGC
    local U = TextBeat.TextBeatUtility
    local b = TextBeat.NoGCStringBuilder(12)
    N.GarbageFreeClear(b)
    cleared = N.GetGarbageFreeString(b)
    N.AppendUInt64WithCommas(N.AppendUInt64(b, 7), 1234567)
    grouped = b:ToString()
    N.Align(b, TextBeat.TextBeatAlign.Right)
    alignedLength = b.Length
    N.GarbageFreeClear(b)
    N.AppendUInt64(b, 42)
    N.Align(b, Engine.TextAlignmentOptions.Center)
    optionsLength = b.Length
    aligns = {
      U.GetAlign(Engine.TextAlignmentOptions.Left), U.GetAlign(Engine.TextAlignmentOptions.Center),
      U.GetAlign(Engine.TextAlignmentOptions.Right), U.GetAlign(Engine.TextAnchor.MiddleLeft),
      U.GetAlign(Engine.TextAnchor.LowerCenter), U.GetAlign(Engine.TextAnchor.UpperRight),
      U.GetAlign(Engine.TextAlignment.Left), U.GetAlign(Engine.TextAlignment.Center),
    }
    alignText = table.concat(aligns, ",")
    local Pool = TextBeat.ObjectPool_SdfTextMeshInfo_CharacterInfo
    local record = Pool.Pop()
    record.character = 65
    local idle = Pool.idleCount
    Pool.recycle(record)
    poolGrew = Pool.idleCount - idle
    reused = Pool.Pop() ~= nil
    local meshPool = TextBeat.ObjectPool_SdfTextMeshInfo_MeshInfo
    meshPool.recycle(meshPool.Pop())
    textMeshPool = TextBeat.ObjectPool_CustomerTextMeshMeshInfo_CharacterInfo.Pop() ~= nil
  )",
               "formatter");
  // Clearing does not shorten the string: all 12 positions of the capacity hold the filler
  // character '^'.
  EXPECT_EQ(env.Get<std::string>("cleared"), std::string(12, '^'));
  EXPECT_EQ(env.Get<std::string>("grouped"), "71,234,567");
  // Aligning pads to the full capacity, whatever the content: 10 characters here and 2 in the next
  // check both end at 12.
  EXPECT_EQ(env.Get<int>("alignedLength"), 12);
  EXPECT_EQ(env.Get<int>("optionsLength"), 12);
  // GetAlign takes three different enums and maps them to one. For the anchors only the column
  // counts: MiddleLeft, LowerCenter and UpperRight give the same 0, 2, 1 as plain left, center and
  // right.
  EXPECT_EQ(env.Get<std::string>("alignText"), "0,2,1,0,2,1,0,2");  // Left 0, Right 1, Center 2
  // The idle count is taken after the Pop and compared after the recycle, so the difference is 1
  // however many records the pool held beforehand.
  EXPECT_EQ(env.Get<int>("poolGrew"), 1);
  EXPECT_EQ(env.Get<bool>("reused"), true);
  EXPECT_EQ(env.Get<bool>("textMeshPool"), true);
}

}  // namespace
