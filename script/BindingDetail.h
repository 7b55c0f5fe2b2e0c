#pragma once
// Userdata layouts and helpers shared by the binding's C functions.
#include <cstddef>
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
  BoxKind selfKind = BoxKind::Object;
  // Container-typed members get their owner's lifetime, so a live view can tell when it is gone.
  bool needsOwner = false;
  // List and dictionary fields: their proxy is kept per instance and given again on the next read.
  bool keepsProxy = false;
  ArityIndex arity;  // methods
};

struct ClassBinding {
  const reflect::ClassInfo* cls = nullptr;
  int index = 0;  // in the binding's member tables and class tables
  BoxKind kind = BoxKind::Object;
  // Instances' own metatable (objects, records and values): its __index finds members in
  // this class's flattened member table, and its methods compare self with it.
  int metatableRef = LUA_NOREF;
  const void* metatable = nullptr;
  ArityIndex constructors;
};

struct Box {
  BoxKind kind;
  ClassBinding* cb;
};

struct ObjectBox : Box {
  Object* object;
  std::shared_ptr<ObjectHandle> handle;
  bool alive() const { return handle && handle->object; }
};

struct RecordBox : Box {
  std::shared_ptr<void> record;
};

struct ValueBox : Box {
  alignas(8) unsigned char data[8];  // valueSize bytes in fact
};
// Where the value's bytes start: right after the box header, 8-aligned (offsetof is not
// portable for a derived struct; the size check below pins the layout instead).
constexpr size_t kValueDataOffset = (sizeof(Box) + 7) / 8 * 8;
static_assert(sizeof(ValueBox) == kValueDataOffset + sizeof(ValueBox::data), "ValueBox layout");

// A value box of cb's class holding a copy of data.
inline void PushValueBox(lua_State* L, const ClassBinding& cb, const void* data) {
  const size_t size = cb.cls->valueSize;
  auto* mem = static_cast<unsigned char*>(lua_newuserdata(L, kValueDataOffset + size));
  auto* box = reinterpret_cast<Box*>(mem);
  box->kind = BoxKind::Value;
  box->cb = const_cast<ClassBinding*>(&cb);
  // Fixed sizes for the common vectors, so the copy is a few moves rather than a call.
  switch (size) {
    case 8:
      std::memcpy(mem + kValueDataOffset, data, 8);
      break;
    case 12:
      std::memcpy(mem + kValueDataOffset, data, 12);
      break;
    case 16:
      std::memcpy(mem + kValueDataOffset, data, 16);
      break;
    default:
      std::memcpy(mem + kValueDataOffset, data, size);
  }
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
