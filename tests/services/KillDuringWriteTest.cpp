// Writers killed at random moments: every file is found whole, old or new,
// and the next start leaves no temporary behind. Writers in two processes on
// one folder, and temporaries planted by someone else, break nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/net/WebRequest.h"
#include "services/OddsManager.h"
#include "support/TestHttpServer.h"

namespace {
using namespace engine;

constexpr int kKills = 40;
// Where a kill lands is up to the scheduler: on a busy machine most may fall
// between writes, so the loop goes on (up to this many) until one cut a write short.
constexpr int kMaxKills = 400;

// Content number i: large enough that a write takes a while, one letter throughout.
std::string Content(int i) { return std::string(256 * 1024, static_cast<char>('a' + i % 26)); }

// Size and a single repeated letter together rule out a cut or mixed file: 100 KB of 'b' fails on
// size, and 'b' followed by the tail of an older 'a' fails on the second letter. It doesn't tell
// which content was found.
bool IsWhole(const std::string& text) {
  return text.size() == 256 * 1024 && text.find_first_not_of(text[0]) == std::string::npos;
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  // With the error code, a folder that can't be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(fs::kTemporarySuffix) || name.find(".tmp") != std::string::npos) found.push_back(name);
  }
  return found;
}

// Runs write(i) for i = 0, 1, ... in a child and kills it after a random
// pause, counted from the child's start so a slow fork on a loaded machine
// does not make every kill land before the first write.
void KillWhileWriting(std::mt19937& random, const std::function<void(int)>& write) {
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Told after the first whole write, so the pause below runs while the child is in
    // its write loop, however busy the machine is.
    for (int i = 0;; ++i) {
      write(i);
      if (i == 0 && ::write(started[1], "s", 1) != 1) _exit(2);
    }
  }
  char byte;
  ASSERT_EQ(read(started[0], &byte, 1), 1);
  close(started[0]);
  close(started[1]);
  std::uniform_int_distribution<int> pause(0, 30000);
  usleep(static_cast<useconds_t>(pause(random)));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
}

class KillDuringWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::MakeTempDirectory("kill_write_test_");
    Application::SetPersistentDataPath(dir_);
    Preferences::Unload();
  }
  void TearDown() override {
    Preferences::Unload();
    Application::ResetToDefaults();
    fs::Remove(dir_);
  }
  std::string dir_;
  // The fixed seed repeats the same pauses on each run, but where a kill lands still depends on
  // scheduling.
  std::mt19937 random_{12345};
};

TEST_F(KillDuringWriteTest, PreferencesAreOldOrNew) {
  Preferences::SetString("big", Content(0));
  Preferences::Unload();
  int cutShort = 0;  // kills that landed inside a write
  for (int k = 0; k < kKills || (cutShort == 0 && k < kMaxKills); ++k) {
    KillWhileWriting(random_, [](int i) { Preferences::SetString("big", Content(i + 1)); });
    cutShort += !Temporaries(dir_).empty();
    ScopedLogCapture log;
    Preferences::Unload();  // the next start
    ASSERT_TRUE(IsWhole(Preferences::GetString("big"))) << "kill " << k;
    EXPECT_EQ(log->count(LogLevel::Error), 0u) << "kill " << k;
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << "kill " << k;
  }
  EXPECT_GT(cutShort, 0);
}

TEST_F(KillDuringWriteTest, CachedBundlesAreOldOrNew) {
  const auto keys = Ed25519::Generate();
  const std::string url = "https://cdn.example/boot";
  const std::string root = BundleCache::RootFor(dir_);
  auto put = [&](int i) {
    const std::string bytes = Content(i);
    BundleCache cache({root, keys.publicKey});
    cache.Put(url, 3, bytes, BundleCache::SignManifest(keys.privateKey, BundleCache::ManifestOf(url, 3, bytes)));
  };
  put(0);
  int cutShort = 0;  // kills that landed inside a write
  for (int k = 0; k < kKills || (cutShort == 0 && k < kMaxKills); ++k) {
    KillWhileWriting(random_, [&](int i) { put(i + 1); });
    cutShort += !Temporaries(dir_).empty();
    ScopedLogCapture log;
    BundleCache cache({root, keys.publicKey});  // the next start
    std::optional<std::string> bytes = cache.Get(url, 3);
    ASSERT_TRUE(bytes) << "kill " << k << ": " << (log->lines().empty() ? "" : log->lines().back().text);
    EXPECT_TRUE(IsWhole(*bytes)) << "kill " << k;
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << "kill " << k;
  }
  EXPECT_GT(cutShort, 0);
}

TEST_F(KillDuringWriteTest, OddsFilesAreOldOrNew) {
  const std::string file = OddsManager::CachedFilePath("theme1");
  fs::WriteFileAtomic(file, Content(0));
  int cutShort = 0;  // kills that landed inside a write
  for (int k = 0; k < kKills || (cutShort == 0 && k < kMaxKills); ++k) {
    KillWhileWriting(random_, [&](int i) { fs::WriteFileAtomic(file, Content(i + 1)); });
    cutShort += !Temporaries(dir_).empty();
    {
      World world;  // the next start
      SceneObject::Create("odds")->AddComponent<OddsManager>();
      EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << "kill " << k;
    }
    OddsManager::instance = nullptr;
    ASSERT_TRUE(IsWhole(fs::ReadFile(file).value_or(""))) << "kill " << k;
  }
  EXPECT_GT(cutShort, 0);
}

