/*
 * Translates values between C++ and scripts through static functions picked at compile time by
 * type: type describes the C++ type, to wraps a C++ value in a Value, and from unwraps a Value or
 * throws when it does not fit. Compound types build their description from the converters of their
 * parts. Functions cross both ways: FunctionCallable lets a script call a std::function, and
 * CallableFunction lets C++ call a script's callable, converting arguments and results on the way.
 * The TypeRef behind type is a function-local static, built on first use and shared from then on.
 */
#pragma once
// Conversions between C++ member types and reflect::Value, one Convert<T> per kind.
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/BlockPool.h"
#include "engine/core/Component.h"
#include "engine/core/Errors.h"
#include "engine/core/Object.h"
#include "engine/reflect/Registry.h"

namespace engine::reflect {

// ---- conversions -------------------------------------------------------------

template <class T, class Enable = void>
struct Convert;  // an unsupported member type fails to compile here

// Holds for converters with a static view that takes a mutable reference and an Owner, as the
// container converters have. No converter below has one, so it is false for their types.
template <class T>
concept HasView = requires(T& v, const Owner& o) {
  Convert<T>::view(v, o);
};

// Drops references and const, so that a parameter such as const std::string& finds
// Convert<std::string>.
template <class T>
using Bare = std::remove_cvref_t<T>;

inline TypeRef MakeType(TypeKind kind) {
  TypeRef t;
  t.kind = kind;
  return t;
}

template <>
struct Convert<Value> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Any);
    return &t;
  }
  static Value to(const Value& v) { return v; }
  static Value from(const Value& v) { return v; }
};

template <>
struct Convert<bool> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Bool);
    return &t;
  }
  static Value to(bool v) { return v; }
  static bool from(const Value& v) {
    // Numbers are not read as truth values: besides a bool only nil is accepted, as false.
    if (auto* b = v.tryAs<bool>()) return *b;
    if (v.isNil()) return false;
    ThrowTypeMismatch(*type(), v);
  }
};

// For int8_t and a got of 300 the message gives 8-bit and the limits -128 to 127. std::to_string
// takes the one-byte limits as int, so they print as numbers and not as characters.
template <class T>
[[noreturn]] void ThrowIntegerRange(const std::string& got) {
  throw ArgumentException(got + " is out of range for a " + std::to_string(sizeof(T) * 8) + "-bit " +
                          (std::is_signed_v<T> ? "integer (" : "unsigned integer (") +
                          std::to_string(std::numeric_limits<T>::min()) + " to " +
                          std::to_string(std::numeric_limits<T>::max()) + ")");
}

