// Calls from scripts into C++: overload choice, the typed thunks, instance and static
// members, construction, and the release of boxes.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "script/Binding.h"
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

namespace binding_impl {

const char* const kKindNames[kKinds] = {"reelwick object", "reelwick record", "reelwick value", "reelwick container",
                                        "reelwick callable"};
// Passed to getters that need no owner, so a plain property read copies no shared pointer.
const reflect::Owner kNoOwner{};
// Up to this many arguments are converted without touching the heap.
constexpr int kInlineArgs = 8;

// Holds the converted arguments of one call on the generic path. The inline storage is raw bytes,
// so a Value exists there only once emplace has built it, and built_ records how many do.
class ArgBuffer {
 public:
  // n decides the storage for the buffer's whole life: 8 arguments stay inline, 9 go to the
  // vector. Nothing checks the count later, so emplace must not be called more than n times.
  explicit ArgBuffer(int n) : n_(n) {
    if (n > kInlineArgs) heap_.reserve(static_cast<size_t>(n));
  }
  // Destroys just the values that were built. If converting the third of five arguments throws,
  // two are destroyed here and the other slots are left alone; the vector cleans up after itself.
  ~ArgBuffer() {
    if (n_ <= kInlineArgs)
      for (int i = 0; i < built_; ++i) inlineAt(i)->~Value();
  }
  // A copy would duplicate the raw bytes of live Values and destroy them twice.
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  // Builds the next argument in place from make(), a function returning a Value.
  template <class F>
  void emplace(F&& make) {
    if (n_ <= kInlineArgs)
      new (inlineAt(built_)) Value(make());
    else
      heap_.push_back(make());
    // Counted after construction, so when make() throws, the destructor does not touch the
    // unfinished slot.
    ++built_;
  }
  // Covers the arguments built so far and points into this buffer, so it must not outlive it.
  std::span<const Value> span() const {
    return n_ <= kInlineArgs ? std::span<const Value>(reinterpret_cast<const Value*>(storage_), built_)
                             : std::span<const Value>(heap_.data(), heap_.size());
  }

 private:
  Value* inlineAt(int i) { return reinterpret_cast<Value*>(storage_) + i; }
  int n_;
  int built_ = 0;
  alignas(Value) unsigned char storage_[sizeof(Value) * kInlineArgs];
  std::vector<Value> heap_;
};

std::string KeyText(lua_State* L, int idx) {
  // The type is tested first because lua_tostring would turn a number into a string in place on
  // the stack; numbers go to DescribeValue instead.
  if (lua_type(L, idx) == LUA_TSTRING) return lua_tostring(L, idx);
  return DescribeValue(L, idx);
}

std::string MemberLabel(const MemberBinding* mb) { return mb->owner->fullName + "." + mb->member->name; }

// How well the Lua value at idx fits a parameter: higher is better, -1 does not fit.
int MatchScore(Binding& b, lua_State* L, int idx, const TypeRef& type) {
  const int t = lua_type(L, idx);
  const TypeKind k = type.kind;
  if (k == TypeKind::Any) return 1;
  switch (t) {
    case LUA_TNONE:
    case LUA_TNIL:
      return k == TypeKind::Object || k == TypeKind::Record || k == TypeKind::String || k == TypeKind::U16String ||
                     k == TypeKind::Callable || k == TypeKind::List || k == TypeKind::Map || k == TypeKind::ClassRef ||
                     k == TypeKind::Bool || k == TypeKind::Script
                 ? 1
                 : -1;
    case LUA_TBOOLEAN:
      return k == TypeKind::Bool ? 3 : -1;
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) {
        // Enum members are plain integers: among overloads that differ only in
        // the enumeration, the one the value is a member of wins.
        if (k == TypeKind::Enum && type.enm && type.enm->nameOf(lua_tointeger(L, idx))) return 4;
        return k == TypeKind::Int || k == TypeKind::Enum || k == TypeKind::UInt64 ? 3 : (k == TypeKind::Float ? 2 : -1);
      }
      if (k == TypeKind::Float) return 3;
      if (k == TypeKind::Int || k == TypeKind::Enum || k == TypeKind::UInt64) {
        lua_Integer i;
        return ReadInteger(L, idx, i) && static_cast<double>(i) == lua_tonumber(L, idx) ? 2 : 1;
      }
      return -1;
    case LUA_TSTRING:
      return k == TypeKind::String || k == TypeKind::U16String ? 3 : -1;
    case LUA_TFUNCTION:
      return k == TypeKind::Callable || k == TypeKind::Script ? 3 : -1;
    case LUA_TTABLE:
      if (k == TypeKind::ClassRef) return b.ClassOfTable(L, idx) ? 3 : -1;
      if (k == TypeKind::Script) return 3;
      return k == TypeKind::List || k == TypeKind::Map ? 2 : -1;
    case LUA_TUSERDATA: {
      ClassBinding* cb = nullptr;
      const BoxKind bk = b.KindOf(L, idx, &cb);
      switch (bk) {
        case BoxKind::Object:
        case BoxKind::Record:
          if ((bk == BoxKind::Object) != (k == TypeKind::Object) || (k != TypeKind::Object && k != TypeKind::Record))
            return -1;
          if (!type.cls || cb->cls == type.cls) return 4;
          return cb->cls->derivesFrom(type.cls) ? 3 : -1;
        case BoxKind::Value:
          if (k != TypeKind::ValueType) return -1;
          if (cb->cls == type.cls) return 4;
          {
            // The engine's implicit conversions: Vector2 <-> Vector3, Color <-> Color32.
            const std::type_info* a = cb->cls->type;
            const std::type_info* e = type.cls ? type.cls->type : nullptr;
            auto pair = [&](const std::type_info& x, const std::type_info& y) {
              return (*a == x && e && *e == y) || (*a == y && e && *e == x);
            };
            return pair(typeid(Vector2), typeid(Vector3)) || pair(typeid(Color), typeid(Color32)) ? 1 : -1;
          }
        case BoxKind::Container:
          return k == TypeKind::List || k == TypeKind::Map ? 3 : -1;
        case BoxKind::Callable:
          return k == TypeKind::Callable ? 3 : -1;
        default:
          return -1;
      }
    }
    default:
      return -1;
  }
}

