/*
 * Checks the key-value store by setting values, dropping what is held in memory and reading the
 * file again, so what passes has really been on disk. Every fixture test works in its own
 * temporary folder, and damage is made by writing bytes straight to the file the store reads. A
 * damaged file must be logged as an error and kept under a numbered name beside the original,
 * while bad text handed to a setter must throw and leave the file readable. The application
 * settings checked here are process-wide, so their test resets them at both ends.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"

using namespace engine;

namespace {

// Each test gets its own persistent data folder and starts as a fresh process.
class PreferencesTest : public ::testing::Test {
 protected:
  // Unload drops what an earlier test left in memory, so the first access in the new test loads
  // from the new, empty folder.
  void SetUp() override {
    folder_ = fs::MakeTempDirectory("corekit-prefs-");
    Application::SetPersistentDataPath(folder_);
    Preferences::Unload();
  }
  // The folder goes last, once neither the store nor the application path refers to it any more.
  void TearDown() override {
    Preferences::Unload();
    Application::ResetToDefaults();
    fs::Remove(folder_);
  }
  // As after a restart of the process: nothing in memory, the file read again.
  void Restart() { Preferences::Unload(); }
  std::string file() const { return fs::JoinPath(folder_, "preferences.json"); }
  // Numbers start at 1, and each further bad file in the same folder takes the next one.
  std::string aside(int n) const { return file() + ".corrupt-" + std::to_string(n); }

  std::string folder_;
  // As a member it captures from before SetUp until after TearDown. Restart does not clear it, so
  // counts and matches cover the whole test so far.
  ScopedLogCapture log_;
};

}  // namespace

TEST_F(PreferencesTest, ValuesSurviveARestart) {
  Preferences::SetString("bootUrl", "https://cdn.example.com/boot?v=\"3\"");
  Preferences::SetInt("bootVersion", 17);
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest 32-bit value
  // cannot be a plain literal.
  Preferences::SetInt("negative", -2147483647 - 1);
  Preferences::SetFloat("volume", 0.1f);
  Preferences::SetFloat("whole", 3.0f);  // must stay a float, not turn into the int 3
  Preferences::SetString("名字", "金币\n");
  Preferences::SetString("empty", "");
  Restart();
  EXPECT_EQ(Preferences::GetString("bootUrl"), "https://cdn.example.com/boot?v=\"3\"");
  EXPECT_EQ(Preferences::GetInt("bootVersion"), 17);
  EXPECT_EQ(Preferences::GetInt("negative"), -2147483647 - 1);
  EXPECT_EQ(Preferences::GetFloat("volume"), 0.1f);
  EXPECT_EQ(Preferences::GetFloat("whole"), 3.0f);
  // Getting the default shows that the key is still a float after the reload; had the file said
  // plain 3, this would return 3.
  EXPECT_EQ(Preferences::GetInt("whole", -1), -1);
  EXPECT_EQ(Preferences::GetString("名字"), "金币\n");
  EXPECT_TRUE(Preferences::HasKey("empty"));
  // A stored empty string is a value, so the default must not replace it.
  EXPECT_EQ(Preferences::GetString("empty", "default"), "");
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

TEST_F(PreferencesTest, EverySetIsOnDiskAtOnce) {
  // No Save call: a crash right after Set must not lose the value.
  Preferences::SetInt("coins", 500);
  // Parsed here independently of Preferences, since a Get could be answered from memory and prove
  // nothing about the file.
  auto bytes = fs::ReadFile(file());
  ASSERT_TRUE(bytes.has_value());
  rapidjson::Document doc;
  doc.Parse(bytes->c_str());
  ASSERT_FALSE(doc.HasParseError());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("coins"));
  EXPECT_EQ(doc["coins"].GetInt(), 500);

  // The Set that follows writes the file again and must not bring the deleted key back. DeleteAll
  // further down has no later Set to help it reach the disk.
  Preferences::DeleteKey("coins");
  Preferences::SetString("a", "1");
  Restart();
  EXPECT_FALSE(Preferences::HasKey("coins"));
  EXPECT_TRUE(Preferences::HasKey("a"));
  Preferences::DeleteAll();
  Restart();
  EXPECT_FALSE(Preferences::HasKey("a"));
  EXPECT_TRUE(Preferences::Save());
}

TEST_F(PreferencesTest, WrongTypedOrMissingReadsGiveTheDefault) {
  Preferences::SetString("s", "12");
  Preferences::SetInt("i", 12);
  Preferences::SetFloat("f", 12.5f);
  // Reads do not convert: the text "12" is not parsed, the int 12 is not widened to 12.0f, and
  // 12.5f is not cut to 12.
  EXPECT_EQ(Preferences::GetInt("s", 7), 7);
  EXPECT_EQ(Preferences::GetFloat("s", 7.5f), 7.5f);
  EXPECT_EQ(Preferences::GetString("i", "d"), "d");
  EXPECT_EQ(Preferences::GetFloat("i", 7.5f), 7.5f);
  EXPECT_EQ(Preferences::GetInt("f", 7), 7);
  EXPECT_EQ(Preferences::GetString("missing", "d"), "d");
  EXPECT_EQ(Preferences::GetInt("missing"), 0);
  // A key changes type when set with another one.
  Preferences::SetInt("s", 3);
  Restart();
  // The int replaced the string instead of standing beside it, so the string read now falls back
  // to its default.
  EXPECT_EQ(Preferences::GetInt("s"), 3);
  EXPECT_EQ(Preferences::GetString("s", "d"), "d");
}

TEST_F(PreferencesTest, TruncatedFileIsReportedKeptAsideAndStartsFresh) {
  Preferences::SetString("bootUrl", "https://example.com/boot");
  Preferences::SetInt("bootVersion", 3);
  std::string whole = *fs::ReadFile(file());
  // Half the text ends before the closing brace, so the parser fails on the first line.
  std::string truncated = whole.substr(0, whole.size() / 2);
  fs::WriteFileAtomic(file(), truncated);
  Restart();

  // The store loads on first access, so this read has to come before the checks of the log and of
  // the copy set aside.
  EXPECT_EQ(Preferences::GetInt("bootVersion", -1), -1);
  EXPECT_TRUE(log_->contains(file() + " is corrupt", LogLevel::Error));
  EXPECT_TRUE(log_->contains("invalid JSON at line 1, column", LogLevel::Error));
  EXPECT_TRUE(log_->contains(aside(1), LogLevel::Error));
  EXPECT_EQ(fs::ReadFile(aside(1)), truncated);  // the bytes are kept as they were

  // A fresh file takes new values; a second bad file never overwrites the first one aside.
  Preferences::SetInt("bootVersion", 4);
  Restart();
  EXPECT_EQ(Preferences::GetInt("bootVersion"), 4);
  // An empty file counts as corrupt, unlike a missing one, which starts an empty store without an
  // error.
  fs::WriteFileAtomic(file(), "");
  Restart();
  EXPECT_FALSE(Preferences::HasKey("bootVersion"));
  EXPECT_TRUE(log_->contains("the file is empty", LogLevel::Error));
  EXPECT_EQ(fs::ReadFile(aside(1)), truncated);
  EXPECT_EQ(fs::ReadFile(aside(2)), "");
}

TEST_F(PreferencesTest, EntriesOfOtherTypesAreReportedAndTheRestIsKept) {
  // No Restart is needed, as nothing has touched the store since SetUp. 5000000000 is above
  // 2147483647, so "d" is refused although it is valid JSON.
  fs::WriteFileAtomic(file(), R"({"a": 1, "b": [1, 2], "c": "x", "d": 5000000000, "e": 2.5})");
  EXPECT_EQ(Preferences::GetInt("a"), 1);
  EXPECT_EQ(Preferences::GetString("c"), "x");
  EXPECT_EQ(Preferences::GetFloat("e"), 2.5f);
  EXPECT_FALSE(Preferences::HasKey("b"));
  EXPECT_FALSE(Preferences::HasKey("d"));
  EXPECT_TRUE(log_->contains("\"b\" is an array", LogLevel::Error));
  EXPECT_TRUE(log_->contains("\"d\" is an integer outside the 32-bit range", LogLevel::Error));
  // The original is kept even though most of it was usable, because "b" and "d" are missing from
  // the fresh file.
  EXPECT_TRUE(fs::Exists(aside(1)));
  // The readable entries are already in a fresh file.
  Restart();
  EXPECT_EQ(Preferences::GetString("c"), "x");
  // One error in total: "b" and "d" were reported together, and reloading the rewritten file added
  // none.
  EXPECT_EQ(log_->count(LogLevel::Error), 1u);

  // Valid JSON, but without keys there is nothing to keep, so the whole file is refused.
  fs::WriteFileAtomic(file(), "[1, 2]");
  Restart();
  EXPECT_FALSE(Preferences::HasKey("c"));
  EXPECT_TRUE(log_->contains("the top level is an array", LogLevel::Error));
}

TEST_F(PreferencesTest, FollowsThePersistentDataPath) {
  Preferences::SetInt("where", 1);
  std::string other = fs::MakeTempDirectory("corekit-prefs-other-");
  Application::SetPersistentDataPath(other);
  // There is no Unload after the path change: the store has to notice the new path itself and let
  // go of the values from the old one.
  EXPECT_FALSE(Preferences::HasKey("where"));
  Preferences::SetInt("where", 2);
  EXPECT_TRUE(fs::Exists(fs::JoinPath(other, "preferences.json")));
  // Returning gives 1 and not 2, so the write made under the other path did not reach this folder.
  Application::SetPersistentDataPath(folder_);
  EXPECT_EQ(Preferences::GetInt("where"), 1);
  fs::Remove(other);
}

TEST(Application, DefaultsAndSettings) {
  Application::ResetToDefaults();
  EXPECT_TRUE(Application::isPlaying());
  EXPECT_FALSE(Application::isEditor());
  EXPECT_EQ(Application::platform(), RuntimePlatform::LinuxPlayer);
  EXPECT_EQ(Application::targetFrameRate(), -1);
  EXPECT_FALSE(Application::persistentDataPath().empty());

  // Compared with its earlier value and not a fixed number, because other tests in the same
  // process set the path too.
  uint64_t generation = Application::persistentDataPathGeneration();
  Application::SetPersistentDataPath("/tmp/corekit-app");
  EXPECT_EQ(Application::persistentDataPath(), "/tmp/corekit-app");
  EXPECT_GT(Application::persistentDataPathGeneration(), generation);
  Application::SetPlatform(RuntimePlatform::Android);
  // Checked as a number as well, so that renumbering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(Application::platform()), 11);
  EXPECT_STREQ(RuntimePlatformName(Application::platform()), "Android");
  Application::SetPlatform(RuntimePlatform::LinuxEditor);
  Application::SetPlaying(false);
  // Follows from the platform just set; no call sets the editor state directly.
  EXPECT_TRUE(Application::isEditor());
  EXPECT_FALSE(Application::isPlaying());
  Application::SetTargetFrameRate(60);
  EXPECT_EQ(Application::targetFrameRate(), 60);
  Application::ResetToDefaults();
  EXPECT_EQ(Application::targetFrameRate(), -1);
  EXPECT_TRUE(Application::isPlaying());
}

// Files a lenient reader took, or crashed on at every start: each is set aside
// and the game starts with what is readable.
TEST_F(PreferencesTest, MalformedFilesAreSetAsideNeverCrash) {
  // The bytes are a std::string because one case holds a NUL; the fault is a piece of the expected
  // log message.
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;
  };
  // The length 9 in the NUL case is needed: seven bytes of valid JSON, the NUL and one brace.
  // Built from a bare pointer, the string would stop at the NUL and leave a valid file.
  const Case cases[] = {
      {"600 KB of nested arrays", "{\"a\":" + std::string(600000, '['), "nesting deeper than"},
      {"content after a NUL", std::string("{\"a\":1}\0{", 9), "NUL"},
      {"partial byte-order mark", "\xef\xbb{\"a\":1}", "Invalid value"},
      {"invalid UTF-8", "{\"a\":\"\xc0\xaf\"}", "encoding"},
      {"lone low surrogate", R"({"a":"\ude00"})", "surrogate"},
      {"number out of range", R"({"a":1e999})", "Number too big"},
  };
  // Six cases use numbers 1 to 6, so the fixture file after the loop must land at 7.
  int n = 0;
  for (const Case& c : cases) {
    fs::WriteFileAtomic(file(), c.bytes);
    Restart();
    EXPECT_FALSE(Preferences::HasKey("a")) << c.name;
    // Earlier cases stay in the log, so two cases sharing a fault text would let the second pass
    // on the first one's message.
    EXPECT_TRUE(log_->contains(c.fault, LogLevel::Error)) << c.name;
    EXPECT_EQ(fs::ReadFile(aside(++n)), c.bytes) << c.name;
  }
  // The nested fixture kept from the crash is refused too.
  fs::WriteFileAtomic(file(), *fs::ReadFile(std::string(REELWICK_SOURCE_DIR) + "/tests/corpus/preferences/nested-arrays.json"));
  Restart();
  EXPECT_FALSE(Preferences::HasKey("a"));
  EXPECT_TRUE(fs::Exists(aside(++n)));
}

// JSON has no literal for NaN or infinity, so these need a written form that the store's own
// reader accepts.
TEST_F(PreferencesTest, NonFiniteFloatsStayReadable) {
  Preferences::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
  Preferences::SetFloat("inf", std::numeric_limits<float>::infinity());
  Preferences::SetFloat("ninf", -std::numeric_limits<float>::infinity());
  Restart();
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(Preferences::GetFloat("nan")));
  EXPECT_EQ(Preferences::GetFloat("inf"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(Preferences::GetFloat("ninf"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

// A value or key the reader would refuse is refused at Set, so a write never
// makes the file that the next start sets aside with every preference in it.
TEST_F(PreferencesTest, TextThatIsNotUtf8IsRefusedAndTheFileStaysReadable) {
  Preferences::SetString("bootUrl", "https://cdn.example.com/boot");
  Preferences::SetInt("bootVersion", 4);
  const std::string bad[] = {
      "caf\xC3",           // cut short
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // a UTF-16 surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",              // never in UTF-8
      "ok\x80",            // a lone continuation byte
  };
  // Each text is tried as a value and then as the key of all three setters, since any of them
  // could put bad bytes into the file.
  for (const std::string& text : bad) {
    EXPECT_THROW(Preferences::SetString("name", text), ArgumentException) << text;
    EXPECT_THROW(Preferences::SetString(text, "value"), ArgumentException) << text;
    EXPECT_THROW(Preferences::SetInt(text, 1), ArgumentException) << text;
    EXPECT_THROW(Preferences::SetFloat(text, 1.5f), ArgumentException) << text;
  }
  try {
    Preferences::SetString("name", "caf\xC3");
  } catch (const ArgumentException& e) {
    // The letters c, a and f take offsets 0 to 2, so the unfinished sequence starts at 3.
    EXPECT_STREQ(e.what(),
                 "Preferences.SetString: the value of key \"name\" is not valid UTF-8 (byte 0xC3 at offset 3); "
                 "nothing was stored");
  }
  // Text at the edges of UTF-8 is fine, NUL included.
  const std::string good[] = {std::string("a\0b", 3), "\x7F", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "caf\xC3\xA9"};
  // Each text is both key and value. They include the last code point, U+10FFFF, and a key with a
  // NUL inside, which must not be cut to "a".
  for (const std::string& text : good) Preferences::SetString(text, text);
  Restart();
  EXPECT_EQ(Preferences::GetString("bootUrl"), "https://cdn.example.com/boot");
  EXPECT_EQ(Preferences::GetInt("bootVersion"), 4);
  EXPECT_FALSE(Preferences::HasKey("name"));
  for (const std::string& text : good) EXPECT_EQ(Preferences::GetString(text), text);
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
  // No copy aside means the reload accepted the whole file, not just the keys checked above.
  EXPECT_FALSE(fs::Exists(aside(1)));
}