// The conditions of this converter and the next exclude each other, because a type matching both
// would be ambiguous. Unsigned 64-bit integers need their own, as their upper half does not fit
// the int64_t used here.
template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                   !(std::is_unsigned_v<T> && sizeof(T) == 8)>> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Int);
    return &t;
  }
  static Value to(T v) { return static_cast<int64_t>(v); }
  static T from(const Value& v) {
    if (!v.isNumber()) ThrowTypeMismatch(*type(), v);
    // Out-of-range numbers are refused rather than wrapped into a different value.
    if (auto* d = v.tryAs<double>()) {
      // The cast below cuts toward zero, so the bounds lie one outside the type's limits: for
      // int8_t, 127.9 passes and gives 127, while 128.0 is refused. The whole test is negated so
      // that NaN, which fails both comparisons, is refused too.
      if (!(*d > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
            *d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
        ThrowIntegerRange<T>(std::to_string(*d));
      return static_cast<T>(*d);
    }
    if (auto* u = v.tryAs<uint64_t>()) {
      if (*u > static_cast<uint64_t>(std::numeric_limits<T>::max())) ThrowIntegerRange<T>(std::to_string(*u));
      return static_cast<T>(*u);
    }
    const int64_t i = v.as<int64_t>();
    const bool fits = std::is_signed_v<T> ? (i >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                             i <= static_cast<int64_t>(std::numeric_limits<T>::max()))
                                          : (i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max());
    if (!fits) ThrowIntegerRange<T>(std::to_string(i));
    return static_cast<T>(i);
  }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8>> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::UInt64);
    return &t;
  }
  static Value to(T v) { return static_cast<uint64_t>(v); }
  static T from(const Value& v) {
    if (auto* u = v.tryAs<uint64_t>()) return *u;
    // A negative number is accepted here: -1 becomes 18446744073709551615, which keeps all 64 bits
    // of a value that travelled as signed.
    if (auto* i = v.tryAs<int64_t>()) return static_cast<uint64_t>(*i);  // the bit pattern
    // The range must be tested before the cast, since casting a double outside it is undefined.
    // 3.0 gives 3; 3.5 comes back from uint64_t as 3.0, differs and throws.
    if (auto* d = v.tryAs<double>()) {
      // Whole numbers only: a fraction would otherwise be cut off without a word.
      if (*d >= 0 && *d < 18446744073709551616.0 && *d == static_cast<double>(static_cast<uint64_t>(*d)))
        return static_cast<uint64_t>(*d);
      throw ArgumentException("unsigned 64-bit integer out of range (a whole number from 0 to 2^64 expected): " +
                              std::to_string(*d));
    }
    ThrowTypeMismatch(*type(), v);
  }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Float);
    return &t;
  }
  static Value to(T v) { return static_cast<double>(v); }
  static T from(const Value& v) {
    if (!v.isNumber()) ThrowTypeMismatch(*type(), v);
    // A T narrower than double rounds without an error: 16777217.0 becomes 16777216 as a float.
    return static_cast<T>(v.toDouble());
  }
};

template <>
struct Convert<std::string> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::String);
    return &t;
  }
  static Value to(const std::string& v) { return v; }
  // Takes text in either encoding and converts it. Nil gives an empty string, so the result cannot
  // tell the two apart.
  static std::string from(const Value& v) {
    if (auto* s = v.tryAs<std::string>()) return *s;
    if (auto* u = v.tryAs<std::u16string>()) return Utf16ToUtf8(*u);
    if (v.isNil()) return {};
    ThrowTypeMismatch(*type(), v);
  }
};

template <>
struct Convert<std::u16string> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::U16String);
    return &t;
  }
  static Value to(const std::u16string& v) { return v; }
  static std::u16string from(const Value& v) {
    if (auto* u = v.tryAs<std::u16string>()) return *u;
    if (auto* s = v.tryAs<std::string>()) return Utf8ToUtf16(*s);
    if (v.isNil()) return {};
    ThrowTypeMismatch(*type(), v);
  }
};

template <class E>
struct Convert<E, std::enable_if_t<std::is_enum_v<E>>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Enum);
      r.enm = enumOf<E>();
      return r;
    }();
    return &t;
  }
  static Value to(E v) { return static_cast<int64_t>(v); }
  static E from(const Value& v) {
    if (!v.isNumber()) ThrowTypeMismatch(*type(), v);
    return static_cast<E>(v.toInt());
  }
};

template <class T>
constexpr bool IsValueType = std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4> ||
                             std::is_same_v<T, Quaternion> || std::is_same_v<T, Color> || std::is_same_v<T, Color32> ||
                             std::is_same_v<T, Rect> || std::is_same_v<T, Bounds> || std::is_same_v<T, Matrix4x4>;

