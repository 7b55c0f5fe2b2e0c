#pragma once
// References from C++ into one environment's Lua state: tables and functions
// anchored in the Lua registry. A reference is released when its last copy
// goes, and is safe to keep after the environment is gone (it then reads empty).
#include <lua.hpp>
#include <memory>
#include <string>
#include <string_view>

namespace engine::script {

class Environment;

// Shared by an environment and every reference into it; cleared when the state closes.
struct StateLink {
  lua_State* L = nullptr;
  Environment* environment = nullptr;
  // The thread delegates call on, with the message handler at its stack index 1 and
  // room for kCallSlots values above it, and how many of its calls are running.
  static constexpr int kCallSlots = 24;
  lua_State* callThread = nullptr;
  mutable int callDepth = 0;
};

class LuaRef {
 public:
  LuaRef() = default;
  // Anchors the value at idx (nil anchors nothing).
  LuaRef(lua_State* L, int idx);
  LuaRef(const LuaRef& other);
  LuaRef(LuaRef&& other) noexcept;
  LuaRef& operator=(const LuaRef& other);
  LuaRef& operator=(LuaRef&& other) noexcept;
  ~LuaRef();

  // The state of the environment, or null when the reference is empty or the environment is gone.
  lua_State* state() const { return link_ && link_->L && ref_ != LUA_NOREF ? link_->L : nullptr; }
  explicit operator bool() const { return state() != nullptr; }
  bool valid() const { return state() != nullptr; }
  // Pushes the referenced value (nil when empty) onto L, which must be of the same environment.
  void push(lua_State* L) const {
    if (state())
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    else
      lua_pushnil(L);
  }
  // push() for a reference known to be valid.
  void pushLive(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, ref_); }
  int type() const;
  // Same underlying Lua value.
  bool operator==(const LuaRef& other) const;
  const void* identity() const;
  void reset();
  const StateLink* link() const { return link_.get(); }
  static LuaRef FromRef(const LuaRef& ref) { return ref; }

 protected:
  std::shared_ptr<StateLink> link_;
  int ref_ = LUA_NOREF;
};

}  // namespace engine::script
