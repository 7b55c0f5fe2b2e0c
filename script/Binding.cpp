#include "script/Binding.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "script/BindingDetail.h"
#include "script/BindingImpl.h"
#include "script/Environment.h"
#include "script/LuaRoutine.h"

namespace engine::script {

using reflect::ClassInfo;
using reflect::ClassKind;
using reflect::Member;
using reflect::MemberKind;
using reflect::Overload;
using reflect::TypeKind;
using reflect::TypeRef;
using reflect::Value;

using namespace binding_impl;

// Always leaves by exception. The binding supplies the class name for the message and must not be
// null.
void ThrowDestroyed(const ClassBinding* cb) {
  throw ScriptError("this " + cb->cls->fullName +
                    " has been destroyed but is still used; check it with Engine.Object.IsNull");
}

namespace {
// What a failed script callback gives its C++ caller: the zero of the expected result.
Value DefaultOf(const TypeRef* type) {
  // A null type stands for no declared result and gives nil, as do the kinds not listed below.
  if (!type) return Value();
  switch (type->kind) {
    case TypeKind::Bool:
      return Value(false);
    case TypeKind::Int:
    case TypeKind::Enum:
      return Value(int64_t{0});
    case TypeKind::UInt64:
      return Value(uint64_t{0});
    case TypeKind::Float:
      return Value(0.0);
    case TypeKind::String:
      return Value(std::string());
    case TypeKind::U16String:
      return Value(std::u16string());
    case TypeKind::ValueType:
      if (type->cls && type->cls->valueSize && type->cls->box) {
        // The zeroed buffer has the size of Matrix4x4 and 16-byte alignment. A value type that
        // needs more bytes than that falls through to nil rather than being boxed from beyond the
        // buffer.
        alignas(16) unsigned char zero[sizeof(Matrix4x4)] = {};
        if (type->cls->valueSize <= sizeof zero) return type->cls->box(zero);
      }
      return Value();
    default:
      return Value();
  }
}
}  // namespace

Value LuaCallable::Call(std::span<const Value> args) {
  // The script may drop the last holder of this callable while it runs: what
  // is read after the call is copied out first.
  const reflect::TypeRef* const result = result_;
  lua_State* L = fn_.state();
  if (!L) return DefaultOf(result);
  const StateLink& link = *fn_.link();
  const int count = static_cast<int>(args.size());
  int base;
  int handler;
  bool outermost = false;
  if (link.callThread && link.callDepth == 0 && count + 1 <= StateLink::kCallSlots) {
    // As delegates do: the outermost call runs on the environment's call thread,
    // whose message handler is in place and whose room is checked.
    L = link.callThread;
    base = handler = 1;
    outermost = true;
    ++link.callDepth;
  } else {
    base = lua_gettop(L);
    lua_checkstack(L, count + 3);
    lua_pushcfunction(L, &detail::MessageHandler);
    handler = base + 1;
  }
  struct Leave {
    const StateLink& link;
    bool active;
    ~Leave() {
      if (active) --link.callDepth;
    }
  } leave{link, outermost};
  fn_.pushLive(L);
  Binding& b = Binding::Of(L);
  try {
    for (const Value& v : args) b.Push(L, v);
  } catch (...) {
    lua_settop(L, base);  // an argument that cannot be pushed leaves nothing behind
    throw;
  }
  if (lua_pcall(L, count, 1, handler) != LUA_OK) {
    detail::ReportCallError(L, base);
    return DefaultOf(result);
  }
  detail::PopOnExit restore{L, lua_gettop(L) - base};
  try {
    return result ? b.Read(L, -1, *result) : b.ReadAny(L, -1);
  } catch (const std::exception& e) {
    Log::Error(std::string("a script callback returned a wrong value: ") + e.what());
    return DefaultOf(result);
  }
}

// The reference is held by a shared pointer with its type erased, so the reflection layer can copy
// it without knowing Lua. An invalid reference becomes nil.
Value MakeScriptValue(const LuaRef& ref) {
  if (!ref.valid()) return Value();
  auto held = std::make_shared<const LuaRef>(ref);
  reflect::ScriptValue v;
  v.identity = held->identity();
  v.ref = std::static_pointer_cast<const void>(held);
  return Value(std::move(v));
}

// Undoes the erasure in MakeScriptValue, so the pointer must have been stored as a LuaRef there.
// An empty value gives null.
const LuaRef* ScriptRef(const reflect::ScriptValue& value) { return static_cast<const LuaRef*>(value.ref.get()); }

Value MakeCallableValue(const LuaRef& function) {
  LuaFunction fn = LuaFunction::FromRef(function);
  if (!fn.valid()) return Value();
  return Value(reflect::CallableValue{MakeLuaCallable(std::move(fn))});
}

void PushValue(lua_State* L, const Value& value) { Binding::Of(L).Push(L, value); }
Value ToValue(lua_State* L, int idx) { return Binding::Of(L).ReadAny(L, idx); }

// ---- Binding ---------------------------------------------------------------------

Binding::Binding(Environment& environment) : L_(environment.state()), environment_(environment) {
  StackGuard guard(L_);
  makeMetatables();
  // The pools behind script callbacks grow here rather than on the frame a script first hands one over.
  std::function<void()> warm =
      reflect::Convert<std::function<void()>>::from(Value(reflect::CallableValue{MakeLuaCallable(LuaFunction())}));
}

Binding::~Binding() = default;

// Neither the environment nor its binding is checked, so L must belong to an environment whose
// binding is already in place.
Binding& Binding::Of(lua_State* L) { return *Environment::From(L)->binding(); }

void Binding::makeMetatables() {
  lua_newtable(L_);
  // Member tables and class tables are both indexed by ClassBinding::index. The class tables also
  // map each table back to its binding.
  memberTablesRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_newtable(L_);
  classTablesRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  // The identity cache holds its userdata weakly: a handle lives while scripts hold it.
  lua_newtable(L_);
  lua_newtable(L_);
  lua_pushliteral(L_, "v");
  lua_setfield(L_, -2, "__mode");
  lua_setmetatable(L_, -2);
  cacheRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  // Proxies of list and dictionary fields: member -> (instance address -> proxy, weak values).
  lua_newtable(L_);
  proxiesRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);

