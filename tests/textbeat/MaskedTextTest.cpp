// Texts clipped by a group rectangle: the values written, the pixels drawn,
// when nothing is rewritten, and the additive text mesh.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/render/Shader.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/ui/RectTransform.h"
#include "textbeat/TextMeshFontMasked.h"

using namespace engine;

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Every _ClipRect in these tests is ordered x min, y min, x max, y max. This value is expected for
// a text that has no group or has lost it.
const Vector4 kUnclipped(-32767, -32767, 32767, 32767);

::testing::AssertionResult NearVector(const Vector4& got, const Vector4& want, float eps = 1e-3f) {
  // The tolerance is absolute and applies to each component on its own. A NaN component fails the
  // comparison, so it cannot pass as near.
  if (std::fabs(got.x - want.x) <= eps && std::fabs(got.y - want.y) <= eps && std::fabs(got.z - want.z) <= eps &&
      std::fabs(got.w - want.w) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                       << "), want (" << want.x << ", " << want.y << ", " << want.z << ", " << want.w
                                       << ")";
}

MaterialPropertyBlock BlockOf(const Renderer* r) {
  MaterialPropertyBlock block;
  r->GetPropertyBlock(block);
  return block;
}

class MaskedTextTest : public render_test::RenderFixture {
 protected:
  MaskedTextTest() { Application::SetPlaying(true); }
  // The tests step the world before reading a clip, because the mask components do their work
  // during the step.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world.Step(1.0 / 60);
  }
  // A group whose hidden mask sprite is a white rectangle of w x h units centred at `centre`.
  CustomerRectMaskGroup* AddGroup(Vector2 centre, int w, int h) {
    // The last argument of 1 makes one texture pixel one unit, and the pivot of 0.5, 0.5 puts the
    // rectangle evenly around the centre. A 20 x 12 group at (2, 8) therefore covers x -8..12 and
    // y 2..14.
    Sprite* sprite = Sprite::Create(render_test::SolidTexture(w, h, Color32(255, 255, 255, 255)), Rect(0, 0, w, h),
                                    Vector2(0.5f, 0.5f), 1);
    SpriteRenderer* mask = AddSprite("Group", sprite, Vector3(centre.x, centre.y, 0));
    return mask->sceneObject()->AddComponent<CustomerRectMaskGroup>();
  }
  CustomerTextMesh* AddCustomerText(const char* name, Transform* parent, std::u16string_view s) {
    SceneObject* go = SceneObject::Create(name);
    // A null parent leaves the text at the root, outside any group. With a parent the local
    // position is kept, so the text starts on the group's centre, and tests that need it at the
    // world origin move it afterwards.
    if (parent) go->transform()->SetParent(parent, false);
    auto* text = go->AddComponent<CustomerTextMesh>();
    text->m_Font = bitmapFont();
    text->setText(s);
    return text;
  }
  SdfText* AddSdfText(const char* name, Transform* parent, std::u16string_view s, float fontSize = 40) {
    // The asset is loaded on first use and shared by all distance-field texts of one test, so a
    // text's material can be compared with the asset's own. It is loaded with just the digits and
    // the full block, which are the characters these tests show.
    if (!sdfFont) sdfFont = SdfFontAsset::LoadFile(kFontPath, 48, 6, u"0123456789\u2588");
    SceneObject* go = SceneObject::Create(name);
    if (parent) go->transform()->SetParent(parent, false);
    auto* text = go->AddComponent<SdfText>();
    text->setFont(sdfFont);
    text->setFontSize(fontSize);
    text->setAlignment(TextAlignmentOptions::Center);
    // The rectangle reaches 32 units to each side of the text, enough to contain the groups used
    // here. The clip is also narrowed to this rectangle, so a smaller size would change the
    // expected values; one test sets 6 x 2 for exactly that.
    text->rectTransform()->setSizeDelta(Vector2(64, 64));
    text->setText(s);
    return text;
  }
  Font* bitmapFont() {
    // The full block is added to the default characters because the pixel tests draw kBlocks with
    // this font.
    if (!font) font = Font::LoadFile(kFontPath, 32, Font::DefaultCharacters() + u"\u2588");
    return font;
  }

  // Pixels half a unit inside and outside each edge of [x0, x1] x [y0, y1].
  void ExpectClippedTo(const gles::Image& frame, float x0, float x1, float y0, float y1) {
    // Each probe sits on the middle of the other axis, so it depends on one edge alone.
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    struct Probe {
      float x, y;
      bool lit;
      const char* what;
    };
    // For a left edge at -8 the probes lie at -7.5 and -8.5. An edge shifted by one unit either
    // way makes one of the two fail.
    const Probe probes[] = {
        {x0 + 0.5f, cy, true, "inside left"},   {x0 - 0.5f, cy, false, "outside left"},
        {x1 - 0.5f, cy, true, "inside right"},  {x1 + 0.5f, cy, false, "outside right"},
        {cx, y0 + 0.5f, true, "inside bottom"}, {cx, y0 - 0.5f, false, "outside bottom"},
        {cx, y1 - 0.5f, true, "inside top"},    {cx, y1 + 0.5f, false, "outside top"},
    };
    for (const Probe& p : probes) {
      // Green stands for the white glyphs here. The gap between 30 and 200 makes a half-blended
      // pixel fail both kinds of probe.
      const Color32 c = At(frame, p.x, p.y);
      if (p.lit) EXPECT_GT(c.g, 200) << p.what << " edge";
      else EXPECT_LT(c.g, 30) << p.what << " edge";
    }
  }

  // The capture lasts for the whole test, so warning counts add up from one case to the next
  // within a test.
  ScopedLogCapture log;
  Font* font = nullptr;
  SdfFontAsset* sdfFont = nullptr;
};

