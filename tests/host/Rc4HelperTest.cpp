#include <gtest/gtest.h>

#include "engine/core/Errors.h"
#include "host/Rc4Helper.h"

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Restores the default key after tests that change it.
class Rc4HelperTest : public ::testing::Test {
 protected:
  void TearDown() override { Rc4Helper::SetScriptCipherKey(std::string(Rc4Helper::kDefaultScriptCipherKey)); }
};

TEST_F(Rc4HelperTest, MatchesPublishedRc4Vectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipherHex;
  };
  for (const Case& c : {Case{"Key", "Plaintext", "BBF316E8D940AF0AD3"}, Case{"Wiki", "pedia", "1021BF0420"},
                        Case{"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"}}) {
    RC4 rc4(c.key);
    EXPECT_EQ(Rc4Helper::bytesToHexString(rc4.make(Bytes(c.plain))), c.cipherHex) << c.key;
    // The keystream restarts for every call and make is its own inverse.
    EXPECT_EQ(rc4.make(rc4.make(Bytes(c.plain))), Bytes(c.plain));
  }
  EXPECT_THROW(RC4(""), engine::ArgumentException);
}

TEST_F(Rc4HelperTest, RoundTripsAnyTextWithTheScriptKey) {
  EXPECT_EQ(Rc4Helper::ScriptCipherKey(), "wheel8706pix");
  RC4 reference("wheel8706pix");
  EXPECT_EQ(Rc4Helper::mRC()->box, reference.box);
  const std::string texts[] = {"print('hello')",
                               "开始加载场景",
                               "emoji \xF0\x9F\x8E\xB0 and \xC3\xA9",
                               "a",
                               std::string(1000, 'x') + "\n-- end",
                               std::string("nul\0inside", 10)};
  for (const std::string& text : texts) {
    std::string hex = Rc4Helper::EncodeRC4(text);
    EXPECT_EQ(hex, Rc4Helper::bytesToHexString(reference.make(Bytes(text))));
    EXPECT_EQ(hex.size(), text.size() * 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_EQ(Rc4Helper::EncodeRC4(text), hex);  // no keystream carried between calls
    EXPECT_EQ(Rc4Helper::DecodeRC4(hex), text);
    EXPECT_EQ(Rc4Helper::DecodeRC4Checked(hex), text);
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Rc4Helper::DecodeRC4(lower), text);
    EXPECT_EQ(Rc4Helper::DecodeRC4Checked(lower), text);
  }
  EXPECT_EQ(Rc4Helper::EncodeRC4(""), "");
}

TEST_F(Rc4HelperTest, HexEdgeCasesNeverFail) {
  EXPECT_FALSE(Rc4Helper::hexStringToBytes(""));
  EXPECT_EQ(Rc4Helper::DecodeRC4(""), "");
  EXPECT_EQ(Rc4Helper::DecodeRC4Checked(""), "");

  struct Case {
    std::string hex;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"00FF7a", {0x00, 0xFF, 0x7A}},
      {"ABC", {0xAB}},         // the unpaired last character is dropped
      {"A", {}},               // so one character is no byte at all
      {"G1", {0xF1}},          // a non-hex first character gives the high nibble F
      {"1G", {0xFF}},          // a non-hex second character gives FF
      {"zz 1", {0xFF, 0xF1}},  // space counts as non-hex
      {"\xC3\xA9", {0xFF}},    // é: two UTF-8 bytes, both non-hex
      {std::string("0\0", 2), {0xFF}},
  };
  for (const Case& c : cases) {
    std::optional<std::vector<uint8_t>> bytes = Rc4Helper::hexStringToBytes(c.hex);
    ASSERT_TRUE(bytes) << c.hex;
    EXPECT_EQ(*bytes, c.bytes) << c.hex;
  }
  EXPECT_EQ(Rc4Helper::charToByte('0'), 0);
  EXPECT_EQ(Rc4Helper::charToByte('F'), 15);
  EXPECT_EQ(Rc4Helper::charToByte('f'), 255);  // only the upper-case digits; callers upper-case first
  EXPECT_EQ(Rc4Helper::charToByte('\0'), 255);

  // Odd length decodes as if the last character were absent.
  std::string hex = Rc4Helper::EncodeRC4("odd length");
  EXPECT_EQ(Rc4Helper::DecodeRC4(hex + "7"), "odd length");

  // Whatever the bytes, the decoded text is valid UTF-8: a byte that cannot
  // start a sequence becomes U+FFFD.
  std::vector<uint8_t> invalid = Rc4Helper::mRC()->make({0xFF, 'o', 'k', 0xC3});
  EXPECT_EQ(Rc4Helper::DecodeRC4(Rc4Helper::bytesToHexString(invalid)), "\xEF\xBF\xBDok\xEF\xBF\xBD");
}

TEST_F(Rc4HelperTest, CheckedDecodeNamesTheFault) {
  std::string hex = Rc4Helper::EncodeRC4("print(1)");
  struct Case {
    std::string text;
    const char* fragment;
  };
  for (const Case& c : {Case{hex + "A", "odd length"}, Case{hex.substr(0, 4) + "G0" + hex.substr(6), "position 4"},
                        Case{" " + hex + " ", "position 0"}}) {
    try {
      Rc4Helper::DecodeRC4Checked(c.text);
      ADD_FAILURE() << c.text;
    } catch (const engine::FormatException& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

TEST_F(Rc4HelperTest, ScriptCipherKeyIsASetting) {
  std::string withDefault = Rc4Helper::EncodeRC4("local x = 1");
  Rc4Helper::SetScriptCipherKey("other1234key");
  EXPECT_EQ(Rc4Helper::ScriptCipherKey(), "other1234key");
  std::string withOther = Rc4Helper::EncodeRC4("local x = 1");
  EXPECT_NE(withOther, withDefault);
  EXPECT_EQ(withOther, Rc4Helper::bytesToHexString(RC4("other1234key").make(Bytes("local x = 1"))));
  EXPECT_EQ(Rc4Helper::DecodeRC4(withOther), "local x = 1");

  EXPECT_THROW(Rc4Helper::SetScriptCipherKey(""), engine::ArgumentException);
  EXPECT_EQ(Rc4Helper::ScriptCipherKey(), "other1234key");  // a refused key changes nothing
}

}  // namespace
