// `reelwick play` in a real window under Xvfb, driven by xdotool as a user
// would: a click reaches the script's handler, a resize changes the screen
// size, editing a script or adding a picture with --watch restarts the game, Escape quits with 0.
// And headless: `run --audio-out` writes the mix a fading script made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine/audio/AudioClip.h"
#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "support/RunProgram.h"

// In its own file: Xlib's macros clash with the test framework's names.
bool SendClose(const std::string& display, unsigned long window);

namespace {

using engine::fs::JoinPath;

constexpr const char* kBoot = R"(
local boot = BootBehaviour.instance
boot:SetAssetBundle("luacode", Engine.AssetBundle.LoadFromFile(Engine.Application.streamingAssetsPath .. "/android/luacode"))
boot:LoadLuaAndScene()
)";

// A full-screen button; the screen width printed whenever it changes.
std::string MainScript(const std::string& greeting) {
  // The greeting lands between the quotes of a Lua print, so it must hold no quote or backslash.
  // Watcher.width starts as nil, so the first update prints the starting width too. The button is
  // far larger than the window, so a click anywhere hits it.
  return R"(
Main = {}
ADHandler = {}
function ADHandler:isADEnabled() return false end
Watcher = {}
function Watcher:update()
  if Engine.Screen.width ~= self.width then
    self.width = Engine.Screen.width
    print("screen width " .. self.width)
  end
end
function Main:init()
  print(")" + greeting + R"(")
  local canvas = Engine.SceneObject("Canvas")
  canvas:AddComponent(Engine.Canvas)
  Engine.SceneObject("EventSystem"):AddComponent(Engine.EventSystem)
  local button = Engine.SceneObject("Button")
  button.transform:SetParent(canvas.transform, false)
  button:AddComponent(Engine.Image).rectTransform.sizeDelta = Engine.Vector2(8000, 8000)
  EventTriggerListener.Get(button).onClick = function(obj) print("clicked " .. obj.name) end
  GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("Watcher"), Watcher)
end
function Main:onApplicationPause(paused) end
)";
}

void Write(const std::string& path, const std::string& text) { engine::fs::WriteFileAtomic(path, text); }

