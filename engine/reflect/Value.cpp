/*
 * Supplies the throwing defaults for container operations, the loose numeric reads of a Value, the
 * type names used in error messages, and conversion between UTF-8 and UTF-16. ThrowTypeMismatch in
 * the registry takes the "got" part of its message from kindName. The two text converters don't
 * reject malformed input: the bad part turns into U+FFFD and the rest of the text is still
 * converted.
 */
#include "engine/reflect/Value.h"

#include <cmath>

#include "engine/reflect/Registry.h"

namespace engine::reflect {

namespace {
[[noreturn]] void unsupported(const char* what, bool isMap) {
  throw std::logic_error(std::string(isMap ? "a dictionary" : "a list") + " does not support " + what);
}
}  // namespace

// unsupported is [[noreturn]], so the operations with a result need no return statement. A list
// without key lookup, say, reports "a list does not support key lookup".
Value Container::get(size_t) const { unsupported("indexing", isMap()); }
void Container::set(size_t, const Value&) { unsupported("indexed assignment", isMap()); }
void Container::add(const Value&) { unsupported("Add", isMap()); }
void Container::insert(size_t, const Value&) { unsupported("Insert", isMap()); }
void Container::removeAt(size_t) { unsupported("RemoveAt", isMap()); }
bool Container::remove(const Value&) { unsupported("Remove", isMap()); }
bool Container::contains(const Value&) const { unsupported("Contains", isMap()); }
int Container::indexOf(const Value&) const { unsupported("IndexOf", isMap()); }
void Container::clear() { unsupported("Clear", isMap()); }
Value Container::getKey(const Value&) const { unsupported("key lookup", isMap()); }
void Container::setKey(const Value&, const Value&) { unsupported("key assignment", isMap()); }
bool Container::containsKey(const Value&) const { unsupported("ContainsKey", isMap()); }
bool Container::removeKey(const Value&) { unsupported("Remove by key", isMap()); }
Value Container::keyAt(size_t) const { unsupported("key iteration", isMap()); }

// Takes integers, doubles and booleans; whatever else is held, a string such as "5" included,
// reads as 0 rather than throwing. Integers beyond 2^53 may be rounded.
double Value::toDouble() const {
  if (auto* i = tryAs<int64_t>()) return static_cast<double>(*i);
  if (auto* u = tryAs<uint64_t>()) return static_cast<double>(*u);
  if (auto* d = tryAs<double>()) return *d;
  if (auto* b = tryAs<bool>()) return *b ? 1 : 0;
  return 0;
}

int64_t Value::toInt() const {
  if (auto* i = tryAs<int64_t>()) return *i;
  // Values from 2^63 up wrap to negative, so the bit pattern is kept: 2^64 - 1 gives -1.
  if (auto* u = tryAs<uint64_t>()) return static_cast<int64_t>(*u);
  if (auto* d = tryAs<double>()) {
    // Casting a double outside int64's range is undefined, so NaN and the infinities give 0 and
    // other values are clamped at the limits. In range the fraction is dropped: -3.9 gives -3.
    if (!std::isfinite(*d)) return 0;
    if (*d >= 9.2233720368547758e18) return INT64_MAX;
    if (*d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(*d);
  }
  if (auto* b = tryAs<bool>()) return *b ? 1 : 0;
  return 0;
}

std::string Value::kindName() const {
  struct Visitor {
    std::string operator()(const Nil&) const { return "nil"; }
    std::string operator()(bool) const { return "boolean"; }
    std::string operator()(int64_t) const { return "integer"; }
    std::string operator()(uint64_t) const { return "integer"; }
    std::string operator()(double) const { return "number"; }
    std::string operator()(const std::string&) const { return "string"; }
    std::string operator()(const std::u16string&) const { return "string"; }
    std::string operator()(const Vector2&) const { return "Engine.Vector2"; }
    std::string operator()(const Vector3&) const { return "Engine.Vector3"; }
    std::string operator()(const Vector4&) const { return "Engine.Vector4"; }
    std::string operator()(const Quaternion&) const { return "Engine.Quaternion"; }
    std::string operator()(const Color&) const { return "Engine.Color"; }
    std::string operator()(const Color32&) const { return "Engine.Color32"; }
    std::string operator()(const Rect&) const { return "Engine.Rect"; }
    std::string operator()(const Bounds&) const { return "Engine.Bounds"; }
    std::string operator()(const Matrix4x4&) const { return "Engine.Matrix4x4"; }
    // A reference with no object reads as nil, the name an empty Value has.
    std::string operator()(const ObjectValue& o) const { return o.object ? "object" : "nil"; }
    std::string operator()(const RecordValue& r) const { return r.cls ? r.cls->fullName : "record"; }
    std::string operator()(const ContainerValue&) const { return "container"; }
    std::string operator()(const CallableValue&) const { return "function"; }
    std::string operator()(const ScriptValue&) const { return "script value"; }
    std::string operator()(const ClassRefValue& c) const { return c.cls ? "class " + c.cls->fullName : "class"; }
  };
  return std::visit(Visitor{}, v_);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    // Starts out as the replacement character with a length of one, which stands when no branch
    // matches; decoding then retries at the next byte. A text ending in E2 82 thus gives two
    // U+FFFD.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < n && (byte(i + 1) & 0xC0) == 0x80) {
      cp = ((c & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
      len = 2;
      // A code point that would fit in fewer bytes is overlong: C0 80 decodes to 0 and becomes one
      // U+FFFD covering both bytes.
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c >> 4) == 0xE && i + 2 < n && (byte(i + 1) & 0xC0) == 0x80 && (byte(i + 2) & 0xC0) == 0x80) {
      cp = ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      len = 3;
      // Surrogate values aren't characters on their own, and passing them on would put lone halves
      // in the UTF-16.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c >> 3) == 0x1E && i + 3 < n && (byte(i + 1) & 0xC0) == 0x80 && (byte(i + 2) & 0xC0) == 0x80 &&
               (byte(i + 3) & 0xC0) == 0x80) {
      cp = ((c & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Reverses the split made in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra ++i skips the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    // The lead byte carries the length and the top bits, and the bytes after it six bits apiece:
    // 0x20AC becomes E2 82 AC.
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
