/*
 * Checks the fallback number conversions by running them beside std::to_chars and std::from_chars
 * on the same input. Std and Ours turn a value into text through the two writers, and Doubles
 * supplies the values for both directions. Reading is also checked against a table of edge cases
 * with fixed results. The round trip at the end reads text written by the standard library, so a
 * fault in the fallback writer can't hide one in the reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/CharConv.h"

namespace chars = engine::chars;

namespace {

// The extra arguments pass on a format and a precision; with none, to_chars picks the shortest
// text that reads back to the same value. It writes no terminating NUL, so the length comes from
// r.ptr.
template <class T, class... A>
std::string Std(T value, A... a) {
  char buf[600];
  auto r = std::to_chars(buf, buf + sizeof buf, value, a...);
  return std::string(buf, r.ptr);
}
template <class T, class... A>
std::string Ours(T value, A... a) {
  char buf[600];
  auto r = chars::fallback::to_chars(buf, buf + sizeof buf, value, a...);
  // An EXPECT, since the ASSERT macros can't be used in a function that returns a value.
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buf, r.ptr);
}

std::vector<double> Doubles() {
  std::vector<double> out = {
      0.0,  -0.0,  1.0,    0.1,      100.0,  1e6, 1234567.0, 123456.0,           1e20,    1e21, 1e-5, 1.5e-7, 3.14159,
      -2.5, 1e308, 5e-324, 2.2e-308, 1e-310, 0.3, 1.0 / 3.0, 9007199254740993.0, 65536.0, 1e15, 1e16};
  // The fixed seed makes each run test the same numbers, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Random bits can spell infinity or NaN, and a NaN would fail the round trip because it never
    // equals itself.
    if (std::isfinite(d)) out.push_back(d);
    // Adds short decimals such as 123.456, which random bit patterns hardly ever give.
    out.push_back(static_cast<double>(random() % 1000000) / 1000.0);
  }
  return out;
}

}  // namespace

// The browser build's stand-ins give the standard library's text, digit for digit.
TEST(CharConvTest, FallbackWritesWhatTheStandardLibraryWrites) {
  for (double d : Doubles()) {
    ASSERT_EQ(Ours(d), Std(d)) << d;
    ASSERT_EQ(Ours(d, std::chars_format::scientific), Std(d, std::chars_format::scientific)) << d;
    ASSERT_EQ(Ours(d, std::chars_format::scientific, 20), Std(d, std::chars_format::scientific, 20)) << d;
    const float f = static_cast<float>(d);
    // A double such as 1e308 is too large for a float and turns into infinity.
    if (!std::isfinite(f)) continue;
    ASSERT_EQ(Ours(f), Std(f)) << f;
    ASSERT_EQ(Ours(f, std::chars_format::scientific), Std(f, std::chars_format::scientific)) << f;
  }
}

TEST(CharConvTest, FallbackReadsWhatTheStandardLibraryReads) {
  struct Case {
    const char* text;
    std::errc ec;
    size_t used;  // characters read
  };
  const Case cases[] = {
      {"1.5", std::errc(), 3},
      {"-0", std::errc(), 2},
      {"1e400", std::errc::result_out_of_range, 5},
      {"1e-400", std::errc::result_out_of_range, 6},
      {"12abc", std::errc(), 2},
      {"1e", std::errc(), 1},
      {"1e+", std::errc(), 1},
      {".5", std::errc(), 2},
      {"5.", std::errc(), 2},
      {"abc", std::errc::invalid_argument, 0},
      {".", std::errc::invalid_argument, 0},
      {"+1", std::errc::invalid_argument, 0},
      {" 1", std::errc::invalid_argument, 0},
      {"0x10", std::errc(), 1},
      {"inf", std::errc(), 3},
      {"-infinity", std::errc(), 9},
      {"nan", std::errc(), 3},
      {"2.2250738585072014e-308", std::errc(), 23},
  };
  // Each row is held against both the library and the table. An exponent without digits is handed
  // back, so "1e+" reads one character, and "0x10" stops after the 0. Values are compared only on
  // success, and not for NaN.
  for (const Case& c : cases) {
    const char* end = c.text + std::strlen(c.text);
    double ours = 7, theirs = 7;
    auto a = chars::fallback::from_chars(c.text, end, ours);
    auto b = std::from_chars(c.text, end, theirs);
    EXPECT_EQ(a.ec, b.ec) << c.text;
    EXPECT_EQ(a.ec, c.ec) << c.text;
    EXPECT_EQ(a.ptr - c.text, b.ptr - c.text) << c.text;
    EXPECT_EQ(static_cast<size_t>(a.ptr - c.text), c.used) << c.text;
    if (a.ec == std::errc() && !std::isnan(theirs)) {
      EXPECT_EQ(ours, theirs) << c.text;
    }
  }
  for (double d : Doubles()) {
    const std::string text = Std(d);
    double back = 0;
    chars::fallback::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(back, d) << text;
  }
}
