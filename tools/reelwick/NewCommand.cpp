/*
 * Writes a small playable game package into an empty or new folder. The texts are constants, while
 * the picture and the sound are computed, so the command needs no data files of its own.
 * RunNewCommand checks its argument and the folder, writes the fixed list of files, then has
 * WriteApiFiles add the editor annotations. The constants depend on one another: the boot script
 * names the bundle folder, Main loads art and sound by path, and the click test relies on Main's
 * layout and log text.
 */
#include "tools/reelwick/NewCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "tools/reelwick/ScriptCommand.h"

namespace {

constexpr const char* kNewUsage =
    "usage: reelwick new DIR\n"
    "  Writes a starter game package into DIR (which must be empty or not exist yet): a start scene\n"
    "  with the boot component, the boot script, the module Lua.Main that shows a title, a sprite and\n"
    "  a button that plays a sound, the art and the sound it loads, editor annotations (.luals/ and\n"
    "  .luarc.json) and tests/click.lua, a script test that clicks the button. Then:\n"
    "    reelwick play DIR --watch                         plays it, restarting on every saved script\n"
    "    reelwick run DIR --frames 60 --out frames --strict  renders frames headless\n"
    "    reelwick script --game DIR DIR/tests/click.lua    runs the test\n";

// GameSession finds this scene without a game.json because it is the only .scene.json directly
// under assets/. A second one there would make the choice ambiguous and stop the game from
// loading.
constexpr const char* kScene = R"({ "name": "Boot",
  "objects": [
    { "name": "Boot",
      "components": [ { "type": "BootBehaviour", "values": { "m_editorTest": false } } ] } ] }
)";

// The bundle name luacode matches the folder that Main.lua is written into, so renaming either
// means changing both.
constexpr const char* kBoot = R"(-- The boot script: stores the script bundle and hands over to the host, which
-- then runs the module Lua.Main (luacode/Assets/LuaCode/Lua/Main.lua).
local boot = BootBehaviour.instance
local path = Engine.Application.streamingAssetsPath .. "/android/luacode"
boot:SetAssetBundle("luacode", Engine.AssetBundle.LoadFromFile(path))
boot:LoadLuaAndScene()
)";

// The raw string ends at the first closing parenthesis followed directly by a double quote, so the
// Lua text must not contain that pair. The button's offset of -360 and the line printed on a click
// are repeated in kTest and have to change together with it.
constexpr const char* kMain = R"(-- Lua.Main: the game's first module. The host calls Main.init once, after the boot.
Main = {}
ADHandler = {}

-- The host asks before every ad load; this game shows none.
function ADHandler:isADEnabled()
  return false
end

-- Places a UI element: its centre (x, y) in design pixels from the screen centre, its size w x h.
local function place(component, parent, x, y, w, h)
  local rt = component.rectTransform
  rt:SetParent(parent.transform, false)
  rt.anchoredPosition = Engine.Vector2(x, y)
  rt.sizeDelta = Engine.Vector2(w, h)
  return component
end

function Main:init()
  -- A camera for the 1920 x 1080 design: one world unit a pixel, standing back from z = 0.
  local camera = Engine.SceneObject("Main Camera")
  camera.tag = "MainCamera"
  camera.transform.position = Engine.Vector3(0, 0, -10)
  local cam = camera:AddComponent(Engine.Camera)
  cam.orthographicSize = 540
  cam.backgroundColor = Engine.Color(0.08, 0.1, 0.22, 1)

  -- A sprite in the world: the package's PNG, one pixel a world unit.
  local star = Engine.SceneObject("Star")
  star:AddComponent(Engine.SpriteRenderer).sprite = Engine.Resources.Load("Art/star.png", Engine.Sprite)
  star.transform.position = Engine.Vector3(0, 40, 0)

  -- The UI: a canvas on the screen, scaled from the design size, and the event system
  -- that delivers the pointer's clicks to its buttons.
  local canvas = Engine.SceneObject("Canvas")
  canvas:AddComponent(Engine.Canvas)
  local scaler = canvas:AddComponent(Engine.CanvasScaler)
  scaler.uiScaleMode = Engine.CanvasScaler.ScaleMode.ScaleWithScreenSize
  scaler.referenceResolution = Engine.Vector2(1920, 1080)
  scaler.matchWidthOrHeight = 1
  Engine.SceneObject("EventSystem"):AddComponent(Engine.EventSystem)

  local title = place(Engine.SceneObject("Title"):AddComponent(Engine.Text), canvas, 0, 400, 1600, 160)
  title.text = "MY GAME"
  title.fontSize = 120
  title.alignment = Engine.TextAnchor.MiddleCenter
  title.color = Engine.Color(1, 0.85, 0.2, 1)

  -- The button: an image that takes the clicks, a label on it, and the sound it plays.
  local button = place(Engine.SceneObject("Button"):AddComponent(Engine.Image), canvas, 0, -360, 420, 140)
  button.color = Engine.Color(0.85, 0.3, 0.1, 1)
  local label = place(Engine.SceneObject("Label"):AddComponent(Engine.Text), button, 0, 0, 420, 140)
  label.text = "PLAY"
  label.fontSize = 80
  label.alignment = Engine.TextAnchor.MiddleCenter
  label.raycastTarget = false
  local sound = button.sceneObject:AddComponent(Engine.AudioSource)
  sound.clip = Engine.Resources.Load("Sound/click.wav", Engine.AudioClip)
  button.sceneObject:AddComponent(Engine.Button).onClick:AddListener(function()
    sound:Play()
    print("clicked, sound playing: " .. tostring(sound.isPlaying))
  end)
  print("Main.init done")
