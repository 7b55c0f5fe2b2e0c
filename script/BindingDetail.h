#pragma once
// Userdata layouts and helpers shared by the binding's C functions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/BlockPool.h"
#include "engine/core/Object.h"
#include "engine/reflect/Registry.h"
#include "script/Binding.h"
#include "script/Delegate.h"
#include "script/SafeCall.h"

namespace engine::script {

// Overloads by argument count: the one taking n arguments, or null where none or
// several do (those are scored, or refused with the full message).
struct ArityIndex {
  static constexpr int kMax = 8;
  const reflect::Overload* byArity[kMax + 1] = {};
  void fill(const std::vector<reflect::Overload>& overloads) {
    for (int n = 0; n <= kMax; ++n) {
      const reflect::Overload* only = nullptr;
      int taking = 0;
      for (const reflect::Overload& o : overloads)
        if (n >= static_cast<int>(o.required()) && n <= static_cast<int>(o.params.size())) {
          only = &o;
          ++taking;
        }
      byArity[n] = taking == 1 ? only : nullptr;
    }
  }
  const reflect::Overload* find(int n) const { return n >= 0 && n <= kMax ? byArity[n] : nullptr; }
};

struct MemberBinding {
  const reflect::Member* member = nullptr;
  const reflect::ClassInfo* owner = nullptr;
  // Methods: the class whose member table holds this binding's closure (each class that
  // inherits a method gets a binding of its own), so checking self is one comparison.
  const ClassBinding* selfClass = nullptr;
  BoxKind selfKind = BoxKind::Object;
  // Methods a record class inherits: the distance from its records to their owner part,
  // the same for every record where no virtual base lies between, learnt on the first call.
  bool fixedOwnerOffset = false;
  mutable bool ownerOffsetKnown = false;
  mutable std::ptrdiff_t ownerOffset = 0;
  // Container-typed members get their owner's lifetime, so a live view can tell when it is gone.
  bool needsOwner = false;
  // List and dictionary fields: their proxy is kept per instance and given again on the next read.
  bool keepsProxy = false;
  ArityIndex arity;  // methods
};

// One entry of a class's member table, found by the address of the member's name.
struct MemberSlot {
  const char* name = nullptr;
  MemberBinding* member = nullptr;  // fields and properties
  int method = 0;                   // methods: the closure's place among __index's upvalues, from 1
};

// The member table again, keyed by the address of each name's text. Member names are
// short strings, which Lua interns, and the member table keeps them alive, so a key
// with the same address is the same name: __index finds a member without hashing text.
// Any other key (not a string, or a long one) misses and takes the member table.
class MemberSlots {
 public:
  void assign(std::vector<MemberSlot> entries) {
    size_t capacity = 4;
    while (capacity < entries.size() * 2) capacity *= 2;
    slots_.assign(capacity, MemberSlot{});
    mask_ = capacity - 1;
    for (const MemberSlot& e : entries) {
      size_t i = hash(e.name);
      while (slots_[i].name) i = (i + 1) & mask_;
      slots_[i] = e;
    }
  }
  const MemberSlot* find(const char* name) const {
    if (!name || slots_.empty()) return nullptr;
    for (size_t i = hash(name);; i = (i + 1) & mask_) {
      const MemberSlot& s = slots_[i];
      if (s.name == name) return &s;
      if (!s.name) return nullptr;
    }
  }

 private:
  size_t hash(const char* p) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 3) * 0x9E3779B97F4A7C15ull >> 32) & mask_;
  }
  std::vector<MemberSlot> slots_;
  size_t mask_ = 0;
};

struct ClassBinding {
  const reflect::ClassInfo* cls = nullptr;
  int index = 0;  // in the binding's member tables and class tables
  BoxKind kind = BoxKind::Object;
  // Instances' own metatable (objects, records and values): its __index finds members in
  // this class's flattened member table, and its methods compare self with it.
  int metatableRef = LUA_NOREF;
  const void* metatable = nullptr;
  MemberSlots slots;
  ArityIndex constructors;
};

// The head of the boxes of objects, records, containers and callables. A value's
// userdata starts with the value's bytes and has no head: its class is its metatable's.
struct Box {
  BoxKind kind;
  ClassBinding* cb;
};

