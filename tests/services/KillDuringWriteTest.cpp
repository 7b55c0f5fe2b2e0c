// Writers killed at random moments: every file is found whole, old or new,
// and the next start leaves no temporary behind.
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
#include "services/OddsManager.h"

namespace {
using namespace engine;

// Rounds per test. Each test also needs at least one kill to land inside a write, which becomes
// less likely with fewer rounds.
constexpr int kKills = 40;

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

// Runs write(i) for i = 0, 1, ... in a child and kills it after a random pause.
void KillWhileWriting(std::mt19937& random, const std::function<void(int)>& write) {
  pid_t child = fork();
  // Must stop here when fork fails: child would be -1, and kill(-1, SIGKILL) signals every process
  // this user may signal.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The loop has no exit, so the child doesn't return into the test framework or run the
    // fixture's TearDown on the shared folder.
    for (int i = 0;; ++i) write(i);
  }
  // Microseconds, so up to 30 ms. Some kills come before the first write or between two writes,
  // which is why the callers count those that cut one short.
  std::uniform_int_distribution<int> pause(0, 30000);
  usleep(static_cast<useconds_t>(pause(random)));
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is gone, so nothing writes to the folder while the parent inspects it.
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
  // A whole value must exist before the first round, since a kill may come before the child has
  // written anything.
  Preferences::SetString("big", Content(0));
  Preferences::Unload();
  int cutShort = 0;  // kills that landed inside a write
  for (int k = 0; k < kKills; ++k) {
    KillWhileWriting(random_, [](int i) { Preferences::SetString("big", Content(i + 1)); });
    // Counted before the reload below, which is expected to remove the temporaries.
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
  // Made before any fork, so the child signs with the key whose public half the parent uses to
  // check the bundle.
  const auto keys = Ed25519::Generate();
  const std::string url = "https://cdn.example/boot";
  const std::string root = BundleCache::RootFor(dir_);
  // Same url and version 3 each time, so every put replaces the same entry. The signature covers
  // the manifest of these exact bytes, so bytes and signature from different puts would not match.
  auto put = [&](int i) {
    const std::string bytes = Content(i);
    BundleCache cache({root, keys.publicKey});
    cache.Put(url, 3, bytes, BundleCache::SignManifest(keys.privateKey, BundleCache::ManifestOf(url, 3, bytes)));
  };
  put(0);
  int cutShort = 0;  // kills that landed inside a write
  for (int k = 0; k < kKills; ++k) {
    KillWhileWriting(random_, [&](int i) { put(i + 1); });
    cutShort += !Temporaries(dir_).empty();
    ScopedLogCapture log;
    BundleCache cache({root, keys.publicKey});  // the next start
    std::optional<std::string> bytes = cache.Get(url, 3);
    ASSERT_TRUE(bytes) << "kill " << k << ": " << (log->lines().empty() ? "" : log->lines().back().text);
    EXPECT_TRUE(IsWhole(*bytes)) << "kill " << k;
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << "kill " << k;
  }
  // With no write cut short, the checks above would have passed without testing anything.
  EXPECT_GT(cutShort, 0);
}

TEST_F(KillDuringWriteTest, OddsFilesAreOldOrNew) {
  const std::string file = OddsManager::CachedFilePath("theme1");
  fs::WriteFileAtomic(file, Content(0));
  int cutShort = 0;  // kills that landed inside a write
  for (int k = 0; k < kKills; ++k) {
    KillWhileWriting(random_, [&](int i) { fs::WriteFileAtomic(file, Content(i + 1)); });
    cutShort += !Temporaries(dir_).empty();
    {
      // The block ends the world, and the manager with it, before the static instance is reset
      // below.
      World world;  // the next start
      SceneObject::Create("odds")->AddComponent<OddsManager>();
      EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{}) << "kill " << k;
    }
    // Lets the manager of the next round become the first one again. Later managers are inert and
    // would not clean the folder.
    OddsManager::instance = nullptr;
    // A missing file becomes "", which IsWhole rejects by its size.
    ASSERT_TRUE(IsWhole(fs::ReadFile(file).value_or(""))) << "kill " << k;
  }
  EXPECT_GT(cutShort, 0);
}

}  // namespace
