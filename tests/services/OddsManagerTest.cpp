// Odds downloads against a real server on 127.0.0.1, on a World whose virtual
// clock the test steps, so the 10-second time-out is exact.
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "services/OddsManager.h"
#include "support/FolderEntries.h"
#include "support/TestHttpServer.h"

namespace {
using namespace engine;
using testing_support::TestHttpServer;

// Every test gets its own temporary tree, with data/ for downloaded files and app/ for packaged
// ones, and its own local server. The manager's routines move on when a test steps world_, so a
// test decides how much virtual time a download sees.
class OddsManagerTest : public ::testing::Test {
 protected:
  // The paths and the server's URL are set before the component is added, because adding it
  // already makes the cache folder under the persistent data path. With the order turned round,
  // that folder would land outside dir_.
  void SetUp() override {
    dir_ = fs::MakeTempDirectory("odds_test_");
    Application::SetPersistentDataPath(fs::JoinPath(dir_, "data"));
    // A folder package stands in for the application archive.
    Application::SetDataPath(fs::JoinPath(dir_, "app"));
    fs::CreateDirectories(fs::JoinPath(dir_, "app/assets/odds"));
    OddsManager::SetServerBaseUrl(server_.url("/"));
    world_ = std::make_unique<World>();
    odds_ = SceneObject::Create("odds")->AddComponent<OddsManager>();
  }
  // The world goes first, while the server and the folders its routines may use still exist. The
  // base URL and the Application paths are static, so they are put back for whichever test runs
  // next in this process.
  void TearDown() override {
    world_.reset();
    server_.Stop();
    OddsManager::SetServerBaseUrl(std::string(OddsManager::kDefaultServerBaseUrl));
    Application::ResetToDefaults();
    fs::Remove(dir_);
  }

  std::string cached(const std::string& name) const { return fs::JoinPath(dir_, "data/odds/" + name); }
  void writePackaged(const std::string& name, const std::string& text) {
    fs::WriteFileAtomic(fs::JoinPath(dir_, "app/assets/odds/" + name), text);
  }
  // Steps with dt and a short real pause until the fetch's routines end.
  bool StepUntilIdle(double dt, double realSeconds = 10) {
    // The limit is in real time: a routine that never ends then gives false instead of hanging the
    // run, whatever dt is.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (world_->routineCount() > 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      world_->Step(dt);
      // The pause gives the server real time to answer while virtual time runs on. At 1/60 a step,
      // ten virtual seconds take 600 steps, so the server has at least 600 ms; without the pause
      // the time-out could win.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Steps by zero, so the fetch gets to send its request while none of its ten virtual seconds are
  // used up. Callers can then count their own steps from the start of the fetch.
  bool WaitForRequest(const std::string& path) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server_.requestCount(path) == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      world_->Step(0);
    }
    return true;
  }
  // The fallback logs the text it read at Info level, so this list shows whether it ran and, where
  // the copies differ, which one it took.
  std::vector<std::string> infoLines() {
    std::vector<std::string> out;
    for (auto& l : log_->lines())
      if (l.level == LogLevel::Info) out.push_back(l.text);
    return out;
  }
  std::vector<std::string> cacheFolderEntries() const {
    return testing_support::FolderEntries(fs::JoinPath(dir_, "data/odds"));
  }

  TestHttpServer server_;
  ScopedLogCapture log_;
  std::string dir_;
  // Held by pointer so that SetUp can build it after the paths are set and TearDown can end it
  // before the folder is removed.
  std::unique_ptr<World> world_;
  OddsManager* odds_ = nullptr;
};

TEST_F(OddsManagerTest, TheFirstManagerMakesTheCacheFolderAndLaterOnesAreInert) {
  EXPECT_TRUE(fs::IsDirectory(fs::JoinPath(dir_, "data/odds")));
  EXPECT_EQ(OddsManager::instance.get(), odds_);
  SceneObject::Create("second")->AddComponent<OddsManager>();
  EXPECT_EQ(OddsManager::instance.get(), odds_);
}

TEST_F(OddsManagerTest, ADownloadReplacesTheCachedFileWholeAndSkipsTheFallback) {
  // The old text is over 5000 bytes and the new one 17, so a write over the old file without
  // cutting it short would leave a tail that the comparison below finds.
  fs::WriteFileAtomic(cached("Irish"), std::string(5000, 'o') + " an older, much longer table");
  server_.Serve("/odds/Irish", 200, "{\"reels\":[1,2,3]}");
  odds_->m_oddData = {1, 2, 3};
  odds_->FetchOdd("Irish");
  // Looked at before any step: FetchOdd empties the old table within the call, not when the answer
  // arrives.
  EXPECT_TRUE(odds_->m_oddData.empty());
  ASSERT_TRUE(StepUntilIdle(1.0 / 60));
  EXPECT_EQ(fs::ReadFile(cached("Irish")), "{\"reels\":[1,2,3]}");
  EXPECT_EQ(cacheFolderEntries(), std::vector<std::string>{"Irish"}) << "no temporary file is left";
  EXPECT_TRUE(infoLines().empty()) << "the fallback did not run";
  EXPECT_EQ(server_.requestCount("/odds/Irish"), 1);
}

