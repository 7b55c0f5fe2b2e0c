// The UI text and the 2D colliders as scripts reach them.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/physics/Physics2D.h"
#include "engine/text/Text.h"
#include "engine/ui/RectTransform.h"
#include "script/Environment.h"

namespace {
using namespace engine;

// Locals such as go and t stay inside the chunk, while width, back, anchor and the other names
// assigned without local become globals that env.Get can read afterwards.
TEST(UiScriptSurfaceTest, ScriptsSetUpATextAndReadItBack) {
  World world;
  script::Environment env;
  Font* font = Font::LoadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16);
  // Must be set before the chunk runs, since the script picks the font up as a global.
  env.Set("font", font);
  env.DoString(R"(
    local go = Engine.SceneObject("label")
    local t = go:AddComponent(Engine.Text)
    t.font = font
    t.fontSize = 20
    t.fontStyle = Engine.FontStyle.Bold
    t.alignment = Engine.TextAnchor.LowerRight
    t.color = Engine.Color(1, 0, 0)
    t.text = "金币 100"
    t.rectTransform.sizeDelta = Engine.Vector2(300, 40)
    width = t.preferredWidth
    back = t.text
    anchor = t.alignment
    found = go:GetComponent(Engine.Graphic) == t
    kernAV = font:GetKerning(string.byte("A"), string.byte("V"), 32)
    kernAtOwnSize = font:GetKerning(string.byte("T"), string.byte("o"))
  )",
               "test");
  auto* text = world.activeScene().Find("label")->GetComponent<Text>();
  ASSERT_NE(text, nullptr);
  // The script's string arrives as UTF-16 on the native side; reading it back in Lua gives the
  // UTF-8 bytes again.
  EXPECT_EQ(text->text(), u"金币 100");
  EXPECT_EQ(text->fontSize(), 20);
  EXPECT_EQ(text->fontStyle(), FontStyle::Bold);
  EXPECT_EQ(text->alignment(), TextAnchor::LowerRight);
  EXPECT_EQ(text->color(), Color(1, 0, 0));
  EXPECT_EQ(text->rectTransform()->sizeDelta(), Vector2(300, 40));
  EXPECT_EQ(env.Get<std::string>("back"), "金币 100");
  // The enum the script reads back converts to its number, 8 for LowerRight.
  EXPECT_EQ(env.Get<int>("anchor"), 8);
  EXPECT_EQ(env.Get<bool>("found"), true);
  EXPECT_EQ(env.Get<double>("width"), text->preferredWidth());
  EXPECT_GT(text->preferredWidth(), 0);
  EXPECT_EQ(env.Get<int>("kernAV"), font->GetKerning(u'A', u'V', 32));
  // Leaving out the size means the font's own size, the 16 it was loaded with, not the 20 set on
  // the text.
  EXPECT_EQ(env.Get<int>("kernAtOwnSize"), font->GetKerning(u'T', u'o', 16));
  // Without this, the two comparisons above would also hold if kerning were zero everywhere.
  EXPECT_LT(env.Get<int>("kernAV"), 0);
}

// The polygon is a U: arms over x 0..1 and 2..3 rise to y 3 from a base over y 0..1. Point (0.5,
// 2) is in the left arm. Point (1.5, 2) lies between the arms, inside the bounding box but outside
// the shape, so a test against the bounds alone would fail here.
TEST(UiScriptSurfaceTest, ScriptsQueryTheTwoDimensionalColliders) {
  World world;
  script::Environment env;
  env.DoString(R"(
    local poly = Engine.SceneObject("u"):AddComponent(Engine.PolygonCollider2D)
    poly.points = { Engine.Vector2(0, 0), Engine.Vector2(3, 0), Engine.Vector2(3, 3), Engine.Vector2(2, 3),
                    Engine.Vector2(2, 1), Engine.Vector2(1, 1), Engine.Vector2(1, 3), Engine.Vector2(0, 3) }
    inArm = poly:OverlapPoint(Engine.Vector2(0.5, 2))
    inNotch = poly:OverlapPoint(Engine.Vector2(1.5, 2))
    pointCount = poly.points.Count
    local box = Engine.SceneObject("box"):AddComponent(Engine.BoxCollider2D)
    box.size = Engine.Vector2(2, 2)
    box.offset = Engine.Vector2(10, 0)
    hitName = Engine.Physics2D.OverlapPoint(Engine.Vector2(10.5, 0.5)).gameObject.name
    miss = Engine.Physics2D.OverlapPoint(Engine.Vector2(1.5, 2)) == nil
    all = Engine.Physics2D.OverlapPointAll(Engine.Vector2(0.5, 0.5)).Count
  )",
               "test");
  EXPECT_EQ(env.Get<bool>("inArm"), true);
  EXPECT_EQ(env.Get<bool>("inNotch"), false);
  EXPECT_EQ(env.Get<int>("pointCount"), 8);
  // Size 2 about the offset (10, 0) covers x 9..11 and y -1..1, which holds (10.5, 0.5) and is
  // clear of the U.
  EXPECT_EQ(env.Get<std::string>("hitName"), "box");
  EXPECT_EQ(env.Get<bool>("miss"), true);
  // (0.5, 0.5) is in the base of the U and far from the box, so one collider is found.
  EXPECT_EQ(env.Get<int>("all"), 1);
  EXPECT_EQ(Physics2D::OverlapPointAll(Vector2(0.5f, 0.5f)).size(), 1u);
}

}  // namespace