  // Containers and callables: one metatable per kind. Objects, records and values get
  // theirs per class (makeClassMetatable).
  for (BoxKind k : {BoxKind::Container, BoxKind::Callable}) {
    lua_newtable(L_);
    // The metatable's address identifies the kind later, in KindOf. It stays valid because the
    // registry reference taken below keeps the table alive.
    metatables_[static_cast<int>(k)] = lua_topointer(L_, -1);
    lua_pushstring(L_, kKindNames[static_cast<int>(k)]);
    // With this field set, a script's getmetatable sees just the kind name, and setmetatable
    // refuses to replace the metatable. The C API ignores the field.
    lua_setfield(L_, -2, "__metatable");
    lua_pushstring(L_, kKindNames[static_cast<int>(k)]);
    lua_setfield(L_, -2, "__name");
    metatableRefs_[static_cast<int>(k)] = luaL_ref(L_, LUA_REGISTRYINDEX);
  }
  auto mt = [&](BoxKind k) { lua_rawgeti(L_, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(k)]); };
  // Takes the upvalues from the top of the stack and stores the closure in the table just beneath
  // them, so the target table must be pushed first.
  auto set = [&](const char* name, lua_CFunction f, int upvalues) {
    lua_pushcclosure(L_, f, upvalues);
    lua_setfield(L_, -2, name);
  };

  // Containers: the members every host list and dictionary has.
  mt(BoxKind::Container);
  lua_newtable(L_);  // methods
  struct Fn {
    const char* name;
    lua_CFunction fn;
  };
  const Fn methods[] = {{"Add", &SafeCFunction<&ContainerAddImpl>},
                        {"Insert", &SafeCFunction<&ContainerInsertImpl>},
                        {"Remove", &SafeCFunction<&ContainerRemoveImpl>},
                        {"RemoveAt", &SafeCFunction<&ContainerRemoveAtImpl>},
                        {"Clear", &SafeCFunction<&ContainerClearImpl>},
                        {"Contains", &SafeCFunction<&ContainerContainsImpl>},
                        {"ContainsKey", &SafeCFunction<&ContainerContainsKeyImpl>},
                        {"IndexOf", &SafeCFunction<&ContainerIndexOfImpl>},
                        {"TryGetValue", &SafeCFunction<&ContainerTryGetValueImpl>}};
  // Each method carries the Container metatable as its upvalue. The closure lands in the methods
  // table, not in the metatable.
  for (const Fn& f : methods) {
    mt(BoxKind::Container);
    set(f.name, f.fn, 1);
  }
  const int methodsIdx = lua_gettop(L_);
  mt(BoxKind::Container);
  lua_pushvalue(L_, methodsIdx);
  // The upvalue order is fixed: the metatable first, the methods table second. Creating the
  // closure pops both, which leaves the target metatable at -3.
  lua_pushcclosure(L_, &SafeCFunction<&ContainerIndexImpl>, 2);
  lua_setfield(L_, -3, "__index");
  lua_pop(L_, 1);  // methods
  mt(BoxKind::Container);
  set("__newindex", &SafeCFunction<&ContainerNewIndexImpl>, 1);
  mt(BoxKind::Container);
  set("__len", &SafeCFunction<&ContainerLenImpl>, 1);
  mt(BoxKind::Container);
  set("__pairs", &SafeCFunction<&ContainerPairsImpl>, 1);
  mt(BoxKind::Container);
  set("__ipairs", &SafeCFunction<&ContainerPairsImpl>, 1);
  set("__eq", &SafeCFunction<&ContainerEqImpl>, 0);
  set("__tostring", &SafeCFunction<&ToStringImpl>, 0);
  set("__gc", &CollectContainer, 0);
  lua_pop(L_, 1);

  // Pushed twice on purpose: the lower copy is the table being filled, and the upper one becomes
  // the upvalue of __call.
  mt(BoxKind::Callable);
  mt(BoxKind::Callable);
  set("__call", &SafeCFunction<&CallableCallImpl>, 1);
  set("__tostring", &SafeCFunction<&ToStringImpl>, 0);
  set("__gc", &CollectCallable, 0);
  lua_pop(L_, 1);
}

