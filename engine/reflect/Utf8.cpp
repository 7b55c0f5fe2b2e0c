/*
 * Checks, repairs and converts text between UTF-8 and UTF-16, replacing ill-formed input with
 * U+FFFD instead of failing. The UTF-8 readers share one decoder, which takes a single step and
 * reports how far to advance, so they agree on where a fault starts and ends. Validation and
 * repair first skip the well-formed prefix, and repair then goes on step by step from the first
 * fault. No state is kept between calls.
 */
#include "engine/reflect/Utf8.h"

#include <cstdint>
#include <cstring>

namespace engine::reflect {

namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// One step of decoding: the code point and the bytes it took, or U+FFFD for
// the maximal subpart of an ill-formed sequence (at least one byte).
struct Step {
  uint32_t codePoint;
  std::size_t length;
  // Needed beside the code point because well-formed text may itself contain U+FFFD.
  bool valid;
};

// Needs left to be at least 1, since p[0] is read unchecked. The lead byte gives the length and
// top bits, and each later byte adds six: E2 82 AC goes 0x2, 0x82, 0x20AC.
Step Decode(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return {b, 1, true};
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;   // overlong
    if (b == 0xED) high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07u;
    if (b == 0xF0) low = 0x90;   // overlong
    if (b == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {0xFFFD, 1, false};  // a continuation byte or a lead that never starts a sequence
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = k < left ? p[k] : 0;
    const bool fits = k < left && (k == 1 ? c >= low && c <= high : (c & 0xC0) == 0x80);
    // Only the k bytes accepted so far are consumed, so the byte that broke the sequence is
    // decoded afresh: E2 82 41 gives one U+FFFD, then "A".
    if (!fits) return {0xFFFD, k, false};
    cp = (cp << 6) | (c & 0x3Fu);
  }
  return {cp, length, true};
}

// Bytes from the start up to the first fault; ASCII eight bytes a step.
std::size_t ValidPrefix(const unsigned char* p, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    // The bound keeps the eight-byte read inside the text; shorter tails go through Decode.
    if (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const Step s = Decode(p + i, size - i);
    if (!s.valid) return i;
    i += s.length;
  }
  return size;
}

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view bytes) {
  // Zero therefore means empty, ill-formed or cut short.
  if (bytes.empty()) return 0;
  const Step s = Decode(Bytes(bytes), bytes.size());
  return s.valid ? s.length : 0;
}

bool IsValidUtf8(std::string_view text) { return ValidPrefix(Bytes(text), text.size()) == text.size(); }

std::string RepairUtf8(std::string_view text) {
  const unsigned char* p = Bytes(text);
  std::size_t i = ValidPrefix(p, text.size());
  std::string out(text.substr(0, i));
  if (i == text.size()) return out;
  // A replacement takes three bytes and may stand for one, so the result can outgrow the input.
  out.reserve(text.size() + 16);
  while (i < text.size()) {
    const Step s = Decode(p + i, text.size() - i);
    if (s.valid)
      out.append(text.substr(i, s.length));
    else
      out += kReplacementUtf8;
    i += s.length;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no step yields more units than the bytes it consumes.
  out.reserve(text.size());
  const unsigned char* p = Bytes(text);
  for (std::size_t i = 0; i < text.size();) {
    const Step s = Decode(p + i, text.size() - i);
    i += s.length;
    if (s.codePoint >= 0x10000) {
      // U+1F600 leaves v = 0xF600, giving the pair D83D DE00.
      const uint32_t v = s.codePoint - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(s.codePoint));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate without a low one after it falls to the next branch, and the following unit
    // is read on its own.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace engine::reflect
