#pragma once
// Downloads the odds file of a theme on request and keeps the latest copy in
// "<persistent data path>/odds". When the download fails or is still running
// after 10 seconds of real time, the cached copy is read instead, or the copy
// packaged with the application when there is none; the fallback only writes
// the text to the log.
//
// The theme key becomes a file name. A key that could name a file outside the
// cache folder (a path separator, ".", "..", NUL, a '%' escape, control
// characters, empty) is refused with an error log line. A download replaces
// the cached file atomically, so an interrupted write never leaves half a file.
//
// Only a success status (2xx) with a body that reads as an odds file (UTF-8
// text without control characters, at most MaxBodyBytes) replaces the cached
// copy; anything else keeps it and logs a warning saying why before the
// fallback runs. A time-out and a fallback with no copy to read log a warning
// too, beside the info lines (the error text, the fallback's text).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace engine {
class WebRequestSystem;
}

class OddsManager : public engine::Behaviour {
 public:
  static constexpr double kTimeoutSeconds = 10;
  static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t{4} << 20;
  // The largest odds file a download or fallback read takes (a setting; tests lower it).
  static void SetMaxBodyBytes(uint64_t bytes);
  static uint64_t MaxBodyBytes();
  static constexpr std::string_view kDefaultServerBaseUrl = "https://odds.reelwick.invalid/";

  // The first OddsManager created.
  static inline engine::Ref<OddsManager> instance;

  // Cleared at every fetch; nothing fills it. Empty reads as null to scripts.
  std::vector<uint8_t> m_oddData;

  // The deployment setting: the odds server's base URL, ending in '/'.
  static void SetServerBaseUrl(std::string url);
  static std::string ServerBaseUrl();

  void Awake() override;

  // Starts the download routine for the file named themeKey.
  void FetchOdd(const std::string& themeKey);
  // The download routine.
  engine::Routine LoadFromServer(std::string fileName);
  // The fallback routine.
  engine::Routine LoadFromCache(std::string fileName);

  // "<persistent data path>/odds".
  static std::string CacheFolder();
  static std::string CachedFilePath(std::string_view fileName);
  // Whether a theme key names a file inside the cache folder.
  static bool IsSafeFileName(std::string_view fileName);

 private:
  void StartRoutine(engine::Routine routine);
  engine::WebRequestSystem& requests() const;
};
