// Coin texts and script decoding beside their plain-code anchors. Every row is
// a pair "<row>/ours" and "<row>/anchor" doing the same work on the same
// inputs; scripts/bench turns the pairs into ratios.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/NumberFormat.h"
#include "host/Rc4Helper.h"
#include "slots/SlotsNumber.h"

// Works in place: data is both input and output. The key is set up again on each call, so each
// call starts at the beginning of the keystream.
void OpensslRc4(const std::string& key, uint8_t* data, size_t size);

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
  // Maps a character straight to its value, with both letter cases giving 10 to 15 and 255 for
  // anything else. The pair "4f" becomes (4 << 4) | 15 = 79.
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    t.fill(255);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) t['A' + c] = t['a' + c] = static_cast<uint8_t>(10 + c);
    return t;
  }();
  const std::string& hex = ScriptHex();
  for (auto _ : state) {
    // Allocated inside the loop so that the anchor, too, pays for a fresh result on each pass.
    std::vector<uint8_t> bytes(hex.size() / 2);
    const auto* p = reinterpret_cast<const uint8_t*>(hex.data());
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>((table[p[2 * k]] << 4) | table[p[2 * k + 1]]);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, hex.size());
}

// The whole decode against the cipher alone over the same bytes.
void ScriptDecodeOurs(benchmark::State& state) {
  const std::string& hex = ScriptHex();
  for (auto _ : state) {
    std::string text = Rc4Helper::DecodeRC4(hex);
    benchmark::DoNotOptimize(text.data());
  }
  // Two hex characters make one byte, so this counts decoded bytes and matches the anchor's
  // bytes.size().
  SetBytes(state, hex.size() / 2);
}
void ScriptDecodeAnchor(benchmark::State& state) {
  // The hex step is done before the loop, leaving only the cipher to be timed. The buffer flips
  // between two states, because XOR with the same keystream undoes itself on the next pass.
  std::vector<uint8_t> bytes = *Rc4Helper::hexStringToBytes(ScriptHex());
  const std::string key = Rc4Helper::ScriptCipherKey();
  for (auto _ : state) {
    OpensslRc4(key, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}

void Rc4Ours(benchmark::State& state) {
  // A private copy, because the cipher overwrites its input and the shared script must stay
  // unchanged.
  std::vector<uint8_t> bytes(ScriptPlain().begin(), ScriptPlain().end());
  const RC4& rc4 = *Rc4Helper::mRC();
  for (auto _ : state) {
    rc4.apply(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}
void Rc4Anchor(benchmark::State& state) {
  std::vector<uint8_t> bytes(ScriptPlain().begin(), ScriptPlain().end());
  const std::string key = Rc4Helper::ScriptCipherKey();
  for (auto _ : state) {
    // Key setup is part of each pass, so it counts towards the anchor's time.
    OpensslRc4(key, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}

// The portable keystream, used where OpenSSL has no RC4, against OpenSSL's.
void Rc4PortableOurs(benchmark::State& state) {
  std::vector<uint8_t> bytes(ScriptPlain().begin(), ScriptPlain().end());
  const RC4& rc4 = *Rc4Helper::mRC();
  for (auto _ : state) {
    rc4.applyPortable(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, bytes.size());
}

// The initializer runs before main, so the rows are registered by the time the library starts.
// Registering by string allows the slash in the names that pairs the rows.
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
  // The same anchor function is registered again, so the portable row has a partner under its own
  // name.
  benchmark::RegisterBenchmark("Rc4Portable/anchor", Rc4Anchor)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