// Uses Lua's basic type names, so a vector and an object both show as userdata, as in "(number,
// userdata)".
std::string ArgumentList(lua_State* L, int first, int n) {
  std::string out = "(";
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += luaL_typename(L, first + i);
  }
  return out + ")";
}

// Arguments first .. first+n-1 as numbers (n at most ArityIndex::kMax); false when one is not.
inline bool NumbersAt(lua_State* L, int first, int n, double* out) {
  for (int i = 0; i < n; ++i) {
    int ok = 0;
    out[i] = lua_tonumberx(L, first + i, &ok);
    if (!ok) return false;
  }
  return true;
}

// The arguments of one call as they lie on the Lua stack, for the typed thunks.
class LuaArgs final : public reflect::ArgSource {
 public:
  LuaArgs(lua_State* L, int first, int n) : ArgSource(n), L_(L), first_(first) {}
  bool number(int i, double& out) override {
    int ok = 0;
    out = lua_tonumberx(L_, first_ + i, &ok);
    return ok;
  }
  bool integer(int i, int64_t& out) override {
    int ok = 0;
    out = lua_tointegerx(L_, first_ + i, &ok);
    return ok;
  }
  bool boolean(int i, bool& out) override {
    const int t = lua_type(L_, first_ + i);
    if (t != LUA_TBOOLEAN && t != LUA_TNIL && t != LUA_TNONE) return false;
    out = lua_toboolean(L_, first_ + i);
    return true;
  }
  bool text(int i, std::string_view& out) override {
    if (lua_type(L_, first_ + i) != LUA_TSTRING) return false;
    size_t len = 0;
    const char* p = lua_tolstring(L_, first_ + i, &len);
    out = std::string_view(p, len);
    return true;
  }
  const void* valueType(int i, const ClassInfo* cls) override {
    const ClassBinding* cb = Binding::Of(L_).BoxClassOf(L_, first_ + i);
    if (!cb || cb->cls != cls || cb->kind != BoxKind::Value) return nullptr;
    return lua_touserdata(L_, first_ + i);
  }
  Value any(int i, const TypeRef& type) override { return Binding::Of(L_).Read(L_, first_ + i, type); }
  bool numbers(double* out) override { return NumbersAt(L_, first_, count(), out); }