// Remembers the last hit, since runs of accesses tend to meet the same class. A miss is not
// remembered, so a metatable bound later is still found.
ClassBinding* Binding::classOfMetatable(const void* mt) const {
  if (mt == lastMetatable_) return lastMetatableClass_;
  auto it = byMetatable_.find(mt);
  if (it == byMetatable_.end()) return nullptr;
  lastMetatable_ = mt;
  lastMetatableClass_ = it->second;
  return it->second;
}

BoxKind Binding::KindOf(lua_State* L, int idx, ClassBinding** cls) const {
  if (cls) *cls = nullptr;
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return BoxKind::Count;
  const void* p = lua_topointer(L, -1);
  lua_pop(L, 1);
  if (p == metatables_[static_cast<int>(BoxKind::Container)]) return BoxKind::Container;
  if (p == metatables_[static_cast<int>(BoxKind::Callable)]) return BoxKind::Callable;
  ClassBinding* cb = classOfMetatable(p);
  if (cls) *cls = cb;
  return cb ? cb->kind : BoxKind::Count;
}

// Containers and callables give null here too, as their shared metatables are not entered in
// byMetatable_.
ClassBinding* Binding::BoxClassOf(lua_State* L, int idx) const {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  const void* p = lua_topointer(L, -1);
  lua_pop(L, 1);
  return classOfMetatable(p);
}

void Binding::pushMetatable(lua_State* L, BoxKind kind) const {
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(kind)]);
}

// The order of classes in the registry doesn't matter, because BindClass binds a missing base
// first and returns the existing binding when asked again.
void Binding::BindRegistry() {
  auto& registry = reflect::Registry::instance();
  for (const ClassInfo* cls : registry.classes()) BindClass(*cls);
  for (const reflect::EnumInfo* e : registry.enums()) BindEnum(*e);
}

// Gives null for a null class and for one that BindClass refuses, so callers must check the
// result.
ClassBinding* Binding::bindingFor(const ClassInfo* cls) {
  if (!cls) return nullptr;
  auto it = byClass_.find(cls);
  if (it != byClass_.end()) return it->second;
  return BindClass(*cls);
}

