// Values from scripts: reading for a declared type, with the error naming what was
// expected, and reading a value as Lua has it.
#include "script/Binding.h"
#include "script/BindingDetail.h"
#include "script/BindingImpl.h"
#include "script/Environment.h"

namespace engine::script {

using reflect::ClassInfo;
using reflect::TypeKind;
using reflect::TypeRef;
using reflect::Value;

using namespace binding_impl;

namespace {
// Raises the error for a value that does not fit the declared type. It never returns, and the
// cases in Read rely on that: the Bool case would otherwise run on into the Int case.
[[noreturn]] void Mismatch(lua_State* L, int idx, const TypeRef& type) {
  std::string got = DescribeValue(L, idx);
  // Name the class of the binding's own userdata.
  ClassBinding* cb = nullptr;
  switch (Binding::Of(L).KindOf(L, idx, &cb)) {
    case BoxKind::Object:
    case BoxKind::Record:
    case BoxKind::Value:
      got = cb->cls->fullName;
      break;
    case BoxKind::Container:
      got = "a list or dictionary";
      break;
    case BoxKind::Callable:
      got = "a function";
      break;
    default:
      break;
  }
  throw ScriptError(reflect::TypeName(type) + " expected, got " + got);
}

}  // namespace

Value Binding::Read(lua_State* L, int idx, const TypeRef& type) {
  // The index must be absolute: the list and map cases push values while still using it, and a
  // negative index would then point at another slot.
  if (idx < 0) idx = lua_absindex(L, idx);
  // Numbers first, with one call each: they are most of what crosses.
  if (type.kind == TypeKind::Float) {
    int isNumber = 0;
    // Lua's conversion also takes numeric strings, so "2.5" is accepted for a Float. When it
    // fails, the switch below raises the error.
    const lua_Number d = lua_tonumberx(L, idx, &isNumber);
    if (isNumber) return Value(static_cast<double>(d));
  } else if (type.kind == TypeKind::Int || type.kind == TypeKind::Enum) {
    int isInteger = 0;
    // Floats with a whole value pass here too: 3.0 becomes 3. A fraction such as 2.5 fails here,
    // and the switch below passes it on as a double, neither rounded nor refused.
    const lua_Integer i = lua_tointegerx(L, idx, &isInteger);
    if (isInteger) return Value(static_cast<int64_t>(i));
  }
  const int t = lua_type(L, idx);
  switch (type.kind) {
    case TypeKind::Void:
      return Value();
    case TypeKind::Any:
      return ReadAny(L, idx);
    case TypeKind::Bool:
      // nil and a missing argument read as false, but 0 or "true" is an error, although Lua itself
      // would count both as true.
      if (t == LUA_TBOOLEAN || t == LUA_TNIL || t == LUA_TNONE) return Value(static_cast<bool>(lua_toboolean(L, idx)));
      Mismatch(L, idx, type);
    case TypeKind::Int:
    case TypeKind::Enum:
      if (t != LUA_TNUMBER) Mismatch(L, idx, type);
      if (lua_isinteger(L, idx)) return Value(static_cast<int64_t>(lua_tointeger(L, idx)));
      return Value(static_cast<double>(lua_tonumber(L, idx)));
    case TypeKind::UInt64: {
      uint64_t u;
      // Numeric strings are refused here, unlike for Int and Float.
      if (t != LUA_TNUMBER) Mismatch(L, idx, type);
      if (!ReadUInt64(L, idx, u))
        throw ScriptError("unsigned 64-bit integer out of range (a whole number from 0 to 2^64 expected): " +
                          DescribeValue(L, idx));
      return Value(u);
    }
    case TypeKind::Float:
      if (t != LUA_TNUMBER) Mismatch(L, idx, type);
      return Value(static_cast<double>(lua_tonumber(L, idx)));
    case TypeKind::String:
    case TypeKind::U16String: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value();
      if (t != LUA_TSTRING && t != LUA_TNUMBER) Mismatch(L, idx, type);
      size_t n = 0;
      std::string s;
      if (t == LUA_TNUMBER) {
        // lua_tolstring turns a number into a string in its slot. In the map case below, that slot
        // can be the key from which lua_next goes on, and a changed key would break the walk.
        lua_pushvalue(L, idx);  // never convert the caller's slot in place
        const char* p = lua_tolstring(L, -1, &n);
        s.assign(p, n);
        lua_pop(L, 1);
      } else {
        const char* p = lua_tolstring(L, idx, &n);
        s.assign(p, n);
      }
      if (type.kind == TypeKind::U16String) return Value(reflect::Utf8ToUtf16(s));
      return Value(std::move(s));
    }
    case TypeKind::ValueType: {
      ClassBinding* cb = nullptr;
      // A value type has no null form, so nil is refused here, where objects and records accept
      // it.
      if (KindOf(L, idx, &cb) != BoxKind::Value) Mismatch(L, idx, type);
      return cb->cls->box(lua_touserdata(L, idx));
    }
    case TypeKind::Object: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value(reflect::ObjectValue{});
      if (KindOf(L, idx) != BoxKind::Object) Mismatch(L, idx, type);
      auto* box = static_cast<ObjectBox*>(lua_touserdata(L, idx));
      // A destroyed object reads as null, so IsNull and null checks in C++ see it gone.
      return Value(reflect::ObjectValue{box->alive() ? box->object : nullptr});
    }
    case TypeKind::Record: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value();
      if (KindOf(L, idx) != BoxKind::Record) Mismatch(L, idx, type);
      auto* box = static_cast<RecordBox*>(lua_touserdata(L, idx));
      // A destroyed object reads as null, but a released record is an error, raised before its
      // pointer is used.
      CheckLive(box, BoxKind::Record, box->cb);
      return Value(reflect::RecordValue{box->record, box->cb->cls});
    }
    case TypeKind::List:
    case TypeKind::Map: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value();
      if (KindOf(L, idx) == BoxKind::Container) {
        auto* box = static_cast<ContainerBox*>(lua_touserdata(L, idx));
        CheckLive(box, BoxKind::Container, nullptr);
        // The host's own container is passed on, not copied. Its element type is not compared with
        // the declared one here.
        return Value(reflect::ContainerValue{box->container});
      }
      if (t != LUA_TTABLE) Mismatch(L, idx, type);
      static const TypeRef anyType = reflect::MakeType(TypeKind::Any);
      const TypeRef& element = type.element ? *type.element : anyType;
      if (type.kind == TypeKind::List) {
        auto list = std::make_shared<reflect::ValueList>();
        // A table read for a declared list is copied, so entries added or replaced later on one
        // side do not reach the other. Lua's entry 1 becomes item 0: {10, 20} gives item 0 as 10
        // and item 1 as 20.
        const auto n = static_cast<lua_Integer>(lua_rawlen(L, idx));
        list->items.reserve(static_cast<size_t>(n));
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_rawgeti(L, idx, i);
          // The entry is popped even when Read throws on it, as for a wrong element type.
          detail::PopOnExit pop{L, 1};
          list->items.push_back(Read(L, -1, element));
        }
        return Value(reflect::ContainerValue{std::move(list)});
      }
      const TypeRef& key = type.key ? *type.key : anyType;
      auto map = std::make_shared<reflect::ValueMap>();
      lua_pushnil(L);
      while (lua_next(L, idx)) {
        // Only the value is popped; the key stays on top, where lua_next needs it for the next
        // step.
        detail::PopOnExit pop{L, 1};
        map->entries.emplace_back(Read(L, -2, key), Read(L, -1, element));
      }
      return Value(reflect::ContainerValue{std::move(map)});
    }
    case TypeKind::Callable: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value();
      if (t == LUA_TFUNCTION)
        return Value(reflect::CallableValue{MakeLuaCallable(LuaFunction(L, idx), type.result)});
      // A C++ function goes back to the host as the same callable, with no Lua wrapper around it.
      if (KindOf(L, idx) == BoxKind::Callable) {
        auto* box = static_cast<CallableBox*>(lua_touserdata(L, idx));
        CheckLive(box, BoxKind::Callable, nullptr);
        return Value(reflect::CallableValue{box->callable});
      }
      Mismatch(L, idx, type);
    }
    case TypeKind::Script:
      if (t == LUA_TNIL || t == LUA_TNONE) return Value();
      if (t != LUA_TTABLE && t != LUA_TFUNCTION) Mismatch(L, idx, type);
      return MakeScriptValue(LuaRef(L, idx));
    case TypeKind::ClassRef: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value(reflect::ClassRefValue{});
      if (const ClassInfo* cls = ClassOfTable(L, idx)) return Value(reflect::ClassRefValue{cls});
      throw ScriptError("a class expected (such as Engine.Transform), got " + DescribeValue(L, idx));
    }
  }
  // Each case above returns or throws, so only a kind without a case gets here.
  Mismatch(L, idx, type);
}