end

function Main:onApplicationPause(paused)
  print("paused: " .. tostring(paused))
end
)";

// The press point scales with the screen's height, as the canvas does: at 1920 x 1080 it is (960,
// 540 - 360 = 180), and at 1280 x 720 it is (640, 360 - 240 = 120). The expected log line must
// equal Main's print exactly, with "true" as the text of isPlaying.
constexpr const char* kTest =
    R"(-- Clicks the PLAY button of the game and checks that it answered. From the game's folder:
--   reelwick script --game . tests/click.lua
Player.step(2)  -- the game boots on the first step; Main.init builds the scene

-- The button stands 360 design pixels below the centre of the 1920 x 1080 design.
local w, h = Player.screenSize()
local x, y = w / 2, h / 2 - 360 * h / 1080
Player.press(x, y)
Player.step()
Player.release(x, y)
Player.step()

local heard = false
for _, line in ipairs(Player.log()) do
  if line.level == "error" then error("the game logged an error: " .. line.text) end
  if line.text == "clicked, sound playing: true" then heard = true end
end
assert(heard, "the button did not play its sound on a click")
print("click test passed")
)";

// The library paths start with "../" because this file is written into tests/, one level below the
// folder that holds .luals/.
constexpr const char* kTestLuarc = R"({
  "runtime.version": "Lua 5.3",
  "workspace.library": ["../.luals/game", "../.luals/player"],
  "workspace.checkThirdParty": false
}
)";

// The paths here repeat those in RunNewCommand's file list, so moving a file there means editing
// this text too.
constexpr const char* kReadme = R"(# A starter game

- `boot/Assets/Boot/Boot.lua`: the boot script, packed as the bundle `assets/android/boot`
- `luacode/Assets/LuaCode/Lua/Main.lua`: the module `Lua.Main`, packed as `assets/android/luacode`
- `assets/Boot.scene.json`: the start scene, with the boot component
- `assets/Art/star.png`, `assets/Sound/click.wav`: what `Main` loads by path
- `tests/click.lua`: a script test that clicks the button
- `.luals/`, `.luarc.json`: annotations of the script surface for the Lua language server

Run from a source folder, the script folders are packed in memory, so an edit needs no build step:

    reelwick play . --watch
    reelwick run . --frames 60 --out frames --strict
    reelwick script --game . tests/click.lua

For a zip that ships, pack the bundles with `reelwick bundle pack boot assets/android/boot` (and the
same for `luacode`), then zip the folder.
)";

// A gold star on transparency, soft at its edges: 160 pixels wide.
std::string StarPng() {
  const int size = 160;
  engine::gles::Image image(size, size);
  // With 160 pixels the centre is 79.5, between the two middle pixels, which keeps the picture
  // symmetrical about it.
  const double c = (size - 1) / 2.0, pi = 3.14159265358979323846;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The outline depends on the angle through the absolute cosine of 2.5 a, whose peaks lie 72
      // degrees apart and so give five points; the third power narrows them.
      const double dx = x - c, dy = y - c, r = std::hypot(dx, dy), a = std::atan2(dy, dx);
      // Five points: the radius swings between 0.45 and 1 of the half-size.
      const double edge = c * (0.45 + 0.55 * std::pow(std::abs(std::cos(2.5 * a + pi / 2)), 3));
      // This makes the soft edge, one pixel wide: a pixel centre half a pixel inside the outline
      // gets 1, one on it 0.5, and one half a pixel outside 0.
      const double cover = std::clamp(edge - r + 0.5, 0.0, 1.0);
      if (cover <= 0) continue;
      // Runs from 255 at the centre to about 200 at the tips. A covered pixel lies at most half a
      // pixel beyond c, so the value stays within a byte.
      const auto shade = static_cast<uint8_t>(200 + 55 * (1 - r / c));
      image.SetPixel(x, y, engine::Color32(255, shade, 40, static_cast<uint8_t>(cover * 255)));
    }
  return image.EncodePng();
}

