/*
 * Turns integers and floating-point values into text under a shared culture of separators and
 * sign, and expands composite strings with numbered placeholders. A value first tries a shortcut
 * that writes common integer-like formats directly; otherwise the format is parsed, the value
 * becomes a list of decimal digits with a scale, and a layout routine for the format letter rounds
 * it and writes into a stack buffer. That buffer is then appended to a string or copied to the
 * caller's memory. The culture is process-wide state with no lock, so set it before other threads
 * begin formatting.
 */
#include "engine/core/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/CharConv.h"
#include "engine/core/Digits.h"
#include "engine/core/Errors.h"

namespace engine {

namespace {

// The function-local static is built on first use, so formatting during another file's static
// initialisation still finds a constructed culture. The reference is mutable because SetCulture
// assigns through it.
NumberCulture& CurrentCulture() {
  static NumberCulture culture;
  return culture;
}

// The longest text a single number can make is N99 of 1e308: 309 digits, 102
// group separators of up to 4 bytes, a separator and 99 decimals.
constexpr size_t kTextCapacity = 1024;

// A fixed buffer on the stack, so formatting one number never allocates.
struct Text {
  // Left uninitialised; only the first `size` bytes hold text.
  char data[kTextCapacity];
  size_t size = 0;

  void Put(char c) {
    // Characters beyond the capacity are dropped, so an oversized text would be cut short rather
    // than overrun the buffer.
    if (size < kTextCapacity) data[size++] = c;
  }
  void Put(std::string_view s) {
    size_t n = std::min(s.size(), kTextCapacity - size);
    std::memcpy(data + size, s.data(), n);
    size += n;
  }
  void PutRepeated(char c, int count) {
    // A negative count writes nothing. Callers rely on this when they pass a minimum width minus
    // an actual length, or a width of -1 for "not given".
    for (int i = 0; i < count; ++i) Put(c);
  }
  std::string_view view() const { return {data, size}; }
};

// A value as decimal digits: value = 0.d1d2d3... x 10^scale. Digits hold no
// trailing zeros; zero is no digits with scale 0.
struct Number {
  // 1234.5 is held as digits 12345 with scale 4, and 0.00123 as 123 with scale -2. The 20 digits
  // of the largest uint64_t and the 17 of an exact double both fit.
  char digits[32];
  int count = 0;
  int scale = 0;
  bool negative = false;
  bool isInteger = false;
  // Precision taken from the value before the format rounds it (15 for double).
  int sourcePrecision = 0;
};

struct Specifier {
  char letter = 'G';  // upper case
  bool lower = false;
  int precision = -1;  // -1: not given
};

// Cuts at 80 bytes so that a long format string cannot swamp an exception message.
std::string Quoted(std::string_view s) {
  std::string r = "\"";
  r.append(s.substr(0, 80));
  if (s.size() > 80) r += "...";
  r += '"';
  return r;
}

// An empty format means G without a precision. The shape of the text is checked before the letter,
// so "N-1" fails as malformed while "Q2" fails as an unsupported letter.
Specifier ParseSpec(std::string_view format) {
  Specifier parsed;
  if (format.empty()) return parsed;
  char c = format[0];
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  // Three characters at most means a precision of 0 to 99, so the accumulation below cannot
  // overflow.
  bool digitsOk = format.size() <= 3;
  for (size_t i = 1; i < format.size() && digitsOk; ++i) {
    digitsOk = format[i] >= '0' && format[i] <= '9';
  }
  if (!letter || !digitsOk) {
    throw FormatException("numeric format " + Quoted(format) +
                          " is not a standard format: expected a letter (N, F, G, E, D, X or "
                          "R) and an optional precision 0-99");
  }
  // In ASCII the lower-case letters come after the upper-case ones, and c is already known to be a
  // letter, so one comparison is enough.
  parsed.lower = c >= 'a';
  parsed.letter = parsed.lower ? static_cast<char>(c - 'a' + 'A') : c;
  if (format.size() > 1) {
    parsed.precision = 0;
    for (size_t i = 1; i < format.size(); ++i) parsed.precision = parsed.precision * 10 + (format[i] - '0');
  }
  switch (parsed.letter) {
    case 'N':
    case 'F':
    case 'G':
    case 'E':
    case 'D':
    case 'X':
    case 'R':
      break;
    default:
      throw FormatException("numeric format " + Quoted(format) + ": format letter '" + std::string(1, c) +
                            "' is not supported (N, F, G, E, D, X or R)");
  }
  return parsed;
}

void TrimTrailingZeros(Number& n) {
  while (n.count > 0 && n.digits[n.count - 1] == '0') --n.count;
  // Gives zero a single representation, which the layout routines depend on: no digits, scale 0
  // and no sign.
  if (n.count == 0) {
    n.scale = 0;
    n.negative = false;
  }
}

// Keeps the first pos digits (pos counted from the first digit, may be
// negative), rounding half away from zero. A result of zero loses its sign.
void RoundNumber(Number& n, int pos) {
  // With pos at or past the last digit there is nothing to drop. With pos 0 the first digit alone
  // decides: 0.5 (digit 5, scale 0) becomes 1. With a negative pos the value lies below half a
  // unit and becomes zero.
  if (pos < n.count) {
    if (pos >= 0 && n.digits[pos] >= '5') {
      // Carries leftwards over nines. For 9.995 to two decimals, digits 9995 with scale 1 and pos
      // 3, i runs down to 0, so the result is the digit 1 with scale 2, which is 10.
      int i = pos;
      while (i > 0 && n.digits[i - 1] == '9') --i;
      if (i > 0) {
        // The digit before i is not a 9, so adding one stays within '0' to '9'. The nines after it
        // would become zeros and are cut off instead.
        n.digits[i - 1]++;
        n.count = i;
      } else {
        n.digits[0] = '1';
        n.count = 1;
        n.scale++;
      }
    } else {
      n.count = std::max(pos, 0);
    }
  }
  TrimTrailingZeros(n);
}

// Parses the scientific text of std::to_chars ("d.ddde+XX").
void FromScientific(Number& n, const char* begin, const char* end) {
  n.count = 0;
  const char* p = begin;
  if (p < end && *p == '-') ++p;
  for (; p < end && *p != 'e'; ++p) {
    // The decimal point fails the digit test and is skipped. Digits beyond the array's size are
    // ignored.
    if (*p >= '0' && *p <= '9' && n.count < static_cast<int>(sizeof(n.digits))) n.digits[n.count++] = *p;
  }
  int exponent = 0;
  // std::from_chars accepts a minus sign but not a plus, so the plus has to be stepped over.
  if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  // The text has one digit before the point while Number has none, hence the extra one: 1.25e+02
  // gives digits 125 and scale 3.
  n.scale = exponent + 1;
  // Leading zero only for zero itself.
  if (n.count > 0 && n.digits[0] == '0') n.count = 0;
  TrimTrailingZeros(n);
}

// Digits of a double or float: the shortest text that reads back the value,
// rounded half away from zero to `precision` significant digits; or, for G
// beyond the type's precision, exactly `exact` digits.
template <class T>
void FromFloating(Number& n, T value, int precision, int exact) {
  char buf[64];
  // The sign is taken before the digits are parsed because parsing clears it for zero; -0.0
  // therefore ends up without a sign.
  n.negative = std::signbit(value);
  T magnitude = std::fabs(value);
  std::to_chars_result r;
  if (exact > 0) {
    // Scientific precision counts the digits after the point, so 17 significant digits are
    // requested as 16.
    r = chars::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, exact - 1);
  } else {
    r = chars::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  }
  FromScientific(n, buf, r.ptr);
  // Rounds the shortest decimal text, not the binary value. 0.30000000000000004 cut to 15 digits
  // becomes 0.3.
  if (precision > 0 && n.count > precision) RoundNumber(n, precision);
  n.sourcePrecision = precision > 0 ? precision : std::max(n.count, 1);
  if (n.count == 0) n.negative = false;
}

void FromUnsigned(Number& n, uint64_t magnitude, bool negative) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  n.count = static_cast<int>(r.ptr - buf);
  std::memcpy(n.digits, buf, n.count);
  // The scale must be taken before trailing zeros are trimmed: 1200 ends as digits 12 with scale
  // 4, and the scale is what brings the zeros back.
  n.scale = n.count;
  n.negative = negative;
  n.isInteger = true;
  if (magnitude == 0) {
    n.count = 0;
    n.scale = 0;
  }
  // The full digit count, at least 1, serves as the default G precision for integers. For 1200 it
  // is 4, equal to the scale, so plain G never switches an integer to scientific notation.
  n.sourcePrecision = std::max(n.scale, 1);
  TrimTrailingZeros(n);
}

