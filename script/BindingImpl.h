#pragma once
// The binding's C functions, shared by its files: Binding.cpp (class tables and pushing),
// BindingRead.cpp (reading), BindingDispatch.cpp (calls, members, construction) and
// BindingValues.cpp (value types, containers, script tables).
#include <lua.hpp>

#include "engine/reflect/Value.h"
#include "script/BindingDetail.h"

namespace engine::script::binding_impl {

constexpr int kKinds = static_cast<int>(BoxKind::Count);
extern const char* const kKindNames[kKinds];

// Objects must be alive; records, containers and callables must not have been released.
void CheckLive(void* userdata, BoxKind kind, const ClassBinding* cb);

// The member and construction functions, wrapped (SafeCFunction) beside their bodies so
// that each wrapper takes its body inline: these run on every call from a script.
extern const lua_CFunction kIndexFunction;
extern const lua_CFunction kNewIndexFunction;
extern const lua_CFunction kMethodFunction;
extern const lua_CFunction kStaticMethodFunction;
extern const lua_CFunction kConstructFunction;
int StaticIndexImpl(lua_State* L);
int StaticNewIndexImpl(lua_State* L);
int CollectObject(lua_State* L);
int CollectRecord(lua_State* L);
int CollectContainer(lua_State* L);
int CollectCallable(lua_State* L);
int CallableCallImpl(lua_State* L);

enum class Op { Add, Sub, Mul, Div };
template <Op O>
int ArithImpl(lua_State* L);
int UnmImpl(lua_State* L);
int ValueEqImpl(lua_State* L);
int ToStringImpl(lua_State* L);

int ContainerIndexImpl(lua_State* L);
int ContainerNewIndexImpl(lua_State* L);
int ContainerLenImpl(lua_State* L);
int ContainerEqImpl(lua_State* L);
int ContainerAddImpl(lua_State* L);
int ContainerInsertImpl(lua_State* L);
int ContainerRemoveImpl(lua_State* L);
int ContainerRemoveAtImpl(lua_State* L);
int ContainerClearImpl(lua_State* L);
int ContainerContainsImpl(lua_State* L);
int ContainerContainsKeyImpl(lua_State* L);
int ContainerIndexOfImpl(lua_State* L);
int ContainerTryGetValueImpl(lua_State* L);
int ContainerPairsImpl(lua_State* L);

// The table behind a container made from a script table, or null.
const LuaRef* ScriptTableOf(const reflect::Container* container);
// A script table as a live container of the host.
reflect::Value TableToContainer(lua_State* L, int idx);

}  // namespace engine::script::binding_impl
