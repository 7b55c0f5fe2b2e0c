/*
 * Pins down the text that number formatting produces, for doubles, floats and integers, with
 * standard format strings and with composite strings such as "{0:N2}". Tables and single checks
 * fix the exact output, the errors and the use of the caller's own buffers. A long random run then
 * compares the fast paths with the general one. The separators come from a culture that is shared
 * by the whole process, so the tests run in a fixture that puts the invariant culture back after
 * each of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "engine/core/Errors.h"
#include "engine/core/NumberFormat.h"
#include "support/CountingAllocator.h"

using namespace engine;

namespace {

// Every test leaves the process-wide culture as it found it.
class NumberFormatTest : public ::testing::Test {
 protected:
  // Runs even when an assertion ends the test early, so a culture set halfway through cannot leak
  // into the next test.
  void TearDown() override { NumberFormat::SetCulture(NumberFormat::InvariantCulture()); }
};

struct DoubleCase {
  double value;
  const char* format;
  const char* expected;
};

}  // namespace

// Rounding can add a digit, and with it a separator: 999.996 with N2 becomes 1,000.00. General
// format turns to an exponent at 1E+15, where the 15 digits no longer reach, and below 0.0001. Its
// exponent has at least two digits, that of E at least three, and the case of the format letter
// decides the case of the exponent mark.
TEST_F(NumberFormatTest, DoubleFormatsTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const DoubleCase cases[] = {
      // Grouped, rounded half away from zero.
      {1234567.5, "N0", "1,234,568"},
      {1234567.5, "N", "1,234,567.50"},
      {-1234567.5, "N0", "-1,234,568"},
      {1234567.891, "N2", "1,234,567.89"},
      {999.996, "N2", "1,000.00"},
      {123, "N0", "123"},
      {100000, "N0", "100,000"},
      {0.25, "N1", "0.3"},
      {1e20, "N0", "100,000,000,000,000,000,000"},
      // Fixed. The value's 15 digits are rounded, so 2.675 (stored a hair
      // below) still shows 2.68; .5 cases go away from zero, never to even.
      {3.14159, "F2", "3.14"},
      {3.14159, "F0", "3"},
      {0.5, "F0", "1"},
      {1.5, "F0", "2"},
      {2.5, "F0", "3"},
      {-2.5, "F0", "-3"},
      {2.675, "F2", "2.68"},
      {1.005, "F2", "1.01"},
      {0.05, "F1", "0.1"},
      {12.3456, "F6", "12.345600"},
      {1e-7, "F3", "0.000"},
      {-0.001, "F2", "0.00"},  // rounds to zero: no sign
      {-0.0, "F1", "0.0"},
      {1234567.891, "F2", "1234567.89"},
      // General: at most 15 significant digits, no trailing zeros.
      {1.23456789e9, "G", "1234567890"},
      {1e9, "G", "1000000000"},
      {1e9, "", "1000000000"},
      {1e14, "G", "100000000000000"},
      {1e15, "G", "1E+15"},
      {1e100, "", "1E+100"},
      {0.0001, "G", "0.0001"},
      {1e-5, "G", "1E-05"},
      {-1.5e-10, "G", "-1.5E-10"},
      {1e20, "g", "1e+20"},
      {0.1 + 0.2, "G", "0.3"},
      {1.0 / 3.0, "G", "0.333333333333333"},
      {1500.0 / 1000.0, "", "1.5"},
      {999999.0 / 1000.0, "", "999.999"},
      {123.456, "G4", "123.5"},
      {1234.5, "G2", "1.2E+03"},
      {0.1, "G17", "0.10000000000000001"},
      {-0.0, "G", "0"},
      {0, "G", "0"},
      // Scientific, round trip, special values.
      {1234.5678, "E2", "1.23E+003"},
      {1234.5678, "e", "1.234568e+003"},
      {0, "E2", "0.00E+000"},
      {-0.00012345, "E3", "-1.235E-004"},
      {0.1 + 0.2, "R", "0.30000000000000004"},
      {0.1, "R", "0.1"},
      {std::nan(""), "N2", "NaN"},
      {inf, "", "Infinity"},
      {-inf, "F2", "-Infinity"},
  };
  for (const DoubleCase& c : cases) {
    EXPECT_EQ(NumberFormat::ToString(c.value, c.format), c.expected) << c.value << " with \"" << c.format << "\"";
  }
}

TEST_F(NumberFormatTest, FloatsUseSevenSignificantDigits) {
  // A float's default text is its 7 significant digits, not the double's 15.
  EXPECT_EQ(NumberFormat::ToString(0.1f), "0.1");
  // A third stops after seven digits, where the same value as a double would give fifteen.
  EXPECT_EQ(NumberFormat::ToString(1.0f / 3.0f), "0.3333333");
  // 2^24 has eight digits, one more than seven, so it is rounded and written with an exponent.
  EXPECT_EQ(NumberFormat::ToString(16777216.0f), "1.677722E+07");
  EXPECT_EQ(NumberFormat::ToString(1234567.5f, "N0"), "1,234,568");
  // Fixed format also starts from the seven digits and fills up with zeros. The stored value is
  // nearer to 0.1000000015, which would show in the tenth place.
  EXPECT_EQ(NumberFormat::ToString(0.1f, "F10"), "0.1000000000");
  // An explicit precision above seven brings out the stored digits, while R looks for the shortest
  // text that reads back as the same float.
  EXPECT_EQ(NumberFormat::ToString(0.1f, "G9"), "0.100000001");
  EXPECT_EQ(NumberFormat::ToString(0.1f, "R"), "0.1");
}

TEST_F(NumberFormatTest, IntegerFormatsTable) {
  const int64_t min64 = std::numeric_limits<int64_t>::min();
  // The precision of D is a minimum count of digits. The sign comes on top, so -42 with D5 takes
  // six characters.
  EXPECT_EQ(NumberFormat::ToString(42, "D5"), "00042");
  EXPECT_EQ(NumberFormat::ToString(-42, "D5"), "-00042");
  EXPECT_EQ(NumberFormat::ToString(42, "D"), "42");
  EXPECT_EQ(NumberFormat::ToString(0, "D3"), "000");
  EXPECT_EQ(NumberFormat::ToString(0, "D"), "0");
  EXPECT_EQ(NumberFormat::ToString(1000, ""), "1000");
  EXPECT_EQ(NumberFormat::ToString(1234567, "N0"), "1,234,567");
  EXPECT_EQ(NumberFormat::ToString(1234567, "N"), "1,234,567.00");
  EXPECT_EQ(NumberFormat::ToString(-1234567, "N0"), "-1,234,567");
  // The magnitude of the smallest value does not fit in int64_t, so it has to be taken as an
  // unsigned number.
  EXPECT_EQ(NumberFormat::ToString(min64, "N0"), "-9,223,372,036,854,775,808");
  EXPECT_EQ(NumberFormat::ToString(min64, "D"), "-9223372036854775808");
  EXPECT_EQ(NumberFormat::ToString(std::numeric_limits<uint64_t>::max(), "N0"), "18,446,744,073,709,551,615");
  EXPECT_EQ(NumberFormat::ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(NumberFormat::ToString(42, "F2"), "42.00");
  // Five digits do not fit a precision of three, so general format rounds and turns to an
  // exponent, for integers too.
  EXPECT_EQ(NumberFormat::ToString(12345, "G3"), "1.23E+04");
  EXPECT_EQ(NumberFormat::ToString(1234, "E2"), "1.23E+003");
  EXPECT_EQ(NumberFormat::ToString(255, "X"), "FF");
  EXPECT_EQ(NumberFormat::ToString(255, "x4"), "00ff");
  // Hex shows the bits in the width of the argument's own type: -1 gives eight digits as int32_t
  // and sixteen as int64_t.
  EXPECT_EQ(NumberFormat::ToString(int32_t{-1}, "X"), "FFFFFFFF");
  EXPECT_EQ(NumberFormat::ToString(int64_t{-1}, "X"), "FFFFFFFFFFFFFFFF");
}

TEST_F(NumberFormatTest, CultureSeparatorsAreASetting) {
  // The order is decimal separator, group separator, minus sign.
  NumberFormat::SetCulture({",", ".", "-"});
  EXPECT_EQ(NumberFormat::ToString(1234567.891, "N2"), "1.234.567,89");
  EXPECT_EQ(NumberFormat::ToString(-1234567.891, "F2"), "-1234567,89");
  EXPECT_EQ(NumberFormat::ToString(1.5), "1,5");
  EXPECT_EQ(NumberFormat::ToString(1e-5), "1E-05");
  EXPECT_EQ(NumberFormat::ToString(1234567, "N0"), "1.234.567");

  // Multi-byte separators (a no-break space) and an empty group separator.
  NumberFormat::SetCulture({",", "\u00A0", "-"});
  // The no-break space takes two bytes in UTF-8, so a separator has to be handled as a string and
  // not as a single char.
  EXPECT_EQ(NumberFormat::ToString(1234.5, "N1"), "1\u00A0234,5");
  // An empty group separator turns grouping off without an error.
  NumberFormat::SetCulture({".", "", "-"});
  EXPECT_EQ(NumberFormat::ToString(1234.5, "N1"), "1234.5");

  // The decimal separator may not be empty, since 1.5 would then read as 15. Length is limited as
  // well.
  EXPECT_THROW(NumberFormat::SetCulture({"", ",", "-"}), ArgumentException);
  EXPECT_THROW(NumberFormat::SetCulture({".", "too long", "-"}), ArgumentException);
}

TEST_F(NumberFormatTest, BadFormatStringsAreRefusedWithTheirText) {
  // Only a letter with an optional precision is accepted. Picture patterns such as 0.00, signs,
  // surrounding spaces and a precision of 100 are all refused.
  const char* bad[] = {"Q", "N100", "0.00", "N-1", "#,##0", " N0", "N0 "};
  for (const char* format : bad) {
    try {
      NumberFormat::ToString(1.5, format);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "accepted \"" << format << "\"";
    } catch (const FormatException& e) {
      // The message must quote the format exactly, so that stray spaces in it can be seen.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + format + "\""), std::string::npos) << e.what();
    }
  }
  // Integer-only and floating-only letters.
  EXPECT_THROW(NumberFormat::ToString(1.5, "D2"), FormatException);
  EXPECT_THROW(NumberFormat::ToString(1.5f, "X"), FormatException);
  // R is for floating point only, just as D and X are for integers.
  EXPECT_THROW(NumberFormat::ToString(15, "R"), FormatException);
}

TEST_F(NumberFormatTest, CompositeFormatting) {
  EXPECT_EQ(NumberFormat::Format("{0} of {1:N0}", 3, 1234567), "3 of 1,234,567");
  // Arguments may come in any order and more than once.
  EXPECT_EQ(NumberFormat::Format("{1}{0}{1}", "a", "b"), "bab");
  EXPECT_EQ(NumberFormat::Format("{0:F2}|{1}|{2}|{3}", 1.5, std::string("x"), true, 'c'), "1.50|x|True|c");
  EXPECT_EQ(NumberFormat::Format("Max Y: {0}", 12.5f), "Max Y: 12.5");
  EXPECT_EQ(NumberFormat::Format("{0}", 0.1f), "0.1");
  // A null C string formats as empty text.
  EXPECT_EQ(NumberFormat::Format("[{0}]", static_cast<const char*>(nullptr)), "[]");
  EXPECT_EQ(NumberFormat::Format("no placeholders"), "no placeholders");
  // Alignment: positive pads on the left, negative on the right, counted in
  // characters (two Chinese characters are two, not six bytes).
  EXPECT_EQ(NumberFormat::Format("[{0,5}|{0,-5}|{0,1}]", 42), "[   42|42   |42]");
  // Spaces are allowed between the comma and the width. Alignment applies after the number format,
  // so the six characters of 12,345 get two spaces in front.
  EXPECT_EQ(NumberFormat::Format("[{0, 8:N0}]", 12345), "[  12,345]");
  EXPECT_EQ(NumberFormat::Format("[{0,4}]", "金币"), "[  金币]");
  EXPECT_EQ(NumberFormat::Format("[{0,-3}]", nullptr), "[   ]");
  // Escapes.
  EXPECT_EQ(NumberFormat::Format("{{{0}}}", 7), "{7}");
  EXPECT_EQ(NumberFormat::Format("{{0}} }}{{"), "{0} }{");
  // The culture applies inside placeholders too.
  NumberFormat::SetCulture({",", ".", "-"});
  EXPECT_EQ(NumberFormat::Format("{0:N2}", 1234.5), "1.234,50");
}

TEST_F(NumberFormatTest, MalformedCompositeFormatsNameTheOffset) {
  struct Bad {
    const char* composite;
    // A part of the message that must be present: where the problem starts or what it is.
    const char* fragment;
  };
  // Offsets count from 0 and mostly point at the opening brace, so "abc {0" reports 4. For the
  // nested placeholder the inner brace is reported, which is also at 4.
  const Bad cases[] = {
      {"abc {0", "offset 4"},      {"{1}", "argument 1 but 1 argument given"},
      {"x } y", "offset 2"},       {"{a}", "offset 0"},
      {"{ 0}", "offset 0"},        {"{0,}", "alignment"},
      {"{0,-}", "alignment"},      {"{0:N0", "not closed"},
      {"{0:N{0}}", "offset 4"},    {"{0:Q}", "\"Q\""},  // a bad numeric format inside a placeholder
      {"{99999999}", "too large"},
  };
  for (const Bad& c : cases) {
    try {
      // One argument is passed, so index 0 is valid and index 1 is already out of range.
      NumberFormat::Format(c.composite, 5);
      ADD_FAILURE() << "accepted " << c.composite;
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << c.composite << ": " << e.what();
    }
  }
}

TEST_F(NumberFormatTest, CallerStorageIsReusedWithoutAllocating) {
  std::string text;
  // Reserved before counting begins. In the loop, clear() keeps the capacity, so the string has no
  // need to grow.
  text.reserve(64);
  char buffer[32];
  size_t length = 0;
  // Opened only once all storage is ready, so it counts nothing but the formatting calls.
  testing_support::AllocationScope scope;
  for (int frame = 0; frame < 100; ++frame) {
    text.clear();
    NumberFormat::Append(text, 1234567.5 + frame, "N0");
    text.clear();
    NumberFormat::AppendFormat(text, "{0} / {1:F2}", frame, 2.5);
    // Write returns the length and the text is read by that length, so no terminator is relied on.
    length = NumberFormat::Write(buffer, sizeof buffer, int64_t{9876543}, "N0");
  }
  // Read before the checks below, which build strings of their own.
  EXPECT_EQ(scope.count(), 0u);
  // Holds the last of the 100 rounds, number 99.
  EXPECT_EQ(text, "99 / 2.50");
  EXPECT_EQ(std::string(buffer, length), "9,876,543");
}

TEST_F(NumberFormatTest, WriteReportsTheFullLengthWhenTheBufferIsShort) {
  char buffer[4] = {'?', '?', '?', '?'};
  // The full text "1,234,567" has 9 characters, and the return value says so though only 3 fit. A
  // caller can therefore compare it with the buffer size to notice a cut and to learn the size
  // needed.
  EXPECT_EQ(NumberFormat::Write(buffer, 3, 1234567.0, "N0"), 9u);
  // The fourth byte keeps its mark, which shows that nothing is written past the given size, not
  // even a terminator.
  EXPECT_EQ(std::string(buffer, 4), "1,2?");
}

// The shortcuts for coin formats must write exactly what the general path
// writes, including values a hair either side of a half and every culture kind.
TEST_F(NumberFormatTest, ShortcutsMatchTheGeneralPathOnRandomValues) {
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 rng(20);
  auto randomDouble = [&]() -> double {
    const uint64_t bits = rng();
    // The top 53 bits become a fraction from 0 up to but not including 1, scaled by a power of ten
    // from 0 to 16, so small and large magnitudes both turn up often.
    const double magnitude = std::ldexp(static_cast<double>(bits >> 11), -53) * std::pow(10.0, static_cast<int>(bits % 17));
    switch (bits % 5) {
      case 0:  // a half, nudged by a few units in the last place
        // Moves the half by one representable step, towards 0 or away from it. Those neighbours
        // are where a shortcut that rounds carelessly would differ.
        return std::nextafter(std::floor(magnitude) + 0.5, (bits & 64) ? 0.0 : 1e300);
      case 1:
        return std::floor(magnitude);
      case 2:
        return -magnitude;
      default:
        return magnitude;
    }
  };
  const char* doubleFormats[] = {"N0", "F0", "n0"};
  const char* integerFormats[] = {"", "G", "G0", "D", "D0", "D7", "D32", "N0", "F0", "n0"};
  // Besides the invariant culture these cover a minus sign of several bytes, an empty group
  // separator and a group separator of several bytes, each of which a shortcut made for single
  // characters could get wrong.
  const NumberCulture cultures[] = {NumberFormat::InvariantCulture(), {",", ".", "\u2212"}, {".", "", "-"},
                                    {".", "\u00A0", "-"}};
  std::string fast, general;
  int round = 0;
  for (const NumberCulture& culture : cultures) {
    NumberFormat::SetCulture(culture);
    // The first culture, the invariant one, gets a million rounds and the others 20,000 each,
    // which keeps the running time down.
    const int count = round++ == 0 ? 1000000 : 20000;
    for (int i = 0; i < count; ++i) {
      const double d = randomDouble();
      const char* df = doubleFormats[i % 3];
      // The strings are cleared and used again, because Append adds to what is already there.
      fast.clear();
      general.clear();
      NumberFormat::Append(fast, d, df);
      NumberFormat::AppendGeneral(general, d, df);
      ASSERT_EQ(fast, general) << std::hexfloat << d << " " << df;

      const uint64_t bits = rng();
      // Shifting by a random amount spreads the values over all lengths instead of nearly always
      // giving 19 or 20 digits.
      const uint64_t u = bits >> (bits % 64);
      const char* f = integerFormats[i % 10];
      fast.clear();
      general.clear();
      NumberFormat::Append(fast, u, f);
      NumberFormat::AppendGeneral(general, u, f);
      ASSERT_EQ(fast, general) << u << " " << f;

      // Every fourth value uses the full 64 bits, so large negative numbers occur. The product
      // cannot overflow: the sign flips only when `bits` is odd, and then it is not INT64_MIN,
      // while the shift in `u` is at least 1.
      const int64_t s = static_cast<int64_t>(i % 4 == 0 ? bits : u) * ((bits & 1) ? -1 : 1);
      fast.clear();
      general.clear();
      NumberFormat::Append(fast, s, f);
      NumberFormat::AppendGeneral(general, s, f);
      ASSERT_EQ(fast, general) << s << " " << f;

      // The low 32 bits, for the overload that takes a narrower signed type.
      const int32_t n = static_cast<int32_t>(bits);
      fast.clear();
      general.clear();
      NumberFormat::Append(fast, n, f);
      NumberFormat::AppendGeneral(general, n, f);
      ASSERT_EQ(fast, general) << n << " " << f;
    }
  }
  // The edges the random draw may miss.
  NumberFormat::SetCulture(NumberFormat::InvariantCulture());
  // The value just under 0.5 matters because adding 0.5 to it in double arithmetic gives exactly
  // 1, so rounding by add and floor would print 1 instead of 0. The others sit on halves, signed
  // zero, the step from 15 to 16 digits, the int64_t limit and values that are not finite.
  const double edges[] = {0.0, -0.0, 0.5, -0.5, 0.49999999999999994, 1.5, 2.5, -2.5, 999999999999999.0, 1e15,
                          99999999999999.5, 0.4999999999999, 123456789012.5, INT64_MIN, std::nan(""),
                          -std::numeric_limits<double>::infinity()};
  for (double d : edges) {
    fast.clear();
    general.clear();
    NumberFormat::Append(fast, d, "N0");
    NumberFormat::AppendGeneral(general, d, "N0");
    EXPECT_EQ(fast, general) << d;
  }
  // INT64_MIN has no positive counterpart, and zero and -1 stand on either side of the sign
  // change.
  for (int64_t v : {INT64_MIN, INT64_MAX, int64_t{0}, int64_t{-1}}) {
    fast.clear();
    general.clear();
    NumberFormat::Append(fast, v, "N0");
    NumberFormat::AppendGeneral(general, v, "N0");
    EXPECT_EQ(fast, general) << v;
  }
}