// Trailing zeros are not stored, so reading past the last digit yields '0' and leaves index where
// it is.
void PutDigit(Text& t, const Number& n, int& index) { t.Put(index < n.count ? n.digits[index++] : '0'); }

void PutSign(Text& t, const Number& n, const NumberCulture& c) {
  // Needs an already rounded number: -0.001 in F2 has lost its digits by then and prints as 0.00
  // without a sign.
  if (n.negative && n.count > 0) t.Put(c.negativeSign);
}

void PutExponent(Text& t, int exponent, bool lower, int minDigits) {
  t.Put(lower ? 'e' : 'E');
  t.Put(exponent < 0 ? '-' : '+');
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
  int len = static_cast<int>(r.ptr - buf);
  // Pads the exponent to its minimum width: 5 is written as 005 for E and as 05 for G. Longer
  // exponents are not cut.
  t.PutRepeated('0', minDigits - len);
  t.Put(std::string_view(buf, len));
}

// Digits after the decimal separator, padded with zeros to `decimals`.
void PutDecimals(Text& t, const Number& n, int index, int decimals, const NumberCulture& c) {
  // `index` must point at the first digit not yet written as part of the integer.
  if (decimals <= 0) return;
  t.Put(c.decimalSeparator);
  int position = n.scale;  // place value of the next digit, relative to the point
  // A negative scale stands for zeros between the point and the first digit. 0.00123 with five
  // decimals has scale -2, so two zeros go out before 123.
  while (decimals > 0 && position < 0) {
    t.Put('0');
    ++position;
    --decimals;
  }
  while (decimals-- > 0) PutDigit(t, n, index);
}

