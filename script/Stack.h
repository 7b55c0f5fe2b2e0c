#pragma once
// Moving C++ values onto and off the Lua stack. Pushing never raises a Lua
// error (short of running out of memory); reading reports a mismatch by
// returning false, so callers decide how to fail.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <lua.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/reflect/Value.h"

namespace engine::script {

class LuaTable;
class LuaFunction;

// Defined by the binding layer: any registered value, by the reflection rules.
void PushValue(lua_State* L, const reflect::Value& value);
reflect::Value ToValue(lua_State* L, int idx);

template <class T>
struct Stack;

template <>
struct Stack<bool> {
  static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static bool read(lua_State* L, int idx, bool& out) {
    if (!lua_isboolean(L, idx) && !lua_isnil(L, idx)) return false;
    out = lua_toboolean(L, idx);
    return true;
  }
};

// Reads a Lua number as a 64-bit integer: integers exactly, floats truncated toward zero.
inline bool ReadInteger(lua_State* L, int idx, lua_Integer& out) {
  if (lua_type(L, idx) != LUA_TNUMBER) return false;
  if (lua_isinteger(L, idx)) {
    out = lua_tointeger(L, idx);
    return true;
  }
  double d = lua_tonumber(L, idx);
  if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return false;
  out = static_cast<lua_Integer>(d);
  return true;
}

// Unsigned 64-bit: a Lua integer is the bit pattern; a float must be non-negative and below 2^64.
inline bool ReadUInt64(lua_State* L, int idx, uint64_t& out) {
  if (lua_type(L, idx) != LUA_TNUMBER) return false;
  if (lua_isinteger(L, idx)) {
    out = static_cast<uint64_t>(lua_tointeger(L, idx));
    return true;
  }
  double d = lua_tonumber(L, idx);
  // A fraction is refused rather than cut off: a coin value must not change silently.
  if (!(d >= 0) || d >= 18446744073709551616.0 || d != std::floor(d)) return false;
  out = static_cast<uint64_t>(d);
  return true;
}

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, uint64_t>) struct Stack<T> {
  static void push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static bool read(lua_State* L, int idx, T& out) {
    lua_Integer i;
    if (!ReadInteger(L, idx, i)) return false;
    // Refused rather than wrapped into a different value.
    if constexpr (std::is_signed_v<T>) {
      if (i < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
          i > static_cast<lua_Integer>(std::numeric_limits<T>::max()))
        return false;
    } else {
      if (i < 0 || static_cast<uint64_t>(i) > std::numeric_limits<T>::max()) return false;
    }
    out = static_cast<T>(i);
    return true;
  }
};

template <>
struct Stack<uint64_t> {
  static void push(lua_State* L, uint64_t v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static bool read(lua_State* L, int idx, uint64_t& out) { return ReadUInt64(L, idx, out); }
};

template <std::floating_point T>
struct Stack<T> {
  static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static bool read(lua_State* L, int idx, T& out) {
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    out = static_cast<T>(lua_tonumber(L, idx));
    return true;
  }
};

template <>
struct Stack<std::string> {
  static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static bool read(lua_State* L, int idx, std::string& out) {
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    out.assign(s, n);
    return true;
  }
};

template <>
struct Stack<std::string_view> {
  static void push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  // The view is valid while the string stays on the stack.
  static bool read(lua_State* L, int idx, std::string_view& out) {
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    out = std::string_view(s, n);
    return true;
  }
};

template <>
struct Stack<const char*> {
  static void push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
};

template <>
struct Stack<reflect::Value> {
  static void push(lua_State* L, const reflect::Value& v) { PushValue(L, v); }
  static bool read(lua_State* L, int idx, reflect::Value& out) {
    out = ToValue(L, idx);
    return true;
  }
};

}  // namespace engine::script