// Full blocks fill the frame where the text lies; the group cuts a rectangle out of it.
const std::u16string kBlocks = u"\u2588\u2588\u2588\u2588";

TEST_F(MaskedTextTest, CustomerTextMeshIsClippedByItsGroupInPixels) {
  CustomerRectMaskGroup* group = AddGroup(Vector2(2, 8), 20, 12);
  CustomerTextMesh* text = AddCustomerText("Coins", group->transform(), kBlocks);
  // The text goes back to the world origin while its group stays at (2, 8). A clip wrongly centred
  // on the text would then miss the expected edges.
  text->transform()->setPosition(Vector3());
  Step();
  // Unmasked, the blocks cover every probe, so dark probes come from the clip.
  const gles::Image unmasked = Frame();
  for (float x : {-9.5f, -8.5f, 11.5f, 12.5f}) EXPECT_GT(At(unmasked, x, 8).g, 200) << x;
  for (float y : {1.5f, 14.5f}) EXPECT_GT(At(unmasked, 2, y).g, 200) << y;

  auto* masked = text->sceneObject()->AddComponent<CustomerTextMeshFontMasked>();
  Step();
  ASSERT_TRUE(masked->orInit());
  // With the property block in use, the renderer draws with one material shared by the masked
  // texts, and the text's own clip travels in its block.
  EXPECT_EQ(text->meshRenderer()->sharedMaterial(), CustomerTextMeshFontMasked::GetDefaultMaterial());
  EXPECT_TRUE(NearVector(BlockOf(text->meshRenderer()).GetVector("_ClipRect"), Vector4(-8, 2, 12, 14)));
  ExpectClippedTo(Frame(), -8, 12, 2, 14);
  EXPECT_EQ(log->count(LogLevel::Warning), 0u);
}

TEST_F(MaskedTextTest, DistanceFieldTextIsClippedByItsGroupInPixels) {
  // The group spans x -3 ± 8, which is -11..5, and y 1 ± 5, which is -4..6.
  CustomerRectMaskGroup* group = AddGroup(Vector2(-3, 1), 16, 10);
  SdfText* text = AddSdfText("Win", group->transform(), kBlocks);
  text->transform()->setPosition(Vector3());
  auto* masked = text->sceneObject()->AddComponent<CustomerSdfTextMasked>();
  Step();
  ASSERT_TRUE(masked->orInit());
  // A distance-field text carries its clip in a material of its own, not in the property block.
  // The copy keeps the asset material's shader and adds a suffix to its name, and the asset's
  // material must stay a different object.
  Material* own = text->fontSharedMaterial();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, sdfFont->material());
  EXPECT_EQ(own->name(), sdfFont->material()->name() + " (Instance)");
  EXPECT_EQ(own->shader(), sdfFont->material()->shader());
  // The clip is in the text's local space. At the world origin and unscaled, local and world
  // coordinates agree, so the group's edges appear unchanged.
  EXPECT_TRUE(NearVector(own->GetVector("_ClipRect"), Vector4(-11, -4, 5, 6)));
  ExpectClippedTo(Frame(), -11, 5, -4, 6);
}