namespace {
// Pushes the table at a dotted path from the globals, making missing tables.
void PushNamespacePath(lua_State* L, std::string_view path) {
  // Exactly one table is left on the stack. For "A.B" the globals are replaced by A and then A by
  // B, each parent being removed once its child is found. An empty path would create a table under
  // the empty name, which the callers rule out beforehand.
  lua_pushglobaltable(L);
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string_view seg = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    lua_pushlstring(L, seg.data(), seg.size());
    // Raw access matters because a class table can lie on the path, and its __index and __newindex
    // would otherwise run. Any value here that is not a table is replaced by a new one.
    if (lua_rawget(L, -2) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, seg.data(), seg.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

// A static class has no instances, so it gets Count, and BindClass then gives it neither a
// metatable nor instance methods.
BoxKind KindOfClass(const ClassInfo& cls) {
  switch (cls.kind) {
    case ClassKind::Object:
      return BoxKind::Object;
    case ClassKind::Record:
      return BoxKind::Record;
    case ClassKind::ValueType:
      return BoxKind::Value;
    case ClassKind::Static:
      return BoxKind::Count;
  }
  return BoxKind::Count;
}
}  // namespace

ClassBinding* Binding::BindClass(const ClassInfo& cls) {
  if (!cls.registered || cls.fullName.empty()) return nullptr;
  if (auto it = byClass_.find(&cls); it != byClass_.end()) return it->second;
  if (cls.base) bindingFor(cls.base);
  StackGuard guard(L_);

  auto owned = std::make_unique<ClassBinding>();
  ClassBinding* cb = owned.get();
  cb->cls = &cls;
  cb->index = static_cast<int>(classes_.size()) + 1;
  cb->kind = KindOfClass(cls);
  cb->constructors.fill(cls.constructors);
  classes_.push_back(std::move(owned));
  byClass_[&cls] = cb;

  // The member table: the base's entries, then this class's own, which shadow them.
  lua_newtable(L_);
  const int members = lua_gettop(L_);
  lua_newtable(L_);
  const int statics = lua_gettop(L_);
  PushNamespacePath(L_, cls.fullName);
  const int classTable = lua_gettop(L_);
  if (cb->kind != BoxKind::Count) makeClassMetatable(*cb, members);
  if (cls.base) {
    if (ClassBinding* base = bindingFor(cls.base)) {
      lua_rawgeti(L_, LUA_REGISTRYINDEX, memberTablesRef_);
      lua_rawgeti(L_, -1, base->index);
      lua_pushnil(L_);
      while (lua_next(L_, -2)) {
        // An inherited method gets a binding and closure of its own here, comparing self
        // with this class's metatable, so calling it on a derived object needs no hierarchy walk.
        if (cb->kind != BoxKind::Count && lua_tocfunction(L_, -1) == kMethodFunction) {
          lua_getupvalue(L_, -1, 1);
          auto own = std::make_unique<MemberBinding>(*static_cast<MemberBinding*>(lua_touserdata(L_, -1)));
          lua_pop(L_, 2);
          own->selfClass = cb;
          own->selfKind = cb->kind;
          own->fixedOwnerOffset = cb->kind == BoxKind::Record;
          for (const ClassInfo* c = &cls; c && c != own->owner; c = c->base)
            own->fixedOwnerOffset = own->fixedOwnerOffset && c->baseAtFixedOffset;
          lua_pushlightuserdata(L_, own.get());
          memberBindings_.push_back(std::move(own));
          lua_pushcclosure(L_, kMethodFunction, 1);
        }
        lua_pushvalue(L_, -2);
        lua_insert(L_, -2);
        lua_rawset(L_, members);
      }
      lua_pop(L_, 2);
      // Inherited statics, reached through the derived class too (Engine.SceneObject.Destroy).
      lua_rawgeti(L_, LUA_REGISTRYINDEX, classTablesRef_);
      lua_rawgeti(L_, -1, base->index);
      if (lua_getmetatable(L_, -1)) {
        lua_getfield(L_, -1, "__statics");
        lua_pushnil(L_);
        while (lua_next(L_, -2)) {
          lua_pushvalue(L_, -2);
          lua_insert(L_, -2);
          lua_rawset(L_, statics);
        }
        lua_pop(L_, 2);
      }
      lua_pushnil(L_);
      while (lua_next(L_, -2)) {
        // Static methods of the base are raw functions of its class table.
        if (lua_type(L_, -1) == LUA_TFUNCTION && lua_type(L_, -2) == LUA_TSTRING) {
          lua_pushvalue(L_, -2);
          if (lua_rawget(L_, classTable) == LUA_TNIL) {
            lua_pop(L_, 1);
            lua_pushvalue(L_, -2);
            lua_pushvalue(L_, -2);
            lua_rawset(L_, classTable);
          } else {
            lua_pop(L_, 1);
          }
        }
        lua_pop(L_, 1);
      }
      lua_pop(L_, 2);
    }
  }

  for (const Member& m : cls.members) {
    auto mb = std::make_unique<MemberBinding>();
    mb->member = &m;
    mb->owner = &cls;
    mb->selfClass = cb;
    mb->selfKind = cb->kind;
    mb->needsOwner =
        m.type && (m.type->kind == TypeKind::List || m.type->kind == TypeKind::Map || m.type->kind == TypeKind::Any);
    // A field's storage stays where it is while its owner lives; a property may give another each time.
    mb->keepsProxy = m.kind == MemberKind::Field && !m.isStatic && m.type &&
                     (m.type->kind == TypeKind::List || m.type->kind == TypeKind::Map);
    if (m.kind == MemberKind::Method) mb->arity.fill(m.overloads);
    MemberBinding* raw = mb.get();
    memberBindings_.push_back(std::move(mb));
    lua_pushstring(L_, m.name.c_str());
    if (m.kind == MemberKind::Method) {
      if (m.isStatic) {
        lua_pushlightuserdata(L_, raw);
        lua_pushcclosure(L_, kStaticMethodFunction, 1);
        lua_rawset(L_, classTable);
      } else if (cb->kind != BoxKind::Count) {
        lua_pushlightuserdata(L_, raw);
        lua_pushcclosure(L_, kMethodFunction, 1);
        lua_rawset(L_, members);
      } else {
        lua_pop(L_, 1);
      }
    } else {
      lua_pushlightuserdata(L_, raw);
      lua_rawset(L_, m.isStatic ? statics : members);
    }
  }
  if (cls.type && *cls.type == typeid(Behaviour)) InstallRoutineMethods(*this, L_, members);
  if (cb->kind != BoxKind::Count) fillMemberSlots(*cb, members);

  lua_rawgeti(L_, LUA_REGISTRYINDEX, memberTablesRef_);
  lua_pushvalue(L_, members);
  lua_rawseti(L_, -2, cb->index);
  lua_pop(L_, 1);

  // The class table's metatable: construction, statics, and its own name. Made at its
  // final size with __call first, so __call keeps its main place in the hash and each
  // construction finds it in one probe.
  lua_createtable(L_, 0, 5);
  // Construction pushes instances with the metatable from its upvalue, as a hand binding would.
  lua_pushlightuserdata(L_, cb);
  if (cb->kind != BoxKind::Count)
    lua_rawgeti(L_, LUA_REGISTRYINDEX, cb->metatableRef);
  else
    lua_pushnil(L_);
  lua_pushcclosure(L_, kConstructFunction, 2);
  lua_setfield(L_, -2, "__call");
  lua_pushvalue(L_, statics);
  lua_pushcclosure(L_, &SafeCFunction<&StaticIndexImpl>, 1);
  lua_setfield(L_, -2, "__index");
  lua_pushvalue(L_, statics);
  lua_pushcclosure(L_, &SafeCFunction<&StaticNewIndexImpl>, 1);
  lua_setfield(L_, -2, "__newindex");
  lua_pushvalue(L_, statics);
  lua_setfield(L_, -2, "__statics");
  lua_pushstring(L_, cls.fullName.c_str());
  lua_setfield(L_, -2, "__name");
  lua_setmetatable(L_, classTable);

  lua_rawgeti(L_, LUA_REGISTRYINDEX, classTablesRef_);
  lua_pushvalue(L_, classTable);
  lua_pushlightuserdata(L_, cb);
  lua_rawset(L_, -3);
  lua_pushvalue(L_, classTable);
  lua_rawseti(L_, -2, cb->index);
  lua_pop(L_, 1);

  lua_settop(L_, members - 1);
  return cb;
}

// The member slots of cb from its finished member table, and the __index that reads them:
// its upvalues are cb, the member table and then the method closures, which __index gives
// by slot. A class with more methods than a closure holds finds the rest in the member table.
void Binding::fillMemberSlots(ClassBinding& cb, int members) {
  constexpr int kMethodUpvalues = 255 - 2;
  std::vector<MemberSlot> entries;
  lua_rawgeti(L_, LUA_REGISTRYINDEX, cb.metatableRef);
  lua_pushlightuserdata(L_, &cb);
  lua_pushvalue(L_, members);
  int count = 0;
  lua_pushnil(L_);
  while (lua_next(L_, members)) {
    // A long name is not interned, so a script's key never has its address: it takes the table.
    if (const char* name = lua_type(L_, -2) == LUA_TSTRING ? lua_tostring(L_, -2) : nullptr) {
      if (lua_type(L_, -1) == LUA_TFUNCTION && count < kMethodUpvalues && lua_checkstack(L_, 2)) {
        lua_insert(L_, -2);  // the closure stays, below the key that lua_next goes on from
        entries.push_back(MemberSlot{name, nullptr, ++count});
        continue;
      }
      if (lua_type(L_, -1) == LUA_TLIGHTUSERDATA)
        entries.push_back(MemberSlot{name, static_cast<MemberBinding*>(lua_touserdata(L_, -1)), 0});
    }
    lua_pop(L_, 1);
  }
  cb.slots.assign(std::move(entries));
  lua_pushcclosure(L_, kIndexFunction, 2 + count);
  lua_setfield(L_, -2, "__index");
  lua_pop(L_, 1);
}

// An instance metatable for cb's class; `members` is its member table (filled later, when
// fillMemberSlots sets __index).
void Binding::makeClassMetatable(ClassBinding& cb, int members) {
  const char* kindName = kKindNames[static_cast<int>(cb.kind)];
  // At its final size, __index and __newindex first: they keep their main places in the
  // hash, so every member access finds its metamethod in one probe.
  const int keys = 5 + (cb.kind == BoxKind::Value ? 6 : 1);
  lua_createtable(L_, 0, keys);
  const int mt = lua_gettop(L_);
  cb.metatable = lua_topointer(L_, mt);
  byMetatable_[cb.metatable] = &cb;
  auto set = [&](const char* name, lua_CFunction f, int upvalues) {
    lua_pushcclosure(L_, f, upvalues);
    lua_setfield(L_, mt, name);
  };
  lua_pushboolean(L_, 0);  // holds __index's place until its closure is made
  lua_setfield(L_, mt, "__index");
  lua_pushlightuserdata(L_, &cb);
  lua_pushvalue(L_, members);
  set("__newindex", kNewIndexFunction, 2);
  lua_pushstring(L_, kindName);
  lua_setfield(L_, mt, "__metatable");
  lua_pushstring(L_, kindName);
  lua_setfield(L_, mt, "__name");
  set("__tostring", &SafeCFunction<&ToStringImpl>, 0);
  if (cb.kind == BoxKind::Object) set("__gc", &CollectObject, 0);
  if (cb.kind == BoxKind::Record) set("__gc", &CollectRecord, 0);
  if (cb.kind == BoxKind::Value) {
    set("__add", &SafeCFunction<&ArithImpl<Op::Add>>, 0);
    set("__sub", &SafeCFunction<&ArithImpl<Op::Sub>>, 0);
    set("__mul", &SafeCFunction<&ArithImpl<Op::Mul>>, 0);
    set("__div", &SafeCFunction<&ArithImpl<Op::Div>>, 0);
    set("__unm", &SafeCFunction<&UnmImpl>, 0);
    set("__eq", &SafeCFunction<&ValueEqImpl>, 0);
  }
  cb.metatableRef = luaL_ref(L_, LUA_REGISTRYINDEX);
}

// An enum becomes a plain table of names to integers at its dotted path. Two names may share a
// value, as nothing maps values back to names.
void Binding::BindEnum(const reflect::EnumInfo& enm) {
  if (!enm.registered || enm.fullName.empty()) return;
  StackGuard guard(L_);
  PushNamespacePath(L_, enm.fullName);
  for (auto& [name, value] : enm.values) {
    lua_pushinteger(L_, value);
    lua_setfield(L_, -2, name.c_str());
  }
  lua_pop(L_, 1);
}

// Pushes exactly one value, nil when the class can't be bound. A class not yet bound is bound
// here.
void Binding::PushClassTable(lua_State* L, const ClassInfo* cls) {
  ClassBinding* cb = bindingFor(cls);
  if (!cb) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, classTablesRef_);
  lua_rawgeti(L, -1, cb->index);
  lua_remove(L, -2);
}

const ClassInfo* Binding::ClassOfTable(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE) return nullptr;
  // The pushes below would shift a relative index, so it is made absolute first.
  idx = lua_absindex(L, idx);
  lua_rawgeti(L, LUA_REGISTRYINDEX, classTablesRef_);
  lua_pushvalue(L, idx);
  lua_rawget(L, -2);
  // A table that is not a class table finds nil, which lua_touserdata turns into null.
  auto* cb = static_cast<ClassBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return cb ? cb->cls : nullptr;
}

