/*
 * Fetches a theme's text file from the server into a local cache folder and falls back to a stored
 * copy when that fails. FetchOdd starts LoadFromServer, which polls a web request once a frame
 * until it finishes or its time runs out; an accepted body is written to the cache, otherwise
 * LoadFromCache is started and logs the cached or packaged copy. Both routines pass the file name
 * through Refused before they build a path or address from it. The server URL and the body limit
 * are process-wide settings read when a request is set up, so a change reaches only later
 * requests.
 */
#include "services/OddsManager.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/net/WebRequest.h"
#include "script/LuaRoutine.h"
#include "services/Util.h"

using namespace engine;

namespace {

std::mutex& UrlMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by UrlMutex.
std::string& UrlSetting() {
  static std::string url(OddsManager::kDefaultServerBaseUrl);
  return url;
}

// A request still running when its routine ends (time-out, owner destroyed) is aborted.
struct AbortOnExit {
  // The guard lives in the coroutine frame, so its destructor runs on every way out: co_return, an
  // exception, or the frame being destroyed while suspended.
  std::shared_ptr<WebRequest> request;
  ~AbortOnExit() {
    if (request) request->Abort();
  }
};

// The key as a log line can show it.
std::string Printable(std::string_view key) {
  std::string out;
  for (char c : key) {
    // Read as unsigned, bytes from 0x80 up pass unchanged, which keeps UTF-8 keys readable; as
    // signed char they would be negative and count as control characters. A line feed becomes
    // \x0A, so a key cannot split a log line.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

// Why a finished download may not replace the cached copy; empty when it may.
// Only a success status with a body that reads as an odds file (text: UTF-8
// without control characters other than tab and line ends) does.
std::string WhyNotOdds(const WebRequest& request) {
  if (!request.error().empty()) return request.error();
  // Status 0 is not refused here and goes on to the body checks. A 204 is inside the accepted
  // range but fails on its empty body.
  const int64_t status = request.responseCode();
  if (status != 0 && (status < 200 || status > 299)) return "the server answered with status " + std::to_string(status);
  const std::string& body = request.text();
  if (body.empty()) return "the server answered " + std::to_string(status) + " with an empty body";
  // Checked before the control characters, so the loop below can pass every byte from 0x80 up as
  // part of a valid sequence.
  const size_t bad = json::FirstInvalidUtf8(body);
  if (bad != std::string::npos) return "the body is not UTF-8 text (byte " + std::to_string(bad) + ")";
  for (size_t i = 0; i < body.size(); ++i) {
    const auto u = static_cast<unsigned char>(body[i]);
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
      return "the body is not text (a control character at byte " + std::to_string(i) + ")";
  }
  return {};
}

// Shared by FetchOdd and both routines. The routines repeat the check because scripts can start
// them directly, without FetchOdd.
bool Refused(std::string_view fileName) {
  if (OddsManager::IsSafeFileName(fileName)) return false;
  Log::Error("OddsManager: refused the theme key \"" + Printable(fileName) +
             "\": it could name a file outside the odds cache folder");
  return true;
}

}  // namespace

namespace {
// Atomic, so the limit can be set and read on different threads without a lock.
std::atomic<uint64_t> maxBodyBytes{OddsManager::kDefaultMaxBodyBytes};
}

void OddsManager::SetMaxBodyBytes(uint64_t bytes) { maxBodyBytes = bytes; }
uint64_t OddsManager::MaxBodyBytes() { return maxBodyBytes; }

void OddsManager::SetServerBaseUrl(std::string url) {
  std::lock_guard lock(UrlMutex());
  UrlSetting() = std::move(url);
}

// Returns a copy: a reference would be read after the lock is released.
std::string OddsManager::ServerBaseUrl() {
  std::lock_guard lock(UrlMutex());
  return UrlSetting();
}

std::string OddsManager::CacheFolder() { return Application::persistentDataPath() + "/odds"; }

// Only joins the parts; the name is not checked here, so the routines call Refused first.
std::string OddsManager::CachedFilePath(std::string_view fileName) {
  return CacheFolder() + "/" + std::string(fileName);
}

bool OddsManager::IsSafeFileName(std::string_view fileName) {
  // "." and ".." matter only as whole names: without a separator, a name such as "..a" is an
  // ordinary file.
  if (fileName.empty() || fileName == "." || fileName == "..") return false;
  for (char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    // '%' because file and package addresses decode escapes ("%2F" is a '/').
    if (c == '/' || c == '\\' || c == '%' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

void OddsManager::Awake() {
  // Later instances stop here and leave the folder alone, so temporaries are not removed again
  // while a download of the first may be writing one.
  if (instance) return;
  instance = this;
  const std::string folder = CacheFolder();
  if (!fs::IsDirectory(folder)) fs::CreateDirectories(folder);
  // Downloads cut short leave their temporaries: not kept past the next start.
  fs::RemoveTemporaries(folder);
}

WebRequestSystem& OddsManager::requests() const {
  return sceneObject()->scene()->world()->GetOrAddSystem<WebRequestSystem>();
}

// The routine is started with this component as its owner.
void OddsManager::StartRoutine(Routine routine) {
  sceneObject()->scene()->world()->StartRoutine(this, std::move(routine));
}

void OddsManager::FetchOdd(const std::string& themeKey) {
  // LoadFromServer clears the bytes too, as it can be started without this method.
  m_oddData.clear();
  if (Refused(themeKey)) return;
  StartRoutine(LoadFromServer(themeKey));
}

// The name is taken by value so that it is copied into the coroutine frame; a reference could
// dangle once the routine is suspended and its caller has returned.
Routine OddsManager::LoadFromServer(std::string fileName) {
  m_oddData.clear();
  if (Refused(fileName)) co_return;
  const double timeout = kTimeoutSeconds;
  // The deadline is in real time and is fixed before the request is sent, so the 10 seconds cover
  // the whole download.
  const double endTime = Time::realtimeSinceStartup + timeout;
  AbortOnExit guard{WebRequest::Get(ServerBaseUrl() + "odds/" + fileName)};
  std::shared_ptr<WebRequest>& request = guard.request;
  request->setMaxBodyBytes(MaxBodyBytes());
  request->SendWebRequest(requests());
  const std::string what = "OddsManager: the download of \"" + Printable(fileName) + "\" ";
  // Polls instead of awaiting the request, because an await would not return at the deadline. A
  // finished request leaves the loop on its first look, by co_return or by break.
  while (Time::realtimeSinceStartup < endTime) {
    if (!request->isDone()) {
      co_await NextFrame{};
      continue;
    }
    const std::string why = WhyNotOdds(*request);
    if (why.empty()) {
      try {
        // A failed write is only logged: the routine still ends below without the fallback, since
        // the download itself succeeded.
        fs::WriteFileAtomic(CachedFilePath(fileName), request->text());
      } catch (const std::exception& e) {
        Log::Error(what + "could not be stored: " + e.what());
      }
      request->Dispose();
      co_return;
    }
    if (!request->error().empty()) Log::Info(request->error());
    Log::Warning(what + "failed (" + why + "); the cached file is kept and the fallback copy is read");
    break;
  }
  // The break above leaves with the request done, so this message is kept for one that is still
  // running.
  if (!request->isDone())
    Log::Warning(what + "timed out after " + std::to_string(static_cast<int>(timeout)) +
                 " seconds; the cached file is kept and the fallback copy is read");
  request->Dispose();
  // The fallback is a routine of its own with its own request, so the download's deadline does not
  // apply to it.
  StartRoutine(LoadFromCache(fileName));
}

Routine OddsManager::LoadFromCache(std::string fileName) {
  if (Refused(fileName)) co_return;
  // The source is chosen once, by whether the cached file exists. If that file then cannot be
  // read, the packaged copy is not tried; the warning below names the address used.
  const std::string address = fs::Exists(CachedFilePath(fileName))
                                  ? "file:///" + Application::persistentDataPath() + "/odds/" + fileName
                                  : Reelwick::Util::GetStreamingAssetsPathUrl("odds/" + fileName);
  AbortOnExit guard{WebRequest::Get(address)};
  guard.request->setMaxBodyBytes(MaxBodyBytes());
  co_await guard.request->SendWebRequest(requests());
  Log::Info(guard.request->text());
  if (!guard.request->error().empty())
    Log::Warning("OddsManager: no copy of \"" + Printable(fileName) + "\" could be read from " + address + ": " +
                 guard.request->error());
}

using namespace engine::reflect;

// Scripts get the two routines as pending objects and must start them themselves, while FetchOdd
// starts its own. An empty m_oddData is handed over as nil, not as an empty list.
REELWICK_REFLECT(OddsManager) {
  Class<OddsManager>("OddsManager", "Downloads and caches the odds file of a theme")
      .base<Behaviour>()
      .staticField("instance", &OddsManager::instance, "The first OddsManager created")
      .property(
          "m_oddData",
          [](OddsManager& m) -> Value {
            return m.m_oddData.empty() ? Value(Nil{}) : Convert<std::vector<uint8_t>>::to(m.m_oddData);
          },
          [](OddsManager& m, Value v) { m.m_oddData = Convert<std::vector<uint8_t>>::from(v); },
          "Odds bytes; nil (cleared at every fetch)")
      .method(
          "FetchOdd", [](OddsManager& m, std::string key) { m.FetchOdd(key); },
          "Downloads a theme's odds file into the cache, or logs the cached or packaged copy")
      .names({"themeKey"})
      .method(
          "LoadFromServer",
          [](OddsManager& m, const std::string& fileName) {
            return engine::script::PendingRoutine::Of(&m, m.LoadFromServer(fileName));
          },
          "The download routine of a file, to start with StartCoroutine")
      .names({"fileName"})
      .method(
          "LoadFromCache",
          [](OddsManager& m, const std::string& fileName) {
            return engine::script::PendingRoutine::Of(&m, m.LoadFromCache(fileName));
          },
          "The fallback routine of a file (cached or packaged copy to the log), to start with StartCoroutine")
      .names({"fileName"})
      .staticMethod(
          "CacheFolder", [] { return OddsManager::CacheFolder(); }, "<persistent data path>/odds")
      .staticMethod(
          "CachedFilePath", [](const std::string& fileName) { return OddsManager::CachedFilePath(fileName); },
          "Where the cached copy of a file is")
      .names({"fileName"})
      .staticMethod(
          "IsSafeFileName", [](const std::string& fileName) { return OddsManager::IsSafeFileName(fileName); },
          "Whether a theme key names a file inside the cache folder")
      .names({"fileName"})
      .constant("kTimeoutSeconds", OddsManager::kTimeoutSeconds, "Seconds a download may take");
}