TEST_F(OddsManagerTest, ADownloadThatEndsBeforeTenSecondsIsStored) {
  fs::WriteFileAtomic(cached("Irish"), "old");
  TestHttpServer::Route late;
  late.body = "late but in time";
  late.held = true;
  server_.Serve("/odds/Irish", late);
  odds_->FetchOdd("Irish");
  const double start = Time::realtimeSinceStartup;
  ASSERT_TRUE(WaitForRequest("/odds/Irish"));
  // 99 steps of 0.1 bring the virtual clock to 9.9 s with the answer still held, just short of the
  // time-out.
  for (int i = 0; i < 99; ++i) world_->Step(0.1);
  EXPECT_NEAR(Time::realtimeSinceStartup - start, 9.9, 1e-6);
  EXPECT_EQ(world_->routineCount(), 1u);
  server_.Release("/odds/Irish");
  // The steps are tiny because 0.1 s is left. At 0.0001 each, about 1000 of them fit, and with the
  // 1 ms pauses the server gets about a real second to deliver.
  ASSERT_TRUE(StepUntilIdle(0.0001));
  EXPECT_LT(Time::realtimeSinceStartup - start, 10.0);
  EXPECT_EQ(fs::ReadFile(cached("Irish")), "late but in time");
  EXPECT_TRUE(infoLines().empty());
}

TEST_F(OddsManagerTest, AResponseSlowerThanTheTimeOutIsAbandonedAndTheCacheIsRead) {
  // The cached and packaged texts differ, so the Info line proves that the cached copy is
  // preferred when both exist.
  fs::WriteFileAtomic(cached("Irish"), "cached table");
  writePackaged("Irish", "packaged table");
  TestHttpServer::Route never;
  never.body = "too late";
  never.held = true;
  server_.Serve("/odds/Irish", never);
  odds_->FetchOdd("Irish");
  const double start = Time::realtimeSinceStartup;
  ASSERT_TRUE(WaitForRequest("/odds/Irish"));
  for (int i = 0; i < 99; ++i) world_->Step(0.1);
  EXPECT_TRUE(infoLines().empty()) << "still waiting at 9.9 s";
  // From 9.9 s, steps of 0.05 reach the limit after about two. The upper bound of 10.2 leaves a
  // few more for the time-out to be noticed and the fallback to finish.
  ASSERT_TRUE(StepUntilIdle(0.05));
  EXPECT_GE(Time::realtimeSinceStartup - start, 10.0);
  EXPECT_LT(Time::realtimeSinceStartup - start, 10.2);
  EXPECT_EQ(infoLines(), std::vector<std::string>{"cached table"});
  EXPECT_EQ(fs::ReadFile(cached("Irish")), "cached table");
  server_.Release("/odds/Irish");
}