void FormatFixed(Text& t, Number n, int decimals, bool grouped, const NumberCulture& c) {
  // Scale plus decimals is the number of digits to keep. 1234.5678 in F2 keeps 4 + 2 = 6 digits
  // and becomes 1234.57. `n` is a copy, so the caller's number stays unrounded.
  RoundNumber(n, n.scale + decimals);
  PutSign(t, n, c);
  int index = 0;
  // Read after rounding, since a carry can add an integer digit, as when 9.995 becomes 10.00.
  int integerDigits = n.scale > 0 ? n.scale : 0;
  if (integerDigits == 0) {
    t.Put('0');
  } else {
    for (int i = 0; i < integerDigits; ++i) {
      // A separator goes wherever the digits still to come are a multiple of three: in 1234567
      // before the 2 (six left) and before the 5 (three left).
      if (grouped && i > 0 && (integerDigits - i) % 3 == 0) t.Put(c.groupSeparator);
      PutDigit(t, n, index);
    }
  }
  PutDecimals(t, n, index, decimals, c);
}

void FormatScientific(Text& t, Number n, int decimals, bool lower, const NumberCulture& c) {
  // One digit stands before the separator, so E2 keeps three digits: 1234.5 becomes 1.23E+003.
  RoundNumber(n, decimals + 1);
  PutSign(t, n, c);
  int index = 0;
  PutDigit(t, n, index);
  if (decimals > 0) {
    t.Put(c.decimalSeparator);
    for (int i = 0; i < decimals; ++i) PutDigit(t, n, index);
  }
  // Zero has scale 0, which would give an exponent of -1, so it is handled apart.
  PutExponent(t, n.count == 0 ? 0 : n.scale - 1, lower, 3);
}

// General: fixed notation unless the exponent is below -4 or at least the
// precision; no trailing zeros.
void FormatGeneral(Text& t, Number n, int precision, bool round, bool lower, const NumberCulture& c) {
  // R passes false to keep every digit; precision then only chooses the notation.
  if (round) RoundNumber(n, precision);
  PutSign(t, n, c);
  // The exponent is scale - 1, so these tests match the limits above: 0.0001 has scale -3 and
  // stays fixed, while 0.00001 has scale -4 and becomes 1E-05. Rounding has to come first because
  // a carry can change the scale.
  bool scientific = n.count > 0 && (n.scale > precision || n.scale < -3);
  // From here on, the number of digits before the separator; a negative value counts the zeros
  // that follow it.
  int position = scientific ? 1 : n.scale;
  int index = 0;
  if (position > 0) {
    for (int i = 0; i < position; ++i) PutDigit(t, n, index);
  } else {
    t.Put('0');
  }
  if (index < n.count || position < 0) {
    t.Put(c.decimalSeparator);
    for (; position < 0; ++position) t.Put('0');
    while (index < n.count) t.Put(n.digits[index++]);
  }
  if (scientific) PutExponent(t, n.scale - 1, lower, 2);
}

