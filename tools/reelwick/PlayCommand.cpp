/*
 * Plays a game package in a desktop window, paced by the real clock. RunPlayCommand checks the
 * arguments, starts SDL with sound as an optional extra, then loops: it builds a GameSession, lets
 * a WindowDriver steer it through session.Run, and starts over with a new session when the driver
 * asked for a restart. The driver turns SDL events into pointer, focus and resize calls on the
 * session's world, and copies the engine's finished frame into an SDL texture to show it. Window
 * and renderer outlive the sessions, so a restart keeps the same window.
 */
#include "tools/reelwick/PlayCommand.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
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
    "keys: Escape quits; F12 saves a screenshot (into the folder it prints); F3 shows frame time and\n"
    "      frames per second; the mouse is the touch screen\n";

// A null problem means help was asked for: the text goes to stdout and the exit code is 0.
// Otherwise the problem and the text go to stderr with code 2.
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "reelwick play: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 2 : 0;
}

// The window's sound device, fed a frame's mix at a time; it never holds more
// than a fifth of a second, so sound does not lag behind a slow frame.
class DeviceSink : public engine::AudioSink {
 public:
  // Takes over an opened device: the destructor closes it, so the id must not be closed elsewhere.
  explicit DeviceSink(SDL_AudioDeviceID device) : device_(device) {}
  ~DeviceSink() override { SDL_CloseAudioDevice(device_); }
  void Write(const float* samples, size_t frames) override {
    // The limit is in bytes: a fifth of a second of frames, times two channels, times the size of
    // a float. At a rate of 48000 that is 9600 * 2 * 4 = 76800.
    constexpr Uint32 kMaxQueued = engine::AudioMixer::kRate / 5 * 2 * sizeof(float);
    // A block that arrives while more than the limit is queued is dropped whole. The test comes
    // before the queueing, so it does not count the block being written.
    if (SDL_GetQueuedAudioSize(device_) > kMaxQueued) return;
    // A frame is one left and right pair, so 800 frames are 800 * 2 * 4 = 6400 bytes. SDL copies
    // the samples, and the caller may reuse its buffer afterwards.
    SDL_QueueAudio(device_, samples, static_cast<Uint32>(frames * 2 * sizeof(float)));
  }

 private:
  SDL_AudioDeviceID device_;
};

// What the sound libraries said while the device was being opened: ALSA
// writes its complaints straight to stderr unless given a handler, and a
// machine without a sound card makes it say a good many. They are kept and
// reported in our log only if no device opens.
std::vector<std::string>& SoundMessages() {
  // One list for the process, because the ALSA handler is a plain function with no pointer to pass
  // state through. OpenSound reads and empties it.
  static std::vector<std::string> messages;
  return messages;
}

void KeepAlsaMessage(const char* file, int line, const char* function, int, const char* format, ...) {
  // vsnprintf cuts a longer message to 511 characters and still ends it with a zero.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  SoundMessages().push_back(std::string("ALSA ") + (file ? file : "") + ":" + std::to_string(line) + " " +
                            (function ? function : "") + ": " + text);
}

void KeepSdlMessage(void*, int, SDL_LogPriority priority, const char* message) {
  const std::string text = std::string("SDL: ") + message;
  // SDL's priorities rise from verbose to critical, so testing from the top down sends critical to
  // Error along with error, and verbose and debug to Info.
  if (priority >= SDL_LOG_PRIORITY_ERROR) {
    engine::Log::Error(text);
  } else if (priority >= SDL_LOG_PRIORITY_WARN) {
    engine::Log::Warning(text);
  } else {
    engine::Log::Info(text);
  }
}

// SDL loads ALSA itself when it probes for sound; loading it first lets us
// hand it our handler. Without ALSA on the machine there is nothing to route.
void RouteAlsaMessages() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  // The static handle is opened once and never closed, so the library that holds our handler stays
  // loaded. A later load of the same library by SDL gets this same copy, handler included.
  static void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
  if (!alsa) return;
  // dlsym gives null when the symbol is missing; ALSA then keeps its own way of reporting.
  auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set) set(&KeepAlsaMessage);
}