 private:
  lua_State* L_;
  int first_;
};

// Results pushed as they come; counts what it pushed.
class LuaResults final : public reflect::ResultSink {
 public:
  // own: the class whose values a constructor makes, pushed without a lookup, with the
  // metatable at ownMetatable (an upvalue).
  explicit LuaResults(lua_State* L, const ClassBinding* own = nullptr, int ownMetatable = 0)
      : L_(L), own_(own), ownMetatable_(ownMetatable) {}
  void number(double v) override {
    lua_pushnumber(L_, v);
    ++pushed;
  }
  void integer(int64_t v) override {
    lua_pushinteger(L_, v);
    ++pushed;
  }
  void boolean(bool v) override {
    lua_pushboolean(L_, v);
    ++pushed;
  }
  void text(std::string_view v) override {
    lua_pushlstring(L_, v.data(), v.size());
    ++pushed;
  }
  void valueType(const ClassInfo* cls, const void* data) override {
    if (own_ && own_->cls == cls)
      PushValueBox(L_, *own_, data, ownMetatable_);
    else
      Binding::Of(L_).pushValueBox(L_, cls, data);
    ++pushed;
  }
  void value(const Value& v) override {
    Binding::Of(L_).Push(L_, v);
    ++pushed;
  }
  int pushed = 0;

 private:
  lua_State* L_;
  const ClassBinding* own_;
  int ownMetatable_;
};

const Overload& ChooseOverload(lua_State* L, const std::vector<Overload>& overloads, int first, int n,
                               const std::string_view label) {
  // A lone overload is checked by count alone, leaving wrong types to the conversion, whose error
  // can name the argument. With defaults the message gives a range, such as "2 to 3".
  if (overloads.size() == 1) {
    const Overload& o = overloads.front();
    if (n < static_cast<int>(o.required()) || n > static_cast<int>(o.params.size())) {
      std::string expects = o.defaults.empty()
                                ? std::to_string(o.params.size())
                                : std::to_string(o.required()) + " to " + std::to_string(o.params.size());
      throw ScriptError(std::string(label) + " expects " + expects + " arguments, got " + std::to_string(n));
    }
    return o;
  }
  // Overloads that differ in arity need no scoring: the only one taking n arguments is the one.
  const Overload* only = nullptr;
  // ArityIndex gives null for more than 8 arguments, so a unique match for 9 or more is found by
  // this scan.
  int taking = 0;
  for (const Overload& o : overloads)
    if (n >= static_cast<int>(o.required()) && n <= static_cast<int>(o.params.size())) {
      only = &o;
      ++taking;
    }
  if (taking == 1) return *only;
  Binding& b = Binding::Of(L);
  const Overload* best = nullptr;
  int bestScore = -1;
  for (const Overload& o : overloads) {
    if (n < static_cast<int>(o.required()) || n > static_cast<int>(o.params.size())) continue;
    int score = 0;
    // Stops at the first argument that does not fit. For (1, 2.5), f(int, float) totals 3 + 3 = 6
    // and beats f(float, float) with 2 + 3 = 5.
    for (int i = 0; i < n && score >= 0; ++i) {
      int s = MatchScore(b, L, first + i, *o.params[static_cast<size_t>(i)]);
      score = s < 0 ? -1 : score + s;
    }
    // Strictly greater, so a tie keeps the overload registered first. Starting from -1 means an
    // unfit one is never taken, while a call with no arguments can win with 0.
    if (score > bestScore) {
      best = &o;
      bestScore = score;
    }
  }
  if (!best) throw ScriptError("no overload of " + std::string(label) + " takes " + ArgumentList(L, first, n));
  return *best;
}

