#pragma once
// The runtime an app's native side links: one game package booted on the
// engine, stepped by the app's own loop, drawn headless or into a GL ES 3
// surface the app owns. Only the standard library is included here; the
// engine, Lua and the other libraries stay behind the runtime.
//
// One Runtime lives at a time in a process (the engine's application paths,
// registry and GL context are process-wide), and every call but ReadAudio is
// made on the thread that made it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reelwick/Version.h"

namespace reelwick {

class GameSession;

// What an app's build fixes for where it ships.
struct DeploymentSettings {
  // The ads SDK stand-in's behaviour in REELWICK_ADS form ("rewarded=load,reward"); empty keeps
  // what the environment or the defaults say.
  std::string ads;
  // The odds server's base address; empty leaves the games' own odds.
  std::string oddsServer;
  // The publisher's public key (hex or PEM text) cached bundles are verified with; empty: none set.
  std::string bundlePublicKey;
};

enum class Surface {
  Headless,     // the runtime makes its own surfaceless context; frames are read back
  HostContext,  // the app's GL ES 3 context, current on the calling thread when the Runtime is made
};

struct Settings {
  std::string dataFolder;  // persistent data; empty: a folder per package under the user's data folder
  int width = 1920;        // screen size in pixels
  int height = 1080;
  Surface surface = Surface::Headless;
  bool alpha = false;       // frames read back keep the camera's alpha; opaque otherwise
  bool logToStderr = true;  // the log also goes to standard error
  bool audio = true;        // mix the game's sound each frame for ReadAudio
  // Application.isBatchMode (nobody plays: games may play themselves); unset, a
  // headless runtime is in batch mode and one drawing into the app's context is not.
  std::optional<bool> batchMode;
  DeploymentSettings deployment;
};

// Thrown for a package that does not open or boot, bad settings or misuse.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class LogLevel { Info, Warning, Error };
struct LogLine {
  LogLevel level;
  std::string text;
};

// A frame read back: rows top-down, 4 bytes a pixel (R G B A).
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Registers every library's classes with the engine's registry, so scene files
// and scripts reach them by name, whatever the app's linker kept. The Runtime's
// constructor calls it; calling it again does nothing more.
void RegisterAllClasses();

class Runtime {
 public:
  static constexpr int kAudioRate = 48000;  // ReadAudio's samples a second, stereo

  explicit Runtime(Settings settings);
  ~Runtime();  // Shutdown()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Opens a game package (a zip, or a folder with assets/ inside) and loads its
  // start scene; its components wake on the first Step. Throws Error.
  void Open(const std::string& package);

  // One frame of `seconds` (above 0, at most 10): input, updates, animation and,
  // unless drawing is off, a frame drawn into the runtime's own target.
  void Step(double seconds);
  // Frames the app will not show need not draw. On by default.
  void SetDrawing(bool enabled);

  // The frame the last Step drew; empty (0 x 0) when none was drawn or there is no GL.
  Frame ReadFrame();
  // ReadFrame as a PNG file, written atomically; false with the reason logged.
  bool SaveFrame(const std::string& path);
  // Copies the last frame into the app's framebuffer `framebuffer` (0: its window
  // surface), scaled to width x height. HostContext only; the app's context is
  // current. Throws Error otherwise.
  void Present(unsigned framebuffer, int width, int height);

  // The screen size the game sees (a window resized, a phone turned).
  void Resize(int width, int height);
  // The pointer (mouse or one touch) at screen pixels from the bottom left;
  // takes effect in the next Step.
  void Pointer(float x, float y, bool pressed);
  // The application's pause (sent to the background) and focus events.
  void Pause(bool paused);
  void Focus(bool focused);

  // Fills up to `frames` stereo frames (interleaved floats at kAudioRate) of what
  // the steps mixed, for the app's audio callback; any thread. Returns the
  // frames written; the rest of `out` is left as it was.
  std::size_t ReadAudio(float* out, std::size_t frames);

  // The lines logged since the last call (at most the newest 4096).
  std::vector<LogLine> TakeLog();

  // Unloads the game and the engine's state; the Runtime takes no more calls.
  // The destructor does this when it was not done.
  void Shutdown();

  // The engine-level session behind this runtime, for the project's own tools
  // and tests (runtime/GameSession.h); an app needs none of it.
  GameSession& session();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace reelwick
