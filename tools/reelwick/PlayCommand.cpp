#include "tools/reelwick/PlayCommand.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/AudioMixer.h"
#include "engine/core/Log.h"
#include "engine/physics/Physics.h"
#include "engine/render/RenderSystem.h"
#include "runtime/GameSession.h"
#include "runtime/ScriptFolders.h"

namespace {

constexpr const char* kUsage =
    "usage: reelwick play GAME [--size WxH] [--data DIR] [--watch]\n"
    "  GAME     a game package: a zip, or a folder with assets/ (and script folders beside it)\n"
    "  --size   window size (1280x720), at most 8192x8192\n"
    "  --data   persistent data folder\n"
    "  --watch  restart the game when a script, a scene or art of a folder package changes\n"
    "keys: Escape quits; the mouse is the touch screen\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "reelwick play: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 2 : 0;
}

// The window's sound device, fed a frame's mix at a time; it never holds more
// than a fifth of a second, so sound does not lag behind a slow frame.
class DeviceSink : public engine::AudioSink {
 public:
  explicit DeviceSink(SDL_AudioDeviceID device) : device_(device) {}
  ~DeviceSink() override { SDL_CloseAudioDevice(device_); }
  void Write(const float* samples, size_t frames) override {
    constexpr Uint32 kMaxQueued = engine::AudioMixer::kRate / 5 * 2 * sizeof(float);
    if (SDL_GetQueuedAudioSize(device_) > kMaxQueued) return;
    SDL_QueueAudio(device_, samples, static_cast<Uint32>(frames * 2 * sizeof(float)));
  }

 private:
  SDL_AudioDeviceID device_;
};

std::unique_ptr<engine::AudioSink> OpenSound() {
  SDL_AudioSpec want{};
  want.freq = engine::AudioMixer::kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    engine::Log::Warning(std::string("no sound device, playing silently: ") + SDL_GetError());
    return nullptr;
  }
  SDL_PauseAudioDevice(device, 0);
  return std::make_unique<DeviceSink>(device);
}

// The real clock, the window as surface, SDL's events as input.
class WindowDriver : public reelwick::FrameDriver {
 public:
  WindowDriver(SDL_Window* window, SDL_Renderer* renderer, bool watch)
      : window_(window), renderer_(renderer), watch_(watch) {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
      frameSeconds_ = 1.0 / mode.refresh_rate;
    last_ = std::chrono::steady_clock::now();
  }
  ~WindowDriver() override {
    if (texture_) SDL_DestroyTexture(texture_);
  }

  bool quit() const { return quit_; }
  bool restart() const { return restart_; }