// A short rising click: 16-bit mono PCM at 44100 Hz, 0.12 s, fading out.
std::string ClickWav() {
  // Multiplying first keeps the integer arithmetic exact: 44100 * 12 / 100 is 5292 samples,
  // whereas 12 / 100 alone would be 0.
  const int rate = 44100, count = rate * 12 / 100;
  std::string data;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate, fade = 1.0 - static_cast<double>(i) / count;
    // Because t also multiplies itself, the pitch climbs at twice the written 2000, from 660 Hz to
    // 660 + 4000 * 0.12 = 1140 Hz. The peak of 12000 leaves ample room in 16 bits, and the fade
    // ends near zero so that the sound does not stop with a crack.
    const auto s = static_cast<int16_t>(12000 * fade * std::sin(2 * 3.14159265358979323846 * (660 + 2000 * t) * t));
    // WAV stores the low byte first, and splitting by shifts gives that order on any host: -2
    // becomes fe ff.
    data.push_back(static_cast<char>(s & 0xff));
    data.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  std::string wav;
  // Low byte first, like the samples: 44100 is ac44 in hex and is written as 44 ac 00 00.
  auto u32 = [&wav](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&wav](uint16_t v) {
    wav.push_back(static_cast<char>(v & 0xff));
    wav.push_back(static_cast<char>(v >> 8));
  };
  wav += "RIFF";
  // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for
  // the data chunk's header, then the samples. With 5292 samples that is 36 + 10584 = 10620.
  u32(static_cast<uint32_t>(36 + data.size()));
  wav += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  // Bytes per second, bytes per sample frame and bits per sample follow from mono 16-bit data:
  // 88200, 2 and 16. A change of channels or sample width must update all three and the loop
  // above.
  u32(rate * 2);
  u16(2);
  u16(16);
  wav += "data";
  u32(static_cast<uint32_t>(data.size()));
  return wav + data;
}

}  // namespace

const char* NewUsage() { return kNewUsage; }

int RunNewCommand(int argc, char** argv) {
  // The count is tested first, so argv[0] is read only when it exists. A leading dash is taken as
  // an option; a folder with such a name can be given as "./-name".
  if (argc != 1 || !*argv[0] || argv[0][0] == '-') {
    if (argc == 0)
      std::fputs("reelwick new: give the folder to write the game into\n", stderr);
    else if (argc > 1)
      std::fprintf(stderr, "reelwick new: one folder expected, got %d arguments\n", argc);
    else
      std::fprintf(stderr, "reelwick new: unknown option '%s'\n", argv[0]);
    std::fputs(kNewUsage, stderr);
    return 2;
  }
  const std::string dir = argv[0];
  namespace stdfs = std::filesystem;
  std::error_code ec;
  // The error_code overloads do not throw. A folder whose contents cannot be listed counts as not
  // empty and is refused, while a path that does not exist goes on to the writes.
  if (stdfs::exists(dir, ec) && (!stdfs::is_directory(dir, ec) || !stdfs::is_empty(dir, ec))) {
    std::fprintf(stderr, "reelwick new: %s exists and is not an empty folder; nothing written\n", dir.c_str());
    return 1;
  }
  using engine::fs::JoinPath;
  const std::vector<std::pair<std::string, std::string>> files = {{"assets/Boot.scene.json", kScene},
                                                                  {"boot/Assets/Boot/Boot.lua", kBoot},
                                                                  {"luacode/Assets/LuaCode/Lua/Main.lua", kMain},
                                                                  {"assets/Art/star.png", StarPng()},
                                                                  {"assets/Sound/click.wav", ClickWav()},
                                                                  {"tests/click.lua", kTest},
                                                                  {"tests/.luarc.json", kTestLuarc},
                                                                  {"README.md", kReadme}};
  try {
    for (const auto& [path, bytes] : files) {
      // Each path is printed only after its write succeeded, so the output lists what is on disk.
      // Files written before a failure stay, and a second run then refuses the folder until it is
      // emptied.
      engine::fs::WriteFileAtomic(JoinPath(dir, path), bytes);
      std::printf("%s\n", JoinPath(dir, path).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reelwick new: %s\n", e.what());
    return 1;
  }
  std::string error;
  std::vector<std::string> written;
  // This step reports failure by its return value and error text, so it has its own check after
  // the try block.
  if (!WriteApiFiles(JoinPath(dir, ".luals"), error, &written)) {
    std::fprintf(stderr, "reelwick new: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& path : written) std::printf("%s\n", path.c_str());
  std::printf("\nnext: reelwick play %s --watch   (or: reelwick script --game %s %s)\n", dir.c_str(), dir.c_str(),
              JoinPath(dir, "tests/click.lua").c_str());
  return 0;
}
