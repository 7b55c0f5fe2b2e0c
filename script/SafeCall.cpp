/*
 * Raises stored C++ error messages as Lua errors, checks the stack balance in debug builds and
 * describes Lua values for messages. The text of a caught exception waits in a per-thread string
 * until RaisePending puts it on the Lua stack.
 */
#include "script/SafeCall.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/Log.h"

namespace engine::script {

namespace detail {

std::string& PendingError() {
  static thread_local std::string message;
  return message;
}

int RaisePending(lua_State* L) {
  luaL_where(L, 1);
  // Only a reference is held here, so the jump out of lua_error skips no destructor.
  const std::string& message = PendingError();
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
  return lua_error(L);
}

#ifndef NDEBUG
int RaiseUnbalanced(lua_State* L, int before, int after, int results) {
  lua_pushfstring(L, "binding left the Lua stack unbalanced (%d values on entry, %d on exit, %d results)", before,
                  after, results);
  return lua_error(L);
}
#endif

}  // namespace detail

#ifndef NDEBUG
StackGuard::~StackGuard() noexcept(false) {
  // A scope left by an exception may not have popped its values yet, so the balance is checked
  // only on a normal exit.
  if (!L_ || std::uncaught_exceptions() > 0) return;
  const int now = lua_gettop(L_);
  if (now != top_ + change_) {
    std::fprintf(stderr, "Lua stack unbalanced: %d on entry, %d on exit, expected change %d\n", top_, now, change_);
    std::abort();
  }
}
#endif

std::string DescribeValue(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNIL:
      return "nil";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, idx) ? "boolean true" : "boolean false";
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) return "integer " + std::to_string(lua_tointeger(L, idx));
      return "number " + std::to_string(lua_tonumber(L, idx));
    case LUA_TSTRING:
      return "string";
    default:
      return luaL_typename(L, idx);
  }
}

}  // namespace engine::script