namespace {
Value ReadAnyDepth(Binding& b, lua_State* L, int idx, int depth);

// Chooses the result by the Lua type alone, as there is no declared type to check against. Strings
// are not turned into numbers, and Lua's integers and floats stay apart: 3 gives a 64-bit integer
// and 3.0 a double.
Value ReadAnyDepth(Binding& b, lua_State* L, int idx, int depth) {
  idx = lua_absindex(L, idx);
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return Value();
    case LUA_TBOOLEAN:
      return Value(static_cast<bool>(lua_toboolean(L, idx)));
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) return Value(static_cast<int64_t>(lua_tointeger(L, idx)));
      return Value(static_cast<double>(lua_tonumber(L, idx)));
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return Value(std::string(s, n));
    }
    case LUA_TFUNCTION:
      return Value(reflect::CallableValue{MakeLuaCallable(LuaFunction(L, idx))});
    case LUA_TTABLE:
      // A class table is a Lua table like any other, so this test must come before the container
      // view is made.
      if (const ClassInfo* cls = b.ClassOfTable(L, idx)) return Value(reflect::ClassRefValue{cls});
      return TableToContainer(L, idx);
    case LUA_TUSERDATA: {
      void* userdata = lua_touserdata(L, idx);
      auto* box = static_cast<Box*>(userdata);  // not for values, which hold their bytes alone
      ClassBinding* cb = nullptr;
      const BoxKind kind = b.KindOf(L, idx, &cb);
      // Count means a userdata the binding does not know, which falls through to the error below.
      // Objects skip the check because a destroyed one is read as null.
      if (kind != BoxKind::Count && kind != BoxKind::Object) CheckLive(userdata, kind, cb);
      switch (kind) {
        case BoxKind::Object: {
          auto* ob = static_cast<ObjectBox*>(box);
          return Value(reflect::ObjectValue{ob->alive() ? ob->object : nullptr});
        }
        case BoxKind::Record:
          return Value(reflect::RecordValue{static_cast<RecordBox*>(box)->record, box->cb->cls});
        case BoxKind::Value:
          return cb->cls->box(userdata);
        case BoxKind::Container:
          return Value(reflect::ContainerValue{static_cast<ContainerBox*>(box)->container});
        case BoxKind::Callable:
          return Value(reflect::CallableValue{static_cast<CallableBox*>(box)->callable});
        default:
          break;
      }
      [[fallthrough]];
    }
    default:
      throw ScriptError(std::string("a ") + luaL_typename(L, idx) + " cannot be passed to C++");
  }
}
}  // namespace

Value Binding::ReadAny(lua_State* L, int idx) { return ReadAnyDepth(*this, L, idx, 0); }

}  // namespace engine::script