// ---- pushing ----------------------------------------------------------------------

void Binding::refuseWhileClosing() const {
  static const char* const kMessage =
      "a script finalizer made a new engine value while the script state closed; it was refused";
  Log::Warning(kMessage);
  throw ScriptError(kMessage);
}

void Binding::pushObject(lua_State* L, Object* object) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, cacheRef_);
  if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA) {
    auto* box = static_cast<Box*>(lua_touserdata(L, -1));
    // The same address may have been reused by a newer object: the handle tells them apart.
    if (box->kind == BoxKind::Object && static_cast<ObjectBox*>(box)->handle == object->handle()) {
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  const ClassInfo* cls = object->reflectedClass();
  if (!cls) cls = reflect::Registry::instance().findByType(typeid(Object));
  ClassBinding* cb = bindingFor(cls);
  if (!cb) throw ScriptError("class of object '" + object->name() + "' (" + object->typeName() + ") is not registered");
  if (closing_) refuseWhileClosing();
  void* mem = lua_newuserdata(L, sizeof(ObjectBox));
  auto* box = new (mem) ObjectBox;
  box->kind = BoxKind::Object;
  box->cb = cb;
  box->object = object;
  box->handle = object->handle();
  lua_rawgeti(L, LUA_REGISTRYINDEX, cb->metatableRef);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, object);
  lua_remove(L, -2);
}