int CallOverloads(lua_State* L, const std::vector<Overload>& overloads, const ArityIndex& arity, void* self, int first,
                  std::string_view label) {
  // Counts from first to the top of the stack: with first 2 and four values on the stack, n is 3.
  // The stack must therefore hold nothing but the call's values on entry.
  const int n = lua_gettop(L) - first + 1;
  const Overload* only = arity.find(n);
  const Overload& o = only ? *only : ChooseOverload(L, overloads, first, n, label);
  // The thunk reads arguments straight from the stack and pushes its own result, with no Value in
  // between. Only conversion errors get the label; exceptions from the called function pass
  // through unchanged.
  if (o.fast) {
    LuaArgs in(L, first, n);
    LuaResults out(L);
    try {
      o.fast(o.fastFunction.get(), self, in, out);
    } catch (const reflect::ArgumentConversionError& e) {
      throw ScriptError(std::string(label) + ": " + e.what());
    }
    return out.pushed;
  }
  Binding& b = Binding::Of(L);
  // The lambda bounds the life of the arguments: they are destroyed before the result is pushed.
  const Value result = [&] {
    ArgBuffer args(n);
    for (int i = 0; i < n; ++i) {
      try {
        args.emplace([&] { return b.Read(L, first + i, *o.params[static_cast<size_t>(i)]); });
      } catch (const std::exception& e) {
        // Only the conversion is inside this try, so an error from the function itself is never
        // blamed on an argument. Positions are reported from 1.
        throw ScriptError(std::string(label) + ": argument " + std::to_string(i + 1) + ": " + e.what());
      }
    }
    try {
      return o.invoke(self, args.span());
    } catch (const reflect::ArgumentConversionError& e) {
      throw ScriptError(std::string(label) + ": " + e.what());
    }
  }();
  if (!o.result) return 0;
  b.Push(L, result);
  return 1;
}

[[noreturn]] void ThrowReleased(const char* what) {
  throw ScriptError(std::string("this ") + what + " was released by its __gc and cannot be used");
}

// Objects must be alive; records, containers and callables must not have been released.
void CheckLive(void* userdata, BoxKind kind, const ClassBinding* cb) {
  switch (kind) {
    case BoxKind::Object:
    case BoxKind::Record:
      CheckLive(Instance{userdata, cb});
      break;
    case BoxKind::Container:
      if (!static_cast<ContainerBox*>(userdata)->container) ThrowReleased("list or dictionary");
      break;
    case BoxKind::Callable:
      if (!static_cast<CallableBox*>(userdata)->callable) ThrowReleased("function");
      break;
    default:
      break;
  }
}

}  // namespace binding_impl

void ThrowNotLive(const Instance& self) {
  if (self.cb->kind == BoxKind::Object && static_cast<const ObjectBox*>(self.userdata)->handle) ThrowDestroyed(self.cb);
  binding_impl::ThrowReleased(self.cb->cls->fullName.c_str());
}

