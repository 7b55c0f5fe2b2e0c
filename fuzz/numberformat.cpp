// The number formatter's format strings and composite placeholders: any text
// formats or is refused with a FormatException. The general path and the
// shortcuts agree, and writing into a buffer gives the appended text.
#include "engine/core/NumberFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/Errors.h"

namespace {

using engine::NumberFormat;

// Runs f(out) twice through two paths and traps when they disagree.
template <class A, class B>
void Agree(A first, B second) {
  std::string a, b;
  bool aThrew = false, bThrew = false;
  try {
    first(a);
  } catch (const engine::FormatException&) {
    aThrew = true;
  }
  try {
    second(b);
  } catch (const engine::FormatException&) {
    bThrew = true;
  }
  if (aThrew != bThrew || (!aThrew && a != b)) __builtin_trap();
}

}  // namespace

// Input: a mode byte, 8 bytes of value, then the format or composite text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t mode = data[0];
  uint64_t bits = 0;
  std::memcpy(&bits, data + 1, sizeof bits);
  std::string_view text(reinterpret_cast<const char*>(data + 9), size - 9);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  const auto i64 = static_cast<int64_t>(bits);
  switch (mode % 5) {
    case 0:
      Agree([&](std::string& o) { NumberFormat::Append(o, d, text); },
            [&](std::string& o) { NumberFormat::AppendGeneral(o, d, text); });
      Agree([&](std::string& o) { NumberFormat::Append(o, d, text); },
            [&](std::string& o) {
              char buffer[64];
              const size_t n = NumberFormat::Write(buffer, sizeof buffer, d, text);
              if (n <= sizeof buffer) {
                o.assign(buffer, n);
              } else {
                std::string big(n, '\0');
                if (NumberFormat::Write(big.data(), big.size(), d, text) != n) __builtin_trap();
                o = big;
              }
            });
      break;
    case 1:
      Agree([&](std::string& o) { NumberFormat::Append(o, i64, text); },
            [&](std::string& o) { NumberFormat::AppendGeneral(o, i64, text); });
      break;
    case 2:
      Agree([&](std::string& o) { NumberFormat::Append(o, bits, text); },
            [&](std::string& o) { NumberFormat::AppendGeneral(o, bits, text); });
      break;
    case 3:
      Agree([&](std::string& o) { NumberFormat::Append(o, static_cast<int32_t>(bits), text); },
            [&](std::string& o) { NumberFormat::AppendGeneral(o, static_cast<int32_t>(bits), text); });
      break;
    case 4:
      try {
        std::string out;
        NumberFormat::AppendFormat(out, text, d, i64, static_cast<float>(d), "text", true, 'c');
      } catch (const engine::FormatException&) {
      }
      break;
  }
  return 0;
}