void Binding::pushRecord(lua_State* L, const reflect::RecordValue& record) {
  void* key = record.record.get();
  lua_rawgeti(L, LUA_REGISTRYINDEX, cacheRef_);
  ClassBinding* cb = bindingFor(record.cls);
  if (lua_rawgetp(L, -1, key) == LUA_TUSERDATA) {
    auto* box = static_cast<RecordBox*>(lua_touserdata(L, -1));
    // One address may be a record seen as its base and as a derived class, or two
    // unrelated records (a record and its first member): the class decides.
    if (box->kind == BoxKind::Record && box->record.get() == key && cb) {
      const ClassInfo* cached = box->cb->cls;
      if (cached == record.cls || cached->derivesFrom(record.cls)) {
        lua_remove(L, -2);
        return;
      }
      if (record.cls->derivesFrom(cached)) {
        // Seen first as its base: the same Lua value now shows the derived members.
        box->cb = cb;
        box->record = record.record;
        lua_rawgeti(L, LUA_REGISTRYINDEX, cb->metatableRef);
        lua_setmetatable(L, -2);
        lua_remove(L, -2);
        return;
      }
    }
  }
  lua_pop(L, 1);
  if (!cb)
    throw ScriptError("record class " + (record.cls ? record.cls->fullName : std::string("?")) + " is not registered");
  if (closing_) refuseWhileClosing();
  void* mem = lua_newuserdata(L, sizeof(RecordBox));
  auto* box = new (mem) RecordBox;
  box->kind = BoxKind::Record;
  box->cb = cb;
  // The environment itself (BootBehaviour.scriptEnv) is held without ownership: its own state
  // owning it would be a cycle that never frees, and it outlives every value in that state.
  if (key == static_cast<void*>(&environment_))
    box->record = std::shared_ptr<void>(std::shared_ptr<void>(), key);
  else
    box->record = record.record;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cb->metatableRef);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

