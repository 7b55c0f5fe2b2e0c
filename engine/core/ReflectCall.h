#pragma once
// Call signatures, argument conversion and the typed call thunks made per signature.
#include "engine/core/ReflectContainers.h"

namespace engine::reflect {

// ---- callable signatures ---------------------------------------------------------

// Parameter lists of callables. A member function's list starts with its class
// (C& or const C&); a lambda's or function's list is its own.
template <class F>
struct Signature : Signature<decltype(&std::decay_t<F>::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};

// Lambdas: the call operator's list without the closure.
template <class L, class R, class... A>
struct Signature<R (L::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class L, class R, class... A>
struct Signature<R (L::*)(A...)> : Signature<R (L::*)(A...) const> {};

template <class F>
struct MethodSignature : Signature<F> {};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...)> {
  using Result = R;
  using Args = std::tuple<C&, A...>;
};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<const C&, A...>;
};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...) noexcept> : MethodSignature<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...) const noexcept> : MethodSignature<R (C::*)(A...) const> {};

// Converts a C++ result into a Value; a reference to a container member stays live.
template <class R>
Value ResultToValue(R&& r, const Owner& owner) {
  using B = Bare<R>;
  if constexpr (std::is_lvalue_reference_v<R> && !std::is_const_v<std::remove_reference_t<R>> && HasView<B>) {
    return Convert<B>::view(r, owner);
  } else {
    return Convert<B>::to(r);
  }
}

template <class Tuple, size_t Skip, size_t... I>
std::vector<const TypeRef*> ParamTypes(std::index_sequence<I...>) {
  return {Convert<Bare<std::tuple_element_t<I + Skip, Tuple>>>::type()...};
}

// An argument that does not convert to its parameter; the binding adds the operation's name.
class ArgumentConversionError : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
  const char* kind() const override { return "ArgumentException"; }
};

// The argument at index I, or the registered default for a missing trailing one.
template <class T>
Bare<T> ArgAt(std::span<const Value> args, const std::vector<Value>& defaults, size_t index, size_t count) {
  try {
    if (index < args.size()) return Convert<Bare<T>>::from(args[index]);
    size_t d = index - (count - defaults.size());
    return Convert<Bare<T>>::from(defaults.at(d));
  } catch (const ArgumentConversionError&) {
    throw;
  } catch (const std::exception& e) {
    throw ArgumentConversionError("argument " + std::to_string(index + 1) + ": " + e.what());
  }
}

// A value assigned to a member, converted; the binding adds the member's name to a failure.
template <class T>
Bare<T> MemberValue(const Value& v) {
  try {
    return Convert<Bare<T>>::from(v);
  } catch (const ArgumentConversionError&) {
    throw;
  } catch (const std::exception& e) {
    throw ArgumentConversionError(e.what());
  }
}

inline void CheckArgCount(size_t given, size_t count, size_t defaults) {
  if (given > count || given + defaults < count)
    throw ArgumentException("expects " + (defaults ? std::to_string(count - defaults) + " to " : std::string()) +
                            std::to_string(count) + " arguments, got " + std::to_string(given));
}

// ---- typed thunks ------------------------------------------------------------------

// Whether a result can be written without knowing its owner (a live container view needs one).
template <class R>
constexpr bool kFastResult =
    !(std::is_lvalue_reference_v<R> && !std::is_const_v<std::remove_reference_t<R>> && HasView<Bare<R>>);

template <class T>
constexpr bool FitsInteger(int64_t i) {
  if constexpr (sizeof(T) < sizeof(int64_t) || std::is_unsigned_v<T>) {
    return std::is_signed_v<T> ? (i >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                  i <= static_cast<int64_t>(std::numeric_limits<T>::max()))
                               : (i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max());
  } else {
    return true;
  }
}

template <class T>
T NarrowInteger(int64_t i) {
  if (!FitsInteger<T>(i)) ThrowIntegerRange<T>(std::to_string(i));
  return static_cast<T>(i);
}

// FastArg's other cases, kept out of line: a missing argument's default, the generic
// reading, and every error with the argument's position.
template <class P>
[[gnu::noinline]] Bare<P> SlowArg(ArgSource& in, int index, const std::vector<Value>& defaults, size_t count,
                                  bool member) {
  using B = Bare<P>;
  if (index >= in.count()) return ArgAt<P>(std::span<const Value>(), defaults, static_cast<size_t>(index), count);
  try {
    if constexpr (std::is_integral_v<B> && !std::is_same_v<B, bool> && !(std::is_unsigned_v<B> && sizeof(B) == 8)) {
      int64_t i;
      if (in.integer(index, i)) return NarrowInteger<B>(i);
    }
    return Convert<B>::from(in.any(index, *Convert<B>::type()));
  } catch (const ArgumentConversionError&) {
    throw;
  } catch (const std::exception& e) {
    if (member) throw ArgumentConversionError(e.what());
    throw ArgumentConversionError("argument " + std::to_string(index + 1) + ": " + e.what());
  }
}

// Reads argument `index` straight into parameter type P; a missing trailing argument takes its default.
template <class P>
inline Bare<P> FastArg(ArgSource& in, int index, const std::vector<Value>& defaults, size_t count,
                       bool member = false) {
  using B = Bare<P>;
  if (index < in.count()) {
    if constexpr (std::is_same_v<B, bool>) {
      bool b;
      if (in.boolean(index, b)) return b;
    } else if constexpr (std::is_integral_v<B> && !(std::is_unsigned_v<B> && sizeof(B) == 8)) {
      int64_t i;
      if (in.integer(index, i) && FitsInteger<B>(i)) return static_cast<B>(i);
    } else if constexpr (std::is_enum_v<B>) {
      int64_t i;
      if (in.integer(index, i)) return static_cast<B>(i);
    } else if constexpr (std::is_floating_point_v<B>) {
      double d;
      if (in.number(index, d)) return static_cast<B>(d);
    } else if constexpr (std::is_same_v<B, std::string>) {
      std::string_view t;
      if (in.text(index, t)) return B(t);
    } else if constexpr (IsValueType<B>) {
      if (const void* p = in.valueType(index, classOf<B>())) return *static_cast<const B*>(p);
    }
  }
  return SlowArg<P>(in, index, defaults, count, member);
}

// Whether a call's parameters (from Skip on) are floating-point numbers and nothing else:
// the thunks read such arguments with one ArgSource::numbers.
template <class Args, size_t Skip, size_t... I>
constexpr bool AllFloating(std::index_sequence<I...>) {
  return sizeof...(I) > 0 && (std::is_floating_point_v<Bare<std::tuple_element_t<I + Skip, Args>>> && ...);
}

template <class R>
void FastResult(ResultSink& out, R&& r) {
  using B = Bare<R>;
  if constexpr (std::is_same_v<B, bool>) {
    out.boolean(r);
  } else if constexpr (std::is_integral_v<B> || std::is_enum_v<B>) {
    out.integer(static_cast<int64_t>(r));  // unsigned 64-bit: the bit pattern
  } else if constexpr (std::is_floating_point_v<B>) {
    out.number(static_cast<double>(r));
  } else if constexpr (std::is_same_v<B, std::string>) {
    out.text(r);
  } else if constexpr (IsValueType<B>) {
    out.valueType(classOf<B>(), &r);
  } else {
    out.value(Convert<B>::to(r));
  }
}

// A registered callable with its defaults, as the thunks find it.
template <class F>
struct FastFunction {
  F f;
  std::vector<Value> defaults;
};

}  // namespace engine::reflect
