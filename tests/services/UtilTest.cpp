/*
 * Checks the static helpers of Util against fixed inputs and results: coin and time texts, text
 * encryption, easing, rotation, file paths and the social ID. Some helpers depend on process-wide
 * settings, namely the number culture, the cipher key and Application's platform and paths. Tests
 * that change one put the default back, in the test body or in the fixture's TearDown, since later
 * tests count on it. The social ID test needs a World with an FBHandler in it, and the last test
 * reaches the helpers by name through the reflection registry, as scripts do.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "services/FBHandler.h"
#include "services/Util.h"

namespace {
using namespace engine;
using Reelwick::Util;

// The value is divided by the unit and not rounded: 999999 gives 999.999K, not 1M. Negative
// amounts reach no threshold and stay plain, and T is the largest suffix here, so 5e15 becomes
// 5000T.
TEST(Util, CoinsToStringPicksTheFirstSuffixReached) {
  const std::pair<double, const char*> cases[] = {
      {999, "999"},       {1000, "1K"}, {1500, "1.5K"},   {999999, "999.999K"}, {2500000, "2.5M"},      {1e9, "1B"},
      {1.25e12, "1.25T"}, {0, "0"},     {-5000, "-5000"}, {12.5, "12.5"},       {1234567, "1.234567M"}, {5e15, "5000T"},
  };
  for (auto& [coins, text] : cases) EXPECT_EQ(Util::CoinsToString(coins), text) << coins;
}

TEST(Util, CoinsToStringUsesTheCulturesDecimalSeparator) {
  NumberCulture comma;
  comma.decimalSeparator = ",";
  comma.groupSeparator = ".";
  // The culture is shared by the whole process, so it is set back below; otherwise later tests
  // would get a comma where they expect a point.
  NumberFormat::SetCulture(comma);
  EXPECT_EQ(Util::CoinsToString(1500), "1,5K");
  NumberFormat::SetCulture(NumberFormat::InvariantCulture());
}

// Digits after the first few become zero without rounding: 987654321 with 2 digits gives
// 980000000. Fractions are dropped, a count of 0 gives 0, negative amounts come back whole, and a
// value too large for 64 bits stops at INT64_MAX.
TEST(Util, NormalizeCoinCountKeepsTheLeadingDigits) {
  struct Case {
    double coins;
    int digits;
    int64_t expected;
  };
  const Case cases[] = {
      {123456, 3, 123000},       {99.7, 3, 99},         {999, 3, 999}, {1000, 3, 1000},
      {987654321, 2, 980000000}, {-123456, 3, -123456}, {5, 0, 0},     {1e30, 3, INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(Util::normalizeCoinCount(c.coins, c.digits), c.expected) << c.coins;
  // Infinity and NaN throw, unlike a finite value that is merely too large, such as 1e30 above.
  EXPECT_THROW(Util::normalizeCoinCount(INFINITY, 3), ArgumentException);
  EXPECT_THROW(Util::normalizeCoinCount(NAN, 3), ArgumentException);
}

// Smaller units are cut off, not rounded: 86399 is 23 h 59 min 59 s and shows as 23H 59M. The
// second unit appears even when it is zero; below a minute there is just one.
TEST(Util, SecToStringShowsTheTwoLargestUnits) {
  const std::pair<int, const char*> cases[] = {
      {59, "59S"},      {60, "1M 0S"},    {3600, "1H 0M"}, {3661, "1H 1M"},
      {86400, "1D 0H"}, {90061, "1D 1H"}, {0, "0S"},       {86399, "23H 59M"},
  };
  for (auto& [seconds, text] : cases) EXPECT_EQ(Util::SecToString(seconds), text) << seconds;
}

TEST(Util, SecondAndDayCountersAreFourDaysApart) {
  const int32_t seconds = Util::GetSecondNow();
  const int32_t days = Util::GetDayNow();
  EXPECT_GT(seconds, 10 * 365 * 86400);  // well after 2025
  // The day counter starts four days after the second counter. A second count of 864000, ten full
  // days, therefore belongs to day 6.
  const int64_t sinceDayEpoch = int64_t{seconds} - 4 * 86400;
  // A day boundary may pass between the two reads.
  EXPECT_TRUE(sinceDayEpoch / 86400 == days || sinceDayEpoch / 86400 + 1 == days) << seconds << " " << days;
}

// Known answers computed with the openssl command-line tool for the default key.
TEST(Util, EncryptMatchesKnownAesEcbVectors) {
  // The expected texts hold for this key alone, so a changed default stops the test here instead
  // of failing line after line.
  ASSERT_EQ(Util::TextCipherKey(), "58203147962580314796258031479625");
  EXPECT_EQ(Util::Encrypt("hello"), "g/Un3Wt/EG7zH1Oo7oPxbQ==");
  EXPECT_EQ(Util::Encrypt(""), "HGEeuUR/AQvsE1Q1+xxLHA==") << "the empty text is one block of padding";
  EXPECT_EQ(Util::Encrypt("0123456789abcdef"), "a0cphEhaafmk8tfjbec2NRxhHrlEfwEL7BNUNfscSxw=")
      << "a whole block gets a block of padding";
  EXPECT_EQ(Util::Encrypt("中文"), "Dx8WZjRdYU/Umo895voKyQ==");

  // The key is static and stays in force for later calls, so the default is restored two lines
  // down.
  Util::SetTextCipherKey("abcdefghijklmnopqrstuvwxyz012345");
  EXPECT_EQ(Util::Encrypt("hello"), "ieoys1yqMaZdGop3ggD25A==");
  Util::SetTextCipherKey(std::string(Util::kDefaultTextCipherKey));
  // A key of the wrong length throws and leaves the current key in place, which the next check
  // confirms.
  EXPECT_THROW(Util::SetTextCipherKey("short"), ArgumentException);
  EXPECT_EQ(Util::TextCipherKey(), Util::kDefaultTextCipherKey);
}

// The explicit length of 10 keeps the text behind the NUL, and the 16-byte text sits on a block
// boundary. The literals with \x escapes are split because a following b would be read as one more
// hex digit.
TEST(Util, DecryptRoundTripsAnyText) {
  const std::string texts[] = {
      "", "hello", "中文 and ascii", std::string(1000, 'x'), std::string("nul\0inside", 10), "exactly16bytes!!"};
  for (const std::string& t : texts) EXPECT_EQ(Util::Decrypt(Util::Encrypt(t)), t);
  EXPECT_EQ(Util::Decrypt("g/Un3Wt/\nEG7zH1Oo7oPxbQ==\n"), "hello") << "line breaks in Base64 are skipped";
  // Malformed UTF-8 is stored as U+FFFD, so what comes back is text.
  EXPECT_EQ(Util::Decrypt(Util::Encrypt("a\xFF"
                                        "b")),
            "a\xEF\xBF\xBD"
            "b");
  // One U+FFFD for a sequence cut short, as every reader of the tree gives it.
  EXPECT_EQ(Util::Decrypt(Util::Encrypt("a\xE5\xBC"
                                        "b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Util, DecryptRefusesDamagedTextWithAClearError) {
  // Encrypts under another key and restores the default before the cases run. ECB has no random
  // part, so this text is the same on each run and fails the padding check each time, rather than
  // passing now and then by chance.
  const std::string wrongKey = [] {
    Util::SetTextCipherKey("abcdefghijklmnopqrstuvwxyz012345");
    std::string t = Util::Encrypt("a value stored with another key");
    Util::SetTextCipherKey(std::string(Util::kDefaultTextCipherKey));
    return t;
  }();
  struct Case {
    std::string text;
    const char* message;
  };
  // The cases follow the order of the checks: Base64 form, then length, then padding. QUJD is
  // valid Base64 but decodes to 3 bytes, and the one ending in bWFh to 18. The empty text is
  // refused too, since even an empty plain text encrypts to one block.
  const Case cases[] = {
      {"not base64!", "not Base64"},
      {"g/Un3Wt/EG7zH1Oo7oPxbQ", "not Base64"},        // padding missing
      {"g/Un3Wt/EG7zH1Oo7oPxbQ==AAAA", "not Base64"},  // text after the padding
      {"g/Un3Wt/EG7z=H1Oo7oPxbQ=", "not Base64"},
      {"QUJD", "not a whole number of 16-byte blocks"},
      {"", "not a whole number of 16-byte blocks"},
      {"g/Un3Wt/EG7zH1Oo7oPxbWFh", "not a whole number of 16-byte blocks"},
      {"AAAAAAAAAAAAAAAAAAAAAA==", "bad padding"},
      {wrongKey, "bad padding"},
  };
  for (const Case& c : cases) {
    try {
      // Getting past this call means damaged text was accepted, so the next line reports a
      // failure. An exception of another type is not caught and fails the test as well.
      std::string plain = Util::Decrypt(c.text);
      ADD_FAILURE() << "'" << c.text << "' deciphered to '" << plain << "'";
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

// The second argument is the end value, not the change: from 4 to 2 at 1 gives 2. Values above 1
// count as 1, but negative ones go through the formula: ease-in squares -1 and gives 10, ease-out
// gives -10 * -1 * (-1 - 2) = -30.
TEST(Util, EasingsCapValueAtOneOnly) {
  EXPECT_FLOAT_EQ(Util::easeInQuad(0, 10, 2), 10);
  EXPECT_FLOAT_EQ(Util::easeInQuad(0, 10, -1), 10);
  EXPECT_FLOAT_EQ(Util::easeInQuad(0, 10, 0.5f), 2.5f);
  EXPECT_FLOAT_EQ(Util::easeInQuad(4, 2, 1), 2);
  EXPECT_FLOAT_EQ(Util::easeOutQuad(0, 10, 0.5f), 7.5f);
  EXPECT_FLOAT_EQ(Util::easeOutQuad(0, 10, 2), 10);
  EXPECT_FLOAT_EQ(Util::easeOutQuad(0, 10, -1), -30);
}

// Angles are in degrees and the length is kept: (0, 2) turned by 90 becomes (-2, 0). The
// comparisons allow a small error because sines and cosines of these angles are not exact in
// floating point.
TEST(Util, RotateTurnsCounterClockwise) {
  const Vector2 up = Util::Rotate({1, 0}, 90);
  EXPECT_NEAR(up.x, 0, 1e-6);
  EXPECT_NEAR(up.y, 1, 1e-6);
  const Vector2 left = Util::Rotate({0, 2}, 90);
  EXPECT_NEAR(left.x, -2, 1e-6);
  EXPECT_NEAR(left.y, 0, 1e-6);
  const Vector2 back = Util::Rotate({3, 4}, -180);
  EXPECT_NEAR(back.x, -3, 1e-5);
  EXPECT_NEAR(back.y, -4, 1e-5);
}

class UtilPathTest : public ::testing::Test {
 protected:
  // Runs even when a test stops early, so a platform or path set there can't leak into other
  // tests.
  void TearDown() override { Application::ResetToDefaults(); }
};

TEST_F(UtilPathTest, PackagedFileAddresses) {
  Application::SetDataPath("/data/app/com.reelwick/base.apk");
  EXPECT_EQ(Util::GetStreamingAssetsPathUrl("odds/Irish"),
            "jar:file:///data/app/com.reelwick/base.apk!/assets/odds/Irish");
  // The plain path has no slash after the exclamation mark, while the URL form has one. The two
  // are not interchangeable.
  EXPECT_EQ(Util::GetStreamingAssetsPath("android/boot"), "/data/app/com.reelwick/base.apk!assets/android/boot");
  EXPECT_EQ(Util::GetStreamingAssetsPathUrl(""), "jar:file:///data/app/com.reelwick/base.apk!/assets/");
  EXPECT_EQ(Util::PathCombine("a/b", "c"), "a/b/c");
  EXPECT_EQ(Util::PathCombine("a/b/", "c"), "a/b/c");
  // A rooted second part replaces the first instead of being appended to it.
  EXPECT_EQ(Util::PathCombine("a/b", "/rooted"), "/rooted");
}

TEST_F(UtilPathTest, DocumentsFolderPerPlatform) {
  Application::SetPlatform(RuntimePlatform::Android);
  Application::SetPersistentDataPath("/storage/emulated/0/Android/data/com.reelwick/files");
  // On Android the last folder of the persistent data path is dropped, here "files".
  EXPECT_EQ(Util::pathForDocumentsFile("save.dat"), "/storage/emulated/0/Android/data/com.reelwick/save.dat");

  Application::SetPlatform(RuntimePlatform::IPhonePlayer);
  Application::SetDataPath("/var/containers/Bundle/Application/ABC/Slots.app/Data");
  // Here the data path loses two parts, Data and Slots.app, and Documents is added.
  EXPECT_EQ(Util::pathForDocumentsFile("save.dat"), "/var/containers/Bundle/Application/ABC/Documents/save.dat");

  Application::SetPlatform(RuntimePlatform::LinuxPlayer);
  Application::SetDataPath("/opt/slots/Slots_Data");
  EXPECT_EQ(Util::pathForDocumentsFile("save.dat"), "/opt/slots/save.dat");
  Application::SetDataPath("nofolder");
  // A data path without a slash has no parent folder to use, so the call throws.
  EXPECT_THROW(Util::pathForDocumentsFile("save.dat"), ArgumentException);
}

TEST(Util, ClassicThemeAndSocialId) {
  EXPECT_TRUE(Util::IsClassicTheme("Irish"));
  EXPECT_FALSE(Util::IsClassicTheme("irish"));
  EXPECT_FALSE(Util::IsClassicTheme("Irish2"));

  EXPECT_FALSE(Util::HasFbidOrDeviceId()) << "no social bridge";
  World world;
  auto* fb = SceneObject::Create("fb")->AddComponent<FBHandler>();
  EXPECT_FALSE(Util::HasFbidOrDeviceId());
  // A missing ID and an empty one differ: the check was false with the user present but no ID set,
  // and turns true with "".
  fb->mUser->userId = "";
  EXPECT_TRUE(Util::HasFbidOrDeviceId()) << "an empty ID is still an ID";
  fb->Clear();
  EXPECT_FALSE(Util::HasFbidOrDeviceId());
}

TEST(Util, ScriptsReachTheStaticOperations) {
  const reflect::ClassInfo* cls = reflect::Registry::instance().findClass("Reelwick.Util");
  ASSERT_NE(cls, nullptr);
  auto call = [&](const char* name, std::vector<reflect::Value> args) {
    const reflect::Member* m = cls->findMember(name);
    // Throws because the ASSERT macros can't be used in a lambda that returns a value; the
    // exception still fails the test.
    if (!m || !m->isStatic || m->overloads.empty()) throw std::runtime_error(std::string("no static ") + name);
    return m->overloads[0].invoke(nullptr, args);
  };
  EXPECT_EQ(call("CoinsToString", {reflect::Value(1500.0)}).as<std::string>(), "1.5K");
  EXPECT_EQ(call("SecToString", {reflect::Value(int64_t{3661})}).as<std::string>(), "1H 1M");
  EXPECT_EQ(call("Decrypt", {call("Encrypt", {reflect::Value("x")})}).as<std::string>(), "x");
  // These are not called: the loop checks that each name is registered and carries a description.
  for (const char* name :
       {"normalizeCoinCount", "GetSecondNow", "GetDayNow", "pathForDocumentsFile", "GetStreamingAssetsPathUrl",
        "GetStreamingAssetsPath", "HasFbidOrDeviceId", "IsClassicTheme", "easeInQuad", "easeOutQuad", "Rotate"}) {
    const reflect::Member* m = cls->findMember(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_FALSE(m->description.empty()) << name;
  }
}

}  // namespace