namespace binding_impl {

// The pointer the accessors of mb's member expect for the instance.
inline void* SelfFor(const Instance& self, const MemberBinding* mb) {
  switch (self.cb->kind) {
    case BoxKind::Object:
      return static_cast<ObjectBox*>(self.userdata)->object;
    case BoxKind::Record: {
      auto* record = static_cast<unsigned char*>(static_cast<RecordBox*>(self.userdata)->record.get());
      if (self.cb->cls == mb->owner) return record;
      if (self.cb != mb->selfClass || !mb->fixedOwnerOffset) return self.cb->cls->castTo(record, mb->owner);
      if (!mb->ownerOffsetKnown) {
        auto* owned = static_cast<unsigned char*>(self.cb->cls->castTo(record, mb->owner));
        if (!owned) return nullptr;
        mb->ownerOffset = owned - record;
        mb->ownerOffsetKnown = true;
      }
      return record + mb->ownerOffset;
    }
    case BoxKind::Value:
      return self.userdata;
    default:
      return nullptr;
  }
}

reflect::Owner OwnerFor(const Instance& self) {
  if (self.cb->kind == BoxKind::Object) return reflect::Owner{static_cast<ObjectBox*>(self.userdata)->handle, nullptr};
  if (self.cb->kind == BoxKind::Record) return reflect::Owner{nullptr, static_cast<RecordBox*>(self.userdata)->record};
  return reflect::Owner{};
}

// Checks that an instance may be used: alive, and of a class that has the member.
void CheckUsable(const Instance& self, const MemberBinding* mb) {
  CheckLive(self);
  const ClassInfo* cls = self.cb->cls;
  if (mb && cls != mb->owner && !cls->derivesFrom(mb->owner))
    throw ScriptError(MemberLabel(mb) + ": self is a " + cls->fullName + ", not a " + mb->owner->fullName);
}

// ---- instance members ---------------------------------------------------------

[[noreturn]] void ThrowSelfExpected(lua_State* L, const MemberBinding* mb, const char* what) {
  throw ScriptError((mb ? MemberLabel(mb) : std::string(what)) + ": self expected, got " + DescribeValue(L, 1) +
                    " (call methods with a colon)");
}

// The self of a member closure whose metatable mt is not its class's own: another class's
// instance passes when it has the member too (a closure taken from one class and called
// on another).
[[gnu::noinline]] Instance OtherSelf(lua_State* L, const void* mt, const MemberBinding* mb, const char* what) {
  if (lua_type(L, 1) == LUA_TUSERDATA) {
    if (const ClassBinding* cb = Binding::Of(L).classOfMetatable(mt)) {
      const Instance self{lua_touserdata(L, 1), cb};
      if (!mb) return self;  // no member: nothing of it is touched
      if (cb->kind == mb->selfKind) {
        CheckUsable(self, mb);
        return self;
      }
    }
  }
  ThrowSelfExpected(L, mb, what);
}

// The self of a member closure made for class `own`: one comparison of metatables when it
// is own's instance, the usual case.
inline Instance CheckMemberSelf(lua_State* L, const ClassBinding* own, const MemberBinding* mb, const char* what) {
  if (!lua_getmetatable(L, 1)) ThrowSelfExpected(L, mb, what);
  const void* mt = lua_topointer(L, -1);
  lua_settop(L, -2);
  if (mt == own->metatable) {
    // Only userdata get the binding's metatables, save through the debug library.
    if (void* userdata = lua_touserdata(L, 1)) return Instance{userdata, own};
    ThrowSelfExpected(L, mb, what);
  }
  return OtherSelf(L, mt, mb, what);
}

// __index of an instance metatable. Upvalues: the ClassBinding, its member table, then its
// method closures by slot.
[[gnu::always_inline]] inline int IndexImpl(lua_State* L) {
  const auto* own = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  // A name is found by its address. A number key becomes its text in this call's own
  // argument slot, which no member's name is; it reads nil as before.
  const MemberSlot* slot = own->slots.find(lua_tolstring(L, 2, nullptr));
  if (slot && slot->method) {
    // A method is the whole answer: the method checks its self when called.
    lua_pushvalue(L, lua_upvalueindex(2 + slot->method));
    return 1;
  }
  const MemberBinding* mb;
  if (slot) {
    mb = slot->member;
  } else {
    lua_pushvalue(L, 2);
    const int t = lua_rawget(L, lua_upvalueindex(2));
    if (t == LUA_TFUNCTION) return 1;
    mb = t == LUA_TLIGHTUSERDATA ? static_cast<const MemberBinding*>(lua_touserdata(L, -1)) : nullptr;
    lua_settop(L, -2);
  }
  const Instance self = CheckMemberSelf(L, own, mb, "index");
  CheckLive(self);
  if (!mb) {
    lua_pushnil(L);
    return 1;
  }
  const Member& m = *mb->member;
  if (m.get.number) {
    lua_pushnumber(L, m.get.number(m.get.data.get(), SelfFor(self, mb)));
    return 1;
  }
  if (m.get.fast) {
    LuaResults out(L);
    m.get.fast(m.get.data.get(), SelfFor(self, mb), out);
    return 1;
  }
  if (!m.get) throw ScriptError("property '" + m.name + "' of " + self.cb->cls->fullName + " is write-only");
  void* target = SelfFor(self, mb);
  Binding& b = Binding::Of(L);
  if (mb->keepsProxy && b.pushKeptProxy(L, mb, target)) return 1;
  Value v = mb->needsOwner ? m.get(target, OwnerFor(self)) : m.get(target, kNoOwner);
  b.Push(L, v);
  if (mb->keepsProxy) b.keepProxy(L, mb, target);
  return 1;
}

// __newindex of an instance metatable. Upvalues: the ClassBinding, its member table.
[[gnu::always_inline]] inline int NewIndexImpl(lua_State* L) {
  const auto* own = static_cast<const ClassBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_pushvalue(L, 2);
  const int t = lua_rawget(L, lua_upvalueindex(2));
  auto* found = t == LUA_TLIGHTUSERDATA ? static_cast<MemberBinding*>(lua_touserdata(L, -1)) : nullptr;
  const Instance self = CheckMemberSelf(L, own, found, "assignment");
  CheckLive(self);
  const std::string& className = self.cb->cls->fullName;
  if (!found) {
    lua_pop(L, 1);
    if (t == LUA_TFUNCTION) throw ScriptError("cannot assign to method '" + KeyText(L, 2) + "' of " + className);
    throw ScriptError(className + " has no member '" + KeyText(L, 2) + "'");
  }
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  const Member& m = *mb->member;
  if (!m.set) throw ScriptError("property '" + m.name + "' of " + className + " is read-only");
  if (m.set.fast) {
    LuaArgs in(L, 3, 1);
    try {
      m.set.fast(m.set.data.get(), SelfFor(self, mb), in);
    } catch (const reflect::ArgumentConversionError& e) {
      throw ScriptError(MemberLabel(mb) + ": " + e.what());
    }
    return 0;
  }
  Value v;
  try {
    v = Binding::Of(L).Read(L, 3, *m.type);
  } catch (const std::exception& e) {
    throw ScriptError(MemberLabel(mb) + ": " + e.what());
  }
  try {
    m.set(SelfFor(self, mb), v);
  } catch (const reflect::ArgumentConversionError& e) {
    throw ScriptError(MemberLabel(mb) + ": " + e.what());
  }
  return 0;
}

// An instance method as one class has it. Upvalue: its MemberBinding, made for that class.
[[gnu::always_inline]] inline int MethodImpl(lua_State* L) {
  const auto* mb = static_cast<const MemberBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  const Instance self = CheckMemberSelf(L, mb->selfClass, mb, nullptr);
  CheckLive(self);
  const int n = lua_gettop(L) - 1;
  if (const Overload* o = mb->arity.find(n); o && o->fast) {
    LuaArgs in(L, 2, n);
    LuaResults out(L);
    try {
      o->fast(o->fastFunction.get(), SelfFor(self, mb), in, out);
    } catch (const reflect::ArgumentConversionError& e) {
      throw ScriptError(mb->member->name + ": " + e.what());
    }
    return out.pushed;
  }
  return CallOverloads(L, mb->member->overloads, mb->arity, SelfFor(self, mb), 2, mb->member->name);
}

int StaticMethodImpl(lua_State* L) {
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  // There is no self, so arguments start at 1. Called with a colon, the class table itself would
  // count as the first argument.
  return CallOverloads(L, mb->member->overloads, mb->arity, nullptr, 1, mb->member->name);
}

// __index and __newindex of a class table: static fields and properties. Upvalue: name -> MemberBinding.
int StaticIndexImpl(lua_State* L) {
  // Lua calls __index only for keys absent from the class table itself, so methods and helpers
  // stored there do not come this way.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return 1;
  }
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!mb->member->get) throw ScriptError("property '" + MemberLabel(mb) + "' is write-only");
  Value v = mb->member->get(nullptr, kNoOwner);
  Binding::Of(L).Push(L, v);
  return 1;
}

