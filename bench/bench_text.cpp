// Coin texts and script decoding beside their plain-code anchors. Every row is
// a pair "<row>/ours" and "<row>/anchor" doing the same work on the same
// inputs; scripts/bench turns the pairs into ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/NumberFormat.h"
#include "engine/reflect/Utf8.h"
#include "host/Rc4Helper.h"
#include "slots/SlotsNumber.h"

namespace {

constexpr size_t kValues = 4096;

// Coin values of every length, as the balance and win displays show them.
const std::vector<int64_t>& Coins() {
  // Built once, on the first call, from a fixed seed. Both sides of a pair therefore format the
  // same numbers, and repeated runs stay comparable.
  static const std::vector<int64_t> values = [] {
    std::mt19937_64 rng(7);
    std::vector<int64_t> v(kValues);
    // The shift of 0 to 59 bits spreads the lengths: a shift of 59 leaves 0 to 31, while a shift
    // of 0 can set the top bit and give a negative value.
    for (auto& x : v) x = static_cast<int64_t>(rng() >> (rng() % 60));
    return v;
  }();
  return values;
}

// A rising counter's values: fractions, as a timed or stepped change makes.
const std::vector<double>& CounterValues() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(8);
    std::vector<double> v(kValues);
    // The top 53 bits scaled by 2^-53 give a fraction in [0, 1), which is multiplied by a power
    // from 10^1 to 10^12. A fraction of 0.5 with 10^3 becomes 500.
    for (auto& x : v) x = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, 1 + rng() % 12);
    return v;
  }();
  return values;
}

// std::to_chars, then a comma every three digits from the right.
void AnchorGrouped(std::string& out, int64_t value) {
  // The longest case is 19 digits, 6 commas and a sign, 26 characters in all, so text has room
  // without a bounds check.
  char digits[24], text[32];
  // The negation is done unsigned because the lowest int64_t has no positive counterpart; here it
  // yields 2^63 without overflow.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const int n = static_cast<int>(end - digits);
  char* p = text;
  if (value < 0) *p++ = '-';
  for (int i = 0; i < n; ++i) {
    // A comma goes in where the digits still to come are a multiple of three. For 1234567, n is 7,
    // so commas fall before i = 1 and i = 4, giving 1,234,567. The i > 0 test stops a six-digit
    // number from starting with one.
    if (i > 0 && (n - i) % 3 == 0) *p++ = ',';
    *p++ = digits[i];
  }
  out.append(text, p);
}

void CoinTextN0Ours(benchmark::State& state) {
  const auto& values = Coins();
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so after the longest value has been seen the loop no
    // longer grows the buffer.
    out.clear();
    engine::NumberFormat::Append(out, values[i++ % kValues], "N0");
    benchmark::DoNotOptimize(out.data());
  }
}
void CoinTextN0Anchor(benchmark::State& state) {
  const auto& values = Coins();
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    AnchorGrouped(out, values[i++ % kValues]);
    benchmark::DoNotOptimize(out.data());
  }
}

// The counter's own text: its current value through its format.
void CounterTextOurs(benchmark::State& state) {
  const auto& values = CounterValues();
  Reelwick::SlotsNumber counter("N0", 0, 0, 0);
  size_t i = 0;
  for (auto _ : state) {
    // The field is written directly, so no change runs and only the formatting inside Text is
    // timed.
    counter.fCurrent = values[i++ % kValues];
    benchmark::DoNotOptimize(counter.Text().data());
  }
}
void CounterTextAnchor(benchmark::State& state) {
  const auto& values = CounterValues();
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    // The counter values are fractions and the anchor takes integers, so each is rounded first,
    // with halves going away from zero.
    AnchorGrouped(out, std::llround(values[i++ % kValues]));
    benchmark::DoNotOptimize(out.data());
  }
}

// A 64 KiB script: Lua text with some Chinese messages, enciphered.
const std::string& ScriptPlain() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < 65536; ++i)
      t += "local reel" + std::to_string(i) + " = SlotsGameLua:GetReel(" + std::to_string(i % 5) +
           ") -- \xE5\xBC\x80\xE5\xA7\x8B\n";
    // The last line overshoots, so the text is cut to 65536 bytes. The loop below then strips
    // trailing non-ASCII bytes, even those of a complete character, so the result can be a few
    // bytes shorter and ends in ASCII.
    t.resize(65536);
    // Keep the cut on a character boundary.
    while ((static_cast<unsigned char>(t.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(t.back()) >= 0xC0)
      t.pop_back();
    return t;
  }();
  return text;
}
const std::string& ScriptHex() {
  // Enciphered once and shared, so the decode benchmarks read identical input.
  static const std::string hex = Rc4Helper::EncodeRC4(ScriptPlain());
  return hex;
}

// The anchors of the script cipher rows: plain code doing the work of each
// step, none of it through the library or OpenSSL.

