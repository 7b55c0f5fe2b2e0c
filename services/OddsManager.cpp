/*
 * Fetches a theme's odds file from the server into a cache folder, with a local copy as the
 * fallback. FetchOdd starts LoadFromServer, which writes a finished download to the cache; on an
 * error or a time-out it starts LoadFromCache, which logs the cached file or, without one, the
 * packaged file. Each of these three checks the key itself, because scripts can reach them
 * separately. The server address is shared by all managers and guarded by a mutex, and the first
 * manager's Awake prepares the folder.
 */
#include "services/OddsManager.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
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

// A local static exists from its first use on, so the address can be set even while other files'
// globals are still being initialized.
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
  std::shared_ptr<WebRequest> request;
  ~AbortOnExit() {
    // Sits in a destructor because a routine dropped halfway never reaches its last line, while
    // destroying its frame still destroys the guard. It also runs after a normal end.
    if (request) request->Abort();
  }
};

// The key as a log line can show it.
std::string Printable(std::string_view key) {
  // Control bytes become hex escapes, so a line feed shows as \x0A and cannot split the log line.
  // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and be
  // escaped too.
  std::string out;
  for (char c : key) {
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

// True means the caller must stop; the reason is already logged.
bool Refused(std::string_view fileName) {
  if (OddsManager::IsSafeFileName(fileName)) return false;
  Log::Error("OddsManager: refused the theme key \"" + Printable(fileName) +
             "\": it could name a file outside the odds cache folder");
  return true;
}

}  // namespace

// The address must end in a slash, because LoadFromServer appends directly: "base/" gives
// "base/odds/name", but "base" gives "baseodds/name".
void OddsManager::SetServerBaseUrl(std::string url) {
  std::lock_guard lock(UrlMutex());
  UrlSetting() = std::move(url);
}

std::string OddsManager::ServerBaseUrl() {
  std::lock_guard lock(UrlMutex());
  // The copy is made while the lock is held, so a later SetServerBaseUrl cannot change it under
  // the caller.
  return UrlSetting();
}

std::string OddsManager::CacheFolder() { return Application::persistentDataPath() + "/odds"; }

// Only joins the parts and checks nothing; callers pass the name through IsSafeFileName first.
std::string OddsManager::CachedFilePath(std::string_view fileName) {
  return CacheFolder() + "/" + std::string(fileName);
}

bool OddsManager::IsSafeFileName(std::string_view fileName) {
  // "." is the folder itself and ".." its parent. Only these exact names are refused, so "a..b"
  // passes while "a/b" fails in the loop.
  if (fileName.empty() || fileName == "." || fileName == "..") return false;
  for (char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    // '%' because file and package addresses decode escapes ("%2F" is a '/').
    if (c == '/' || c == '\\' || c == '%' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

void OddsManager::Awake() {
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

void OddsManager::StartRoutine(Routine routine) {
  sceneObject()->scene()->world()->StartRoutine(this, std::move(routine));
}

// The old bytes are cleared before the check, so they are gone even when the key is refused.
void OddsManager::FetchOdd(const std::string& themeKey) {
  m_oddData.clear();
  if (Refused(themeKey)) return;
  StartRoutine(LoadFromServer(themeKey));
}

// The name is taken by value because the coroutine outlives the call; a reference could dangle
// after the first wait.
Routine OddsManager::LoadFromServer(std::string fileName) {
  m_oddData.clear();
  if (Refused(fileName)) co_return;
  const double timeout = kTimeoutSeconds;
  const double endTime = Time::realtimeSinceStartup + timeout;
  AbortOnExit guard{WebRequest::Get(ServerBaseUrl() + "odds/" + fileName)};
  std::shared_ptr<WebRequest>& request = guard.request;
  request->SendWebRequest(requests());
  while (Time::realtimeSinceStartup < endTime) {
    // Polls once a frame instead of awaiting the request, so that the deadline is tested between
    // frames. With a time-out of 10 seconds and a start at 100, waiting stops at 110.
    if (!request->isDone()) {
      co_await NextFrame{};
      continue;
    }
    if (request->error().empty()) {
      try {
        fs::WriteFileAtomic(CachedFilePath(fileName), request->text());
      } catch (const std::exception& e) {
        // A failed write is only logged: the download counts as finished and the fallback does not
        // start.
        Log::Error(std::string("OddsManager: ") + e.what());
      }
      request->Dispose();
      co_return;
    }
    Log::Info(request->error());
    break;
  }
  // Reached after a request error and after a time-out alike; success has returned above.
  request->Dispose();
  StartRoutine(LoadFromCache(fileName));
}

Routine OddsManager::LoadFromCache(std::string fileName) {
  if (Refused(fileName)) co_return;
  // This spells out the cache path again as an address, so a change to CacheFolder must be
  // repeated here. For "t1" it picks odds/t1 under the persistent path if that exists, otherwise
  // odds/t1 in the package.
  const std::string address = fs::Exists(CachedFilePath(fileName))
                                  ? "file:///" + Application::persistentDataPath() + "/odds/" + fileName
                                  : Reelwick::Util::GetStreamingAssetsPathUrl("odds/" + fileName);
  AbortOnExit guard{WebRequest::Get(address)};
  co_await guard.request->SendWebRequest(requests());
  Log::Info(guard.request->text());
}

using namespace engine::reflect;

REELWICK_REFLECT(OddsManager) {
  Class<OddsManager>("OddsManager", "Downloads and caches the odds file of a theme")
      .base<Behaviour>()
      .staticField("instance", &OddsManager::instance, "The first OddsManager created")
      .property(
          "m_oddData",
          [](OddsManager& m) -> Value {
            // Scripts see an empty buffer as nil, so they can test for data without checking a
            // length.
            return m.m_oddData.empty() ? Value(Nil{}) : Convert<std::vector<uint8_t>>::to(m.m_oddData);
          },
          [](OddsManager& m, Value v) { m.m_oddData = Convert<std::vector<uint8_t>>::from(v); },
          "Odds bytes; nil (cleared at every fetch)")
      .method(
          "FetchOdd", [](OddsManager& m, std::string key) { m.FetchOdd(key); },
          "Downloads a theme's odds file into the cache, or logs the cached or packaged copy")
      .method(
          "LoadFromServer",
          [](OddsManager& m, const std::string& fileName) {
            // Hands the routine to the script unstarted; nothing is requested until the script
            // starts it.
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