int StaticNewIndexImpl(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) {
    lua_pop(L, 1);
    // Scripts may keep their own helpers on a class table.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    // A raw set, since an ordinary one would call this function again. Registered static members
    // were looked up first, so a helper cannot replace one through plain assignment.
    lua_rawset(L, 1);
    return 0;
  }
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!mb->member->set) throw ScriptError("property '" + MemberLabel(mb) + "' is read-only");
  Value v;
  try {
    v = Binding::Of(L).Read(L, 3, *mb->member->type);
  } catch (const std::exception& e) {
    throw ScriptError(MemberLabel(mb) + ": " + e.what());
  }
  try {
    mb->member->set(nullptr, v);
  } catch (const reflect::ArgumentConversionError& e) {
    throw ScriptError(MemberLabel(mb) + ": " + e.what());
  }
  return 0;
}

// __call of a class table: the constructors. Upvalues: the ClassBinding, its instances' metatable.
[[gnu::always_inline]] inline int ConstructImpl(lua_State* L) {
  auto* cb = static_cast<ClassBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  const ClassInfo& cls = *cb->cls;
  double numbers[ArityIndex::kMax];
  const int n = lua_gettop(L) - 1;
  if (const Overload* o = cb->constructors.find(n); o && o->fast) {
    // A value from numbers (a vector, a colour): made in its own userdata, as by hand.
    if (o->fromNumbers && n == static_cast<int>(o->params.size()) && NumbersAt(L, 2, n, numbers)) {
      void* mem = lua_newuserdata(L, cls.valueSize + kValueBoxPadding);
      try {
        o->fromNumbers(o->fastFunction.get(), numbers, mem);
      } catch (const reflect::ArgumentConversionError& e) {
        throw ScriptError(cls.fullName + ": " + e.what());
      }
      lua_pushvalue(L, lua_upvalueindex(2));
      lua_setmetatable(L, -2);
      return 1;
    }
    LuaArgs in(L, 2, n);
    LuaResults out(L, cb, cb->kind == BoxKind::Value ? lua_upvalueindex(2) : 0);
    try {
      o->fast(o->fastFunction.get(), nullptr, in, out);
    } catch (const reflect::ArgumentConversionError& e) {
      throw ScriptError(cls.fullName + ": " + e.what());
    }
    if (out.pushed == 0) lua_pushnil(L);
    return 1;
  }
  if (cls.constructors.empty()) {
    if (cls.isComponent)
      throw ScriptError(cls.fullName + " is a component: attach it with go:AddComponent(" + cls.fullName + ")");
    throw ScriptError(cls.fullName + " cannot be constructed from scripts");
  }
  if (CallOverloads(L, cls.constructors, cb->constructors, nullptr, 2, cls.fullName) == 0) lua_pushnil(L);
  return 1;
}

