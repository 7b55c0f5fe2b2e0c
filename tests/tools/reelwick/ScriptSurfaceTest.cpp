// What a script author reaches first, run through `reelwick script`: fading anything
// with a colour, and being told when the camera shows nothing.
#include <gtest/gtest.h>

#include "engine/core/FileSystem.h"
#include "support/RunProgram.h"

namespace {

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count too: "aaa" holds
// "aa" twice.
size_t Count(const std::string& text, const std::string& fragment) {
  size_t n = 0;
  for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
  return n;
}

class ScriptSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("script_surface_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  // The file name is the same for each call, so a second script in one test replaces the first.
  // That works because each run has ended before the next is written.
  SplitResult RunScript(const std::string& code) {
    const std::string path = engine::fs::JoinPath(dir_, "case.lua");
    engine::fs::WriteFileAtomic(path, code);
    return ReelwickSplit({"script", path});
  }
  std::string dir_;
};

// Odd entries fade through their object and even ones through the component, so SpriteRenderer
// takes the first way and Image the second. The fade must be under way after 30 steps and finished
// after 70; the wide 0.05 to 0.95 window leaves room for the exact timing. The last call is caught
// with pcall and its message printed, so the script still ends normally.
TEST_F(ScriptSurfaceTest, AlphaTweensFadeEveryComponentWithAColour) {
  SplitResult r = RunScript(R"(
    local kinds = {
      {Engine.SpriteRenderer, "color"}, {Engine.Image, "color"}, {Engine.RawImage, "color"},
      {Engine.Text, "color"}, {Engine.SdfText, "color"}, {Engine.SdfTextUI, "color"},
      {Engine.TextMesh, "color"}, {Engine.ParticleSystem, "startColor"},
    }
    local made = {}
    for i, kind in ipairs(kinds) do
      local c = Engine.SceneObject("fade " .. i):AddComponent(kind[1])
      -- Half of them through the component, half through their object.
      if i % 2 == 0 then Engine.Tween.Alpha(c, 0, 1) else Engine.Tween.Alpha(c.sceneObject, 0, 1) end
      made[i] = c
    end
    Player.step(30)
    for i, kind in ipairs(kinds) do
      local a = made[i][kind[2]].a
      assert(a > 0.05 and a < 0.95, tostring(kind[1]) .. " half-way alpha " .. a)
    end
    Player.step(40)
    for i, kind in ipairs(kinds) do
      local c = made[i][kind[2]]
      assert(c.a == 0, tostring(kind[1]) .. " final alpha " .. c.a)
      assert(c.r == 1 and c.g == 1 and c.b == 1, tostring(kind[1]) .. " lost its colour")
    end
    -- No colour: the error names the class as scripts know it.
    local ok, message = pcall(Engine.Tween.Alpha, Engine.SceneObject("plain").transform, 0, 1)
    assert(not ok)
    print("ERROR: " .. tostring(message))
  )");
  // The checks on alpha and colour are asserts inside the script, so the exit code is what brings
  // their failure into this test.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // print goes to the log.
  EXPECT_TRUE(Has(r.err, "Tween.Alpha: Engine.Transform on 'plain' has no colour to fade")) << r.err;
  // A C++ class name in the message would contain this prefix.
  EXPECT_FALSE(Has(r.err, "engine::")) << r.err;
}

// The box stays at z 0 and the cameras look along +z, so the distance reported is the box's z
// minus the camera's: 0 - 0 = 0 for the default position, 0 - 10 = -10 for a camera at z 10. Both
// fall short of the near plane at 0.3.
TEST_F(ScriptSurfaceTest, AnEmptyFrameIsExplainedOnce) {
  struct Case {
    const char* what;
    const char* camera;  // Lua that sets up the camera, or nothing
    const char* fragment;
  } cases[] = {
      {"no camera", "", "nothing will be drawn: the scene has 1 renderer but no active camera"},
      {"camera on the sprites' plane", "Engine.SceneObject('Main Camera'):AddComponent(Engine.Camera)",
       "for 'box' and camera 'Main Camera', it is 0 units along the camera's view, in front of its near plane at 0.3"},
      {"camera looking away",
       "local c = Engine.SceneObject('Main Camera'); c:AddComponent(Engine.Camera); "
       "c.transform.position = Engine.Vector3(0, 0, 10)",
       "it is -10 units along the camera's view, in front of its near plane"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure, since the checks below are the same lines for each case.
    SCOPED_TRACE(c.what);
    // The camera code goes between the box and the stepping, so both objects exist before the
    // first frame.
    SplitResult r = RunScript(std::string(R"(
      local box = Engine.SceneObject("box")
      local sr = box:AddComponent(Engine.SpriteRenderer)
      sr.sprite = Engine.Sprite.Create(Engine.Texture2D.whiteTexture, Engine.Rect(0, 0, 1, 1), Engine.Vector2(0.5, 0.5), 1)
      box.transform.localScale = Engine.Vector3(100, 100, 1)
    )") + c.camera + "\nPlayer.step(3)\n");
    EXPECT_TRUE(Has(r.err, c.fragment)) << r.err;
    // Three frames are stepped but one message is expected, so the warning must not repeat with
    // each empty frame.
    EXPECT_EQ(Count(r.err, "nothing will be drawn"), 1u) << r.err;
  }
  // A camera that sees its sprite says nothing of the kind.
  SplitResult seen = RunScript(R"(
    local box = Engine.SceneObject("box")
    box:AddComponent(Engine.SpriteRenderer).sprite =
        Engine.Sprite.Create(Engine.Texture2D.whiteTexture, Engine.Rect(0, 0, 1, 1), Engine.Vector2(0.5, 0.5), 1)
    local cam = Engine.SceneObject("Main Camera")
    cam:AddComponent(Engine.Camera)
    cam.transform.position = Engine.Vector3(0, 0, -10)
    Player.step(3)
  )");
  // With the camera at z -10 the box is 0 - (-10) = 10 units ahead, beyond the near plane.
  EXPECT_EQ(seen.exitCode, 0) << seen.err;
  EXPECT_FALSE(Has(seen.err, "nothing will be drawn")) << seen.err;
}

}  // namespace
