#pragma once
// The one strict JSON reading path: every file the engine reads and the
// scripts' JSON module go through it. Iterative with a depth limit, UTF-8
// validated, nothing allowed after the document (not even behind a NUL), and
// numbers converted exactly (nearest double) or refused when out of range.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::json {

// Deeper documents are refused, so no reader can run out of stack.
constexpr size_t kMaxDepth = 256;

struct Options {
  size_t maxDepth = kMaxDepth;
  bool nanAndInfinity = false;  // NaN, Infinity, -Infinity as numbers (preferences only)
};

enum class NumberFault { none, outOfRange, bad };

// Converts a JSON number's text (already checked against the grammar) to the
// nearest double; the integer forms stay integers where they fit.
struct Number {
  enum Kind { int64, uint64, real } kind = real;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};
NumberFault ConvertNumber(std::string_view text, bool nanAndInfinity, Number& out);
// The offset of the first byte that is not well-formed UTF-8 (overlong
// forms, surrogates and code points above U+10FFFF included), or npos: text
// the reader accepts inside a string.
size_t FirstInvalidUtf8(std::string_view s);
// True when s holds a UTF-16 surrogate encoded as UTF-8 (ED A0..BF xx).
bool HasEncodedSurrogate(const char* s, size_t n);
// The NaN or infinity literal (with its sign) that ends at offset end.
std::string_view NanOrInfinityBefore(std::string_view text, size_t end);

struct Result {
  bool ok = true;
  std::string message;  // without location
  size_t offset = 0, line = 1, column = 1;
  // "line L, column C (offset O): message"
  std::string describe() const;
};

// Wraps a SAX handler: counts depth and turns raw number text into the
// handler's Int64/Uint64/Double events.
template <class Inner>
struct StrictHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StrictHandler<Inner>> {
  Inner& inner;
  Options options;
  std::string_view text;
  const rapidjson::MemoryStream* stream = nullptr;
  size_t depth = 0;
  std::string fault;

  StrictHandler(Inner& h, Options o, std::string_view t, const rapidjson::MemoryStream* s)
      : inner(h), options(o), text(t), stream(s) {}

  bool Null() { return inner.Null(); }
  bool Bool(bool b) { return inner.Bool(b); }
  bool Int(int i) { return inner.Int64(i); }
  bool Uint(unsigned u) { return inner.Int64(u); }
  bool Int64(int64_t i) { return inner.Int64(i); }
  bool Uint64(uint64_t u) { return inner.Uint64(u); }
  bool Double(double d) { return inner.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    Number v;
    // The reader keeps no text for NaN and infinities: read it back from the input.
    std::string_view raw(s, n);
    if (options.nanAndInfinity && (n == 0 || (n == 1 && s[0] == '-')))
      raw = NanOrInfinityBefore(text, stream->Tell());
    switch (ConvertNumber(raw, options.nanAndInfinity, v)) {
      case NumberFault::none:
        break;
      case NumberFault::outOfRange:
        fault = "number out of range: " + std::string(s, n);
        return false;
      case NumberFault::bad:
        fault = "invalid number: " + std::string(s, n);
        return false;
    }
    if (v.kind == Number::int64) return inner.Int64(v.i);
    if (v.kind == Number::uint64) return inner.Uint64(v.u);
    return inner.Double(v.d);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return checkText(s, n) && inner.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return checkText(s, n) && inner.Key(s, n, copy); }
  // The reader lets a lone low-surrogate escape through as an encoded surrogate.
  bool checkText(const char* s, rapidjson::SizeType n) {
    if (!HasEncodedSurrogate(s, n)) return true;
    fault = "The surrogate pair in string is invalid";
    return false;
  }
  bool open() {
    if (depth >= options.maxDepth) {
      fault = "nesting deeper than " + std::to_string(options.maxDepth);
      return false;
    }
    ++depth;
    return true;
  }
  bool StartObject() { return open() && inner.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --depth;
    return inner.EndObject(n);
  }
  bool StartArray() { return open() && inner.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth;
    return inner.EndArray(n);
  }
};

Result Locate(std::string_view text, size_t offset, std::string message);

// RapidJSON refuses every positive exponent above 308, even where the value
// is in range ("0e400" is 0). Returns text with each such number outside
// strings written in its shortest form (the same double), or nullopt when
// there is none.
std::optional<std::string> RewriteLargeExponents(std::string_view text);

// Runs the strict reader over text into handler.
template <class Handler>
Result ParseSax(std::string_view text, Handler& handler, Options options = {}) {
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  const std::optional<std::string> rewritten = RewriteLargeExponents(text);
  if (rewritten) text = *rewritten;
  rapidjson::MemoryStream stream(text.data(), text.size());
  StrictHandler<Handler> strict(handler, options, text, &stream);
  rapidjson::Reader reader;
  rapidjson::ParseResult r = options.nanAndInfinity
                                 ? reader.Parse<kFlags | rapidjson::kParseNanAndInfFlag>(stream, strict)
                                 : reader.Parse<kFlags>(stream, strict);
  if (!r) {
    std::string what = strict.fault.empty() ? rapidjson::GetParseError_En(r.Code()) : strict.fault;
    if (!what.empty() && what.back() == '.') what.pop_back();
    return Locate(text, r.Offset(), what);
  }
  // The reader stops at a NUL as if the text ended there.
  if (stream.Tell() != text.size()) return Locate(text, stream.Tell(), "unexpected NUL character");
  return {};
}

// Parses text into doc; on failure doc is left null.
Result Parse(std::string_view text, rapidjson::Document& doc, Options options = {});

}  // namespace engine::json