// An outline and a shadow from the text's property block clip with the face.
TEST_F(MaskedTextTest, DistanceFieldOutlineAndShadowAreClippedWithTheText) {
  CustomerRectMaskGroup* group = AddGroup(Vector2(-16, 0), 32, 64);  // the frame's left half
  SdfText* text = AddSdfText("Win", group->transform(), u"88", 24);
  text->transform()->setPosition(Vector3());
  MaterialPropertyBlock block;
  // The outline and shadow settings go through the renderer's block, while the clip is written to
  // the text's material, so both must take effect together in one draw.
  block.SetFloat("_OutlineWidth", 0.4f);
  block.SetColor("_OutlineColor", Color(1, 0, 0, 1));
  block.SetColor("_UnderlayColor", Color(0, 0, 1, 1));
  block.SetFloat("_UnderlayOffsetX", 0.5f);
  block.SetFloat("_UnderlayOffsetY", -0.5f);
  text->renderer()->SetPropertyBlock(block);
  // Red and blue pixels left and right of x = 0.
  auto count = [](const gles::Image& f) {
    std::array<int, 4> n{};  // red left, red right, blue left, blue right
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        Color32 c = f.GetPixel(x, y);
        int side = x >= kSize / 2 ? 1 : 0;
        // A pixel counts only when one channel is strong and the other two are weak, which leaves
        // out the white face and mixed edges. A blue pixel at x = kSize / 2 has side 1 and lands
        // in n[3].
        if (c.r > 60 && c.g < 40 && c.b < 40) ++n[side];
        if (c.b > 60 && c.r < 40 && c.g < 40) ++n[2 + side];
      }
    return n;
  };
  Step();
  // Both colours must show on both sides before the mask is added. Otherwise a count of zero on
  // the right would prove nothing about the clip.
  const auto open = count(Frame());
  for (int i = 0; i < 4; ++i) EXPECT_GT(open[i], 5) << i;
  text->sceneObject()->AddComponent<CustomerSdfTextMasked>();
  Step();
  const auto clipped = count(Frame());
  // The left counts must match exactly, so the mask may not alter a single counted pixel inside
  // the group.
  EXPECT_EQ(clipped[0], open[0]);
  EXPECT_EQ(clipped[2], open[2]);
  EXPECT_EQ(clipped[1], 0);
  EXPECT_EQ(clipped[3], 0);
}

TEST_F(MaskedTextTest, MeshTextsWriteMinMaxOrTheWholePlane) {
  // A group with x min -5, y min -2, width 10 and height 4, and the same texts without one.
  CustomerRectMaskGroup* group = AddGroup(Vector2(0, 0), 10, 4);
  CustomerTextMesh* inGroup = AddCustomerText("In", group->transform(), u"12");
  auto* maskedIn = inGroup->sceneObject()->AddComponent<CustomerTextMeshFontMasked>();
  // This text has no parent and so no group above it, which must give the whole plane rather than
  // an empty clip.
  CustomerTextMesh* alone = AddCustomerText("Alone", nullptr, u"12");
  alone->sceneObject()->AddComponent<CustomerTextMeshFontMasked>();

  SceneObject* plainObject = SceneObject::Create("Plain");
  plainObject->transform()->SetParent(group->transform(), false);
  auto* plain = plainObject->AddComponent<TextMesh>();
  plain->setFont(bitmapFont());
  plain->setText(u"7");
  auto* maskedPlain = plainObject->AddComponent<TextMeshFontMasked>();
  Step(2);

  EXPECT_TRUE(NearVector(BlockOf(inGroup->meshRenderer()).GetVector("_ClipRect"), Vector4(-5, -2, 5, 2)));
  EXPECT_TRUE(NearVector(BlockOf(alone->meshRenderer()).GetVector("_ClipRect"), kUnclipped));
  auto* plainRenderer = plainObject->GetComponent<MeshRenderer>();
  EXPECT_TRUE(NearVector(BlockOf(plainRenderer).GetVector("_ClipRect"), Vector4(-5, -2, 5, 2)));
  // The plain text mesh keeps the masked material through its rebuilds.
  plain->setText(u"77");
  Step();
  EXPECT_EQ(plainRenderer->sharedMaterial(), TextMeshFontMasked::GetDefaultMaterial());
  // The two component classes keep separate default materials, so a text of one kind is not drawn
  // with the other's.
  EXPECT_NE(TextMeshFontMasked::GetDefaultMaterial(), CustomerTextMeshFontMasked::GetDefaultMaterial());
  // The block carries the font's texture and colour for the shared material.
  const MaterialPropertyBlock block = BlockOf(plainRenderer);
  EXPECT_EQ(block.GetTexture("_MainTex"), bitmapFont()->material()->mainTexture());
  EXPECT_EQ(block.GetColor("_Color"), bitmapFont()->material()->color());
  EXPECT_EQ(maskedIn->group(), group);
  EXPECT_EQ(maskedPlain->group(), group);
}