// Returns null when no device opens, and the caller then sets no sink. Both ways out empty
// SoundMessages, so messages from this attempt do not turn up in the report of a later one after a
// restart.
std::unique_ptr<engine::AudioSink> OpenSound() {
  // Zeroing the struct leaves the callback null, which is what puts the device in SDL's queue
  // mode; SDL_QueueAudio fails on a device with a callback.
  SDL_AudioSpec want{};
  want.freq = engine::AudioMixer::kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  // The zero for allowed changes makes SDL convert to whatever the hardware takes, so DeviceSink
  // can go on writing stereo floats at kRate.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    std::string text = std::string("no sound device, playing silently: ") + SDL_GetError();
    const auto& said = SoundMessages();
    // Only the first message is quoted and the rest are counted: with four kept, the text ends in
    // "; and 3 more)".
    if (!said.empty())
      text += " (the sound library said: " + said.front() +
              (said.size() > 1 ? "; and " + std::to_string(said.size() - 1) + " more)" : ")");
    engine::Log::Warning(text);
    SoundMessages().clear();
    return nullptr;
  }
  SoundMessages().clear();
  // SDL opens a device paused; without this call the queue would fill and nothing would be heard.
  SDL_PauseAudioDevice(device, 0);
  return std::make_unique<DeviceSink>(device);
}

// The real clock, the window as surface, SDL's events as input.
class WindowDriver : public reelwick::FrameDriver {
 public:
  // Window and renderer are borrowed from RunPlayCommand; the driver owns only the texture it
  // makes. The texture has to go before its renderer does, which holds because the driver lives
  // inside the loop there.
  WindowDriver(SDL_Window* window, SDL_Renderer* renderer, bool watch)
      : window_(window), renderer_(renderer), watch_(watch) {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    // SDL reports a rate of 0 when it does not know it, and frameSeconds_ then stays at 1/60. A
    // 144 Hz display gives about 6.9 ms.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
      frameSeconds_ = 1.0 / mode.refresh_rate;
    // The first FrameTime measures from here.
    last_ = std::chrono::steady_clock::now();
  }
  ~WindowDriver() override {
    if (texture_) SDL_DestroyTexture(texture_);
  }

  bool quit() const { return quit_; }
  bool restart() const { return restart_; }

