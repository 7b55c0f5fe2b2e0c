#pragma once
// Host members that hold script tables and functions as they are (a behaviour's
// mLuaTable): reflection converts them as TypeKind::Script values.
#include "engine/core/Reflect.h"
#include "script/Binding.h"
#include "script/Environment.h"

namespace engine::reflect {

template <class R>
requires(std::is_same_v<R, script::LuaTable> || std::is_same_v<R, script::LuaFunction> ||
         std::is_same_v<R, script::LuaRef>) struct Convert<R> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Script);
    return &t;
  }
  static Value to(const R& ref) { return script::MakeScriptValue(ref); }
  static R from(const Value& v) {
    if (v.isNil()) return R();
    auto* s = v.tryAs<ScriptValue>();
    const script::LuaRef* ref = s ? script::ScriptRef(*s) : nullptr;
    if (!ref) ThrowTypeMismatch(*type(), v);
    return R::FromRef(*ref);
  }
};

}  // namespace engine::reflect

namespace engine::script {

// Delegates with any registered type among their parameters or result
// (engine objects, records, value types, enums): through the reflection conversions.
template <class T>
requires(!std::is_arithmetic_v<T> && !std::is_same_v<T, std::string> && !std::is_same_v<T, reflect::Value> &&
         requires(const T& v, const reflect::Value& value) {
           reflect::Convert<T>::to(v);
           reflect::Convert<T>::from(value);
         }) struct Stack<T> {
  static void push(lua_State* L, const T& v) { PushValue(L, reflect::Convert<T>::to(v)); }
  static bool read(lua_State* L, int idx, T& out) {
    try {
      out = reflect::Convert<T>::from(ToValue(L, idx));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

}  // namespace engine::script