TEST_F(MaskedTextTest, WithoutTheBlockEachTextGetsANamedCopy) {
  CustomerRectMaskGroup* group = AddGroup(Vector2(0, 0), 10, 4);
  Material* copies[2] = {};
  for (int i = 0; i < 2; ++i) {
    CustomerTextMesh* text = AddCustomerText(i ? "B" : "A", group->transform(), u"5");
    auto* masked = text->sceneObject()->AddComponent<CustomerTextMeshFontMasked>();
    // The switch is turned off before the first step. The text then gets a material copy that
    // holds the clip directly, and its property block must stay without one.
    masked->orUseMaterialBlock = false;
    Step();
    ASSERT_TRUE(masked->orInit());
    copies[i] = text->meshRenderer()->sharedMaterial();
    ASSERT_NE(copies[i], nullptr);
    EXPECT_EQ(copies[i]->name(), bitmapFont()->material()->name() + " (Instance)");
    // The copy takes its name and texture from the font's material but its shader from the mask,
    // since the shader has to read the clip.
    EXPECT_EQ(copies[i]->shader(), Shader::Find("Customer/TextMeshFontMasked"));
    EXPECT_EQ(copies[i]->mainTexture(), bitmapFont()->material()->mainTexture());
    EXPECT_TRUE(NearVector(copies[i]->GetVector("_ClipRect"), Vector4(-5, -2, 5, 2)));
    EXPECT_FALSE(BlockOf(text->meshRenderer()).HasProperty("_ClipRect"));
  }
  // Separate copies let each text hold a different clip. With one common copy, the text written
  // last would set the clip for both.
  EXPECT_NE(copies[0], copies[1]);
  // The font's material may have a _ClipRect property, but it must not hold this group's value.
  // Other texts use the same font, and a clip written there would reach them too.
  EXPECT_FALSE(bitmapFont()->material()->HasProperty("_ClipRect") &&
               bitmapFont()->material()->GetVector("_ClipRect") == Vector4(-5, -2, 5, 2));
}

TEST_F(MaskedTextTest, DistanceFieldClipIsLocalAndNarrowedToTheTextRect) {
  // Text rectangle (-3, -1)..(3, 1), group (-10, -10)..(10, 0).
  CustomerRectMaskGroup* group = AddGroup(Vector2(0, -5), 20, 10);
  SdfText* text = AddSdfText("Win", group->transform(), u"8");
  text->transform()->setPosition(Vector3());
  text->rectTransform()->setSizeDelta(Vector2(6, 2));
  text->sceneObject()->AddComponent<CustomerSdfTextMasked>();
  SdfText* alone = AddSdfText("Alone", nullptr, u"8");
  alone->sceneObject()->AddComponent<CustomerSdfTextMasked>();
  Step();
  // The result is the overlap of both rectangles. In x, -3..3 lies inside -10..10, and in y the
  // text's -1..1 meets the group's -10..0 and leaves -1..0.
  EXPECT_TRUE(NearVector(text->fontSharedMaterial()->GetVector("_ClipRect"), Vector4(-3, -1, 3, 0)));
  // No group: the whole plane, not the text's rectangle.
  EXPECT_TRUE(NearVector(alone->fontSharedMaterial()->GetVector("_ClipRect"), kUnclipped));

  // A moved or scaled text follows in the same frame, in its own local space.
  text->transform()->setPosition(Vector3(0, -0.5f, 0));
  Step();
  // The group's top edge stays at world y 0, which is 0.5 above a text at y -0.5. The other three
  // sides still come from the text's rectangle.
  EXPECT_TRUE(NearVector(text->fontSharedMaterial()->GetVector("_ClipRect"), Vector4(-3, -1, 3, 0.5f)));
  text->transform()->setLocalScale(Vector3(2, 2, 1));
  Step();
  // At scale 2 the same 0.5 world units are 0.25 local units. The group's side at world x -10
  // becomes -5, still outside the text's -3, so x does not change.
  EXPECT_TRUE(NearVector(text->fontSharedMaterial()->GetVector("_ClipRect"), Vector4(-3, -1, 3, 0.25f)));
}

