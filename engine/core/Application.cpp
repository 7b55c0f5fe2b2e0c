/*
 * Keeps the application's settings in one process-wide state object, built on first use, which the
 * static accessors read and write. Most setters just store their value, but the persistent data
 * path also carries a generation number. Changing the path raises the number, which tells caches
 * to reload and makes the next read of the path sweep that folder. The reflection block at the end
 * gives scripts the same accessors, so their reads and writes have the same effects.
 */
#include "engine/core/Application.h"

#include <cstdlib>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"

namespace engine {

namespace {

// The member initialisers are the defaults, and ResetToDefaults relies on that by assigning a
// fresh object. Each construction reads the environment again for the data path. The swept marker
// starts at a value the generation does not have, so the first read of the path sweeps.
struct ApplicationState {
  std::string persistentDataPath = Application::DefaultPersistentDataPath();
  uint64_t generation = 0;
  // The generation whose folder was last swept of temporaries.
  uint64_t sweptGeneration = UINT64_MAX;
  std::string streamingAssetsPath;
  std::string dataPath;
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
  bool playing = true;
  bool batchMode = true;
  int32_t targetFrameRate = -1;
  int32_t sleepTimeout = SleepTimeout::SystemSetting;
  std::string version = "1.0.0";
};

ApplicationState& State() {
  static ApplicationState state;
  return state;
}

}  // namespace

// There is no default case, so a compiler can warn when a new enumerator is left out. A number
// cast to the enum without matching an enumerator falls through to "Unknown".
const char* RuntimePlatformName(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::OSXEditor:
      return "OSXEditor";
    case RuntimePlatform::OSXPlayer:
      return "OSXPlayer";
    case RuntimePlatform::WindowsPlayer:
      return "WindowsPlayer";
    case RuntimePlatform::WindowsEditor:
      return "WindowsEditor";
    case RuntimePlatform::IPhonePlayer:
      return "IPhonePlayer";
    case RuntimePlatform::Android:
      return "Android";
    case RuntimePlatform::LinuxPlayer:
      return "LinuxPlayer";
    case RuntimePlatform::LinuxEditor:
      return "LinuxEditor";
  }
  return "Unknown";
}

// Must not call State(): the state's own construction runs this function, and entering that
// static's initialisation again is undefined.
std::string Application::DefaultPersistentDataPath() {
  // A variable that is set but empty counts as unset. With only HOME=/home/user the result is
  // /home/user/.local/share/reelwick; with neither variable it is a folder relative to the working
  // directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return fs::JoinPath(xdg, "reelwick");
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::JoinPath(fs::JoinPath(home, ".local/share"), "reelwick");
  }
  return "reelwick-data";
}

const std::string& Application::persistentDataPath() {
  ApplicationState& s = State();
  // The first use of a folder is this process's start in it: the temporaries
  // of writes cut short there (a kill, a power loss) go, whichever writer made them.
  if (s.sweptGeneration != s.generation) {
    // Marked before the sweep, so a read of the path during it would not start another, and a
    // sweep that fails is not repeated for this generation.
    s.sweptGeneration = s.generation;
    fs::RemoveTemporaries(s.persistentDataPath, {}, true);
  }
  return s.persistentDataPath;
}
void Application::SetPersistentDataPath(std::string_view path) {
  ApplicationState& s = State();
  // Setting the same text again must not raise the generation, or caches would reload for nothing.
  // Going from A to B and back to A does raise it twice, so A is swept again on its next read.
  if (s.persistentDataPath == path) return;
  s.persistentDataPath = path;
  s.generation++;
}
// Reads the number without sweeping the folder. A cache keeps the value it loaded under and loads
// again when the two differ.
uint64_t Application::persistentDataPathGeneration() { return State().generation; }

const std::string& Application::streamingAssetsPath() { return State().streamingAssetsPath; }
void Application::SetStreamingAssetsPath(std::string_view path) { State().streamingAssetsPath = path; }

const std::string& Application::dataPath() { return State().dataPath; }
void Application::SetDataPath(std::string_view path) { State().dataPath = path; }

RuntimePlatform Application::platform() { return State().platform; }
void Application::SetPlatform(RuntimePlatform platform) { State().platform = platform; }