  // Returning false ends the run. Input is handed to the world here, ahead of the frame's step, so
  // the game sees it in the same frame.
  bool BeginFrame(reelwick::GameSession& session, uint64_t frame) override {
    // A press and its release may arrive between two frames (a quick click):
    // the release waits for the next frame, so the game sees both.
    if (pendingRelease_) {
      // The held release takes this frame alone: no event is polled before returning, and whatever
      // SDL has queued waits for the next call.
      pendingRelease_ = false;
      session.world().GetOrAddSystem<engine::PointerInput>().SetPointer(releaseAt_, false);
      pressed_ = false;
      return !quit_;
    }
    SDL_Event e;
    // Polling stops as soon as a release is held back. Later events stay in SDL's queue, so a
    // second press cannot overtake the release of the first.
    while (!pendingRelease_ && SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_KEYDOWN:
          if (e.key.keysym.sym == SDLK_ESCAPE) quit_ = true;
          // A held key sends repeated key-down events; skipping those gives one screenshot per
          // press. The same test keeps F3 from flickering.
          if (e.key.keysym.sym == SDLK_F12 && !e.key.repeat) screenshotDue_ = true;
          if (e.key.keysym.sym == SDLK_F3 && !e.key.repeat) {
            showTimes_ = !showTimes_;
            engine::Log::Info(showTimes_ ? "frame times shown" : "frame times hidden");
          }
          break;
        // The button state travels with the motion event, so a drag keeps the pointer pressed and
        // plain hovering leaves it released.
        case SDL_MOUSEMOTION: Pointer(session, e.motion.x, e.motion.y, (e.motion.state & SDL_BUTTON_LMASK) != 0); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT) Pointer(session, e.button.x, e.button.y, e.type == SDL_MOUSEBUTTONDOWN);
          break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
          // SDL gives finger positions as fractions of the window, while Pointer expects window
          // pixels: 0.5 across a 1280 wide window becomes 640.
          int w = 0, h = 0;
          SDL_GetWindowSize(window_, &w, &h);
          Pointer(session, static_cast<int>(e.tfinger.x * w), static_cast<int>(e.tfinger.y * h), e.type != SDL_FINGERUP);
          break;
        }
        case SDL_WINDOWEVENT: Window(session, e.window); break;
        default: break;
      }
    }
    // The mark covers the events of a single call; a release that comes in a later frame is passed
    // on at once.
    pressedThisFrame_ = false;
    // Looking at the files only on frames divisible by 30 keeps the cost down, about twice a
    // second at 60 Hz. Changed() stands last so that it runs only when the other tests have
    // passed.
    if (watch_ && session.scriptFolders() && frame % 30 == 0 && session.scriptFolders()->Changed()) {
      std::string error;
      // Checked before restarting: a script that does not compile keeps the running game.
      reelwick::ScriptFolders probe(session.package()->path());
      // The probe is packed only to learn whether that works, and is then dropped. After a restart
      // the new session opens the package itself.
      if (probe.Pack(error)) {
        engine::Log::Info("files changed: restarting the game");
        restart_ = true;
      } else {
        engine::Log::Error("files changed but the scripts do not load, keeping the running game: " + error);
      }
    }
    // Both flags end the run; RunPlayCommand asks restart() afterwards to decide whether to go
    // round again.
    return !quit_ && !restart_;
  }

  double FrameTime() override {
    // Paced to the display's rate; a long frame is taken as it came, up to a tenth of a second.
    const auto target = last_ + std::chrono::duration<double>(frameSeconds_);
    const auto now = std::chrono::steady_clock::now();
    // Sleeps for what is left of the frame: at 60 Hz with 10 ms already gone, 6.67 ms is left and
    // the cast makes it 6.
    if (now < target) SDL_Delay(static_cast<Uint32>(std::chrono::duration<double, std::milli>(target - now).count()));
    // The clock is read again because a sleep may run short or long; the game gets the time that
    // really passed.
    const auto after = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(after - last_).count();
    last_ = after;
    // Measure gets the time before the cap, so a stall shows in the figures. A stall of 0.5 s
    // still reaches the game as 0.1, which slows the game down rather than making it jump.
    Measure(dt);
    return dt > 0.1 ? 0.1 : dt;
  }

  // A minimised window shows nothing, so no drawing is asked for until the restore event clears
  // the flag.
  bool WantsFrame(uint64_t) override { return !minimised_; }

  void EndFrame(reelwick::GameSession& session, uint64_t, bool drawn) override {
    if (!drawn) return;
    std::optional<engine::gles::Image> image = session.world().GetOrAddSystem<engine::RenderSystem>().ReadLastFrame();
    // Without an image the window keeps its last picture, and a screenshot that is due stays due
    // for a later frame.
    if (!image) return;
    // Saved from the engine's image before DrawTimes runs, so the frame time overlay is not in the
    // file.
    if (screenshotDue_) {
      screenshotDue_ = false;
      SaveScreenshot(*image);
    }
    // The texture is reused until the frame size changes, for instance after a window resize.
    if (!texture_ || textureWidth_ != image->width() || textureHeight_ != image->height()) {
      if (texture_) SDL_DestroyTexture(texture_);
      // Rows top-down, bytes R G B A: ABGR8888 in SDL's packed naming on a little-endian machine.
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, image->width(),
                                   image->height());
      textureWidth_ = image->width();
      textureHeight_ = image->height();
    }
    // If creation failed, texture_ is null and the next drawn frame tries again.
    if (!texture_) return;
    // The image's own stride is passed as the pitch, so the rows need not be tightly packed.
    SDL_UpdateTexture(texture_, nullptr, image->data(), static_cast<int>(image->stride()));
    SDL_RenderClear(renderer_);
    // Two null rectangles stretch the whole frame over the whole window, also when their sizes
    // differ for a moment during a resize.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    if (showTimes_) DrawTimes();
    SDL_RenderPresent(renderer_);
  }

 private:
  // Frame times averaged over half a second, so the figures can be read.
  void Measure(double dt) {
    sumSeconds_ += dt;
    ++sumFrames_;
    // Until half a second has been summed, the previous averages stay on show; they are zero at
    // the very start.
    if (sumSeconds_ < 0.5) return;
    // Thirty frames in 0.5 s give 0.5 * 1000 / 30 = 16.7 ms and 30 / 0.5 = 60 frames per second.
    averageMs_ = sumSeconds_ * 1000 / sumFrames_;
    fps_ = sumFrames_ / sumSeconds_;
    sumSeconds_ = 0;
    sumFrames_ = 0;
  }

  // Screenshots go beside the game's data, each named by the time it was taken.
  void SaveScreenshot(const engine::gles::Image& image) {
    const std::string folder = engine::fs::JoinPath(engine::Application::persistentDataPath(), "screenshots");
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string path = engine::fs::JoinPath(folder, std::string("screenshot-") + stamp + ".png");
    // The stamp has a resolution of one second, so a second shot within it would overwrite the
    // first; it gets "-2" instead, the next "-3".
    for (int n = 2; engine::fs::Exists(path); ++n)
      path = engine::fs::JoinPath(folder, std::string("screenshot-") + stamp + "-" + std::to_string(n) + ".png");
    // A full disk or a folder that cannot be made costs only the picture: the error is logged and
    // the game plays on.
    try {
      engine::fs::CreateDirectories(folder);
      image.SavePng(path);
      engine::Log::Info("screenshot written: " + path);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("cannot write the screenshot: ") + e.what());
    }
  }

  // "16.7 MS 60 FPS" in the top-left corner, in a 3 x 5 block font drawn with rectangles.
  void DrawTimes() {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MS %.0f FPS", averageMs_, fps_);
    // Each glyph is five rows of three cells, top row first, with '1' for a filled cell. Only the
    // characters the format above prints are here; a change to that text may need new glyphs.
    static const std::pair<char, const char*> kGlyphs[] = {
        {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
        {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001010010010"},
        {'8', "111101111101111"}, {'9', "111101111001111"}, {'.', "000000000000010"}, {'M', "101111111101101"},
        {'S', "111100111001111"}, {'F', "111100110100100"}, {'P', "111101111100100"}, {' ', "000000000000000"}};
    constexpr int kPixel = 3;
    // A character takes three cells and a gap of one. Fourteen characters give 14 * 4 * 3 + 3 =
    // 171, and the box adds 6 to make 177.
    const int width = static_cast<int>(std::strlen(text)) * 4 * kPixel + kPixel;
    // Without blending the alpha of 170 would be ignored and the box would be solid black.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 170);
    // Seven cells high: five rows of glyph with a margin of one cell above and below.
    const SDL_Rect back{4, 4, width + 2 * kPixel, 7 * kPixel};
    SDL_RenderFillRect(renderer_, &back);
    SDL_SetRenderDrawColor(renderer_, 255, 240, 120, 255);
    int x = 4 + 2 * kPixel;
    for (const char* c = text; *c; ++c, x += 4 * kPixel) {
      const char* bits = nullptr;
      for (const auto& [ch, glyph] : kGlyphs)
        if (ch == *c) bits = glyph;
      // A character without a glyph leaves a blank, since the loop still moves x on by one place.
      if (!bits) continue;
      for (int i = 0; i < 15; ++i) {
        if (bits[i] != '1') continue;
        // Index 7 is column 1 of row 2, so its dot sits 3 pixels right of x and at y = 4 + 3 + 6 =
        // 13.
        const SDL_Rect dot{x + (i % 3) * kPixel, 4 + kPixel + (i / 3) * kPixel, kPixel, kPixel};
        SDL_RenderFillRect(renderer_, &dot);
      }
    }
  }

  // Window pixels (y down) to screen pixels of the frame (y up from the bottom).
  void Pointer(reelwick::GameSession& session, int x, int y, bool pressed) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    auto& render = session.world().GetOrAddSystem<engine::RenderSystem>();
    // The target and the window can differ in size, so positions are scaled. A window side of 0
    // falls back to a scale of 1 and avoids dividing by zero.
    const float sx = w > 0 ? static_cast<float>(render.targetWidth()) / w : 1;
    const float sy = h > 0 ? static_cast<float>(render.targetHeight()) / h : 1;
    // The half pixel aims at the pixel's centre. With both at 1280x720, the top-left pixel (0, 0)
    // becomes (0.5, 719.5), and y = 719 at the bottom becomes 0.5.
    const engine::Vector2 point((x + 0.5f) * sx, render.targetHeight() - (y + 0.5f) * sy);
    auto& input = session.world().GetOrAddSystem<engine::PointerInput>();
    // Nothing reaches the game yet: the position is kept, and BeginFrame delivers the release at
    // the start of the next frame.
    if (!pressed && pressedThisFrame_) {
      pendingRelease_ = true;
      releaseAt_ = point;
      return;
    }
    // Needs the old pressed_, so it must run before the next line. Only the change from up to down
    // counts as a new press.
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
        // SDL also sends this event when a maximised window goes back to normal size. The flag
        // keeps that from ending a pause that never began, and so must be tested before it is
        // cleared.
        if (minimised_) world.SetApplicationPause(false);
        minimised_ = false;
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // data1 and data2 are the new width and height. Empty sizes are ignored, and the cap
        // matches the limit of --size.
        if (e.data1 > 0 && e.data2 > 0)
          world.GetOrAddSystem<engine::RenderSystem>().SetTargetSize(std::min(e.data1, 8192), std::min(e.data2, 8192));
        break;
      default: break;
    }
  }

  // Both are created and destroyed by RunPlayCommand.
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  bool watch_;
  bool quit_ = false, restart_ = false, minimised_ = false;
  // In order: the state last given to the game, whether the press came during the current polling,
  // and whether a release is waiting in releaseAt_.
  bool pressed_ = false, pressedThisFrame_ = false, pendingRelease_ = false;
  bool screenshotDue_ = false, showTimes_ = false;
  double sumSeconds_ = 0, averageMs_ = 0, fps_ = 0;
  int sumFrames_ = 0;
  engine::Vector2 releaseAt_;
  double frameSeconds_ = 1.0 / 60;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