TEST_F(OddsManagerTest, WithoutACachedCopyTheFallbackReadsThePackagedCopy) {
  writePackaged("Irish", "packaged table");
  odds_->FetchOdd("Irish");  // the server answers 404
  ASSERT_TRUE(StepUntilIdle(1.0 / 60));
  // A failed answer logs its status line first and then what the fallback read, so the order of
  // the two lines matters here.
  EXPECT_EQ(infoLines(), (std::vector<std::string>{"HTTP/1.1 404 Not Found", "packaged table"}));
  EXPECT_FALSE(fs::Exists(cached("Irish"))) << "a failed download stores nothing";

  // No packaged copy either: the fallback's empty text is logged and nothing else happens.
  log_->clear();
  odds_->FetchOdd("Classic");
  ASSERT_TRUE(StepUntilIdle(1.0 / 60));
  EXPECT_EQ(infoLines(), (std::vector<std::string>{"HTTP/1.1 404 Not Found", ""}));
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

TEST_F(OddsManagerTest, AThemeKeyThatCouldLeaveTheCacheFolderIsRefused) {
  // A decoy one level above the cache folder, just where "../secret" would lead. It must come
  // through unchanged.
  fs::WriteFileAtomic(fs::JoinPath(dir_, "data/secret"), "secret");
  const std::string keys[] = {
      "../secret",  "..", ".", "a/b", "/etc/passwd", "a\\b", "%2e%2e%2fsecret", "", std::string("Irish\0.txt", 10),
      "line\nbreak"};
  for (const std::string& key : keys) {
    log_->clear();
    odds_->FetchOdd(key);
    // The refusal happens inside the call, before a routine starts, so no request goes out and no
    // file is touched.
    EXPECT_EQ(world_->routineCount(), 0u) << key;
    EXPECT_TRUE(log_->contains("OddsManager: refused the theme key", LogLevel::Error)) << key;
  }
  world_->Step(1.0 / 60);
  EXPECT_EQ(fs::ReadFile(fs::JoinPath(dir_, "data/secret")), "secret");
  EXPECT_TRUE(cacheFolderEntries().empty());

  // Names with dots that stay inside the folder are fine.
  server_.Serve("/odds/Irish.v2", 200, "v2");
  log_->clear();
  odds_->FetchOdd("Irish.v2");
  ASSERT_TRUE(StepUntilIdle(1.0 / 60));
  EXPECT_EQ(fs::ReadFile(cached("Irish.v2")), "v2");
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

// Only a 2xx with a body that reads as an odds file replaces the cache; every
// other answer keeps it, says why in a warning, and the fallback reads it.
TEST_F(OddsManagerTest, ABadAnswerKeepsTheCachedFileAndSaysWhy) {
  // The limit lies between the bodies below: the 20000 garbage bytes pass the size check and fail
  // as text, while the generated ones of 1 GiB run into the limit.
  OddsManager::SetMaxBodyBytes(100000);
  std::string garbage;
  // Gives the same bytes on each run, starting 0, 239, 222. Byte 0 is a control character and 239
  // followed by 222 is malformed UTF-8; the reason expected below is the UTF-8 one, so that check
  // has to come first.
  for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  TestHttpServer::Route huge;
  huge.generatedBytes = uint64_t{1} << 30;
  TestHttpServer::Route hugeUnannounced = huge;
  // With no length announced, the size can't be refused up front; the limit has to be applied to
  // the bytes as they come in.
  hugeUnannounced.sendLength = false;
  struct Case {
    const char* name;
    TestHttpServer::Route route;
    std::string reason;
  };
  auto route = [](int status, std::string body) {
    TestHttpServer::Route r;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  const Case cases[] = {
      {"no content", route(204, ""), "the server answered 204 with an empty body"},
      {"empty", route(200, ""), "the server answered 200 with an empty body"},
      {"redirect", route(302, ""), "HTTP/1.1 302 Found (a redirect that was not followed)"},
      {"garbage", route(200, garbage), "the body is not UTF-8 text"},
      {"control", route(200, std::string("odds\0table", 10)), "the body is not text (a control character at byte 4)"},
      {"error", route(500, "oops"), "HTTP/1.1 500 Internal Server Error"},
      {"huge", huge, "the body is larger than the limit of 100000 bytes"},
      {"huge unannounced", hugeUnannounced, "the body is larger than the limit of 100000 bytes"},
  };
  fs::WriteFileAtomic(cached("Irish"), "good table");
  for (const Case& c : cases) {
    server_.Serve("/odds/Irish", c.route);
    log_->clear();
    odds_->FetchOdd("Irish");
    ASSERT_TRUE(StepUntilIdle(1.0 / 60)) << c.name;
    EXPECT_EQ(fs::ReadFile(cached("Irish")), "good table") << c.name;
    // The text searched for stops after the reason, with the bracket still open, so the rest of
    // the warning may change without breaking this.
    EXPECT_TRUE(log_->contains("OddsManager: the download of \"Irish\" failed (" + c.reason, LogLevel::Warning))
        << c.name << ": " << (log_->lines().empty() ? "" : log_->lines().front().text);
    // The last line is taken because an error status logs its own Info line before the fallback's
    // text.
    EXPECT_EQ(infoLines().back(), "good table") << c.name << ": the fallback read the cached copy";
    EXPECT_EQ(cacheFolderEntries(), std::vector<std::string>{"Irish"}) << c.name;
  }
  OddsManager::SetMaxBodyBytes(OddsManager::kDefaultMaxBodyBytes);
  // A good answer still replaces it.
  server_.Serve("/odds/Irish", 200, "{\"reels\": [1, 2]}\r\n\tnew");
  log_->clear();
  odds_->FetchOdd("Irish");
  ASSERT_TRUE(StepUntilIdle(1.0 / 60));
  // Carriage return, line feed and tab are control characters too, but they count as text and are
  // stored unchanged.
  EXPECT_EQ(fs::ReadFile(cached("Irish")), "{\"reels\": [1, 2]}\r\n\tnew");
  EXPECT_EQ(log_->count(LogLevel::Warning), 0u);
}

// The info lines stay as they were (the error text, the fallback's text); a time-out
// and a fallback with nothing to read add a warning.
TEST_F(OddsManagerTest, ATimeOutAndAMissingFallbackAreWarnings) {
  TestHttpServer::Route never;
  never.held = true;
  server_.Serve("/odds/Classic", never);
  odds_->FetchOdd("Classic");
  ASSERT_TRUE(WaitForRequest("/odds/Classic"));
  // Nothing is released before the time-out, so large steps are fine: about 20 of them cover the
  // ten seconds.
  ASSERT_TRUE(StepUntilIdle(0.5));
  EXPECT_EQ(infoLines(), std::vector<std::string>{""}) << "the fallback's empty text";
  std::vector<std::string> warnings;
  for (auto& l : log_->lines())
    if (l.level == LogLevel::Warning) warnings.push_back(l.text);
  // Order counts: the time-out is reported first, then the fallback that found neither a cached
  // nor a packaged copy.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "OddsManager: the download of \"Classic\" timed out after 10 seconds; the cached file is kept and the "
            "fallback copy is read");
  EXPECT_TRUE(warnings[1].starts_with("OddsManager: no copy of \"Classic\" could be read from ")) << warnings[1];
  server_.Release("/odds/Classic");
}

}  // namespace
