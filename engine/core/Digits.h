#pragma once
// Decimal digits of unsigned integers written straight into a caller's
// buffer, for every path that turns coin values into text (the formatter, the
// counter, the number strings). Three digits a step from a table, so a 64-bit
// value takes at most seven divisions; works for char and char16_t buffers.
#include <array>
#include <cstdint>

namespace engine::digits {

namespace detail {
inline constexpr std::array<char, 3000> MakeTriples() {
  std::array<char, 3000> t{};
  for (int i = 0; i < 1000; ++i) {
    t[3 * i] = static_cast<char>('0' + i / 100);
    t[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
    t[3 * i + 2] = static_cast<char>('0' + i % 10);
  }
  return t;
}
inline constexpr std::array<char, 3000> kTriples = MakeTriples();

inline constexpr uint64_t kPow10[20] = {1ull,
                                        10ull,
                                        100ull,
                                        1000ull,
                                        10000ull,
                                        100000ull,
                                        1000000ull,
                                        10000000ull,
                                        100000000ull,
                                        1000000000ull,
                                        10000000000ull,
                                        100000000000ull,
                                        1000000000000ull,
                                        10000000000000ull,
                                        100000000000000ull,
                                        1000000000000000ull,
                                        10000000000000000ull,
                                        100000000000000000ull,
                                        1000000000000000000ull,
                                        10000000000000000000ull};

template <class CharT>
inline CharT* PutTriple(CharT* out, uint32_t v) {
  const char* t = &kTriples[3 * v];
  out[0] = static_cast<CharT>(t[0]);
  out[1] = static_cast<CharT>(t[1]);
  out[2] = static_cast<CharT>(t[2]);
  return out + 3;
}
}  // namespace detail

// Digits of v (1 for 0), at most 20.
inline int Count(uint64_t v) {
  // log10 from the bit length, then one correction step.
  // v | 1 keeps every count (no power of ten is odd) and gives 0 one digit.
  v |= 1;
  const int bits = 64 - __builtin_clzll(v);
  const int guess = (bits * 1233) >> 12;
  return guess + 1 - (v < detail::kPow10[guess] ? 1 : 0);
}

// Digits with a separator every three from the right, at most 26 for 64 bits.
inline int CountGrouped(uint64_t v) {
  const int n = Count(v);
  return n + (n - 1) / 3;
}

// Writes v's digits at out and returns one past the last.
template <class CharT>
inline CharT* Write(uint64_t v, CharT* out) {
  const int n = Count(v);
  CharT* end = out + n;
  CharT* p = end;
  while (v >= 1000) {
    const uint64_t q = v / 1000;
    p -= 3;
    detail::PutTriple(p, static_cast<uint32_t>(v - q * 1000));
    v = q;
  }
  // One to three leading digits.
  const char* t = &detail::kTriples[3 * v];
  const int lead = static_cast<int>(p - out);
  for (int i = 0; i < lead; ++i) out[i] = static_cast<CharT>(t[3 - lead + i]);
  return end;
}

// Writes v's digits with `sep` between groups of three and returns one past the last.
template <class CharT>
inline CharT* WriteGrouped(uint64_t v, CharT* out, CharT sep) {
  const int n = CountGrouped(v);
  CharT* end = out + n;
  CharT* p = end;
  while (v >= 1000) {
    const uint64_t q = v / 1000;
    p -= 3;
    detail::PutTriple(p, static_cast<uint32_t>(v - q * 1000));
    *--p = sep;
    v = q;
  }
  const char* t = &detail::kTriples[3 * v];
  const int lead = static_cast<int>(p - out);
  for (int i = 0; i < lead; ++i) out[i] = static_cast<CharT>(t[3 - lead + i]);
  return end;
}

}  // namespace engine::digits