// A digit's value, 255 for any other byte; OR-ing two nibbles keeps a 255
// whole, as the script decoder must (F high nibble, or the whole byte FF).
const std::array<uint8_t, 256> kPlainHex = [] {
  std::array<uint8_t, 256> t{};
  t.fill(255);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; ++c) t['A' + c] = t['a' + c] = static_cast<uint8_t>(10 + c);
  return t;
}();

// The byte of every pair of characters, indexed by the pair read as a
// little-endian 16-bit number: one load per output byte.
const std::vector<uint8_t> kPlainHexPairs = [] {
  std::vector<uint8_t> t(65536);
  for (int hi = 0; hi < 256; ++hi)
    for (int lo = 0; lo < 256; ++lo) t[hi | (lo << 8)] = static_cast<uint8_t>((kPlainHex[hi] << 4) | kPlainHex[lo]);
  return t;
}();

void PlainHexToBytes(std::string_view hex, uint8_t* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(hex.data());
  const uint8_t* pairs = kPlainHexPairs.data();
  for (size_t k = 0; k < hex.size() / 2; ++k) out[k] = pairs[p[2 * k] | (p[2 * k + 1] << 8)];
}

// The textbook RC4 on a byte state: the indices wrap as bytes do. Inlined into
// callers whose state is a local array, so the stores to data cannot alias it.
inline void PlainRc4Stream(uint8_t (&s)[256], uint8_t* data, size_t size) {
  uint8_t i = 0, j = 0;
  for (size_t k = 0; k < size; ++k) {
    ++i;
    const uint8_t si = s[i];
    j = static_cast<uint8_t>(j + si);
    const uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    data[k] ^= s[static_cast<uint8_t>(si + sj)];
  }
}

inline void PlainRc4Schedule(std::string_view key, uint8_t (&s)[256]) {
  for (int k = 0; k < 256; ++k) s[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (size_t k = 0; k < 256; ++k) {
    j = static_cast<uint8_t>(j + s[k] + static_cast<uint8_t>(key[k % key.size()]));
    std::swap(s[k], s[j]);
  }
}

// Key schedule and keystream, as RC4::apply does per call.
void PlainRc4(std::string_view key, uint8_t* data, size_t size) {
  uint8_t s[256];
  PlainRc4Schedule(key, s);
  PlainRc4Stream(s, data, size);
}

// The keystream from a state scheduled once, as RC4::applyPortable does per call.
void PlainRc4FromScheduled(const uint8_t (&scheduled)[256], uint8_t* data, size_t size) {
  uint8_t s[256];
  std::memcpy(s, scheduled, sizeof s);
  PlainRc4Stream(s, data, size);
}

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF), eight
// ASCII bytes at a time where it can.
bool PlainUtf8Valid(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return false;
      if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] > 0x9F)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return false;
      if ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] > 0x8F)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// The whole script decode: hex, cipher and UTF-8 check in the one result