template <class T>
struct Convert<T, std::enable_if_t<IsValueType<T>>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::ValueType);
      r.cls = classOf<T>();
      return r;
    }();
    return &t;
  }
  static Value to(const T& v) { return v; }
  static T from(const Value& v) {
    // An exact match comes first. The branches below are chosen at compile time, so a T not named
    // there accepts only its own type; a Vector3 of (1, 2, 3) read as Vector2 gives (1, 2) and
    // loses z.
    if (auto* t = v.tryAs<T>()) return *t;
    // Vectors widen and narrow as the engine's implicit conversions do.
    if constexpr (std::is_same_v<T, Vector3>) {
      if (auto* v2 = v.tryAs<Vector2>()) return Vector3(*v2);
    } else if constexpr (std::is_same_v<T, Vector2>) {
      if (auto* v3 = v.tryAs<Vector3>()) return Vector2(v3->x, v3->y);
    } else if constexpr (std::is_same_v<T, Color>) {
      if (auto* c = v.tryAs<Color32>()) return c->ToColor();
    } else if constexpr (std::is_same_v<T, Color32>) {
      if (auto* c = v.tryAs<Color>()) return Color32::FromColor(*c);
    }
    ThrowTypeMismatch(*type(), v);
  }
};

template <class T>
struct ObjectConvert {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Object);
      r.cls = classOf<T>();
      return r;
    }();
    return &t;
  }
  // Shared by the raw pointer and Ref converters. Null arrives in two forms, nil or an ObjectValue
  // with a null pointer (which to makes from a null member), and both give nullptr. An object of
  // an unrelated class throws instead of turning into null.
  static T* fromObject(const Value& v) {
    if (v.isNil()) return nullptr;
    auto* o = v.tryAs<ObjectValue>();
    if (!o) ThrowTypeMismatch(*type(), v);
    if (!o->object) return nullptr;
    T* t = dynamic_cast<T*>(o->object);
    if (!t) throw ArgumentException(TypeName(*type()) + " expected, got " + o->object->typeName());
    return t;
  }
};

template <class T>
struct Convert<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> : ObjectConvert<T> {
  static Value to(T* v) { return ObjectValue{v}; }
  static T* from(const Value& v) { return ObjectConvert<T>::fromObject(v); }
};

template <class T>
struct Convert<Ref<T>> : ObjectConvert<T> {
  static Value to(const Ref<T>& v) { return ObjectValue{v.get()}; }
  static Ref<T> from(const Value& v) { return Ref<T>(ObjectConvert<T>::fromObject(v)); }
};

template <class T>
struct Convert<std::shared_ptr<T>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Record);
      r.cls = classOf<T>();
      return r;
    }();
    return &t;
  }
  // The record shares ownership with v, so it outlives the member it was read from. Its class is
  // the declared T, even when the pointer refers to a derived object.
  static Value to(const std::shared_ptr<T>& v) {
    if (!v) return Nil{};
    return RecordValue{std::const_pointer_cast<void>(std::static_pointer_cast<const void>(v)), classOf<T>()};
  }
  static std::shared_ptr<T> from(const Value& v) {
    if (v.isNil()) return nullptr;
    auto* r = v.tryAs<RecordValue>();
    // The class test must come before castTo, because the record is held as an untyped pointer and
    // only its ClassInfo tells what it is.
    if (!r || !r->cls || !r->cls->derivesFrom(classOf<T>())) ThrowTypeMismatch(*type(), v);
    void* p = r->cls->castTo(r->record.get(), classOf<T>());
    // The aliasing constructor shares the record's ownership count while pointing at its T part,
    // whose address may differ from the record's own.
    return std::shared_ptr<T>(r->record, static_cast<T*>(p));
  }
};

template <>
struct Convert<const ClassInfo*> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::ClassRef);
    return &t;
  }
  static Value to(const ClassInfo* c) { return ClassRefValue{c}; }
  static const ClassInfo* from(const Value& v) {
    if (auto* c = v.tryAs<ClassRefValue>()) return c->cls;
    if (v.isNil()) return nullptr;
    ThrowTypeMismatch(*type(), v);
  }
};

// A C++ function shown to scripts as a value.
template <class R, class... Args>
class FunctionCallable : public Callable {
 public:
  explicit FunctionCallable(std::function<R(Args...)> f) : f_(std::move(f)) {}
  Value Call(std::span<const Value> args) override;