// A marker written over the clip value survives every frame in which nothing changed.
TEST_F(MaskedTextTest, AnUnchangedMaskWritesNothing) {
  // The marker differs from the real clip of (-5, -2, 5, 2), so one single write during the later
  // steps would show.
  const Vector4 marker(1, 2, 3, 4);
  CustomerRectMaskGroup* group = AddGroup(Vector2(0, 0), 10, 4);
  CustomerTextMesh* mesh = AddCustomerText("Mesh", group->transform(), u"3");
  mesh->sceneObject()->AddComponent<CustomerTextMeshFontMasked>();
  SdfText* sdf = AddSdfText("Sdf", group->transform(), u"3");
  sdf->sceneObject()->AddComponent<CustomerSdfTextMasked>();
  // Both components must have written their first clip before the marker goes in, or that first
  // write would replace it.
  Step(2);

  // The marker is set in the block read back from the renderer, so the font's texture and colour
  // already in it are kept.
  MaterialPropertyBlock marked = BlockOf(mesh->meshRenderer());
  marked.SetVector("_ClipRect", marker);
  mesh->meshRenderer()->SetPropertyBlock(marked);
  sdf->fontSharedMaterial()->SetVector("_ClipRect", marker);
  Step(3);
  EXPECT_EQ(BlockOf(mesh->meshRenderer()).GetVector("_ClipRect"), marker);
  EXPECT_EQ(sdf->fontSharedMaterial()->GetVector("_ClipRect"), marker);

  // A text change of the distance-field text that keeps the clip writes nothing either.
  sdf->setText(u"33");
  Step();
  EXPECT_EQ(sdf->fontSharedMaterial()->GetVector("_ClipRect"), marker);

  // Moving the group rewrites the mesh text; moving the distance-field text in it rewrites its local clip.
  group->transform()->setPosition(Vector3(1, 0, 0));
  Step(2);
  // The group's x range -5..5 moves by 1 to -4..6, and y stays as it was.
  EXPECT_TRUE(NearVector(BlockOf(mesh->meshRenderer()).GetVector("_ClipRect"), Vector4(-4, -2, 6, 2)));
  EXPECT_EQ(sdf->fontSharedMaterial()->GetVector("_ClipRect"), marker);  // it moved with the group
  sdf->transform()->setPosition(Vector3(2, 0, 0));
  Step();
  // The group now spans world x -4..6 and the text stands at x 2, so the local range is -4 - 2 =
  // -6 to 6 - 2 = 4.
  EXPECT_TRUE(NearVector(sdf->fontSharedMaterial()->GetVector("_ClipRect"), Vector4(-6, -2, 4, 2)));
}

TEST_F(MaskedTextTest, BlockFollowsAGrownFontAtlas) {
  // The test loads a font of its own with only ten digits, so that the later request has to
  // enlarge its atlas and the fixture's font is left alone.
  Font* dynamicFont = Font::LoadFile(kFontPath, 32, u"0123456789");
  SceneObject* go = SceneObject::Create("Grow");
  auto* text = go->AddComponent<TextMesh>();
  text->setFont(dynamicFont);
  text->setText(u"1");
  go->AddComponent<TextMeshFontMasked>();
  Step();
  auto* renderer = go->GetComponent<MeshRenderer>();
  Texture* before = dynamicFont->material()->mainTexture();
  ASSERT_EQ(BlockOf(renderer).GetTexture("_MainTex"), before);
  std::u16string many;
  // The range holds 0x400, or 1024, code units.
  for (char16_t c = 0x0100; c < 0x0500; ++c) many += c;  // Latin, Greek, Cyrillic
  dynamicFont->RequestCharactersInTexture(many, 32, FontStyle::Normal);
  // If the atlas texture were still the same object, the last comparison would hold without any
  // update, so the test stops here.
  ASSERT_NE(dynamicFont->material()->mainTexture(), before) << "the atlas did not grow";
  // The test does not touch the text after the atlas grows. The step alone has to bring the new
  // texture into the block.
  Step();
  EXPECT_EQ(BlockOf(renderer).GetTexture("_MainTex"), dynamicFont->material()->mainTexture());
}