void FormatInteger(Text& t, const Number& n, int minDigits, const NumberCulture& c) {
  PutSign(t, n, c);
  // Counting by scale restores trimmed zeros, and the minimum of 1 makes zero print as one digit.
  // Padding follows the sign, so -5 in D3 is -005.
  int digits = std::max(n.scale, 1);
  t.PutRepeated('0', minDigits - digits);
  int index = 0;
  for (int i = 0; i < digits; ++i) PutDigit(t, n, index);
}

void FormatHex(Text& t, uint64_t bits, int minDigits, bool lower) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
  int len = static_cast<int>(r.ptr - buf);
  t.PutRepeated('0', minDigits - len);
  for (int i = 0; i < len; ++i) {
    char ch = buf[i];
    // std::to_chars writes hex letters in lower case. Decimal digits sort below 'a' and pass
    // unchanged.
    t.Put(!lower && ch >= 'a' ? static_cast<char>(ch - 'a' + 'A') : ch);
  }
}

[[noreturn]] void ThrowIntegerOnly(const Specifier& parsed, std::string_view format) {
  throw FormatException("numeric format " + Quoted(format) + ": '" +
                        std::string(1, parsed.lower ? static_cast<char>(parsed.letter - 'A' + 'a') : parsed.letter) +
                        "' formats integers only");
}

// The shared tail: lays out a Number by the format letter.
void FormatNumber(Text& t, const Number& n, const Specifier& parsed, std::string_view format, int defaultGeneral) {
  const NumberCulture& c = CurrentCulture();
  switch (parsed.letter) {
    case 'N':
      FormatFixed(t, n, parsed.precision < 0 ? 2 : parsed.precision, true, c);
      break;
    case 'F':
      FormatFixed(t, n, parsed.precision < 0 ? 2 : parsed.precision, false, c);
      break;
    case 'E':
      FormatScientific(t, n, parsed.precision < 0 ? 6 : parsed.precision, parsed.lower, c);
      break;
    case 'G': {
      // G0 is treated like G without a precision.
      int precision = parsed.precision > 0 ? parsed.precision : defaultGeneral;
      FormatGeneral(t, n, precision, true, parsed.lower, c);
      break;
    }
    case 'R':
      FormatGeneral(t, n, defaultGeneral, false, parsed.lower, c);
      break;
    default:
      // The callers deal with D and X before they get here, so this guards the switch against a
      // letter that was let through.
      ThrowIntegerOnly(parsed, format);
  }
}

template <class T>
void FormatFloating(Text& t, T value, std::string_view format) {
  constexpr bool isFloat = std::is_same_v<T, float>;
  constexpr int typePrecision = isFloat ? 7 : 15;
  constexpr int roundTripDigits = isFloat ? 9 : 17;
  // Parsed before the NaN and infinity checks, so an invalid format throws for those values too.
  Specifier parsed = ParseSpec(format);
  if (parsed.letter == 'D' || parsed.letter == 'X') ThrowIntegerOnly(parsed, format);
  const NumberCulture& c = CurrentCulture();
  if (std::isnan(value)) {
    t.Put("NaN");
    return;
  }
  if (std::isinf(value)) {
    if (value < 0) t.Put(c.negativeSign);
    t.Put("Infinity");
    return;
  }
  Number n;
  // Chooses how many digits to extract. R takes the shortest text that reads back. G17 on a double
  // takes 17 digits, so 0.1 shows as 0.10000000000000001. Everything else starts from 15 digits (7
  // for float), so 1/3 in F17 ends in two zeros.
  if (parsed.letter == 'R') {
    FromFloating(n, value, 0, 0);
  } else if (parsed.letter == 'G' && parsed.precision > typePrecision) {
    FromFloating(n, value, 0, roundTripDigits);
  } else {
    FromFloating(n, value, typePrecision, 0);
  }
  FormatNumber(t, n, parsed, format, typePrecision);
}