 private:
  std::function<R(Args...)> f_;
};

// What a std::function made from a callable holds. Where the std::function has no
// room for it inline it comes from a pool, so a script callback handed to C++
// over and over reaches no heap once the pool has grown.
template <class R, class... Args>
struct CallableFunction {
  std::shared_ptr<Callable> callable;
  // Arguments go through to, not view, so a container reaches the script as a copy and its changes
  // do not come back to the C++ caller.
  R operator()(Args... args) const {
    std::array<Value, sizeof...(Args)> values{Convert<Bare<Args>>::to(args)...};
    // The call may drop the std::function holding this (a script replacing its
    // own handler): the callable stays alive until it returns.
    const std::shared_ptr<Callable> keep = callable;
    Value result = keep->Call(std::span<const Value>(values.data(), values.size()));
    if constexpr (!std::is_void_v<R>) return Convert<Bare<R>>::from(result);
  }
  static void* operator new(size_t n) {
    // Another size, as a derived class would ask for, comes from the heap. operator delete must
    // make the same test, or a block would be returned to the wrong place.
    if (n != sizeof(CallableFunction)) return ::operator new(n);
    return BlockPool<sizeof(CallableFunction), alignof(CallableFunction)>::Allocate();
  }
  static void operator delete(void* p, size_t n) noexcept {
    if (n != sizeof(CallableFunction)) return ::operator delete(p);
    BlockPool<sizeof(CallableFunction), alignof(CallableFunction)>::Free(p);
  }
};

template <class R, class... Args>
struct Convert<std::function<R(Args...)>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Callable);
      (r.params.push_back(Convert<Bare<Args>>::type()), ...);
      // For a void function result is left as TypeRef sets it up.
      if constexpr (!std::is_void_v<R>) r.result = Convert<Bare<R>>::type();
      return r;
    }();
    return &t;
  }
  static Value to(const std::function<R(Args...)>& f) {
    if (!f) return Nil{};
    // One made from a callable gives that callable back: a script reads its own function.
    if (auto* made = f.template target<CallableFunction<R, Args...>>()) return CallableValue{made->callable};
    // Reached for plain C++ functions, and also for a callable stored under another signature,
    // since target matches the exact type only: a CallableFunction<void, int> inside a
    // std::function<void(long)> gets wrapped again.
    return CallableValue{std::make_shared<FunctionCallable<R, Args...>>(f)};
  }
  static std::function<R(Args...)> from(const Value& v) {
    if (v.isNil()) return {};
    auto* c = v.tryAs<CallableValue>();
    if (!c || !c->callable) ThrowTypeMismatch(*type(), v);
    // A callable that wraps a C++ function is not unwrapped, so its calls convert arguments to
    // Value and back again.
    return CallableFunction<R, Args...>{c->callable};
  }
};

// Too few arguments throw and surplus ones are ignored: with two parameters, one argument is an
// error and the third of three is never read.
template <class R, class... Args>
Value FunctionCallable<R, Args...>::Call(std::span<const Value> args) {
  if (args.size() < sizeof...(Args))
    throw ArgumentException("function expects " + std::to_string(sizeof...(Args)) + " arguments, got " +
                            std::to_string(args.size()));
  // The index pack pairs each parameter type with its argument. The converted values are
  // temporaries that live until f_ returns, so f_ must not keep a reference to one. C++ leaves
  // their order of evaluation open, so with two bad arguments either may raise the error.
  return [&]<size_t... I>(std::index_sequence<I...>)->Value {
    if constexpr (std::is_void_v<R>) {
      f_(Convert<Bare<Args>>::from(args[I])...);
      return Nil{};
    } else {
      return Convert<Bare<R>>::to(f_(Convert<Bare<Args>>::from(args[I])...));
    }
  }
  (std::index_sequence_for<Args...>{});
}

}  // namespace engine::reflect