// buffer. Repair is left to the library: the benchmark's text never needs it.
std::string PlainDecodeScript(std::string_view hex, std::string_view key) {
  std::string text(hex.size() / 2, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(text.data());
  PlainHexToBytes(hex, bytes);
  PlainRc4(key, bytes, text.size());
  if (!PlainUtf8Valid(bytes, text.size())) text = engine::reflect::RepairUtf8(text);
  return text;
}

// Each anchor must give the library's bytes, or its ratio would flatter it.
bool CipherAnchorsAgree() {
  static const bool agree = [] {
    const std::string key = Rc4Helper::ScriptCipherKey();
    std::vector<uint8_t> ours(ScriptPlain().begin(), ScriptPlain().end()), portable = ours, plain = ours,
                                                                           fromScheduled = ours;
    const RC4& rc4 = *Rc4Helper::mRC();
    rc4.apply(ours.data(), ours.size());
    rc4.applyPortable(portable.data(), portable.size());
    PlainRc4(key, plain.data(), plain.size());
    uint8_t scheduled[256];
    PlainRc4Schedule(key, scheduled);
    PlainRc4FromScheduled(scheduled, fromScheduled.data(), fromScheduled.size());
    std::vector<uint8_t> hexBytes(ScriptHex().size() / 2);
    PlainHexToBytes(ScriptHex(), hexBytes.data());
    // Lower case, and characters other than digits in either place, read as the library reads them.
    const std::string odd = "0aFfG1g~1Z\xE5\xBC";
    std::vector<uint8_t> oddPlain(odd.size() / 2), oddOurs(odd.size() / 2);
    PlainHexToBytes(odd, oddPlain.data());
    Rc4Helper::hexToBytes(odd, oddOurs.data());
    // Invalid UTF-8 of every kind must be caught by the plain check as by the library's.
    const std::string bad[] = {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                               "\xF5",     "\xE5\xBC",     "abcdefgh\x80", "\xFF"};
    bool utf8 = PlainUtf8Valid(reinterpret_cast<const uint8_t*>(ScriptPlain().data()), ScriptPlain().size());
    for (const std::string& b : bad)
      utf8 = utf8 && !PlainUtf8Valid(reinterpret_cast<const uint8_t*>(b.data()), b.size()) &&
             !engine::reflect::IsValidUtf8(b);
    return oddPlain == oddOurs && ours == plain && portable == plain && fromScheduled == plain &&
           hexBytes == *Rc4Helper::hexStringToBytes(ScriptHex()) && utf8 &&
           PlainDecodeScript(ScriptHex(), key) == Rc4Helper::DecodeRC4(ScriptHex()) &&
           Rc4Helper::DecodeRC4(ScriptHex()) == ScriptPlain();
  }();
  return agree;
}

void SetBytes(benchmark::State& state, size_t perIteration) {
  // The library expects the total over the whole run, not the bytes of one iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(perIteration));
}

void HexDecodeOurs(benchmark::State& state) {
  const std::string& hex = ScriptHex();
  for (auto _ : state) {
    auto bytes = Rc4Helper::hexStringToBytes(hex);
    benchmark::DoNotOptimize(bytes->data());
  }
  SetBytes(state, hex.size());
}
void HexDecodeAnchor(benchmark::State& state) {
  const std::string& hex = ScriptHex();
  for (auto _ : state) {
    std::vector<uint8_t> bytes(hex.size() / 2);
    PlainHexToBytes(hex, bytes.data());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, hex.size());
}

// The whole decode: hex, cipher and UTF-8 check.
void ScriptDecodeOurs(benchmark::State& state) {
  const std::string& hex = ScriptHex();
  for (auto _ : state) {
    std::string text = Rc4Helper::DecodeRC4(hex);
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state, hex.size() / 2);
}
void ScriptDecodeAnchor(benchmark::State& state) {
  if (!CipherAnchorsAgree()) return state.SkipWithError("the plain decode differs from the library's");
  const std::string& hex = ScriptHex();
  const std::string key = Rc4Helper::ScriptCipherKey();
  for (auto _ : state) {
    std::string text = PlainDecodeScript(hex, key);
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state, hex.size() / 2);
}

// The cipher alone: OpenSSL's keystream (key schedule included) where it is
// built in, beside the textbook byte-state RC4 doing the same schedule and XOR.
void Rc4Ours(benchmark::State& state) {
  std::vector<uint8_t> bytes(ScriptPlain().begin(), ScriptPlain().end());
  const RC4& rc4 = *Rc4Helper::mRC();
  for (auto _ : state) {
    rc4.apply(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}
void Rc4Anchor(benchmark::State& state) {
  if (!CipherAnchorsAgree()) return state.SkipWithError("the plain RC4 differs from the library's");
  std::vector<uint8_t> bytes(ScriptPlain().begin(), ScriptPlain().end());
  const std::string key = Rc4Helper::ScriptCipherKey();
  for (auto _ : state) {
    PlainRc4(key, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}

// The portable keystream, used where OpenSSL has no RC4: from the state
// scheduled once, beside the textbook keystream from a state scheduled once.
void Rc4PortableOurs(benchmark::State& state) {
  std::vector<uint8_t> bytes(ScriptPlain().begin(), ScriptPlain().end());
  const RC4& rc4 = *Rc4Helper::mRC();
  for (auto _ : state) {
    rc4.applyPortable(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}
void Rc4PortableAnchor(benchmark::State& state) {
  if (!CipherAnchorsAgree()) return state.SkipWithError("the plain RC4 differs from the library's");
  std::vector<uint8_t> bytes(ScriptPlain().begin(), ScriptPlain().end());
  uint8_t scheduled[256];
  PlainRc4Schedule(Rc4Helper::ScriptCipherKey(), scheduled);
  for (auto _ : state) {
    PlainRc4FromScheduled(scheduled, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}

const bool registered = [] {
  benchmark::RegisterBenchmark("CoinTextN0/ours", CoinTextN0Ours);
  benchmark::RegisterBenchmark("CoinTextN0/anchor", CoinTextN0Anchor);
  benchmark::RegisterBenchmark("CounterTextN0/ours", CounterTextOurs);
  benchmark::RegisterBenchmark("CounterTextN0/anchor", CounterTextAnchor);
  benchmark::RegisterBenchmark("HexDecode/ours", HexDecodeOurs)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("HexDecode/anchor", HexDecodeAnchor)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ScriptDecode/ours", ScriptDecodeOurs)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ScriptDecode/anchor", ScriptDecodeAnchor)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Rc4/ours", Rc4Ours)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Rc4/anchor", Rc4Anchor)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Rc4Portable/ours", Rc4PortableOurs)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Rc4Portable/anchor", Rc4PortableAnchor)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
