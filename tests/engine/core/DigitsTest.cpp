// The digit writer against std::to_chars over edges and random values, plain
// and grouped, into char and char16_t buffers.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>

#include "engine/core/Digits.h"

namespace {

// Builds the expected text in the slow, obvious way. A comma goes before a digit when the digits
// left, itself included, are a multiple of three: 1234567 gets one with 6 left and one with 3
// left.
std::string Grouped(uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string plain(buf, r.ptr);
  std::string out;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return out;
}

void Check(uint64_t v) {
  char ref[24];
  const std::string plain(ref, std::to_chars(ref, ref + sizeof ref, v).ptr);
  char out[32];
  char* end = engine::digits::Write(v, out);
  ASSERT_EQ(std::string(out, end), plain) << v;
  ASSERT_EQ(engine::digits::Count(v), static_cast<int>(plain.size())) << v;

  const std::string grouped = Grouped(v);
  // The longest result is 20 digits with 6 separators, which fits the 32 characters.
  end = engine::digits::WriteGrouped(v, out, ',');
  ASSERT_EQ(std::string(out, end), grouped) << v;
  ASSERT_EQ(engine::digits::CountGrouped(v), static_cast<int>(grouped.size())) << v;

  // The wide buffer uses a different separator, which shows that both the character type and the
  // separator are honoured.
  char16_t wide[32];
  char16_t* wend = engine::digits::WriteGrouped(v, wide, u'.');
  ASSERT_EQ(static_cast<size_t>(wend - wide), grouped.size());
  for (size_t i = 0; i < grouped.size(); ++i)
    ASSERT_EQ(wide[i], grouped[i] == ',' ? u'.' : static_cast<char16_t>(grouped[i])) << v;
}

TEST(Digits, MatchesToCharsAtEveryPowerEdgeAndOnRandomValues) {
  Check(0);
  Check(UINT64_MAX);
  // Ends at 10^18 because nine times that still fits in 64 bits; 10^19 is checked apart below.
  for (uint64_t p = 1; p <= 1000000000000000000ull; p *= 10) {
    Check(p - 1);
    Check(p);
    Check(p + 1);
    Check(p * 9);
  }
  Check(10000000000000000000ull);
  Check(9999999999999999999ull);
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t v = rng();
    // Unshifted values nearly all have 19 or 20 digits. A random shift of 0 to 63 bits brings in
    // the shorter lengths.
    Check(v >> (rng() % 64));
  }
  char out[32];
  EXPECT_EQ(engine::digits::WriteGrouped(UINT64_MAX, out, ',') - out, 26);
}

}  // namespace