void Binding::pushValueBox(lua_State* L, const ClassInfo* cls, const void* data) {
  // Consecutive values are often of one class, so the last binding is kept. It is stored only
  // after a successful lookup, so a failed one is tried again.
  if (cls != lastValueClass_) {
    ClassBinding* cb = bindingFor(cls);
    if (!cb) throw ScriptError("value type is not registered");
    lastValueClass_ = cls;
    lastValueBinding_ = cb;
  }
  pushValueBox(L, lastValueBinding_, data);
}

void Binding::pushValueBox(lua_State* L, ClassBinding* cb, const void* data) { PushValueBox(L, *cb, data); }

// On success the proxy is the one value added to the stack; otherwise the stack is as before and
// the caller has to make a new proxy.
bool Binding::pushKeptProxy(lua_State* L, const MemberBinding* mb, const void* self) {
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, proxiesRef_);
  if (lua_rawgetp(L, -1, mb) == LUA_TTABLE && lua_rawgetp(L, -1, self) == LUA_TUSERDATA &&
      KindOf(L, -1) == BoxKind::Container) {
    // Still the same storage: not released by a script's __gc, its owner not gone.
    auto* box = static_cast<ContainerBox*>(lua_touserdata(L, -1));
    if (box->container && box->container->alive()) {
      // With 3 values on entry, the proxies table is at 4, the member's table at 5 and the proxy
      // at 6. The proxy is moved to 4 and the rest cut off.
      lua_replace(L, top + 1);
      lua_settop(L, top + 1);
      return true;
    }
  }
  lua_settop(L, top);
  return false;
}