void FormatSigned(Text& t, int64_t value, std::string_view format, bool narrow) {
  Specifier parsed = ParseSpec(format);
  if (parsed.letter == 'R') ThrowIntegerOnly(parsed, format);  // R is for floating point only
  if (parsed.letter == 'X') {
    // Hex shows the two's complement bits at the width of the source type: -1 gives FFFFFFFF when
    // narrow, otherwise sixteen F's.
    uint64_t bits = narrow ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
    FormatHex(t, bits, parsed.precision, parsed.lower);
    return;
  }
  Number n;
  // Negates in unsigned arithmetic because the smallest int64_t has no positive counterpart; here
  // it correctly yields 2^63.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  FromUnsigned(n, magnitude, value < 0);
  if (parsed.letter == 'D') {
    FormatInteger(t, n, parsed.precision, CurrentCulture());
    return;
  }
  FormatNumber(t, n, parsed, format, n.sourcePrecision);
}

void FormatUnsigned(Text& t, uint64_t value, std::string_view format) {
  Specifier parsed = ParseSpec(format);
  if (parsed.letter == 'R') ThrowIntegerOnly(parsed, format);
  if (parsed.letter == 'X') {
    FormatHex(t, value, parsed.precision, parsed.lower);
    return;
  }
  Number n;
  FromUnsigned(n, value, false);
  if (parsed.letter == 'D') {
    FormatInteger(t, n, parsed.precision, CurrentCulture());
    return;
  }
  FormatNumber(t, n, parsed, format, n.sourcePrecision);
}