const lua_CFunction kIndexFunction = &SafeCFunction<&IndexImpl>;
const lua_CFunction kNewIndexFunction = &SafeCFunction<&NewIndexImpl>;
const lua_CFunction kMethodFunction = &SafeCFunction<&MethodImpl>;
const lua_CFunction kStaticMethodFunction = &SafeCFunction<&StaticMethodImpl>;
const lua_CFunction kConstructFunction = &SafeCFunction<&ConstructImpl>;

// A script can call __gc itself (debug.getmetatable(o).__gc(o)), and may keep using
// the userdata afterwards: the box drops what it holds but stays a valid, empty box,
// which later uses report as released, and Lua's own collection finds nothing left.
int CollectObject(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
  // The emptied handle is what CheckLive later recognises as released. Resetting it again does
  // nothing, so a second run is harmless.
  box->handle.reset();
  box->object = nullptr;
  return 0;
}
int CollectRecord(lua_State* L) {
  // Resets the pointer instead of destroying the box, which leaves a valid empty shared pointer
  // for CheckLive to test. The container and callable versions work the same way.
  static_cast<RecordBox*>(lua_touserdata(L, 1))->record.reset();
  return 0;
}
int CollectContainer(lua_State* L) {
  static_cast<ContainerBox*>(lua_touserdata(L, 1))->container.reset();
  return 0;
}
int CollectCallable(lua_State* L) {
  static_cast<CallableBox*>(lua_touserdata(L, 1))->callable.reset();
  return 0;
}

// ---- callables ------------------------------------------------------------------

int CallableCallImpl(lua_State* L) {
  auto* box = CheckSelf<CallableBox>(L, 1, 1, "call");
  CheckLive(box, BoxKind::Callable, nullptr);
  Binding& b = Binding::Of(L);
  const int n = lua_gettop(L) - 1;
  const Value r = [&] {
    ArgBuffer args(n);
    for (int i = 0; i < n; ++i) args.emplace([&] { return b.ReadAny(L, 2 + i); });
    // The box may be emptied during the call (its __gc called by the script).
    const std::shared_ptr<reflect::Callable> keep = box->callable;
    return keep->Call(args.span());
  }();
  b.Push(L, r);
  return 1;
}

}  // namespace binding_impl
}  // namespace engine::script