// Expects the fresh proxy on top of the stack and leaves it there. A later pushKeptProxy with the
// same member and instance address finds it.
void Binding::keepProxy(lua_State* L, const MemberBinding* mb, const void* self) {
  if (KindOf(L, -1) != BoxKind::Container) return;  // a script table, or nil
  lua_rawgeti(L, LUA_REGISTRYINDEX, proxiesRef_);
  if (lua_rawgetp(L, -1, mb) != LUA_TTABLE) {
    lua_pop(L, 1);
    // The first proxy of a member creates its table. Weak values let unused proxies go, while the
    // table itself stays in the registry.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, mb);
  }
  lua_pushvalue(L, -3);
  lua_rawsetp(L, -2, self);
  lua_pop(L, 2);
}

void Binding::pushContainer(lua_State* L, std::shared_ptr<reflect::Container> container) {
  if (closing_) refuseWhileClosing();
  void* mem = lua_newuserdata(L, sizeof(ContainerBox));
  auto* box = new (mem) ContainerBox;
  box->kind = BoxKind::Container;
  box->cb = nullptr;
  box->container = std::move(container);
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(BoxKind::Container)]);
  lua_setmetatable(L, -2);
}

void Binding::pushCallable(lua_State* L, std::shared_ptr<reflect::Callable> callable) {
  if (auto* lc = dynamic_cast<LuaCallable*>(callable.get()); lc && lc->function().state()) {
    lc->function().push(L);
    return;
  }
  if (closing_) refuseWhileClosing();
  void* mem = lua_newuserdata(L, sizeof(CallableBox));
  auto* box = new (mem) CallableBox;
  box->kind = BoxKind::Callable;
  box->cb = nullptr;
  box->callable = std::move(callable);
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(BoxKind::Callable)]);
  lua_setmetatable(L, -2);
}

// Adds one Lua value for each reflected value, with null objects, records, containers and
// callables arriving as nil. It throws ScriptError for a class that isn't registered.
void Binding::Push(lua_State* L, const Value& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, reflect::Nil>) {
          lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, bool>) {
          lua_pushboolean(L, v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          lua_pushinteger(L, v);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          lua_pushinteger(L, static_cast<lua_Integer>(v));  // the bit pattern
        } else if constexpr (std::is_same_v<T, double>) {
          lua_pushnumber(L, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          // The length is passed along, so zero bytes inside the string survive.
          lua_pushlstring(L, v.data(), v.size());
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          std::string utf8 = reflect::Utf16ToUtf8(v);
          lua_pushlstring(L, utf8.data(), utf8.size());
        } else if constexpr (reflect::IsValueType<T>) {
          // Value types are few and fixed: their bindings are kept by variant index.
          ClassBinding*& slot = valueBindings_[value.index()];
          // Looked up on the first push of each value type. The slot stays null after a failure,
          // so the type can still be registered later.
          if (!slot) slot = bindingFor(reflect::Registry::instance().findByType(typeid(T)));
          if (!slot) throw ScriptError(std::string("value type ") + typeid(T).name() + " is not registered");
          pushValueBox(L, slot, &v);
        } else if constexpr (std::is_same_v<T, reflect::ObjectValue>) {
          if (v.object)
            pushObject(L, v.object);
          else
            lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, reflect::RecordValue>) {
          if (v.record)
            pushRecord(L, v);
          else
            lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, reflect::ContainerValue>) {
          // A container that wraps a script's own table goes back as that very table, provided it
          // belongs to this Lua state; otherwise it is boxed as a host container.
          const LuaRef* table = ScriptTableOf(v.container.get());
          if (table && table->state() && Environment::LinkOf(L).get() == table->link())
            table->push(L);
          else if (v.container)
            pushContainer(L, v.container);
          else
            lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, reflect::CallableValue>) {
          if (v.callable)
            pushCallable(L, v.callable);
          else
            lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, reflect::ClassRefValue>) {
          PushClassTable(L, v.cls);
        } else if constexpr (std::is_same_v<T, reflect::ScriptValue>) {
          const LuaRef* ref = ScriptRef(v);
          // A reference has meaning only in the state that made it, so a script value from another
          // or a closed state arrives as nil.
          if (ref && ref->state() && Environment::LinkOf(L).get() == ref->link())
            ref->push(L);
          else
            lua_pushnil(L);
        } else {
          // The condition depends on T, so it fails to compile only when a value kind without a
          // branch above is added.
          static_assert(sizeof(T) == 0, "a value kind the binding does not push");
        }
      },
      value.storage());
}

}  // namespace engine::script