size_t CopyOut(const Text& t, char* buffer, size_t capacity) {
  // Copies what fits and adds no terminating null, but returns the full length. A result above the
  // capacity tells the caller that the text was cut.
  std::memcpy(buffer, t.data, std::min(capacity, t.size));
  return t.size;
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter
  // counts as one.
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

void CheckSeparator(const std::string& s, const char* what, bool mayBeEmpty) {
  // The buffer sizes in this file are worked out from this 4-byte limit, so raising it means
  // enlarging them as well.
  if ((!mayBeEmpty && s.empty()) || s.size() > 4) {
    throw ArgumentException(std::string("culture ") + what + " \"" + s + "\" must be " + (mayBeEmpty ? "" : "1 to ") +
                            "4 bytes at most");
  }
}

// Shortcuts for the formats coin texts use: integers in "", G, G0, D[n], N0
// and F0, and doubles in N0 and F0. They write digits straight into `out`
// (at least 64 bytes) and return the length, or 0 when the general path must
// run; the general path gives the same text (tested on random values).
enum class Shortcut { None, Plain, Grouped, Padded };

// None does not mean the format is bad, only that the general path must handle it, which also
// throws the error for invalid formats.
Shortcut IntegerShortcut(std::string_view format, int& minDigits) {
  minDigits = 0;
  if (format.empty()) return Shortcut::Plain;
  // Clearing this bit folds ASCII letters to upper case. Other characters may change too, but none
  // of them turns into a letter tested below.
  const char letter = static_cast<char>(format[0] & ~0x20);
  if (format.size() == 1) {
    if (letter == 'G') return Shortcut::Plain;
    if (letter == 'D') return Shortcut::Padded;
    return Shortcut::None;
  }
  if (format.size() == 2 && format[1] == '0') {
    if (letter == 'N') return Shortcut::Grouped;
    if (letter == 'G' || letter == 'F' || letter == 'D') return Shortcut::Plain;
    return Shortcut::None;
  }
  if (letter == 'D' && format.size() <= 3) {
    int n = 0;
    for (size_t i = 1; i < format.size(); ++i) {
      if (format[i] < '0' || format[i] > '9') return Shortcut::None;
      n = n * 10 + (format[i] - '0');
    }
    // Wider padding could outgrow the 64-byte buffer, so D33 and up go to the general path.
    if (n > 32) return Shortcut::None;
    minDigits = n;
    return Shortcut::Padded;
  }
  return Shortcut::None;
}

size_t WriteInteger(char* out, uint64_t magnitude, bool negative, Shortcut shortcut, int minDigits) {
  const NumberCulture& c = CurrentCulture();
  // WriteGrouped takes a single char, so a multi-byte separator is left to the general path.
  if (shortcut == Shortcut::Grouped && c.groupSeparator.size() > 1) return 0;
  char* p = out;
  // A double such as -0.3 arrives here rounded to 0 with its sign still set, and must print as 0.
  if (negative && magnitude != 0) {
    std::memcpy(p, c.negativeSign.data(), c.negativeSign.size());
    p += c.negativeSign.size();
  }
  if (shortcut == Shortcut::Grouped && !c.groupSeparator.empty()) {
    p = digits::WriteGrouped(magnitude, p, c.groupSeparator[0]);
  } else {
    // Does nothing unless a D format asked for more digits than the value has; 42 in D5 gets three
    // zeros.
    for (int pad = minDigits - digits::Count(magnitude); pad > 0; --pad) *p++ = '0';
    p = digits::Write(magnitude, p);
  }
  return static_cast<size_t>(p - out);
}

size_t ShortcutSigned(char* out, int64_t value, std::string_view format) {
  int minDigits;
  Shortcut s = IntegerShortcut(format, minDigits);
  if (s == Shortcut::None) return 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return WriteInteger(out, magnitude, value < 0, s, minDigits);
}

size_t ShortcutUnsigned(char* out, uint64_t value, std::string_view format) {
  int minDigits;
  Shortcut s = IntegerShortcut(format, minDigits);
  if (s == Shortcut::None) return 0;
  return WriteInteger(out, value, false, s, minDigits);
}

// N0 and F0 of a double: the value is taken to 15 significant digits and then
// rounded half away from zero to an integer. Both roundings together move it
// by less than one unit in the 15th digit, so a fraction farther than that
// from one half decides alone; values near a half, fractions of 1e14 and
// more, NaN and infinities take the general path.
size_t ShortcutDouble(char* out, double value, std::string_view format) {
  if (format.size() != 2 || format[1] != '0') return 0;
  const char letter = static_cast<char>(format[0] & ~0x20);
  if (letter != 'N' && letter != 'F') return 0;
  const double magnitude = std::fabs(value);
  // Written as a negation so that NaN, which fails every comparison, is turned away too. Below
  // 1e15 the cast is in range and the whole part converts back to double exactly.
  if (!(magnitude < 1e15)) return 0;
  const uint64_t whole = static_cast<uint64_t>(magnitude);
  const double fraction = magnitude - static_cast<double>(whole);
  uint64_t rounded = whole;
  if (fraction != 0) {
    // A unit in the 15th digit is at most magnitude x 1e-14 (and 1e-14 below one).
    const double unit = (magnitude < 1 ? 1 : magnitude) * 1e-14;
    // For 2.7 the unit is 2.7e-14 and the fraction is clearly above one half, giving 3. For 2.5
    // the fraction lies within the unit of one half, so neither side is certain and 0 is returned.
    if (fraction >= 0.5 + unit)
      ++rounded;
    else if (!(fraction < 0.5 - unit))
      return 0;
  }
  return WriteInteger(out, rounded, std::signbit(value), letter == 'N' ? Shortcut::Grouped : Shortcut::Plain, 0);
}

// Room for the longest shortcut text: a 4-byte sign, 20 digits, 6 separators
// or 32 digits of padding.
constexpr size_t kShortcutCapacity = 64;

}  // namespace

// Returns a reference to the live object, so a later SetCulture shows through it.
const NumberCulture& NumberFormat::culture() { return CurrentCulture(); }

void NumberFormat::SetCulture(const NumberCulture& culture) {
  // All three checks run before the assignment, so a rejected separator leaves the previous
  // culture in force.
  CheckSeparator(culture.decimalSeparator, "decimal separator", false);
  CheckSeparator(culture.groupSeparator, "group separator", true);
  CheckSeparator(culture.negativeSign, "negative sign", false);
  CurrentCulture() = culture;
}