// An instance of a class as members see it: its userdata, and its class as its metatable tells.
struct Instance {
  void* userdata;
  const ClassBinding* cb;
};

struct ObjectBox : Box {
  Object* object;
  std::shared_ptr<ObjectHandle> handle;
  bool alive() const { return handle && handle->object; }
};

struct RecordBox : Box {
  std::shared_ptr<void> record;
};

// What a value's userdata asks of Lua beyond the value's bytes (which come first). The
// collector paces itself by the bytes a script allocates, and the frames that make
// vectors are tuned to the pace that value boxes had with a box head (16 bytes): with
// the bare 12 bytes of a Vector3 a collector cycle spans a third more frames, and the
// pool behind the script state reaches its high-water mark frames later than the
// demo's allocation tests take it to be warm.
constexpr size_t kValueBoxPadding = 8;

// A value box of cb's class holding a copy of data. metatableIndex: where cb's metatable
// is on the stack (an upvalue of the caller), or 0 to take it from the registry.
inline void PushValueBox(lua_State* L, const ClassBinding& cb, const void* data, int metatableIndex = 0) {
  const size_t size = cb.cls->valueSize;
  void* mem = lua_newuserdata(L, size + kValueBoxPadding);
  // Fixed sizes for the common vectors, so the copy is a few moves rather than a call.
  switch (size) {
    case 8:
      std::memcpy(mem, data, 8);
      break;
    case 12:
      std::memcpy(mem, data, 12);
      break;
    case 16:
      std::memcpy(mem, data, 16);
      break;
    default:
      std::memcpy(mem, data, size);
  }
  if (metatableIndex)
    lua_pushvalue(L, metatableIndex);
  else
    lua_rawgeti(L, LUA_REGISTRYINDEX, cb.metatableRef);
  lua_setmetatable(L, -2);
}

struct ContainerBox : Box {
  std::shared_ptr<reflect::Container> container;
};

struct CallableBox : Box {
  std::shared_ptr<reflect::Callable> callable;
};

// A script function given to C++ where a callable is expected.
class LuaCallable : public reflect::Callable {
 public:
  // result: the type the C++ side expects back (null for none).
  explicit LuaCallable(LuaFunction fn, const reflect::TypeRef* result = nullptr)
      : fn_(std::move(fn)), result_(result) {}
  reflect::Value Call(std::span<const reflect::Value> args) override;
  const void* identity() const override { return fn_.identity(); }
  const LuaFunction& function() const { return fn_; }

 private:
  LuaFunction fn_;
  const reflect::TypeRef* result_;
};

// A LuaCallable from the pool: no heap once the pool holds as many as are alive at once.
inline std::shared_ptr<LuaCallable> MakeLuaCallable(LuaFunction fn, const reflect::TypeRef* result = nullptr) {
  return std::allocate_shared<LuaCallable>(PoolAllocator<LuaCallable>(), std::move(fn), result);
}

// Throws the error a destroyed object's use raises.
[[noreturn]] void ThrowDestroyed(const ClassBinding* cb);
// Throws for an instance that is not alive: a destroyed object, or a box emptied by its __gc.
[[noreturn]] void ThrowNotLive(const Instance& self);

// Objects must be alive and records not released; values always are.
inline void CheckLive(const Instance& self) {
  switch (self.cb->kind) {
    case BoxKind::Object:
      if (!static_cast<const ObjectBox*>(self.userdata)->alive()) ThrowNotLive(self);
      break;
    case BoxKind::Record:
      if (!static_cast<const RecordBox*>(self.userdata)->record) ThrowNotLive(self);
      break;
    default:
      break;
  }
}

// The self of a closure whose kind metatable is upvalue `mtUpvalue`; throws when it is not.
template <class B>
B* CheckSelf(lua_State* L, int idx, int mtUpvalue, const char* what) {
  // Only our userdata carry this metatable, so no separate type test is needed.
  if (lua_getmetatable(L, idx)) {
    const bool ours = lua_rawequal(L, -1, lua_upvalueindex(mtUpvalue));
    lua_pop(L, 1);
    if (ours) return static_cast<B*>(lua_touserdata(L, idx));
  }
  throw ScriptError(std::string(what) + ": self expected, got " + DescribeValue(L, idx) +
                    " (call methods with a colon)");
}

}  // namespace engine::script
