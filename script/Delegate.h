#pragma once
// Typed C++ callables bound to Lua functions. A call goes through lua_pcall:
// a script error is logged with its traceback and the caller gets a default
// result, so it never escapes into engine frames. A call allocates nothing in C++.
#include <lua.hpp>
#include <type_traits>

#include "script/LuaRef.h"
#include "script/Stack.h"

namespace engine::script {

class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  LuaFunction(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TFUNCTION) static_cast<LuaRef&>(*this) = LuaRef(L, idx);
  }
  // The same function, or empty when ref holds something else.
  static LuaFunction FromRef(const LuaRef& ref) {
    LuaFunction out;
    if (ref.type() == LUA_TFUNCTION) static_cast<LuaRef&>(out) = ref;
    return out;
  }
};

class LuaTable;

namespace detail {
// The message handler of every call from C++: the error with a traceback.
int MessageHandler(lua_State* L);
// Logs the error on top of the stack (named after what was called) and restores the stack to base.
void ReportCallError(lua_State* L, int base);
void ReportBadResult(lua_State* L, int base, const char* expected);
template <class T>
const char* TypeLabel() {
  if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_integral_v<T>)
    return "integer";
  else if constexpr (std::is_floating_point_v<T>)
    return "number";
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else
    return "value";
}
}  // namespace detail

template <class Signature>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  Delegate() = default;
  explicit Delegate(LuaFunction function) : function_(std::move(function)) {}
  // Calls with the table first, as scripts write these functions as methods.
  Delegate(LuaRef self, LuaFunction function) : self_(std::move(self)), function_(std::move(function)) {}

  explicit operator bool() const { return function_.valid(); }
  const LuaFunction& function() const { return function_; }
  const LuaRef& self() const { return self_; }

  R operator()(Args... args) const {
    const StateLink* linkOf = function_.link();
    if (!linkOf) return R();
    const StateLink& link = *linkOf;
    constexpr int kPushed = static_cast<int>(sizeof...(Args)) + 2;  // function, self, arguments
    // A reference with a link is anchored while its environment lives, and the call
    // thread is there exactly while it lives: the fast path needs no other check.
    if (link.callThread && link.callDepth == 0 && kPushed <= StateLink::kCallSlots) [[likely]] {
      // The outermost call runs on the delegates' own thread: its message handler is
      // already in place and the room checked, so a call pushes only what it passes.
      ++link.callDepth;
      struct Leave {
        const StateLink& link;
        ~Leave() { --link.callDepth; }
      } leave{link};
      return call(link.callThread, 1, 1, args...);
    }
    lua_State* L = function_.state();
    if (!L) return R();
    const int base = lua_gettop(L);
    lua_checkstack(L, kPushed + 1);
    lua_pushcfunction(L, &detail::MessageHandler);
    return call(L, base, base + 1, args...);
  }

 private:
  // Calls with the message handler at `handler`; leaves the stack at `base`.
  R call(lua_State* L, int base, int handler, Args&... args) const {
    function_.pushLive(L);
    int count = static_cast<int>(sizeof...(Args));
    if (self_.link()) {  // of the same environment, so anchored when the function is
      self_.pushLive(L);
      ++count;
    }
    try {
      (Stack<std::decay_t<Args>>::push(L, args), ...);
    } catch (...) {
      lua_settop(L, base);  // an argument that cannot be pushed leaves nothing behind
      throw;
    }
    if (lua_pcall(L, count, std::is_void_v<R> ? 0 : 1, handler) != LUA_OK) {
      detail::ReportCallError(L, base);
      return R();
    }
    // What is left above base: the handler unless it is the thread's own, and the result.
    // Popping by a negative count is the cheaper settop.
    constexpr int kResults = std::is_void_v<R> ? 0 : 1;
    const int left = handler - base + kResults;
    if constexpr (std::is_void_v<R>) {
      if (left) lua_settop(L, -1 - left);
    } else {
      R out{};
      try {
        // The result sits just above the handler; an absolute index reads faster than -1.
        if (!ReadResult(L, handler + 1, out)) {
          detail::ReportBadResult(L, base, detail::TypeLabel<R>());
          return R();
        }
      } catch (...) {
        lua_settop(L, base);
        throw;
      }
      lua_settop(L, -1 - left);
      return out;
    }
  }

  // A number result follows Lua's own conversion, as its arithmetic does: "12" reads as 12.
  template <class T>
  static bool ReadResult(lua_State* L, int idx, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
      int isNumber = 0;
      out = static_cast<T>(lua_tonumberx(L, idx, &isNumber));
      return isNumber != 0;
    } else {
      return Stack<T>::read(L, idx, out);
    }
  }

  LuaRef self_;
  LuaFunction function_;
};

}  // namespace engine::script
