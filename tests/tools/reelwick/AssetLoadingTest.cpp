// Every kind of asset a game package ships, named by its path from a scene file and
// from the scripts (Engine.Resources.Load with a class), through `reelwick run`.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "tools/reelwick/GamePackage.h"

namespace {

using engine::fs::JoinPath;

// Builds a small game package with sample fonts, sprites, a sound, a text and a skeleton, runs it
// with `reelwick run`, and judges the result by exit code and error stream. The constants below
// are file contents; Sources in the fixture puts them at their package paths beside a scene the
// test supplies. Loading is checked from inside the game: the Lua in kMain loads by path, compares
// with what the scene's components received, and prints lines that the C++ side looks for with
// Has. Paths, sizes and check names therefore have to agree between script, scene and tests.
bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// A mono 16-bit clip of `samples` frames at 8 kHz.
std::string Wav(uint32_t samples) {
  // RIFF stores numbers little-endian: 8000 (0x1F40) becomes the bytes 40 1F 00 00. Each cast
  // keeps the low byte of its shift, and has to be explicit because a braced list rejects
  // narrowing from uint32_t.
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // Format 1 (PCM), one channel, 8000 frames a second, 16000 bytes a second (8000 x 2), 2 bytes a
  // frame, 16 bits a sample. The fields add up to the 16 bytes given as the chunk's size below.
  std::string fmt = u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16);
  std::string data(samples * 2, '\0');
  // The RIFF size counts what follows it: 4 for "WAVE", 8 + 16 for the fmt chunk, 8 for the data
  // header, then the samples. For 4000 samples that is 36 + 8000 = 8036.
  return "RIFF" + u32(4 + 8 + 16 + 8 + static_cast<uint32_t>(data.size())) + "WAVE" + "fmt " + u32(16) + fmt + "data" +
         u32(static_cast<uint32_t>(data.size())) + data;
}

// The page names its texture relative to this file, so pair.png has to sit beside it in Anim/. The
// two 2 x 2 regions side by side fill the 4 x 2 picture that Sources writes there.
const char* kSkeleton = R"({
  "name": "pair",
  "atlases": [ { "name": "pair", "pages": [ { "texture": "pair.png",
      "regions": [ { "name": "red", "rect": [0, 0, 2, 2] }, { "name": "green", "rect": [2, 0, 2, 2] } ] } ] } ],
  "bones": [ { "name": "root" }, { "name": "arm", "parent": "root", "x": 8 } ],
  "slots": [ { "name": "a", "bone": "root", "attachment": "red" }, { "name": "b", "bone": "arm", "attachment": "green" } ],
  "attachments": { "a": { "red": { "width": 16, "height": 16 } }, "b": { "green": { "width": 16, "height": 16 } } },
  "animations": { "spin": { "bones": { "arm": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 360 } ] } } } }
})";

// One trimmed sprite: its 10 x 10 pixels sit at (40, 0) of the sheet, inside a 20 x 10 frame.
const char* kSheet = R"({"texture": "sheet.png", "pixelsPerUnit": 1, "sprites": [
  {"name": "seven", "rect": [0, 0, 32, 32]},
  {"name": "bar", "rect": [0, 0, 20, 10], "textureRect": [40, 0, 10, 10], "offset": [5, 0]}]})";

// A failed check raises an error at level 2, which blames the line that called check; a passed one
// prints "ok: " and its name for the C++ test to find. Comparing with == shows that scene and
// script share one object per path. The bad loads go through pcall, so their messages are printed
// and the script carries on. The skeleton fades over 0.25 s and the watcher prints its alpha once,
// after 0.5 s, so the run's 40 frames must average more than 12.5 ms of game time.
const char* kMain = R"(
Main = {}
ADHandler = {}
function ADHandler:isADEnabled() return false end

local function check(ok, what)
  if not ok then error("check failed: " .. what, 2) end
  print("ok: " .. what)
end