  bool BeginFrame(reelwick::GameSession& session, uint64_t frame) override {
    // A press and its release may arrive between two frames (a quick click):
    // the release waits for the next frame, so the game sees both.
    if (pendingRelease_) {
      pendingRelease_ = false;
      session.world().GetOrAddSystem<engine::PointerInput>().SetPointer(releaseAt_, false);
      pressed_ = false;
      return !quit_;
    }
    SDL_Event e;
    while (!pendingRelease_ && SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_KEYDOWN:
          if (e.key.keysym.sym == SDLK_ESCAPE) quit_ = true;
          break;
        case SDL_MOUSEMOTION: Pointer(session, e.motion.x, e.motion.y, (e.motion.state & SDL_BUTTON_LMASK) != 0); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT) Pointer(session, e.button.x, e.button.y, e.type == SDL_MOUSEBUTTONDOWN);
          break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
          int w = 0, h = 0;
          SDL_GetWindowSize(window_, &w, &h);
          Pointer(session, static_cast<int>(e.tfinger.x * w), static_cast<int>(e.tfinger.y * h), e.type != SDL_FINGERUP);
          break;
        }
        case SDL_WINDOWEVENT: Window(session, e.window); break;
        default: break;
      }
    }
    pressedThisFrame_ = false;
    if (watch_ && session.scriptFolders() && frame % 30 == 0 && session.scriptFolders()->Changed()) {
      std::string error;
      // Checked before restarting: a script that does not compile keeps the running game.
      reelwick::ScriptFolders probe(session.package()->path());
      if (probe.Pack(error)) {
        engine::Log::Info("files changed: restarting the game");
        restart_ = true;
      } else {
        engine::Log::Error("files changed but the scripts do not load, keeping the running game: " + error);
      }
    }
    return !quit_ && !restart_;
  }

  double FrameTime() override {
    // Paced to the display's rate; a long frame is taken as it came, up to a tenth of a second.
    const auto target = last_ + std::chrono::duration<double>(frameSeconds_);
    const auto now = std::chrono::steady_clock::now();
    if (now < target) SDL_Delay(static_cast<Uint32>(std::chrono::duration<double, std::milli>(target - now).count()));
    const auto after = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(after - last_).count();
    last_ = after;
    return dt > 0.1 ? 0.1 : dt;
  }

  bool WantsFrame(uint64_t) override { return !minimised_; }

  void EndFrame(reelwick::GameSession& session, uint64_t, bool drawn) override {
    if (!drawn) return;
    std::optional<engine::gles::Image> image = session.world().GetOrAddSystem<engine::RenderSystem>().ReadLastFrame();
    if (!image) return;
    if (!texture_ || textureWidth_ != image->width() || textureHeight_ != image->height()) {
      if (texture_) SDL_DestroyTexture(texture_);
      // Rows top-down, bytes R G B A: ABGR8888 in SDL's packed naming on a little-endian machine.
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, image->width(),
                                   image->height());
      textureWidth_ = image->width();
      textureHeight_ = image->height();
    }
    if (!texture_) return;
    SDL_UpdateTexture(texture_, nullptr, image->data(), static_cast<int>(image->stride()));
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

 private:
  // Window pixels (y down) to screen pixels of the frame (y up from the bottom).
  void Pointer(reelwick::GameSession& session, int x, int y, bool pressed) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    auto& render = session.world().GetOrAddSystem<engine::RenderSystem>();
    const float sx = w > 0 ? static_cast<float>(render.targetWidth()) / w : 1;
    const float sy = h > 0 ? static_cast<float>(render.targetHeight()) / h : 1;
    const engine::Vector2 point((x + 0.5f) * sx, render.targetHeight() - (y + 0.5f) * sy);
    auto& input = session.world().GetOrAddSystem<engine::PointerInput>();
    if (!pressed && pressedThisFrame_) {
      pendingRelease_ = true;
      releaseAt_ = point;
      return;
    }
    pressedThisFrame_ = pressed && !pressed_;
    pressed_ = pressed;
    input.SetPointer(point, pressed);
  }

  void Window(reelwick::GameSession& session, const SDL_WindowEvent& e) {
    engine::World& world = session.world();
    switch (e.event) {
      case SDL_WINDOWEVENT_FOCUS_GAINED: world.SetApplicationFocus(true); break;
      case SDL_WINDOWEVENT_FOCUS_LOST: world.SetApplicationFocus(false); break;
      case SDL_WINDOWEVENT_MINIMIZED:
        minimised_ = true;
        world.SetApplicationPause(true);
        break;
      case SDL_WINDOWEVENT_RESTORED:
        if (minimised_) world.SetApplicationPause(false);
        minimised_ = false;
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (e.data1 > 0 && e.data2 > 0)
          world.GetOrAddSystem<engine::RenderSystem>().SetTargetSize(std::min(e.data1, 8192), std::min(e.data2, 8192));
        break;
      default: break;
    }
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  bool watch_;
  bool quit_ = false, restart_ = false, minimised_ = false;
  bool pressed_ = false, pressedThisFrame_ = false, pendingRelease_ = false;
  engine::Vector2 releaseAt_;
  double frameSeconds_ = 1.0 / 60;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

const char* PlayUsage() { return kUsage; }

int RunPlayCommand(int argc, char** argv) {
  std::string game;
  bool watch = false;
  reelwick::SessionOptions options;
  options.width = 1280;
  options.height = 720;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      return Usage(nullptr);
    } else if (arg == "--size") {
      const char* v = value();
      int w = 0, h = 0;
      char tail = 0;
      if (!v || std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return Usage("--size needs WIDTHxHEIGHT, each from 1 to 8192");
      options.width = w;
      options.height = h;
    } else if (arg == "--data") {
      const char* v = value();
      if (!v) return Usage("--data needs a folder");
      options.dataDirectory = v;
    } else if (arg == "--watch") {
      watch = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (game.empty()) {
      game = arg;
    } else {
      return Usage("only one game package");
    }
  }
  if (game.empty()) return Usage("no game package given");
  if (watch && !std::filesystem::is_directory(game))
    std::fprintf(stderr, "reelwick play: --watch watches a folder package; '%s' is not a folder, so it plays "
                         "without restarting on changes\n", game.c_str());
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fprintf(stderr, "reelwick play: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                         "use 'reelwick run' to play headless\n");
    return 2;
  }
  // SDL must not make a GL context of its own current on this thread: the
  // engine's context draws, and SDL only shows the pixels.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "reelwick play: cannot open the display: %s; use 'reelwick run' to play headless\n",
                 SDL_GetError());
    return 2;
  }
  // Sound is optional: a machine without a device still plays, silently.
  const bool sound = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  struct Quit {
    ~Quit() { SDL_Quit(); }
  } quitSdl;
  const std::string title = "Reelwick - " + game;
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                        options.height, SDL_WINDOW_RESIZABLE);
  if (!window) {
    std::fprintf(stderr, "reelwick play: cannot open a window: %s\n", SDL_GetError());
    return 2;
  }
  // Frames are drawn by the engine's own GLES context, as headless, and shown
  // through SDL's software renderer, so one rendering path serves both.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "reelwick play: cannot draw into the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    return 2;
  }
  int status = 0;
  try {
    for (;;) {
      reelwick::GameSession session(options);
      session.OpenPackage(game);
      session.LoadStartScene();
      if (sound)
        if (auto sink = OpenSound()) session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(std::move(sink));
      WindowDriver driver(window, renderer, watch);
      session.Run(driver);
      if (!driver.restart()) break;
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      options.width = w;
      options.height = h;
    }
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("reelwick play: ") + e.what());
    status = 1;
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  return status;
}