// A download to a file killed mid-body leaves its temporary; the next start
// in that data folder removes it, whoever wrote it.
TEST_F(KillDuringWriteTest, DownloadsToAFileLeaveNothingAfterTheNextStart) {
  testing_support::TestHttpServer server;
  testing_support::TestHttpServer::Route trickle;
  trickle.body = std::string(4000, 'd');
  trickle.pieces = 400;
  trickle.pieceDelaySeconds = 0.01;
  server.Serve("/big", trickle);
  const std::string target = fs::JoinPath(dir_, "downloads/themes/big.bin");
  fs::WriteFileAtomic(target, "old");
  for (int k = 0; k < 5; ++k) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      World world;
      auto request = WebRequest::GetToFile(server.url("/big"), target);
      request->SendWebRequest();
      for (;;) {
        world.Step(1.0 / 60);
        usleep(1000);
      }
    }
    // Killed once the body is on its way into the temporary.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Temporaries(dir_).empty() && std::chrono::steady_clock::now() < until) usleep(1000);
    usleep(20000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(Temporaries(dir_).size(), 5u) << "each kill left its temporary";
  Application::SetPersistentDataPath(dir_ + "/../");  // the next start, in the same folder
  Application::SetPersistentDataPath(dir_);
  Application::persistentDataPath();
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
  EXPECT_EQ(fs::ReadFile(target), "old");
}

// Two processes writing one file: each has its own temporary, so every read
// finds one whole version.
TEST_F(KillDuringWriteTest, TwoProcessesWritingOneFileNeverInstallAMix) {
  const std::string file = fs::JoinPath(dir_, "shared.txt");
  fs::WriteFileAtomic(file, Content(0));
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      for (int i = 0;; ++i) fs::WriteFileAtomic(file, Content(2 * i + w));
    }
  }
  int broken = 0;
  for (int read = 0; read < 400; ++read) broken += !IsWhole(fs::ReadFile(file).value_or(""));
  for (pid_t w : writers) {
    kill(w, SIGKILL);
    waitpid(w, nullptr, 0);
  }
  EXPECT_EQ(broken, 0);
  fs::RemoveTemporaries(dir_);
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
}

// The folder lock holds across processes: a commit in another process waits
// for it, and a clean-up never takes a temporary that is still being written.
TEST_F(KillDuringWriteTest, TheFolderLockHoldsAcrossProcessesAndLiveTemporariesStay) {
  const std::string file = fs::JoinPath(dir_, "locked.txt");
  fs::WriteFileAtomic(file, "before");
  // Forked before the lock is taken: a child shares its parent's open lock.
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    if (read(locked[0], &byte, 1) == 1) fs::WriteFileAtomic(file, "after");
    _exit(0);
  }
  {
    fs::FolderLock lock(dir_);
    ASSERT_EQ(write(locked[1], "l", 1), 1);
    usleep(200000);
    EXPECT_EQ(fs::ReadFile(file), "before") << "the other process waits for the lock";
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(locked[0]);
  close(locked[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fs::ReadFile(file), "after");

  fs::TemporaryFile live(file);
  live.Write("being written");
  EXPECT_EQ(fs::RemoveTemporaries(dir_), 0u);
  EXPECT_TRUE(fs::Exists(live.path()));
  live.Commit();
  EXPECT_EQ(fs::ReadFile(file), "being written");
}

// Symbolic links planted where a writer might put its temporary are never
// written through, and the next start removes them.
TEST_F(KillDuringWriteTest, PlantedLinksAtTemporaryNamesAreNeverFollowed) {
  const std::string outside = fs::MakeTempDirectory("kill_write_outside_");
  const std::string victim = fs::JoinPath(outside, "victim");
  fs::WriteFileAtomic(victim, "untouched");
  const std::string prefs = Preferences::FilePath();
  const std::string odds = OddsManager::CachedFilePath("theme1");
  fs::CreateDirectories(OddsManager::CacheFolder());
  for (const std::string& target : {prefs, odds}) {
    for (const char* suffix : {".partial", ".tmp1_0", ".part1_0"})
      ASSERT_EQ(symlink(victim.c_str(), (target + suffix).c_str()), 0);
  }
  Preferences::SetString("name", "value");
  fs::WriteFileAtomic(odds, "odds");
  EXPECT_EQ(fs::ReadFile(victim), "untouched");
  Preferences::Unload();
  EXPECT_EQ(Preferences::GetString("name"), "value");
  fs::RemoveTemporaries(dir_, {}, true);  // the next start
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << "the links are removed, their target is not";
  EXPECT_EQ(fs::ReadFile(victim), "untouched");
  fs::Remove(outside);
}

}  // namespace