function Main:init()
  local R = Engine.Resources
  check(R.Load("Fonts/Main.ttf", Engine.Font):HasCharacter(string.byte("A")), "font")
  local sdf = R.Load("Fonts/Main.ttf", Engine.SdfFontAsset)
  check(sdf ~= nil, "distance-field font")
  check(sdf.samplingPointSize == 128 and sdf.padding == 8, "distance-field defaults")
  local coins = R.Load("Fonts/Coins.sdf.json", Engine.SdfFontAsset)
  check(coins.samplingPointSize == 64 and coins.padding == 8, "font asset file sampling")
  check(coins:HasCharacter(string.byte("5")) and not coins:HasCharacter(string.byte("A")), "font asset file characters")
  local bar = R.Load("Art/sheet.sprites.json#bar", Engine.Sprite)
  check(bar.packed and bar.textureRect.x == 40 and bar.textureRect.width == 10, "trimmed sprite")
  check(R.Load("Art/sheet.png", Engine.Texture2D).width == 64, "texture")
  local clip = R.Load("Sound/coin.wav", Engine.AudioClip)
  check(math.abs(clip.length - 0.5) < 1e-6 and clip.frequency == 8000, "audio clip")
  check(R.Load("Text/notes.txt", Engine.TextAsset).text == "three words here", "text asset")
  local skeletonData = R.Load("Anim/pair.skel.json", Engine.SkeletonDataAsset)
  check(skeletonData ~= nil, "skeleton data")

  -- What the scene file named arrived too.
  local holders = BootBehaviour.instance.transform
  local label = holders:Find("Label").sceneObject:GetComponent(Engine.SdfText)
  check(label.font == sdf, "scene font")  -- made once per path
  check(holders:Find("Win").sceneObject:GetComponent(Engine.SdfText).font == coins, "scene font asset file")
  check(holders:Find("Coin").sceneObject:GetComponent(Engine.AudioSource).clip == clip, "scene clip")
  check(holders:Find("Bar").sceneObject:GetComponent(Engine.SpriteRenderer).sprite == bar, "scene sprite")

  for _, bad in ipairs({{"Fonts/Missing.ttf", Engine.Font}, {"Text/notes.txt", Engine.Font}, {"../outside.txt", Engine.TextAsset},
                        {"Fonts/Wide.sdf.json", Engine.SdfFontAsset}}) do
    local ok, message = pcall(R.Load, bad[1], bad[2])
    check(not ok, "refused " .. bad[1])
    print("refused: " .. tostring(message))
  end

  local anim = Engine.SceneObject("Pair"):AddComponent(Engine.SkeletonAnimation)
  anim.skeletonDataAsset = skeletonData
  anim:Initialize(true)
  Engine.Tween.Alpha(anim, 0, 0.25)
  local watcher = {}
  function watcher:update()
    if not self.done and Engine.Time.time > 0.5 then
      self.done = true
      print("skeleton alpha " .. anim.skeleton.color.a)
    end
  end
  GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("watcher"), watcher)
end
)";

// Gives each test its own temporary folder, so sources, built package and player data from one
// test are not seen by another.
class AssetLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("asset_loading_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  // Fills in everything but the scene, so a test varies just what the scene names. The keys are
  // paths under assets/, the form in which the scene and kMain ask for them.
  GameSources Sources(const std::string& scene) const {
    GameSources s;
    s.bootLua = kStandardBoot;
    s.modules["Lua.Main"] = kMain;
    s.assets["Start.scene.json"] = scene;
    // Needs DejaVu Sans installed at this path. The script checks it for the letter A, and both
    // .sdf.json files below build on it.
    s.assets["Fonts/Main.ttf"] = *engine::fs::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // The script expects a width of 64, and the sprites in kSheet must fit: "bar" takes its pixels
    // from x 40 to 50, "seven" the left 32 x 32.
    s.assets["Art/sheet.png"] = engine::gles::Image(64, 32, engine::Color32(255, 255, 255, 255)).EncodePng();
    s.assets["Art/sheet.sprites.json"] = kSheet;
    s.assets["Anim/pair.skel.json"] = kSkeleton;
    s.assets["Anim/pair.png"] = engine::gles::Image(4, 2, engine::Color32(255, 0, 0, 255)).EncodePng();
    // 4000 samples at 8000 a second last 0.5 s, the length the script checks.
    s.assets["Sound/coin.wav"] = Wav(4000);
    s.assets["Text/notes.txt"] = "three words here";
    // "Main.ttf" is found beside this file, in Fonts/. The characters hold 5 but not A, which lets
    // the script tell this font from one made straight from Main.ttf; 64 differs from the default
    // sampling size of 128 for the same reason.
    s.assets["Fonts/Coins.sdf.json"] =
        R"({"font": "Main.ttf", "samplingPointSize": 64, "padding": 8, "characters": "0123456789,."})";
    // Meant to be refused: padding 40 is above the limit of 32. The scene leaves it alone, and the
    // script loads it under pcall.
    s.assets["Fonts/Wide.sdf.json"] = R"({"font": "Main.ttf", "padding": 40})";
    return s;
  }
  std::string dir_;
};

