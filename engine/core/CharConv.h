#pragma once
// std::to_chars and std::from_chars for floating values, where the standard
// library lacks them (libc++ 14, the browser build's): the same results (the
// shortest text that reads back the value, or the digits asked for; locale-free)
// through printf and strtod, which that build runs in the C locale only.
// Integer overloads are the standard library's everywhere. The stand-ins are
// compiled everywhere (chars::fallback), so the desktop's tests hold them to the
// standard library's results.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

namespace engine::chars {

namespace fallback {

namespace detail {

inline std::to_chars_result Copy(char* first, char* last, const char* text, size_t n) {
  if (static_cast<size_t>(last - first) < n) return {last, std::errc::value_too_large};
  std::memcpy(first, text, n);
  return {first + n, std::errc()};
}

template <class T>
T Read(const char* text) {
  if constexpr (std::is_same_v<T, float>)
    return std::strtof(text, nullptr);
  else
    return std::strtod(text, nullptr);
}

// "d.ddde+XX" with the fewest digits that read back as the value.
template <class T>
int Shortest(char (&buf)[64], T value) {
  constexpr int kMost = std::is_same_v<T, float> ? 9 : 17;
  int n = 0;
  for (int precision = 0; precision < kMost; ++precision) {
    n = std::snprintf(buf, sizeof buf, "%.*e", precision, static_cast<double>(value));
    if (Read<T>(buf) == value) return n;
  }
  return n;
}

template <class T>
std::to_chars_result NotFinite(char* first, char* last, T value) {
  const char* text = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
  return Copy(first, last, text, std::strlen(text));
}

template <class T>
std::to_chars_result Scientific(char* first, char* last, T value) {
  if (!std::isfinite(value)) return NotFinite(first, last, value);
  char buf[64];
  const int n = Shortest(buf, value);
  return Copy(first, last, buf, static_cast<size_t>(n));
}

// The shorter of the fixed and scientific forms of the shortest digits; fixed on a tie.
template <class T>
std::to_chars_result Plain(char* first, char* last, T value) {
  if (!std::isfinite(value)) return NotFinite(first, last, value);
  char buf[64];
  const int n = Shortest(buf, value);
  const char* e = std::strchr(buf, 'e');
  const int exponent = std::atoi(e + 1);
  std::string digits;
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; p < e; ++p)
    if (*p != '.') digits += *p;
  std::string fixed = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  if (exponent >= 0) {
    if (count <= exponent + 1) {
      // An integer: of the texts this long, the one nearest the value is its exact digits.
      char whole[400];
      std::snprintf(whole, sizeof whole, "%.0f", std::fabs(static_cast<double>(value)));
      fixed += whole;
    } else {
      fixed += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(exponent + 1);
    }
  } else {
    fixed += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  if (fixed.size() <= static_cast<size_t>(n)) return Copy(first, last, fixed.data(), fixed.size());
  return Copy(first, last, buf, static_cast<size_t>(n));
}

// The longest prefix from_chars would read: digits, one point, an exponent, or inf/nan.
inline size_t Span(const char* first, const char* last) {
  const char* p = first;
  if (p < last && *p == '-') ++p;
  auto word = [&](const char* w) {
    const size_t n = std::strlen(w);
    if (static_cast<size_t>(last - p) < n) return false;
    for (size_t i = 0; i < n; ++i)
      if ((p[i] | 0x20) != w[i]) return false;
    return true;
  };
  if (word("infinity")) return static_cast<size_t>(p + 8 - first);
  if (word("inf") || word("nan")) return static_cast<size_t>(p + 3 - first);
  const char* digitsStart = p;
  while (p < last && *p >= '0' && *p <= '9') ++p;
  if (p < last && *p == '.') {
    ++p;
    while (p < last && *p >= '0' && *p <= '9') ++p;
  }
  if (p == digitsStart || (p == digitsStart + 1 && *digitsStart == '.')) return 0;
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < last && (*q == '+' || *q == '-')) ++q;
    const char* exponentStart = q;
    while (q < last && *q >= '0' && *q <= '9') ++q;
    if (q > exponentStart) p = q;
  }
  return static_cast<size_t>(p - first);
}

template <class T>
std::from_chars_result Parse(const char* first, const char* last, T& value) {
  const size_t n = Span(first, last);
  if (n == 0) return {first, std::errc::invalid_argument};
  const std::string text(first, n);
  errno = 0;
  const T parsed = Read<T>(text.c_str());
  if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) return {first + n, std::errc::result_out_of_range};
  value = parsed;
  return {first + n, std::errc()};
}

}  // namespace detail

inline std::to_chars_result to_chars(char* first, char* last, double value) {
  return detail::Plain(first, last, value);
}
inline std::to_chars_result to_chars(char* first, char* last, float value) { return detail::Plain(first, last, value); }
// Only the scientific form is used here.
template <class T, class = std::enable_if_t<std::is_floating_point_v<T>>>
std::to_chars_result to_chars(char* first, char* last, T value, std::chars_format) {
  return detail::Scientific(first, last, value);
}
template <class T, class = std::enable_if_t<std::is_floating_point_v<T>>>
std::to_chars_result to_chars(char* first, char* last, T value, std::chars_format, int precision) {
  if (!std::isfinite(value)) return detail::NotFinite(first, last, value);
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.*e", precision, static_cast<double>(value));
  return detail::Copy(first, last, buf, static_cast<size_t>(n));
}
inline std::from_chars_result from_chars(const char* first, const char* last, double& value) {
  return detail::Parse(first, last, value);
}
inline std::from_chars_result from_chars(const char* first, const char* last, float& value) {
  return detail::Parse(first, last, value);
}

}  // namespace fallback

using std::from_chars;
using std::to_chars;
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
using fallback::from_chars;
using fallback::to_chars;
#endif

}  // namespace engine::chars