bool Application::isPlaying() { return State().playing; }
void Application::SetPlaying(bool playing) { State().playing = playing; }
bool Application::isBatchMode() { return State().batchMode; }
void Application::SetBatchMode(bool batch) { State().batchMode = batch; }
// Follows the platform alone, not the playing flag: after SetPlaying(false) on LinuxPlayer this is
// still false. A new editor platform has to be added here too.
bool Application::isEditor() {
  RuntimePlatform p = State().platform;
  return p == RuntimePlatform::OSXEditor || p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::LinuxEditor;
}

int32_t Application::targetFrameRate() { return State().targetFrameRate; }
void Application::SetTargetFrameRate(int32_t rate) { State().targetFrameRate = rate; }

int32_t Application::sleepTimeout() { return State().sleepTimeout; }
void Application::SetSleepTimeout(int32_t value) {
  // Zero and above pass as seconds, and -1 and -2 pass as the special values; -3 throws before the
  // store, so the old setting stays.
  if (value < 0 && value != SleepTimeout::NeverSleep && value != SleepTimeout::SystemSetting)
    throw ArgumentException("sleepTimeout " + std::to_string(value) +
                            " is neither seconds nor SleepTimeout.NeverSleep (-1) or SleepTimeout.SystemSetting (-2)");
  State().sleepTimeout = value;
}

const std::string& Application::version() { return State().version; }
void Application::SetVersion(std::string_view version) { State().version = version; }

void Application::ResetToDefaults() {
  ApplicationState& s = State();
  // Saved before the assignment below wipes them. If the generation fell back to 0, a cache loaded
  // at 0 from another folder would take its files for current. From generation 3 with a custom
  // path the reset gives 4; with the default path already in place it stays 3.
  uint64_t generation = s.generation;
  std::string oldPath = s.persistentDataPath;
  s = ApplicationState{};
  // A reset still counts as a path change for whoever cached files under it.
  s.generation = generation + (oldPath != s.persistentDataPath ? 1 : 0);
}

}  // namespace engine

#include "engine/core/Reflect.h"

namespace engine {
using namespace reflect;

// A null setter leaves a property without a way to write it; targetFrameRate and sleepTimeout are
// the two that have one. The lambdas return strings by value, so a script's copy does not change
// when the host sets a new path.
REELWICK_REFLECT(Application) {
  Class<SleepTimeout>("Engine.SleepTimeout", "The special values of the sleep time-out", ClassKind::Static)
      .constant("NeverSleep", SleepTimeout::NeverSleep, "The screen stays on")
      .constant("SystemSetting", SleepTimeout::SystemSetting, "The phone's own setting (the default)");
  Class<Application>("Engine.Application", "Paths, platform and mode of the running game", ClassKind::Static)
      .staticProperty("persistentDataPath", [] { return Application::persistentDataPath(); }, nullptr,
                      "Folder for data that survives restarts")
      .staticProperty("streamingAssetsPath", [] { return Application::streamingAssetsPath(); }, nullptr,
                      "Address of the packaged assets")
      .staticProperty("dataPath", [] { return Application::dataPath(); }, nullptr, "Folder of the game's data")
      .staticProperty("platform", [] { return static_cast<int>(Application::platform()); }, nullptr,
                      "The platform the game runs on")
      .staticProperty("isPlaying", [] { return Application::isPlaying(); }, nullptr, "True when running, false in editing mode")
      .staticProperty("isBatchMode", [] { return Application::isBatchMode(); }, nullptr,
                      "True when no one is playing (headless runs, scripts, tests), false in a window a person plays")
      .staticProperty("isEditor", [] { return Application::isEditor(); }, nullptr, "True in editing mode")
      .staticProperty("targetFrameRate", [] { return Application::targetFrameRate(); },
                      [](int rate) { Application::SetTargetFrameRate(rate); }, "Frames per second the game asks for")
      .staticProperty("sleepTimeout", [] { return Application::sleepTimeout(); },
                      [](int value) { Application::SetSleepTimeout(value); },
                      "Seconds without input before the screen dims, or an Engine.SleepTimeout value")
      .staticProperty("version", [] { return Application::version(); }, nullptr, "The game's version text");
}

}  // namespace engine