void NumberFormat::Append(std::string& out, double value, std::string_view format) {
  char quick[kShortcutCapacity];
  if (size_t n = ShortcutDouble(quick, value, format)) {
    out.append(quick, n);
    return;
  }
  AppendGeneral(out, value, format);
}
void NumberFormat::Append(std::string& out, float value, std::string_view format) {
  Text t;
  // Float has no shortcut and always takes the general path.
  FormatFloating(t, value, format);
  out.append(t.view());
}
void NumberFormat::Append(std::string& out, int64_t value, std::string_view format) {
  char quick[kShortcutCapacity];
  if (size_t n = ShortcutSigned(quick, value, format)) {
    out.append(quick, n);
    return;
  }
  AppendGeneral(out, value, format);
}
void NumberFormat::Append(std::string& out, int32_t value, std::string_view format) {
  char quick[kShortcutCapacity];
  // Widening to 64 bits is harmless here because the shortcuts do not cover X, the one format
  // whose text depends on the width.
  if (size_t n = ShortcutSigned(quick, value, format)) {
    out.append(quick, n);
    return;
  }
  AppendGeneral(out, value, format);
}
void NumberFormat::Append(std::string& out, uint64_t value, std::string_view format) {
  char quick[kShortcutCapacity];
  if (size_t n = ShortcutUnsigned(quick, value, format)) {
    out.append(quick, n);
    return;
  }
  AppendGeneral(out, value, format);
}

// Skips the shortcuts. The text is completed in the local buffer first, so a format error throws
// before `out` is touched.
void NumberFormat::AppendGeneral(std::string& out, double value, std::string_view format) {
  Text t;
  FormatFloating(t, value, format);
  out.append(t.view());
}
void NumberFormat::AppendGeneral(std::string& out, int64_t value, std::string_view format) {
  Text t;
  FormatSigned(t, value, format, false);
  out.append(t.view());
}
void NumberFormat::AppendGeneral(std::string& out, int32_t value, std::string_view format) {
  Text t;
  // The true marks a 32-bit source, which keeps negative hex values at eight digits.
  FormatSigned(t, value, format, true);
  out.append(t.view());
}
void NumberFormat::AppendGeneral(std::string& out, uint64_t value, std::string_view format) {
  Text t;
  FormatUnsigned(t, value, format);
  out.append(t.view());
}

namespace {
size_t CopyQuick(const char* quick, size_t n, char* buffer, size_t capacity) {
  // Follows the same contract as CopyOut: a possibly cut copy, and the full length returned.
  std::memcpy(buffer, quick, std::min(capacity, n));
  return n;
}
}  // namespace

size_t NumberFormat::Write(char* buffer, size_t capacity, double value, std::string_view format) {
  char quick[kShortcutCapacity];
  if (size_t n = ShortcutDouble(quick, value, format)) return CopyQuick(quick, n, buffer, capacity);
  Text t;
  FormatFloating(t, value, format);
  return CopyOut(t, buffer, capacity);
}
size_t NumberFormat::Write(char* buffer, size_t capacity, float value, std::string_view format) {
  Text t;
  FormatFloating(t, value, format);
  return CopyOut(t, buffer, capacity);
}
size_t NumberFormat::Write(char* buffer, size_t capacity, int64_t value, std::string_view format) {
  char quick[kShortcutCapacity];
  if (size_t n = ShortcutSigned(quick, value, format)) return CopyQuick(quick, n, buffer, capacity);
  Text t;
  // Not narrow, so a negative value in X shows all 64 bits even if the caller widened it from 32.
  FormatSigned(t, value, format, false);
  return CopyOut(t, buffer, capacity);
}
size_t NumberFormat::Write(char* buffer, size_t capacity, uint64_t value, std::string_view format) {
  char quick[kShortcutCapacity];
  if (size_t n = ShortcutUnsigned(quick, value, format)) return CopyQuick(quick, n, buffer, capacity);
  Text t;
  FormatUnsigned(t, value, format);
  return CopyOut(t, buffer, capacity);
}

// The format reaches numeric kinds only; for null, bool, char and string it is ignored without an
// error.
void NumberFormat::AppendArg(std::string& out, const FormatArg& arg, std::string_view format) {
  switch (arg.kind()) {
    case FormatArg::Kind::Null:
      break;
    case FormatArg::Kind::Int32:
      // Casting back picks the 32-bit overload, which matters for negative hex.
      Append(out, static_cast<int32_t>(arg.asInt64()), format);
      break;
    case FormatArg::Kind::Int64:
      Append(out, arg.asInt64(), format);
      break;
    case FormatArg::Kind::UInt64:
      Append(out, arg.asUInt64(), format);
      break;
    case FormatArg::Kind::Double:
      Append(out, arg.asDouble(), format);
      break;
    case FormatArg::Kind::Float:
      // Restores the float type so that its 7-digit precision applies instead of the 15 of double.
      Append(out, static_cast<float>(arg.asDouble()), format);
      break;
    case FormatArg::Kind::Bool:
      out.append(arg.asInt64() ? "True" : "False");
      break;
    case FormatArg::Kind::Char:
      out.push_back(static_cast<char>(arg.asInt64()));
      break;
    case FormatArg::Kind::String:
      out.append(arg.asString());
      break;
  }
}