// Returns what the command printed, without trailing newlines and spaces. Its error output and
// exit status are dropped, so a failed command shows only as missing text. Newlines inside the
// result stay, which is why callers cut a window list at the first one.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class PlayCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = engine::fs::MakeTempDirectory("play_command_test_");
    Write(Path("game/assets/Boot.scene.json"),
          R"({"objects": [{"name": "Boot", "components": [{"type": "BootBehaviour",
              "values": {"m_editorTest": false, "m_bootVersionInStreamingAsset": 1}}]}]})");
    Write(Path("game/boot/Assets/Boot/Boot.lua"), kBoot);
    Write(Path("game/luacode/Assets/LuaCode/Lua/Main.lua"), MainScript("first version"));
  }
  void TearDown() override {
    // Only a positive id is signalled: 0 means not started, and a failed fork leaves -1, which
    // kill would take as every process it may reach. waitpid then clears the dead child away. The
    // game goes before the display it draws on.
    if (game_ > 0) kill(game_, SIGKILL), waitpid(game_, nullptr, 0);
    // SIGTERM, unlike SIGKILL, lets Xvfb remove its socket and lock file, so the display number
    // becomes free again.
    if (xvfb_ > 0) kill(xvfb_, SIGTERM), waitpid(xvfb_, nullptr, 0);
    engine::fs::Remove(dir_);
  }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }

  // Xvfb on a free display number; false when it cannot start.
  bool StartDisplay() {
    for (int n = 90 + getpid() % 100; n < 400; ++n) {
      if (engine::fs::Exists("/tmp/.X11-unix/X" + std::to_string(n)) || engine::fs::Exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      display_ = ":" + std::to_string(n);
      xvfb_ = fork();
      if (xvfb_ == 0) {
        execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (engine::fs::Exists("/tmp/.X11-unix/X" + std::to_string(n))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    }
    return false;
  }
  void StartGame(const std::vector<std::string>& extra, const char* audioDriver = "dummy") {
    game_ = fork();
    if (game_ == 0) {
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("SDL_AUDIODRIVER", audioDriver, 1);
      // SDL's D-Bus connection lives until exit, as the GL driver's allocations do.
      setenv("LSAN_OPTIONS", "suppressions=" REELWICK_SOURCE_DIR "/tests/lsan.supp", 1);
      freopen(Path("play.log").c_str(), "w", stdout);
      dup2(fileno(stdout), 2);
      std::vector<std::string> args{REELWICK_BINARY_DIR "/reelwick", "play", Path("game"), "--size", "400x300",
                                    "--data", Path("data")};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  std::string Log() {
    std::ifstream in(Path("play.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits up to 30 s for `text` to appear in the game's log.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string X(const std::string& args) { return Shell("DISPLAY=" + display_ + " xdotool " + args); }
  int WaitExit() {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (waitpid(game_, &status, WNOHANG) == game_) {
        game_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -2;
  }

  std::string dir_, display_;
  pid_t xvfb_ = 0, game_ = 0;
};

TEST_F(PlayCommandTest, ClickResizeReloadAndQuitInARealWindow) {
  ASSERT_TRUE(StartDisplay()) << "Xvfb did not start";
  StartGame({"--watch"});
  ASSERT_TRUE(WaitFor("first version")) << Log();
  ASSERT_TRUE(WaitFor("screen width 400")) << Log();
  std::string window = X("search --sync --name Reelwick");
  ASSERT_FALSE(window.empty());
  window = window.substr(0, window.find('\n'));

  X("mousemove --window " + window + " 200 150 click 1");
  EXPECT_TRUE(WaitFor("clicked Button")) << Log();

  // F12 saves the frame shown into the folder printed at the start; F3 toggles the frame times.
  EXPECT_NE(Log().find("screenshots (F12) go to " + Path("data/screenshots")), std::string::npos) << Log();
  X("key --window " + window + " F12");
  ASSERT_TRUE(WaitFor("screenshot written: ")) << Log();
  const std::string log = Log();
  const size_t at = log.find("screenshot written: ") + std::string("screenshot written: ").size();
  const std::string shot = log.substr(at, log.find('\n', at) - at);
  EXPECT_EQ(shot.rfind(Path("data/screenshots/screenshot-"), 0), 0u) << shot;
  engine::gles::Image image = engine::gles::Image::LoadPng(shot);
  EXPECT_EQ(image.width(), 400);
  EXPECT_EQ(image.height(), 300);
  X("key --window " + window + " F3");
  EXPECT_TRUE(WaitFor("frame times shown")) << Log();

  X("windowsize " + window + " 640 480");
  EXPECT_TRUE(WaitFor("screen width 640")) << Log();

  // A syntax error keeps the running game; a good edit restarts it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a newer modification time
  Write(Path("game/luacode/Assets/LuaCode/Lua/Main.lua"), "Main = {");
  EXPECT_TRUE(WaitFor("do not load, keeping the running game")) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Write(Path("game/luacode/Assets/LuaCode/Lua/Main.lua"), MainScript("second version"));
  EXPECT_TRUE(WaitFor("second version")) << Log();
  X("mousemove --window " + window + " 100 100 click 1");
  EXPECT_TRUE(WaitFor("clicked Button")) << Log();

  // A new picture under assets/ restarts it too (the game comes up a third time).
  auto versions = [&] {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find("second version"); at != std::string::npos; at = log.find("second version", at + 1)) ++n;
    return n;
  };
  const size_t before = versions();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Write(Path("game/assets/Art/new.png"), "not even a picture: only its change counts");
  bool restarted = false;
  for (int i = 0; i < 300 && !restarted; ++i) {
    restarted = versions() > before;
    if (!restarted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(restarted) << Log();

  X("key --window " + window + " Escape");
  EXPECT_EQ(WaitExit(), 0) << Log();
}

TEST_F(PlayCommandTest, ClosingTheWindowExitsZeroAndNoDisplayIsExitTwo) {
  // Without a display, whatever the test's own environment has.
  Result bare = {0, ""};
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(REELWICK_BINARY_DIR "/reelwick") + " play " +
                              Quote(Path("game")) + " 2>&1";
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) bare.output.append(buf, n);
    const int status = pclose(p);
    bare.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  EXPECT_EQ(bare.exitCode, 2) << bare.output;
  EXPECT_NE(bare.output.find("no display"), std::string::npos) << bare.output;
  EXPECT_NE(bare.output.find("reelwick run"), std::string::npos) << bare.output;

  // With the machine's own sound library: whatever it finds (often no sound card), its
  // messages reach our log, not raw lines on standard error.
  ASSERT_TRUE(StartDisplay());
  StartGame({}, "alsa");
  ASSERT_TRUE(WaitFor("first version")) << Log();
  EXPECT_EQ(Log().find("ALSA lib "), std::string::npos) << Log();
  std::string window = X("search --sync --name Reelwick");
  window = window.substr(0, window.find('\n'));
  ASSERT_TRUE(SendClose(display_, std::stoul(window)));
  EXPECT_EQ(WaitExit(), 0) << Log();
}

TEST(RunAudioOut, TheMixFollowsAScriptedFade) {
  const std::string dir = engine::fs::MakeTempDirectory("audio_out_test_");
  // A one-second 440 Hz tone in the package, looped and faded out over the first second.
  std::string wav = "RIFF";
  // Appends the lowest n bytes of v, lowest first, as WAV stores numbers: 96036 in 4 bytes becomes
  // 24 77 01 00 in hexadecimal.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const int rate = 48000;
  // The size after this field: 36 bytes of headers plus one second of 16-bit mono, 48000 * 2 =
  // 96000 bytes.
  put(36 + rate * 2, 4);
  wav += "WAVEfmt ";
  // In order: a 16-byte format block, PCM, one channel, the sample rate, 96000 bytes a second, 2
  // bytes per sample frame, 16 bits per sample.
  put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
  wav += "data";
  put(rate * 2, 4);
  // The casts keep a negative sample's two's complement bits. One second holds 440 whole cycles,
  // so the loop joins without a jump that would disturb the loudness.
  for (int i = 0; i < rate; ++i) put(static_cast<uint16_t>(static_cast<int16_t>(20000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
  Write(JoinPath(dir, "game/assets/Sounds/tone.wav"), wav);
  Write(JoinPath(dir, "game/assets/Boot.scene.json"),
        R"({"objects": [{"name": "Boot", "components": [{"type": "BootBehaviour",
              "values": {"m_editorTest": false, "m_bootVersionInStreamingAsset": 1}}],
            "children": [{"name": "Speaker", "components": [{"type": "Engine.AudioSource",
              "values": {"clip": {"asset": "Sounds/tone.wav"}, "loop": true}}]}]}]})");
  Write(JoinPath(dir, "game/boot/Assets/Boot/Boot.lua"), kBoot);
  Write(JoinPath(dir, "game/luacode/Assets/LuaCode/Lua/Main.lua"), R"(
Main = {}
ADHandler = {}
function ADHandler:isADEnabled() return false end
function Main:init()
  local speaker = BootBehaviour.instance.transform:Find("Speaker").gameObject
  SceneObjectExtention.VolumeTo(speaker:GetComponent(Engine.AudioSource), 0, 1)
end
)");
  Result r = Reelwick({"run", JoinPath(dir, "game"), "--frames", "120", "--audio-out", JoinPath(dir, "mix.wav"),
                       "--data", JoinPath(dir, "data")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto mix = engine::AudioClip::Load(JoinPath(dir, "mix.wav"));
  // The folder can go now because the samples are read from the loaded clip from here on.
  engine::fs::Remove(dir);
  EXPECT_NEAR(mix->length(), 2.0, 0.01);
  // Root mean square loudness between two times in seconds. The mix has two interleaved channels
  // at 48000 Hz, so index 2 * i reads the first one. From 0.45 to 0.55 that is samples 21600 to
  // 26400, or 44 whole cycles of the tone.
  auto rms = [&](double from, double to) {
    double sum = 0;
    const size_t a = static_cast<size_t>(from * 48000), b = static_cast<size_t>(to * 48000);
    for (size_t i = a; i < b; ++i) sum += double(mix->data()[2 * i]) * mix->data()[2 * i];
    return std::sqrt(sum / double(b - a));
  };
  // Full loudness at first, falling over the fade's second, then silence while the loop goes on.
  const double full = 20000 / 32768.0 / std::sqrt(2.0);
  // A sine's root mean square is its peak over the square root of 2, here about 0.610 / 1.414 =
  // 0.432. The fade has already begun in this window and averages 0.975 of full volume, about
  // 0.421, which the tolerance covers.
  EXPECT_NEAR(rms(0.0, 0.05), full, 0.05);
  EXPECT_NEAR(rms(0.45, 0.55), full * 0.5, 0.05);
  EXPECT_NEAR(rms(0.85, 0.95), full * 0.1, 0.05);
  // Starts 0.1 seconds after the fade's end, so a last step landing a little late does not count.
  EXPECT_LT(rms(1.1, 2.0), 1e-4);
}

}  // namespace