// The assets' holders are children of the boot object, where the script finds them.
constexpr const char* kScene = R"({"objects": [
  {"name": "Boot", "components": [{"type": "BootBehaviour", "values": {"m_editorTest": false}}],
   "children": [
    {"name": "Label", "components": [{"type": "Engine.SdfText", "values": {"font": {"asset": "Fonts/Main.ttf"}}}]},
    {"name": "Win", "components": [{"type": "Engine.SdfText",
                                    "values": {"font": {"asset": "Fonts/Coins.sdf.json"}}}]},
    {"name": "Bar", "components": [{"type": "Engine.SpriteRenderer",
                                    "values": {"sprite": {"asset": "Art/sheet.sprites.json#bar"}}}]},
    {"name": "Coin", "components": [{"type": "Engine.AudioSource", "values": {"clip": {"asset": "Sound/coin.wav"}}}]}]}]})";

// The script does the checking; this side confirms that it ran to the end without an error and
// that each named check was reached.
TEST_F(AssetLoadingTest, EveryKindLoadsByPathFromScenesAndScripts) {
  MakeGamePackage(Path("src"), Path("game"), Sources(kScene));
  // Script prints arrive on the error stream with an "[info] " prefix, so the checks below read
  // r.err.
  SplitResult r = ReelwickSplit({"run", Path("game"), "--frames", "40", "--strict", "--data", Path("data")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // These names repeat the ones passed to check in kMain. The closing newline matters: without it
  // "font" would also be satisfied by "font asset file sampling".
  for (const char* what : {"font", "distance-field font", "distance-field defaults", "font asset file sampling",
                           "font asset file characters", "trimmed sprite", "texture", "audio clip", "text asset",
                           "skeleton data", "scene font", "scene font asset file", "scene clip", "scene sprite"})
    EXPECT_TRUE(Has(r.err, std::string("[info] ok: ") + what + "\n")) << what << "\n" << r.err;
  // Refusals name the path and the class.
  EXPECT_TRUE(Has(r.err, "no asset 'assets/Fonts/Missing.ttf' in package")) << r.err;
  // Here the file exists but is text, so the message differs from the one for a missing file.
  EXPECT_TRUE(Has(r.err, "no Engine.Font at 'Text/notes.txt' under assets/")) << r.err;
  EXPECT_TRUE(Has(r.err, "'../outside.txt' is not a path under assets/")) << r.err;
  // This message comes from reading the font asset file, and gives the offending value with its
  // allowed range.
  EXPECT_TRUE(Has(r.err, "distance-field font \"assets/Fonts/Wide.sdf.json\": padding 40 is outside 2 to 32")) << r.err;
  // The skeleton faded with its alpha tween.
  EXPECT_TRUE(Has(r.err, "[info] skeleton alpha 0.0\n")) << r.err;
}

// The scene is a single label whose font path is not among the Sources, and one frame is enough
// because the problem is reported as the scene loads.
TEST_F(AssetLoadingTest, ASceneNamingAMissingAssetIsReportedWithThePath) {
  MakeGamePackage(Path("src"), Path("game"), Sources(R"({"objects": [
    {"name": "Label", "components": [{"type": "Engine.SdfText", "values": {"font": {"asset": "Fonts/Gone.otf"}}}]}]})"));
  // The scene loads without it (a warning), which a strict run refuses.
  SplitResult r = ReelwickSplit({"run", Path("game"), "--frames", "1", "--data", Path("data"), "--strict=warnings"});
  EXPECT_EQ(r.exitCode, 1);
  // The message leads with object, component type and field, so the broken reference can be found
  // in the scene file.
  EXPECT_TRUE(Has(r.err, "Label Engine.SdfText.font: no asset 'assets/Fonts/Gone.otf' in package")) << r.err;
}

}  // namespace
