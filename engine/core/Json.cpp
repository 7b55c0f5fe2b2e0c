/*
 * Turns JSON number text into values, checks UTF-8, and turns byte offsets into a line and column
 * for error messages. Parse fills a document by handing it ParseSax as a generator; ParseSax first
 * runs the text through RewriteLargeExponents, then its handler sends raw numbers to ConvertNumber
 * and checks strings with HasEncodedSurrogate. A failure comes back as a Result built by Locate.
 * The functions share no state, and the views they return point into the caller's text, so they
 * live no longer than it does.
 */
#include "engine/core/Json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "engine/core/CharConv.h"
#include "engine/reflect/Utf8.h"

namespace engine::json {

namespace {

// Decimal exponent of the first significant digit, enough to tell an
// overflow from an underflow when the conversion reports a range error.
long LeadingExponent(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long intDigits = 0, leadingFractionZeros = 0;
  bool seenSignificant = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (t[i] != '0') seenSignificant = true;
    if (seenSignificant) ++intDigits;
    ++i;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      if (!seenSignificant) {
        if (t[i] != '0')
          seenSignificant = true;
        else
          ++leadingFractionZeros;
      }
      ++i;
    }
  }
  long exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      // The cap keeps exp below 1000000000, so it cannot overflow a 32-bit long, while the
      // remaining digits are still consumed.
      if (exp < 100000000) exp = exp * 10 + (t[i] - '0');
      ++i;
    }
    if (neg) exp = -exp;
  }
  // A zero has no significant digit. The lowest value makes it count as an underflow, so it can
  // never be reported as out of range.
  if (!seenSignificant) return std::numeric_limits<long>::min();
  // For 12300e2 the five integer digits give 4 + 2 = 6; for 0.00123 the two zeros after the point
  // give -(2 + 1) = -3.
  return (intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1)) + exp;
}

}  // namespace

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An exponent of three digits or more after a digit or a point: the only
// numbers RewriteLargeExponents may have to touch.
bool MayHaveLargeExponent(std::string_view t) {
  for (size_t at = t.find_first_of("eE"); at != std::string_view::npos; at = t.find_first_of("eE", at + 1)) {
    if (at == 0 || !(IsDigit(t[at - 1]) || t[at - 1] == '.')) continue;
    size_t i = at + 1;
    if (i < t.size() && t[i] == '+') ++i;
    // A minus sign fails the digit test, so negative exponents do not count. Text inside a string
    // can match too, which only costs the full scan.
    if (i + 2 < t.size() && IsDigit(t[i]) && IsDigit(t[i + 1]) && IsDigit(t[i + 2])) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> RewriteLargeExponents(std::string_view text) {
  if (!MayHaveLargeExponent(text)) return std::nullopt;
  std::string out;
  size_t copied = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the escaped character keeps an escaped quote from ending the string early.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (!(c == '-' || IsDigit(c))) continue;
    size_t end = i;
    while (end < text.size() &&
           (IsDigit(text[end]) || std::string_view("+-.eE").find(text[end]) != std::string_view::npos))
      ++end;
    const std::string_view token = text.substr(i, end - i);
    const size_t e = token.find_first_of("eE");
    Number number;
    // From the e on, four characters are the least that can hold three exponent digits, as in
    // e400. A number that overflows, such as 1e400, fails the conversion and stays as written, so
    // the reader still refuses it.
    if (e != std::string_view::npos && e + 1 < token.size() && token[e + 1] != '-' && token.size() - e >= 4 &&
        ConvertNumber(token, false, number) == NumberFault::none && number.kind == Number::real) {
      char shortest[64];
      auto r = chars::to_chars(shortest, shortest + sizeof shortest, number.d, std::chars_format::scientific);
      std::string replacement(shortest, r.ptr);
      // Padded, so later offsets in messages stay those of the original text.
      if (replacement.size() < token.size()) replacement.append(token.size() - replacement.size(), ' ');
      out.append(text.substr(copied, i - copied));
      out += replacement;
      copied = end;
    }
    // The loop's own increment then lands on the first character after the token.
    i = end - 1;
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

size_t FirstInvalidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t length = reflect::Utf8SequenceLength(s.substr(i));
    // Length 0 marks a malformed sequence; without this return the loop would never advance.
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

// Surrogates encode as ED A0 80 to ED BF BF, while ED 80 to ED 9F starts ordinary characters, so
// the second byte decides. The casts matter where char is signed.
bool HasEncodedSurrogate(const char* s, size_t n) {
  for (size_t i = 0; i + 1 < n; ++i)
    if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return true;
  return false;
}

std::string_view NanOrInfinityBefore(std::string_view text, size_t end) {
  if (end > text.size()) return {};
  // For "[-Infinity" and end 10 the walk stops at the bracket and yields "-Infinity".
  size_t start = end;
  while (start > 0 && std::string_view("-NaInfity").find(text[start - 1]) != std::string_view::npos) --start;
  return text.substr(start, end - start);
}

NumberFault ConvertNumber(std::string_view t, bool nanAndInfinity, Number& out) {
  if (t.empty()) return NumberFault::bad;
  if (nanAndInfinity) {
    const bool minus = t[0] == '-';
    std::string_view body = minus ? t.substr(1) : t;
    if (body == "NaN") {
      out.kind = Number::real;
      out.d = std::numeric_limits<double>::quiet_NaN();
      return NumberFault::none;
    }
    if (body == "Inf" || body == "Infinity") {
      out.kind = Number::real;
      out.d = minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return NumberFault::none;
    }
  }
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // Integers try int64 first, then uint64, then double: 9223372036854775808 becomes a uint64 and
  // 18446744073709551616 a double.
  if (t.find_first_of(".eE") == std::string_view::npos) {
    int64_t i = 0;
    auto r = std::from_chars(first, last, i);
    if (r.ec == std::errc() && r.ptr == last) {
      out.kind = Number::int64;
      out.i = i;
      return NumberFault::none;
    }
    if (t[0] != '-') {
      uint64_t u = 0;
      r = std::from_chars(first, last, u);
      if (r.ec == std::errc() && r.ptr == last) {
        out.kind = Number::uint64;
        out.u = u;
        return NumberFault::none;
      }
    }
  }
  // from_chars rounds to nearest and does not depend on the locale.
  double d = 0;
  auto r = chars::from_chars(first, last, d);
  // On a range error from_chars still moves ptr past the whole number, so this test catches only
  // leftover text.
  if (r.ptr != last) return NumberFault::bad;
  if (r.ec == std::errc::result_out_of_range) {
    // 1e400 has leading exponent 400 and is refused; 1e-400 has -400 and becomes zero with its
    // sign kept.
    if (LeadingExponent(t) > 0) return NumberFault::outOfRange;
    d = t[0] == '-' ? -0.0 : 0.0;  // below the smallest subnormal: rounds to zero
  } else if (r.ec != std::errc()) {
    return NumberFault::bad;
  }
  out.kind = Number::real;
  out.d = d;
  return NumberFault::none;
}

std::string Result::describe() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (offset " + std::to_string(offset) +
         "): " + message;
}

Result Locate(std::string_view text, size_t offset, std::string message) {
  Result r;
  r.ok = false;
  r.message = std::move(message);
  r.offset = offset;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++r.line;
      r.column = 1;
    } else {
      ++r.column;
    }
  }
  return r;
}

Result Parse(std::string_view text, rapidjson::Document& doc, Options options) {
  Result result;
  // Populate hands back only the document, so the lambda keeps the Result in the captured
  // variable; its bool tells Populate whether to take the parsed value.
  auto generate = [&](rapidjson::Document& handler) {
    result = ParseSax(text, handler, options);
    return result.ok;
  };
  doc.Populate(generate);
  // Populate leaves the old value in place on failure, so a reused document would otherwise still
  // show its previous content.
  if (!result.ok) doc.SetNull();
  return result;
}

}  // namespace engine::json