// Scans once from left to right and appends as it goes, so text produced before an error stays in
// `out` when the exception leaves.
void NumberFormat::AppendFormat(std::string& out, std::string_view composite, std::span<const FormatArg> args) {
  constexpr int kLimit = 1000000;
  const size_t size = composite.size();
  // Throws on every call, so the code after each use may assume that the condition it checked
  // holds.
  auto fail = [&](size_t offset, std::string_view what) {
    throw FormatException("composite format " + Quoted(composite) + ": " + std::string(what) + " at offset " +
                          std::to_string(offset));
  };
  auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  size_t pos = 0;
  while (pos < size) {
    char ch = composite[pos];
    if (ch == '}') {
      if (pos + 1 < size && composite[pos + 1] == '}') {
        out.push_back('}');
        pos += 2;
        continue;
      }
      fail(pos, "'}' without a placeholder (write \"}}\" for a brace)");
    }
    if (ch != '{') {
      // Copies literal text in whole runs up to the next brace.
      size_t next = composite.find_first_of("{}", pos);
      if (next == std::string_view::npos) next = size;
      out.append(composite.substr(pos, next - pos));
      pos = next;
      continue;
    }
    if (pos + 1 < size && composite[pos + 1] == '{') {
      out.push_back('{');
      pos += 2;
      continue;
    }
    // A placeholder: {index[,alignment][:format]}
    const size_t open = pos++;
    if (pos >= size || !isDigit(composite[pos])) {
      fail(open, "'{' not followed by an argument index (write \"{{\" for a brace)");
    }
    int index = 0;
    while (pos < size && isDigit(composite[pos])) {
      index = index * 10 + (composite[pos++] - '0');
      // Tested after every digit, which stops the number long before an int could overflow.
      if (index >= kLimit) fail(open, "argument index too large");
    }
    while (pos < size && composite[pos] == ' ') ++pos;
    int alignment = 0;
    if (pos < size && composite[pos] == ',') {
      ++pos;
      while (pos < size && composite[pos] == ' ') ++pos;
      bool left = false;
      if (pos < size && composite[pos] == '-') {
        left = true;
        ++pos;
      }
      if (pos >= size || !isDigit(composite[pos])) fail(open, "alignment without digits in placeholder");
      while (pos < size && isDigit(composite[pos])) {
        alignment = alignment * 10 + (composite[pos++] - '0');
        if (alignment >= kLimit) fail(open, "alignment too large in placeholder");
      }
      if (left) alignment = -alignment;
      while (pos < size && composite[pos] == ' ') ++pos;
    }
    std::string_view format;
    if (pos < size && composite[pos] == ':') {
      size_t start = ++pos;
      // The first '}' ends the format, so a format cannot contain braces, not even doubled ones.
      while (pos < size && composite[pos] != '}') {
        if (composite[pos] == '{') fail(pos, "'{' inside the format of a placeholder");
        ++pos;
      }
      format = composite.substr(start, pos - start);
    }
    if (pos >= size || composite[pos] != '}') fail(open, "placeholder not closed by '}'");
    ++pos;
    // Must come before args is indexed below.
    if (static_cast<size_t>(index) >= args.size()) {
      fail(open, "placeholder refers to argument " + std::to_string(index) + " but " + std::to_string(args.size()) +
                     " argument" + (args.size() == 1 ? "" : "s") + " given");
    }
    // Marks where this argument's text begins, so that padding can be measured and inserted
    // without disturbing earlier output.
    const size_t start = out.size();
    AppendArg(out, args[index], format);
    size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
    size_t shown = CodePoints(std::string_view(out).substr(start));
    // Width is a minimum; longer text is never cut. With {0,6:F2}, 1.5 gives the four characters
    // 1.50 and two spaces in front, while {0,-6:F2} puts them behind. A null argument still gets
    // its full width in spaces.
    if (shown < width) {
      if (alignment > 0) {
        out.insert(start, width - shown, ' ');
      } else {
        out.append(width - shown, ' ');
      }
    }
  }
}

}  // namespace engine
