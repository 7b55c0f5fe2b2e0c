/*
 * Supplies the fallback behaviour of the dynamic value types: what a container does when asked for
 * an operation it lacks, and how a Value reads as a number or names its kind. A concrete container
 * overrides the operations its storage can do, and the rest end in a std::logic_error built by one
 * helper. The numeric reads never throw, so a caller that must tell a real 0 from a value of
 * another kind has to test the kind first.
 */
#include "engine/reflect/Value.h"

#include <cmath>

#include "engine/reflect/Registry.h"

namespace engine::reflect {

namespace {
[[noreturn]] void unsupported(const char* what, bool isMap) {
  // isMap() is virtual, so the text fits the concrete container: Add on a dictionary that does not
  // override it reads "a dictionary does not support Add".
  throw std::logic_error(std::string(isMap ? "a dictionary" : "a list") + " does not support " + what);
}
}  // namespace

// These bodies need no return statement because the helper is [[noreturn]]. An override must keep
// the signature, const included, or calls through Container still land here and throw.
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

// Integers beyond 2^53 in magnitude may round, as a double has 53 bits of precision. Booleans read
// as 1 or 0 although isNumber() is false for them, and strings are not parsed: they give 0 like
// every other kind.
double Value::toDouble() const {
  if (auto* i = tryAs<int64_t>()) return static_cast<double>(*i);
  if (auto* u = tryAs<uint64_t>()) return static_cast<double>(*u);
  if (auto* d = tryAs<double>()) return *d;
  if (auto* b = tryAs<bool>()) return *b ? 1 : 0;
  return 0;
}

int64_t Value::toInt() const {
  if (auto* i = tryAs<int64_t>()) return *i;
  // Values above INT64_MAX wrap instead of clamping as doubles do: UINT64_MAX becomes -1.
  if (auto* u = tryAs<uint64_t>()) return static_cast<int64_t>(*u);
  if (auto* d = tryAs<double>()) {
    // NaN and both infinities give 0, so an infinity does not reach the clamps below.
    if (!std::isfinite(*d)) return 0;
    // The literal is 2^63 as a double, one past INT64_MAX. Casting a double outside the int64_t
    // range is undefined, so both ends are clamped first; what remains is cut toward zero, -2.7 to
    // -2.
    if (*d >= 9.2233720368547758e18) return INT64_MAX;
    if (*d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(*d);
  }
  if (auto* b = tryAs<bool>()) return *b ? 1 : 0;
  return 0;
}

// std::visit picks the overload for the alternative held, so a type added to ValueStorage needs
// its own line here.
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
    // A null object pointer reads as "nil" here, though isNil() is false for it because the
    // variant still holds an ObjectValue.
    std::string operator()(const ObjectValue& o) const { return o.object ? "object" : "nil"; }
    std::string operator()(const RecordValue& r) const { return r.cls ? r.cls->fullName : "record"; }
    std::string operator()(const ContainerValue&) const { return "container"; }
    std::string operator()(const CallableValue&) const { return "function"; }
    std::string operator()(const ScriptValue&) const { return "script value"; }
    std::string operator()(const ClassRefValue& c) const { return c.cls ? "class " + c.cls->fullName : "class"; }
  };
  return std::visit(Visitor{}, v_);
}

}  // namespace engine::reflect
