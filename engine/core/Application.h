#pragma once
// What the game knows about its application: paths, platform, mode, frame rate
// and version. The host (the command-line program, a test, the phone shell)
// sets them before the game starts; the library only reads them.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Values follow the game engine's numbering, so scripts comparing with
// integers keep working.
enum class RuntimePlatform : int32_t {
  OSXEditor = 0,
  OSXPlayer = 1,
  WindowsPlayer = 2,
  WindowsEditor = 7,
  IPhonePlayer = 8,
  Android = 11,
  LinuxPlayer = 13,
  LinuxEditor = 16,
};

const char* RuntimePlatformName(RuntimePlatform platform);  // "Android", "LinuxPlayer", ...

// The sleep time-out's two special values.
struct SleepTimeout {
  static constexpr int32_t NeverSleep = -1;
  static constexpr int32_t SystemSetting = -2;
};

class Application {
 public:
  // Where the game keeps files that outlive the process (preferences, bundle
  // and odds caches). Defaults to "$XDG_DATA_HOME/reelwick" (or
  // "~/.local/share/reelwick") until the host sets it. The first read of a
  // folder removes the temporaries that writes cut short left anywhere in it.
  static const std::string& persistentDataPath();
  static void SetPersistentDataPath(std::string_view path);
  // Bumped whenever the persistent data path changes, so caches of files
  // under it (Preferences) know to load again.
  static uint64_t persistentDataPathGeneration();

  // The read-only assets packaged with the application ("assets/" of the package).
  static const std::string& streamingAssetsPath();
  static void SetStreamingAssetsPath(std::string_view path);

  // The application package itself (on a phone, the path of the app archive).
  static const std::string& dataPath();
  static void SetDataPath(std::string_view path);

  // Linux player on this machine unless the host says otherwise (a test of
  // Android paths sets Android).
  static RuntimePlatform platform();
  static void SetPlatform(RuntimePlatform platform);

  // Playing: the game runs (the default). Editing: authoring tools are driving
  // the scene; isEditor tells the editor platforms apart.
  static bool isPlaying();
  static void SetPlaying(bool playing);
  // Batch mode: no person at the controls (headless runs, script tests), so a
  // game may play itself on a fixed timetable. A window or a host app that
  // draws into its own surface clears it.
  static bool isBatchMode();
  static void SetBatchMode(bool batch);
  static bool isEditor();

  // -1 means the platform's default rate; the boot component sets 60.
  static int32_t targetFrameRate();
  static void SetTargetFrameRate(int32_t rate);

  // How long the screen may stay on without input before the phone dims it:
  // seconds, or one of the two SleepTimeout values. The phone shell applies it;
  // the library keeps it so scripts read back what they set. ArgumentException
  // for other negative values.
  static int32_t sleepTimeout();
  static void SetSleepTimeout(int32_t value);

  // The application's version text, "1.0.0" unless the host sets it.
  static const std::string& version();
  static void SetVersion(std::string_view version);

  // The default of persistentDataPath, for hosts that derive a folder per package from it.
  static std::string DefaultPersistentDataPath();

  // Back to the defaults above (tests).
  static void ResetToDefaults();
};

}  // namespace engine
