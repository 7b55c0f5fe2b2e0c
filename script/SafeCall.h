#pragma once
// The boundary between Lua and C++. Lua raises errors with longjmp, which
// skips C++ destructors, so no Lua error may be raised while a C++ frame that
// owns objects is on the stack. Every C function given to Lua is an inner
// function that reports failure by throwing; the outer wrapper catches,
// keeps the message in static storage, lets every C++ local go, and only then
// calls lua_error from a frame that owns nothing.
#include <exception>
#include <lua.hpp>
#include <string>
#include <string_view>

namespace engine::script {

// A failure to report to the calling script as a Lua error.
class ScriptError : public std::exception {
 public:
  explicit ScriptError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

namespace detail {

// The message of the last caught exception, kept outside any stack frame.
std::string& PendingError();

// Runs fn and turns any C++ exception into a pending error. Returns the
// result count, or -1 when an error is pending.
template <class F>
int CallCatching(lua_State* L, F&& fn) noexcept {
  try {
    return fn(L);
  } catch (const std::exception& e) {
    PendingError().assign(e.what());
  } catch (...) {
    PendingError().assign("unknown C++ exception");
  }
  return -1;
}

// Raises the pending error with the caller's position. Owns no C++ objects.
int RaisePending(lua_State* L);

// States whose allocator has spent its reserve (see Environment): a C++ call
// starts only with the reserve in place, so running out of memory is reported
// here, from a frame that owns nothing, and not by a longjmp out of a push.
inline int g_statesWithoutReserve = 0;
bool RestoreReserve(lua_State* L);
int RaiseOutOfMemory(lua_State* L);

#ifndef NDEBUG
// A binding must leave exactly its results above the arguments it got.
int RaiseUnbalanced(lua_State* L, int before, int after, int results);
#endif

}  // namespace detail

// Wraps `int Impl(lua_State*)` (which may throw) as a lua_CFunction.
template <auto Impl>
int SafeCFunction(lua_State* L) {
  if (detail::g_statesWithoutReserve != 0 && !detail::RestoreReserve(L)) return detail::RaiseOutOfMemory(L);
#ifndef NDEBUG
  const int before = lua_gettop(L);
#endif
  const int results = detail::CallCatching(L, Impl);
  if (results < 0) return detail::RaisePending(L);
#ifndef NDEBUG
  if (lua_gettop(L) != before + results) return detail::RaiseUnbalanced(L, before, lua_gettop(L), results);
#endif
  return results;
}

// Debug check that a C++ function using the stack leaves it as it found it.
class StackGuard {
 public:
#ifndef NDEBUG
  explicit StackGuard(lua_State* L, int expectedChange = 0)
      : L_(L), top_(L ? lua_gettop(L) : 0), change_(expectedChange) {}
  ~StackGuard() noexcept(false);
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* L_;
  int top_;
  int change_;
#else
  explicit StackGuard(lua_State*, int = 0) {}
#endif
};

// Formats the Lua value at idx for messages without calling metamethods.
std::string DescribeValue(lua_State* L, int idx);

}  // namespace engine::script