const char* PlayUsage() { return kUsage; }

// Parsing starts at index 0, so argv must hold only what follows the command word. Bad usage, no
// display or no window return 2, an exception from the session returns 1.
int RunPlayCommand(int argc, char** argv) {
  std::string game;
  bool watch = false;
  reelwick::SessionOptions options;
  options.width = 1280;
  options.height = 720;
  options.batchMode = false;  // a person plays
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it again as an
    // option. At the end of the list it returns null.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      return Usage(nullptr);
    } else if (arg == "--size") {
      const char* v = value();
      int w = 0, h = 0;
      char tail = 0;
      // The trailing %c catches leftovers: "1280x720" fills two fields and passes, "1280x720p"
      // fills three and is refused.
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
  // Only a warning, since the game can still be played.
  if (watch && !std::filesystem::is_directory(game))
    std::fprintf(stderr, "reelwick play: --watch watches a folder package; '%s' is not a folder, so it plays "
                         "without restarting on changes\n", game.c_str());
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset. Testing here gives a clearer message than a failed
  // SDL_Init.
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fprintf(stderr, "reelwick play: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                         "use 'reelwick run' to play headless\n");
    return 2;
  }
  // SDL must not make a GL context of its own current on this thread: the
  // engine's context draws, and SDL only shows the pixels.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  // Audio is left out of this call, so that a machine without sound does not fail here.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "reelwick play: cannot open the display: %s; use 'reelwick run' to play headless\n",
                 SDL_GetError());
    return 2;
  }
  // SDL's own messages and the sound library's go to our log, not raw to stderr.
  SDL_LogSetOutputFunction(&KeepSdlMessage, nullptr);
  // Has to come before the audio subsystem starts, because that is when ALSA is probed and begins
  // to complain.
  RouteAlsaMessages();
  // Sound is optional: a machine without a device still plays, silently.
  const bool sound = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!sound) {
    engine::Log::Warning(std::string("no sound, playing silently: ") + SDL_GetError());
    SoundMessages().clear();
  }
  // Runs SDL_Quit on every return from here on. As a local of the function it goes after the
  // window and renderer have been destroyed below.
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
      // Session and driver are new on each pass and gone before the next one begins, so no game
      // state carries over a restart except what the game saved.
      reelwick::GameSession session(options);
      session.OpenPackage(game);
      session.LoadStartScene();
      std::printf("screenshots (F12) go to %s\n",
                  engine::fs::JoinPath(engine::Application::persistentDataPath(), "screenshots").c_str());
      std::fflush(stdout);
      if (sound)
        if (auto sink = OpenSound()) session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(std::move(sink));
      WindowDriver driver(window, renderer, watch);
      session.Run(driver);
      if (!driver.restart()) break;
      // Carries the window's present size into the next session, so a window the player resized
      // does not fall back to the --size value.
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      options.width = w;
      options.height = h;
    }
  } catch (const std::exception& e) {
    // Unwinding has already destroyed the driver, and its texture with it, so the renderer can be
    // destroyed next. A failure after a restart ends up here too.
    engine::Log::Error(std::string("reelwick play: ") + e.what());
    status = 1;
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  return status;
}
