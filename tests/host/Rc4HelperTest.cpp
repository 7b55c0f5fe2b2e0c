#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "host/Rc4Helper.h"

namespace {

// A plain C string ends at its first zero byte here; text with a zero inside has to come as a
// std::string that knows its length.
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
    std::vector<uint8_t> portable = Bytes(c.plain);
    rc4.applyPortable(portable.data(), portable.size());
    EXPECT_EQ(Rc4Helper::bytesToHexString(portable), c.cipherHex) << c.key;
  }
  EXPECT_THROW(RC4(""), engine::ArgumentException);
}

TEST_F(Rc4HelperTest, RoundTripsAnyTextWithTheScriptKey) {
  EXPECT_EQ(Rc4Helper::ScriptCipherKey(), "wheel8706pix");
  RC4 reference("wheel8706pix");
  // Equal boxes mean the same key schedule. The comparison holds whatever was enciphered before,
  // since make leaves the starting state as it was.
  EXPECT_EQ(Rc4Helper::mRC()->box, reference.box);
  // The texts cover one byte, multi-byte characters, more bytes than the 256-entry state, and an
  // embedded zero. That last one needs its length of 10 spelled out, or the string would stop
  // after "nul".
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
  std::vector<uint8_t> cut = Rc4Helper::mRC()->make({'a', 0xE5, 0xBC, 'b'});
  EXPECT_EQ(Rc4Helper::DecodeRC4(Rc4Helper::bytesToHexString(cut)),
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(Rc4HelperTest, CheckedDecodeNamesTheFault) {
  std::string hex = Rc4Helper::EncodeRC4("print(1)");
  struct Case {
    std::string text;
    const char* fragment;
  };
  // Positions count from zero in the hex text. The padded case has 16 + 2 characters, an even
  // length, so the leading space is what gets reported: the checked decode does not trim.
  for (const Case& c : {Case{hex + "A", "odd length"}, Case{hex.substr(0, 4) + "G0" + hex.substr(6), "position 4"},
                        Case{" " + hex + " ", "position 0"}}) {
    try {
      Rc4Helper::DecodeRC4Checked(c.text);
      // Reached only when nothing was thrown.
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
  // Computed with a separate RC4 object, so it shows that the new key itself is in use and not
  // merely that the output changed.
  EXPECT_EQ(withOther, Rc4Helper::bytesToHexString(RC4("other1234key").make(Bytes("local x = 1"))));
  EXPECT_EQ(Rc4Helper::DecodeRC4(withOther), "local x = 1");

  EXPECT_THROW(Rc4Helper::SetScriptCipherKey(""), engine::ArgumentException);
  EXPECT_EQ(Rc4Helper::ScriptCipherKey(), "other1234key");  // a refused key changes nothing
}

}  // namespace

namespace {

// Byte-at-a-time forms of the cipher, the hex reading and the UTF-8 repair,
// written straight from their definitions.
std::vector<uint8_t> PlainRc4(const RC4& rc4, std::vector<uint8_t> data) {
  // Works on a copy of the box, so the caller's object is untouched and each call starts from the
  // beginning of the keystream.
  std::array<int32_t, 256> s = rc4.box;
  int i = 0, j = 0;
  for (uint8_t& b : data) {
    i = (i + 1) % 256;
    j = (j + s[i]) % 256;
    std::swap(s[i], s[j]);
    b = static_cast<uint8_t>(b ^ s[(s[i] + s[j]) % 256]);
  }
  return data;
}

std::vector<uint8_t> PlainHex(std::string_view hex) {
  const std::string digits = "0123456789ABCDEF";
  auto value = [&](char c) -> int {
    // Raises all letters, not just a to f; a "g" becomes "G", which is still no digit and gives
    // 255.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    size_t p = digits.find(c);
    return p == std::string::npos ? 255 : static_cast<int>(p);
  };
  std::vector<uint8_t> out;
  // Written as k + 1 < size so that an unpaired last character is left out, and so that an empty
  // text does not wrap around as size - 1 would.
  for (size_t k = 0; k + 1 < hex.size(); k += 2)
    out.push_back(static_cast<uint8_t>(((value(hex[k]) << 4) | value(hex[k + 1])) & 0xFF));
  return out;
}

// Unicode's table of well-formed sequences, row by row; the longest start of
// one that breaks off (or else one byte) becomes one U+FFFD.
std::string PlainRepair(const std::vector<uint8_t>& b) {
  struct Row {
    uint8_t leadLow, leadHigh;
    size_t length;
    uint8_t secondLow, secondHigh;
  };
  static const Row kRows[] = {{0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
                              {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
                              {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}};
  std::string out;
  for (size_t i = 0; i < b.size();) {
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (b[i] >= r.leadLow && b[i] <= r.leadHigh) row = &r;
    size_t k = 1;
    if (row)
      while (k < row->length && i + k < b.size() &&
             (k == 1 ? b[i + k] >= row->secondLow && b[i + k] <= row->secondHigh : (b[i + k] & 0xC0) == 0x80))
        ++k;
    if (row && k == row->length)
      out.append(reinterpret_cast<const char*>(&b[i]), k);
    else
      out += "\xEF\xBF\xBD";
    i += k;
  }
  return out;
}

}  // namespace

// The table decode, the eight-at-a-time cipher and the one-pass UTF-8 check
// must give what the plain forms give, on noise and on mostly valid text.
TEST_F(Rc4HelperTest, DecodeMatchesThePlainFormsOnRandomTexts) {
  std::mt19937_64 rng(1503);
  const RC4& rc4 = *Rc4Helper::mRC();
  const std::string alphabet = "0123456789ABCDEFabcdef0123456789ABCDEFgZ \xC3\xA9-";
  const char* pieces[] = {"a",
                          "Lua ",
                          "\xE5\xBC\x80",
                          "\xF0\x9F\x8E\xB0",
                          "\xC3\xA9",
                          "\x80",
                          "\xED\xA0\x80",
                          "\xE0\x80\xAF",
                          "\xF4\x90\x80\x80",
                          "\xC2",
                          "\xF0\x9F\x8E",
                          "\xFF"};
  // A quarter of a million texts: some six million random hex characters.
  for (int round = 0; round < 250000; ++round) {
    std::string hex;
    const uint64_t bits = rng();
    const size_t length = bits % 48;
    if (round % 2 == 0) {
      for (size_t k = 0; k < length; ++k) hex += alphabet[rng() % alphabet.size()];
    } else {
      std::string plain;
      for (size_t k = 0; k < length / 3; ++k) plain += pieces[rng() % (k % 4 == 0 ? 12 : 5)];
      hex = Rc4Helper::bytesToHexString(PlainRc4(rc4, Bytes(plain)));
      if (bits & 0x100) hex += 'F';
    }
    std::vector<uint8_t> bytes = PlainHex(hex);
    auto table = Rc4Helper::hexStringToBytes(hex);
    ASSERT_EQ(table.has_value(), !hex.empty()) << hex;
    if (table) {
      ASSERT_EQ(*table, bytes) << hex;
    }
    std::vector<uint8_t> clear = PlainRc4(rc4, bytes);
    ASSERT_EQ(rc4.make(bytes), clear) << hex;
    std::vector<uint8_t> portable = bytes;
    rc4.applyPortable(portable.data(), portable.size());
    ASSERT_EQ(portable, clear) << hex;
    ASSERT_EQ(Rc4Helper::DecodeRC4(hex), PlainRepair(clear)) << hex;
  }
}
