/*
 * Copies, moves, releases and compares registry slots that keep Lua values reachable from C++.
 * Each non-empty object owns a slot of its own: a copy takes a second slot for the same value,
 * while a move hands the slot over. Everything here that touches an existing slot first asks
 * state(), which is null once the Lua state has closed, so late calls do nothing or read as empty.
 */
#include "script/LuaRef.h"

#include "script/Environment.h"

namespace engine::script {

LuaRef::LuaRef(lua_State* L, int idx) {
  if (!L || lua_isnoneornil(L, idx)) return;
  link_ = Environment::LinkOf(L);
  if (!link_) return;
  lua_pushvalue(L, idx);
  ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaRef::LuaRef(const LuaRef& other) : link_(other.link_) {
  if (lua_State* L = other.state()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref_);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }
}

LuaRef::LuaRef(LuaRef&& other) noexcept : link_(std::move(other.link_)), ref_(other.ref_) { other.ref_ = LUA_NOREF; }

LuaRef& LuaRef::operator=(const LuaRef& other) {
  if (this != &other) {
    LuaRef copy(other);
    *this = std::move(copy);
  }
  return *this;
}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
  if (this != &other) {
    // The old slot has to be freed before link_ and ref_ are overwritten, or nothing could release
    // it.
    reset();
    link_ = std::move(other.link_);
    ref_ = other.ref_;
    other.ref_ = LUA_NOREF;
  }
  return *this;
}

LuaRef::~LuaRef() { reset(); }

void LuaRef::reset() {
  if (lua_State* L = state()) luaL_unref(L, LUA_REGISTRYINDEX, ref_);
  ref_ = LUA_NOREF;
  link_.reset();
}

int LuaRef::type() const {
  lua_State* L = state();
  if (!L) return LUA_TNIL;
  int t = lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  lua_pop(L, 1);
  return t;
}

const void* LuaRef::identity() const {
  lua_State* L = state();
  if (!L) return nullptr;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  const void* p = lua_topointer(L, -1);
  lua_pop(L, 1);
  return p;
}

bool LuaRef::operator==(const LuaRef& other) const {
  lua_State* L = state();
  if (!L || !other.state()) return !L && !other.state();
  // Slot numbers mean something only within one registry, so different links compare unequal
  // without a lookup.
  if (link_ != other.link_) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
  lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref_);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}

}  // namespace engine::script