TEST_F(MaskedTextTest, BadInputLeavesTheTextUnmaskedWithOneLogLine) {
  // No text on the object: uninitialised, clip updates ignored, one line naming the object.
  SceneObject* empty = SceneObject::Create("NoText");
  auto* lonely = empty->AddComponent<CustomerTextMeshFontMasked>();
  // Three steps with the text missing must still give a single warning, as must the direct call
  // that follows.
  Step(3);
  EXPECT_FALSE(lonely->orInit());
  lonely->UpdateMaskGroupClipRect();
  ASSERT_EQ(log->count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log->contains("NoText", LogLevel::Warning));

  // A text whose mesh renderer is gone: no crash, one line naming it, told once.
  CustomerTextMesh* bare = AddCustomerText("NoRenderer", nullptr, u"3");
  // The renderer is removed before the mask component is added, so the component finds a text but
  // nothing to draw it with.
  Object::DestroyImmediate(bare->sceneObject()->GetComponent<MeshRenderer>());
  auto* bareMasked = bare->sceneObject()->AddComponent<CustomerTextMeshFontMasked>();
  Step(2);
  bareMasked->UpdateMaskGroupClipRect();
  ASSERT_EQ(log->count(LogLevel::Warning), 2u);
  EXPECT_TRUE(log->contains("NoRenderer", LogLevel::Warning));

  // A destroyed group: the texts go on unclipped and each says so once.
  CustomerRectMaskGroup* group = AddGroup(Vector2(0, 0), 10, 4);
  CustomerTextMesh* mesh = AddCustomerText("Orphan", group->transform(), u"3");
  mesh->sceneObject()->AddComponent<CustomerTextMeshFontMasked>();
  SdfText* sdf = AddSdfText("OrphanSdf", group->transform(), u"3");
  sdf->sceneObject()->AddComponent<CustomerSdfTextMasked>();
  Step();
  // Only the group component is destroyed. Its object and the texts below it live on and have to
  // lose their clip.
  Object::DestroyImmediate(group);
  Step(2);
  EXPECT_TRUE(NearVector(BlockOf(mesh->meshRenderer()).GetVector("_ClipRect"), kUnclipped));
  EXPECT_TRUE(NearVector(sdf->fontSharedMaterial()->GetVector("_ClipRect"), kUnclipped));
  // Two warnings come from the cases above, and the two orphaned texts add one each.
  EXPECT_EQ(log->count(LogLevel::Warning), 4u);
  const gles::Image frame = Frame();
  EXPECT_GT(At(frame, 0, 0).a, 0);
}

TEST_F(MaskedTextTest, AdditiveTextMeshTakesTheFontTextureAndStrength) {
  SceneObject* go = SceneObject::Create("Glow");
  auto* text = go->AddComponent<TextMesh>();
  text->setFont(bitmapFont());
  text->setText(u"9");
  auto* additive = go->AddComponent<TextMeshFontMultuileAdditive>();
  // The strength is a plain field with no setter, so a new value reaches the material only with a
  // later step.
  additive->m_Strength = 2.5f;
  Step();
  Material* m = additive->m_Material.get();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shader(), Shader::Find("Customer/CustomerSpriteMultuileAdditive"));
  EXPECT_EQ(go->GetComponent<MeshRenderer>()->sharedMaterial(), m);
  EXPECT_EQ(m->mainTexture(), bitmapFont()->material()->mainTexture());
  EXPECT_FLOAT_EQ(m->GetFloat("_Strength"), 2.5f);
  additive->m_Strength = 0.5f;
  Step();
  EXPECT_FLOAT_EQ(m->GetFloat("_Strength"), 0.5f);
  // The changed strength goes into the existing material, and the renderer keeps pointing to that
  // same object.
  EXPECT_EQ(go->GetComponent<MeshRenderer>()->sharedMaterial(), m);  // a rebuild keeps it

  // Destroying the component destroys its material at once.
  Ref<Material> kept(m);
  Object::DestroyImmediate(additive);
  // The reference turns false once its object is destroyed. No step runs in between, so the
  // material cannot be waiting for a later frame.
  EXPECT_FALSE(kept);
}

}  // namespace
