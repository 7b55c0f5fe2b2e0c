#pragma once
// The engine's one numeric formatter: the standard numeric format strings the
// scripts use and composite "{0}" formatting, in a culture whose separators are
// a setting.
//
// Standard formats, a letter and an optional precision 0-99 (case chooses the
// exponent or hex letter case):
//   N[n]  grouped, n decimals (default 2)        1234567.5 N0 -> "1,234,568"
//   F[n]  fixed, n decimals (default 2)          3.14159 F2   -> "3.14"
//   G[n]  general, n significant digits (default 15 for double, 7 for float,
//         every digit for integers); scientific when the exponent is < -4 or
//         >= n, trailing zeros dropped           1e15 -> "1E+15", 1e-5 -> "1E-05"
//   E[n]  scientific, n decimals (default 6)     1234.5 E2    -> "1.23E+003"
//   D[n]  integers only, zero padded to n digits 42 D5        -> "00042"
//   X[n]  integers only, hexadecimal (two's complement for negatives)
//   R     double and float only: shortest text that reads back the same value
// An empty format is G. Any other format raises FormatException.
//
// Rounding is half away from zero on the decimal digits of the value: a double
// is first taken to 15 significant digits (a float to 7), then rounded to the
// format's precision, so 2.675 F2 is "2.68" and 1234567.5 N0 is "1,234,568".
// A negative value whose shown digits are all zero prints without its sign.
//
// Everything appends to a caller's std::string or writes into a caller's
// buffer, so a per-frame counter that reuses its storage allocates nothing.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

// Separators of the current culture. Each is at most 4 bytes of UTF-8; the
// decimal separator must not be empty, the group separator may be.
struct NumberCulture {
  std::string decimalSeparator = ".";
  std::string groupSeparator = ",";
  std::string negativeSign = "-";
};

// One argument of composite formatting, a view over the caller's value.
class FormatArg {
 public:
  enum class Kind { Null, Int32, Int64, UInt64, Double, Float, Bool, Char, String };

  FormatArg(std::nullptr_t) : kind_(Kind::Null) {}
  FormatArg(bool v) : kind_(Kind::Bool) { i_ = v ? 1 : 0; }
  FormatArg(char v) : kind_(Kind::Char) { i_ = static_cast<unsigned char>(v); }
  FormatArg(double v) : kind_(Kind::Double) { d_ = v; }
  FormatArg(float v) : kind_(Kind::Float) { d_ = v; }
  FormatArg(const char* v) : kind_(v ? Kind::String : Kind::Null) { s_ = v ? v : ""; }
  FormatArg(std::string_view v) : kind_(Kind::String) { s_ = v; }
  FormatArg(const std::string& v) : kind_(Kind::String) { s_ = v; }
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      // The width is kept so that "X" of a negative 32-bit value shows 8 digits.
      kind_ = sizeof(T) <= 4 ? Kind::Int32 : Kind::Int64;
      i_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::UInt64;
      u_ = static_cast<uint64_t>(v);
    }
  }

  Kind kind() const { return kind_; }
  int64_t asInt64() const { return i_; }
  uint64_t asUInt64() const { return u_; }
  double asDouble() const { return d_; }
  std::string_view asString() const { return s_; }

 private:
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_ = 0;
    double d_;
  };
  std::string_view s_;
};

class NumberFormat {
 public:
  // The culture used by every call. Set on the main thread.
  static const NumberCulture& culture();
  // Throws ArgumentException for an empty decimal separator or a separator
  // longer than 4 bytes.
  static void SetCulture(const NumberCulture& culture);
  // The default culture: '.' for decimals, ',' for groups.
  static NumberCulture InvariantCulture() { return NumberCulture{}; }

  // Appends the formatted value to out. Throws FormatException for a bad format.
  static void Append(std::string& out, double value, std::string_view format = {});
  static void Append(std::string& out, float value, std::string_view format = {});
  static void Append(std::string& out, int64_t value, std::string_view format = {});
  static void Append(std::string& out, uint64_t value, std::string_view format = {});
  static void Append(std::string& out, int32_t value, std::string_view format = {});
  static void Append(std::string& out, uint32_t value, std::string_view format = {}) {
    Append(out, static_cast<uint64_t>(value), format);
  }

  // The general digit-by-digit path alone, without the shortcuts Append
  // takes for the formats coin texts use; both give the same text.
  static void AppendGeneral(std::string& out, double value, std::string_view format = {});
  static void AppendGeneral(std::string& out, int64_t value, std::string_view format = {});
  static void AppendGeneral(std::string& out, uint64_t value, std::string_view format = {});
  static void AppendGeneral(std::string& out, int32_t value, std::string_view format = {});

  // Writes into buffer without a terminating zero and returns the length of the
  // whole text; when that exceeds capacity only the first capacity bytes are
  // written, so a caller can size its buffer and retry.
  static size_t Write(char* buffer, size_t capacity, double value, std::string_view format = {});
  static size_t Write(char* buffer, size_t capacity, float value, std::string_view format = {});
  static size_t Write(char* buffer, size_t capacity, int64_t value, std::string_view format = {});
  static size_t Write(char* buffer, size_t capacity, uint64_t value, std::string_view format = {});

  template <class T>
  static std::string ToString(T value, std::string_view format = {}) {
    std::string out;
    AppendValue(out, value, format);
    return out;
  }

  // Composite formatting: literal text with "{index[,alignment][:format]}"
  // placeholders; "{{" and "}}" stand for braces. A positive alignment pads on
  // the left (right-aligned), a negative one on the right; widths count
  // characters, not bytes. Strings, booleans ("True"/"False") and characters
  // ignore the format; null arguments print nothing. A malformed placeholder or
  // an index past the arguments raises FormatException naming the offset.
  static void AppendFormat(std::string& out, std::string_view composite, std::span<const FormatArg> args);
  template <class... Args>
  static void AppendFormat(std::string& out, std::string_view composite, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(nullptr)};
    AppendFormat(out, composite, std::span<const FormatArg>(list, sizeof...(Args)));
  }
  template <class... Args>
  static std::string Format(std::string_view composite, const Args&... args) {
    std::string out;
    AppendFormat(out, composite, args...);
    return out;
  }

  // One argument in its format, as composite formatting writes it.
  static void AppendArg(std::string& out, const FormatArg& arg, std::string_view format);

 private:
  template <class T>
  static void AppendValue(std::string& out, T value, std::string_view format) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, char>) {
      AppendArg(out, FormatArg(value), format);
    } else if constexpr (std::is_floating_point_v<T>) {
      if constexpr (std::is_same_v<T, float>) {
        Append(out, value, format);
      } else {
        Append(out, static_cast<double>(value), format);
      }
    } else if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      Append(out, static_cast<int32_t>(value), format);
    } else if constexpr (std::is_signed_v<T>) {
      Append(out, static_cast<int64_t>(value), format);
    } else {
      Append(out, static_cast<uint64_t>(value), format);
    }
  }
};

}  // namespace engine
