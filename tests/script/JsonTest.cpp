// The "rapidjson" module from C++: the Lua-level cases live in lua/json.lua.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "script/Environment.h"

namespace {

using engine::script::Environment;

// Reads in binary mode so that NUL and malformed bytes reach the decoder unchanged. A file that
// cannot be opened yields an empty string, which the decoder refuses; without the check on the
// stream, a missing file in the refuse list would pass as a correct refusal.
std::string Corpus(const std::string& name) {
  std::ifstream in(std::string(REELWICK_SOURCE_DIR) + "/tests/corpus/json/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_TRUE(in) << name;
  return s.str();
}

// decode(text): true and the value in `v`, or false and the message in `err`.
bool Decode(Environment& env, const std::string& text) {
  // The text travels as a Lua string value, not pasted into the chunk, so quotes, NULs and invalid
  // UTF-8 need no escaping. The caller must have set the global json first. On success err holds
  // the decoded value as well, so read it only after a failure.
  env.Set("text", text);
  env.DoString("ok, v = pcall(json.decode, text) err = v");
  return env.Get<bool>("ok").value_or(false);
}

TEST(JsonModule, MalformedInputNamesTheOffset) {
  Environment env;
  env.DoString("json = require('rapidjson')");
  struct Case {
    const char* text;
    const char* message;
  };
  // Offsets count bytes from 0. In {"a":} the brace is 0, the name with its quotes 1 to 3, the
  // colon 4 and the unexpected brace 5. For input that ends early the offset is the length, 4 for
  // [1,2.
  const Case cases[] = {
      {R"({"a":})", "Invalid value at offset 5"},
      {R"({"a" 1})", "Missing a colon after a name of object member at offset 5"},
      {R"([1,2)", "at offset 4"},
      {R"({"a":1}})", "The document root must not be followed by other values at offset 7"},
  };
  for (const Case& c : cases) {
    env.Set("text", std::string(c.text));
    env.DoString("ok, err = pcall(json.decode, text)");
    EXPECT_EQ(env.Get<bool>("ok"), false) << c.text;
    auto err = env.Get<std::string>("err");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find(c.message), std::string::npos) << c.text << " -> " << *err;
  }
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

TEST(JsonModule, DeepNestingIsRefusedNotOverflowed) {
  Environment env;
  // Both directions must stop at a depth limit, because recursing 100000 levels could exhaust the
  // C stack. The table is built by walking cur down one level at a time, so building it needs no
  // recursion. A failed assert leaves DoString as an exception and fails the test.
  env.DoString(R"(
    local json = require('rapidjson')
    local ok, err = pcall(json.decode, string.rep('[', 100000))
    assert(not ok and err:find('nesting deeper than'), err)
    local t = {}
    local cur = t
    for i = 1, 100000 do cur[1] = {} cur = cur[1] end
    ok, err = pcall(json.encode, t)
    assert(not ok and err:find('nesting deeper than'), err)
  )");
}

TEST(JsonModule, NumbersDecodeToTheNearestDoubleOrAreRefused) {
  Environment env;
  env.DoString("json = require('rapidjson')");
  // The digit 1 stands at decimal place 401, so with e400 the value is 0.1. A reader that drops
  // the digits after many zeros, or clamps the exponent early, gets it wrong. longTiny has no
  // exponent to bring it back and rounds to zero.
  const std::string longZeros = "0." + std::string(400, '0') + "1e400";
  const std::string longTiny = "0." + std::string(400, '0') + "1";
  // Many of these sit on rounding edges. The smallest subnormal is about 4.94e-324, so 2.4e-324 is
  // under half of it and becomes 0, while 2.5e-324 rounds up to it. 9007199254740993 is 2^53 + 1,
  // a tie that goes to the even neighbour ending in 992.
  const char* exact[] = {
      "0.08889061140820820429e-329",  // read past the power table; rounds to zero
      "0e47", "-0e-47", "1e-400", "-1e-400", "2.4e-324", "2.5e-324", "4.9406564584124654e-324",
      "2.2250738585072011e-308", "2.2250738585072012e-308", "1.7976931348623157e308", "1.7976931348623158e308",
      "1.00000000000000011102230246251565404236316680908203125", "9007199254740993.0", "0.1", "123.456e-7",
      "18446744073709551616", "-9223372036854775809", "1e23", "8.98846567431158e307",
  };
  std::vector<std::string> texts(std::begin(exact), std::end(exact));
  texts.push_back(longZeros);
  texts.push_back(longTiny);
  for (const std::string& text : texts) {
    ASSERT_TRUE(Decode(env, "[" + text + "]")) << text << ": " << env.Get<std::string>("err").value_or("");
    env.DoString("x = v[1]");
    const double want = std::strtod(text.c_str(), nullptr);
    // NaN equals nothing, so a missing value cannot pass the comparison below.
    const double got = env.Get<double>("x").value_or(NAN);
    EXPECT_EQ(got, want) << text;
    // -0.0 == 0.0 holds, so only the sign bit shows that inputs such as -0e-47 and -1e-400 keep
    // their minus.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << text;
  }
  // 25e307 is 2.5e308, above the largest double of about 1.8e308 although its written exponent is
  // not, so checking the exponent alone would let it through.
  for (const char* text : {"25e307", "1.8e308", "-1.8e308", "1e99999999999"}) {
    EXPECT_FALSE(Decode(env, std::string("[") + text + "]")) << text;
    const std::string err = env.Get<std::string>("err").value_or("");
    EXPECT_TRUE(err.find("out of range") != std::string::npos || err.find("too big") != std::string::npos) << err;
  }
  // Integers stay integers, up to the 64-bit range.
  env.DoString(R"(
    local t = json.decode('[9223372036854775807, -9223372036854775808, 3]')
    assert(math.type(t[1]) == 'integer' and t[1] == math.maxinteger)
    assert(math.type(t[2]) == 'integer' and t[2] == math.mininteger)
    assert(math.type(t[3]) == 'integer')
  )");
  ASSERT_TRUE(Decode(env, Corpus("number-below-subnormal.json")));
  EXPECT_TRUE(Decode(env, Corpus("number-zero-exponent.json")));
  env.DoString("x = v[1]");
  EXPECT_EQ(env.Get<double>("x").value_or(NAN), 0.0);
}

// A small conformance table: inputs a strict reader must accept and must refuse.
TEST(JsonModule, ConformanceAcceptsAndRefusesWhatItMust) {
  Environment env;
  env.DoString("json = require('rapidjson')");
  // A doubled backslash puts a JSON escape in the text, while a \x sequence puts the raw byte
  // there. A bare value at the root and a repeated member name are both accepted.
  const std::string accept[] = {
      "[]", "{}", " [1] ", "[\"\\ud83d\\ude00\"]", "[\"\\u0000\"]", "[-0]", "[1E+2]", "[1e-2]", "{\"a\":[null,true]}",
      "\"\xe2\x82\xac\"", "[\"\xf0\x9f\x98\x80\"]", "123", "[\"\\/\"]", "{\"a\":1,\"a\":2}",
  };
  for (const std::string& text : accept)
    EXPECT_TRUE(Decode(env, text)) << text << ": " << env.Get<std::string>("err").value_or("");
  // Strings with a NUL inside are built with an explicit length, 4 for [1] and its NUL; otherwise
  // the C string would end before it and the text would be valid JSON.
  const std::string refuse[] = {
      "", " ", "[", "[1,]", "[01]", "[.1]", "[1.]", "[+1]", "[NaN]", "[Infinity]", "[0x10]", "{\"a\"}", "{'a':1}",
      "[\"\\ud800\"]", "[\"\\ude00\"]", "[\"\\udd1e\\ud834\"]", "[\"\xff\"]", "[\"\xc0\xaf\"]",
      "[\"\xed\xa0\x80\"]", std::string("[1]\0", 4), std::string("1\0", 2), "\xef\xbb\xbf[]" + std::string(), "\xef\xbb[]",
      "[\"a\tb\"]", "[1] x", "[True]", Corpus("lone-low-surrogate.json"), Corpus("content-after-nul.json"),
      Corpus("partial-bom.json"),
  };
  for (const std::string& text : refuse) EXPECT_FALSE(Decode(env, text)) << text;
}

TEST(JsonModule, EncodeRefusesKeysThatWouldRepeat) {
  Environment env;
  // JSON names are strings, so the integer key 1 and the string key '1' would both be written as
  // "1". Mixed key types are fine as long as the written names differ.
  env.DoString(R"(
    local json = require('rapidjson')
    local ok, err = pcall(json.encode, {[1] = 'a', ['1'] = 'b'})
    assert(not ok and err:find('duplicate key "1"'), err)
    assert(json.encode({[1] = 'a', ['2'] = 'b'}) == '{"1":"a","2":"b"}')
  )");
}

}  // namespace
