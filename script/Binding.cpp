#include "script/Binding.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "script/BindingDetail.h"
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

namespace {

constexpr int kKinds = static_cast<int>(BoxKind::Count);
const char* const kKindNames[kKinds] = {"reelwick object", "reelwick record", "reelwick value", "reelwick container",
                                        "reelwick callable"};
const reflect::Owner kNoOwner{};

// Up to this many arguments are converted without touching the heap.
constexpr int kInlineArgs = 8;

class ArgBuffer {
 public:
  explicit ArgBuffer(int n) : n_(n) {
    if (n > kInlineArgs) heap_.reserve(static_cast<size_t>(n));
  }
  ~ArgBuffer() {
    if (n_ <= kInlineArgs)
      for (int i = 0; i < built_; ++i) inlineAt(i)->~Value();
  }
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  // Builds the next argument in place from make(), a function returning a Value.
  template <class F>
  void emplace(F&& make) {
    if (n_ <= kInlineArgs)
      new (inlineAt(built_)) Value(make());
    else
      heap_.push_back(make());
    ++built_;
  }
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
      if (lua_isinteger(L, idx))
        return k == TypeKind::Int || k == TypeKind::Enum || k == TypeKind::UInt64 ? 3 : (k == TypeKind::Float ? 2 : -1);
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
      const BoxKind bk = b.KindOf(L, idx);
      auto* box = static_cast<Box*>(lua_touserdata(L, idx));
      switch (bk) {
        case BoxKind::Object:
        case BoxKind::Record:
          if ((bk == BoxKind::Object) != (k == TypeKind::Object) || (k != TypeKind::Object && k != TypeKind::Record))
            return -1;
          if (!type.cls || box->cb->cls == type.cls) return 4;
          return box->cb->cls->derivesFrom(type.cls) ? 3 : -1;
        case BoxKind::Value:
          if (k != TypeKind::ValueType) return -1;
          if (box->cb->cls == type.cls) return 4;
          {
            // The engine's implicit conversions: Vector2 <-> Vector3, Color <-> Color32.
            const std::type_info* a = box->cb->cls->type;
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

std::string ArgumentList(lua_State* L, int first, int n) {
  std::string out = "(";
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += luaL_typename(L, first + i);
  }
  return out + ")";
}

// The arguments of one call as they lie on the Lua stack, for the typed thunks.
class LuaArgs final : public reflect::ArgSource {
 public:
  LuaArgs(lua_State* L, int first, int n) : L_(L), first_(first), n_(n) {}
  int count() const override { return n_; }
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
    auto* box = static_cast<Box*>(lua_touserdata(L_, first_ + i));
    if (!box || !lua_getmetatable(L_, first_ + i)) return nullptr;
    const bool isValue = lua_topointer(L_, -1) == Binding::Of(L_).metatableOf(BoxKind::Value);
    lua_pop(L_, 1);
    if (!isValue || box->cb->cls != cls) return nullptr;
    return reinterpret_cast<unsigned char*>(box) + kValueDataOffset;
  }
  Value any(int i, const TypeRef& type) override { return Binding::Of(L_).Read(L_, first_ + i, type); }

 private:
  lua_State* L_;
  int first_;
  int n_;
};

// Results pushed as they come; counts what it pushed.
class LuaResults final : public reflect::ResultSink {
 public:
  explicit LuaResults(lua_State* L) : L_(L) {}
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
};

const Overload& ChooseOverload(lua_State* L, const std::vector<Overload>& overloads, int first, int n,
                               const std::string_view label) {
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
    for (int i = 0; i < n && score >= 0; ++i) {
      int s = MatchScore(b, L, first + i, *o.params[static_cast<size_t>(i)]);
      score = s < 0 ? -1 : score + s;
    }
    if (score > bestScore) {
      best = &o;
      bestScore = score;
    }
  }
  if (!best) throw ScriptError("no overload of " + std::string(label) + " takes " + ArgumentList(L, first, n));
  return *best;
}

int CallOverloads(lua_State* L, const std::vector<Overload>& overloads, void* self, int first,
                  std::string_view label) {
  const int n = lua_gettop(L) - first + 1;
  const Overload& o = ChooseOverload(L, overloads, first, n, label);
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
  const Value result = [&] {
    ArgBuffer args(n);
    for (int i = 0; i < n; ++i) {
      try {
        args.emplace([&] { return b.Read(L, first + i, *o.params[static_cast<size_t>(i)]); });
      } catch (const std::exception& e) {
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
void CheckLive(Box* box) {
  switch (box->kind) {
    case BoxKind::Object: {
      auto* ob = static_cast<ObjectBox*>(box);
      if (!ob->alive()) {
        if (!ob->handle) ThrowReleased(box->cb->cls->fullName.c_str());
        ThrowDestroyed(box->cb);
      }
      break;
    }
    case BoxKind::Record:
      if (!static_cast<RecordBox*>(box)->record) ThrowReleased(box->cb->cls->fullName.c_str());
      break;
    case BoxKind::Container:
      if (!static_cast<ContainerBox*>(box)->container) ThrowReleased("list or dictionary");
      break;
    case BoxKind::Callable:
      if (!static_cast<CallableBox*>(box)->callable) ThrowReleased("function");
      break;
    default:
      break;
  }
}

// The pointer a member's accessor expects for the box's object.
void* SelfFor(Box* box, const ClassInfo* owner) {
  switch (box->kind) {
    case BoxKind::Object:
      return static_cast<ObjectBox*>(box)->object;
    case BoxKind::Record:
      if (box->cb->cls == owner) return static_cast<RecordBox*>(box)->record.get();
      return box->cb->cls->castTo(static_cast<RecordBox*>(box)->record.get(), owner);
    case BoxKind::Value:
      return reinterpret_cast<unsigned char*>(box) + kValueDataOffset;
    default:
      return nullptr;
  }
}

reflect::Owner OwnerFor(Box* box) {
  if (box->kind == BoxKind::Object) return reflect::Owner{static_cast<ObjectBox*>(box)->handle, nullptr};
  if (box->kind == BoxKind::Record) return reflect::Owner{nullptr, static_cast<RecordBox*>(box)->record};
  return reflect::Owner{};
}

// Checks that a box may be used: alive, and of a class that has the member.
void CheckUsable(Box* box, const MemberBinding* mb) {
  CheckLive(box);
  if (mb && box->cb->cls != mb->owner && !box->cb->cls->derivesFrom(mb->owner))
    throw ScriptError(MemberLabel(mb) + ": self is a " + box->cb->cls->fullName + ", not a " + mb->owner->fullName);
}

// ---- instance members ---------------------------------------------------------

// __index of the object, record and value kinds. Upvalues: member tables, the kind's metatable.
int IndexImpl(lua_State* L) {
  auto* box = CheckSelf<Box>(L, 1, 2, "index");
  CheckLive(box);
  lua_rawgeti(L, lua_upvalueindex(1), box->cb->index);
  lua_pushvalue(L, 2);
  const int t = lua_rawget(L, -2);
  if (t == LUA_TFUNCTION) {
    lua_remove(L, -2);
    return 1;
  }
  if (t != LUA_TLIGHTUSERDATA) {
    lua_pop(L, 2);
    lua_pushnil(L);
    return 1;
  }
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  const Member& m = *mb->member;
  if (m.get.fast) {
    LuaResults out(L);
    m.get.fast(m.get.data.get(), SelfFor(box, mb->owner), out);
    return 1;
  }
  if (!m.get) throw ScriptError("property '" + m.name + "' of " + box->cb->cls->fullName + " is write-only");
  Value v = mb->needsOwner ? m.get(SelfFor(box, mb->owner), OwnerFor(box)) : m.get(SelfFor(box, mb->owner), kNoOwner);
  Binding::Of(L).Push(L, v);
  return 1;
}

int NewIndexImpl(lua_State* L) {
  auto* box = CheckSelf<Box>(L, 1, 2, "assignment");
  CheckLive(box);
  lua_rawgeti(L, lua_upvalueindex(1), box->cb->index);
  lua_pushvalue(L, 2);
  const int t = lua_rawget(L, -2);
  if (t != LUA_TLIGHTUSERDATA) {
    lua_pop(L, 2);
    if (t == LUA_TFUNCTION)
      throw ScriptError("cannot assign to method '" + KeyText(L, 2) + "' of " + box->cb->cls->fullName);
    throw ScriptError(box->cb->cls->fullName + " has no member '" + KeyText(L, 2) + "'");
  }
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  const Member& m = *mb->member;
  if (!m.set) throw ScriptError("property '" + m.name + "' of " + box->cb->cls->fullName + " is read-only");
  if (m.set.fast) {
    LuaArgs in(L, 3, 1);
    try {
      m.set.fast(m.set.data.get(), SelfFor(box, mb->owner), in);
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
    m.set(SelfFor(box, mb->owner), v);
  } catch (const reflect::ArgumentConversionError& e) {
    throw ScriptError(MemberLabel(mb) + ": " + e.what());
  }
  return 0;
}

// An instance method. Upvalues: its MemberBinding, the metatable of its self's kind.
int MethodImpl(lua_State* L) {
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!lua_getmetatable(L, 1))
    throw ScriptError(MemberLabel(mb) + ": self expected, got " + DescribeValue(L, 1) + " (call methods with a colon)");
  const bool ours = lua_rawequal(L, -1, lua_upvalueindex(2));
  lua_pop(L, 1);
  if (!ours)
    throw ScriptError(MemberLabel(mb) + ": self expected, got " + DescribeValue(L, 1) + " (call methods with a colon)");
  auto* box = static_cast<Box*>(lua_touserdata(L, 1));
  CheckUsable(box, mb);
  return CallOverloads(L, mb->member->overloads, SelfFor(box, mb->owner), 2, mb->member->name);
}

int StaticMethodImpl(lua_State* L) {
  auto* mb = static_cast<MemberBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  return CallOverloads(L, mb->member->overloads, nullptr, 1, mb->member->name);
}

// __index and __newindex of a class table: static fields and properties. Upvalue: name -> MemberBinding.
int StaticIndexImpl(lua_State* L) {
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

// __call of a class table: the constructors. Upvalue: the ClassBinding.
int ConstructImpl(lua_State* L) {
  auto* cb = static_cast<ClassBinding*>(lua_touserdata(L, lua_upvalueindex(1)));
  const ClassInfo& cls = *cb->cls;
  if (cls.constructors.empty()) {
    if (cls.isComponent)
      throw ScriptError(cls.fullName + " is a component: attach it with go:AddComponent(" + cls.fullName + ")");
    throw ScriptError(cls.fullName + " cannot be constructed from scripts");
  }
  int n = CallOverloads(L, cls.constructors, nullptr, 2, cls.fullName);
  if (n == 0) lua_pushnil(L);
  return 1;
}

// A script can call __gc itself (debug.getmetatable(o).__gc(o)), and may keep using
// the userdata afterwards: the box drops what it holds but stays a valid, empty box,
// which later uses report as released, and Lua's own collection finds nothing left.
int CollectObject(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
  box->handle.reset();
  box->object = nullptr;
  return 0;
}
int CollectRecord(lua_State* L) {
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

// ---- value types ----------------------------------------------------------------

enum class Op { Add, Sub, Mul, Div };

template <class T>
std::optional<Value> TryArith(Op op, const Value& a, const Value& b) {
  const T* x = a.tryAs<T>();
  const T* y = b.tryAs<T>();
  if (x && y) {
    switch (op) {
      case Op::Add:
        if constexpr (requires { *x + *y; }) return Value(*x + *y);
        break;
      case Op::Sub:
        if constexpr (requires { *x - *y; }) return Value(*x - *y);
        break;
      case Op::Mul:
        if constexpr (requires { *x** y; }) return Value(*x * *y);
        break;
      case Op::Div:
        break;
    }
    return std::nullopt;
  }
  if (x && b.isNumber()) {
    const float s = static_cast<float>(b.toDouble());
    if (op == Op::Mul) {
      if constexpr (requires { *x* s; }) return Value(*x * s);
    } else if (op == Op::Div) {
      if constexpr (requires { *x / s; }) return Value(*x / s);
    }
    return std::nullopt;
  }
  if (y && a.isNumber() && op == Op::Mul) {
    const float s = static_cast<float>(a.toDouble());
    if constexpr (requires { *y* s; }) return Value(*y * s);
  }
  return std::nullopt;
}

Value Arith(Op op, const Value& a, const Value& b) {
  if (auto q = a.tryAs<Quaternion>(); q && op == Op::Mul) {
    if (auto v = b.tryAs<Vector3>()) return Value(*q * *v);
  }
  for (auto* f : {&TryArith<Vector2>, &TryArith<Vector3>, &TryArith<Vector4>, &TryArith<Color>, &TryArith<Quaternion>,
                  &TryArith<Matrix4x4>})
    if (auto r = f(op, a, b)) return *r;
  static const char* const names[] = {"add", "subtract", "multiply", "divide"};
  throw ScriptError(std::string("cannot ") + names[static_cast<int>(op)] + " " + a.kindName() + " and " + b.kindName());
}

template <Op O>
int ArithImpl(lua_State* L) {
  Binding& b = Binding::Of(L);
  Value r = Arith(O, b.ReadAny(L, 1), b.ReadAny(L, 2));
  b.Push(L, r);
  return 1;
}

int UnmImpl(lua_State* L) {
  Binding& b = Binding::Of(L);
  Value v = b.ReadAny(L, 1);
  Value r = Arith(Op::Mul, v, Value(-1.0));
  b.Push(L, r);
  return 1;
}

int ValueEqImpl(lua_State* L) {
  Binding& b = Binding::Of(L);
  if (b.KindOf(L, 1) != BoxKind::Value || b.KindOf(L, 2) != BoxKind::Value) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, b.ReadAny(L, 1) == b.ReadAny(L, 2));
  return 1;
}

std::string FormatFloats(std::initializer_list<float> values) {
  std::string out = "(";
  char buf[32];
  bool first = true;
  for (float f : values) {
    std::snprintf(buf, sizeof buf, "%s%.7g", first ? "" : ", ", static_cast<double>(f));
    out += buf;
    first = false;
  }
  return out + ")";
}

std::string ValueText(const Value& v) {
  if (auto* p = v.tryAs<Vector2>()) return FormatFloats({p->x, p->y});
  if (auto* p = v.tryAs<Vector3>()) return FormatFloats({p->x, p->y, p->z});
  if (auto* p = v.tryAs<Vector4>()) return FormatFloats({p->x, p->y, p->z, p->w});
  if (auto* p = v.tryAs<Quaternion>()) return FormatFloats({p->x, p->y, p->z, p->w});
  if (auto* p = v.tryAs<Color>()) return "RGBA" + FormatFloats({p->r, p->g, p->b, p->a});
  if (auto* p = v.tryAs<Color32>()) return "RGBA" + FormatFloats({float(p->r), float(p->g), float(p->b), float(p->a)});
  if (auto* p = v.tryAs<Rect>()) return "(x:" + FormatFloats({p->x, p->y, p->width, p->height}).substr(1);
  return v.kindName();
}

int ToStringImpl(lua_State* L) {
  Binding& b = Binding::Of(L);
  std::string text;
  auto* box = static_cast<Box*>(lua_touserdata(L, 1));
  switch (b.KindOf(L, 1)) {
    case BoxKind::Object: {
      auto* ob = static_cast<ObjectBox*>(box);
      if (!ob->alive()) {
        text = box->cb->cls->fullName + " (destroyed)";
        break;
      }
      // A component goes by its object's name.
      auto* component = dynamic_cast<Component*>(ob->object);
      text = box->cb->cls->fullName + ": " + (component ? component->name() : ob->object->name());
      break;
    }
    case BoxKind::Record:
      text = box->cb->cls->fullName;
      break;
    case BoxKind::Value:
      text = ValueText(b.ReadAny(L, 1));
      break;
    case BoxKind::Container: {
      if (!static_cast<ContainerBox*>(box)->container) {
        text = "list or dictionary (released)";
        break;
      }
      auto& c = *static_cast<ContainerBox*>(box)->container;
      text = std::string(c.isMap() ? "Dictionary" : (c.isFixedSize() ? "Array" : "List")) + "(" +
             (c.alive() ? std::to_string(c.size()) : std::string("owner destroyed")) + ")";
      break;
    }
    case BoxKind::Callable:
      text = "function (C++)";
      break;
    default:
      text = luaL_typename(L, 1);
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// ---- containers ----------------------------------------------------------------

// Upvalue 1 of every container closure is the container metatable.
reflect::Container& SelfContainer(lua_State* L, const char* what) {
  auto* box = CheckSelf<ContainerBox>(L, 1, 1, what);
  CheckLive(box);
  return *box->container;
}

size_t IndexArg(lua_State* L, int idx, const reflect::Container& c) {
  lua_Integer i;
  if (!ReadInteger(L, idx, i)) throw ScriptError("an integer index expected, got " + DescribeValue(L, idx));
  if (i < 0 || static_cast<size_t>(i) >= c.size())
    throw IndexOutOfRangeException("index " + std::to_string(i) + " is out of range (0 to " +
                                   std::to_string(static_cast<long long>(c.size()) - 1) + ")");
  return static_cast<size_t>(i);
}

// __index. Upvalues: container metatable, methods table.
int ContainerIndexImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "index");
  Binding& b = Binding::Of(L);
  if (lua_type(L, 2) == LUA_TSTRING) {
    size_t len = 0;
    const char* key = lua_tolstring(L, 2, &len);
    if ((len == 5 && std::memcmp(key, "Count", 5) == 0) || (len == 6 && std::memcmp(key, "Length", 6) == 0)) {
      lua_pushinteger(L, static_cast<lua_Integer>(c.size()));
      return 1;
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
  }
  if (c.isMap()) {
    Value key = b.ReadAny(L, 2);
    if (!c.containsKey(key)) {
      lua_pushnil(L);
      return 1;
    }
    Value v = c.getKey(key);
    b.Push(L, v);
    return 1;
  }
  Value v = c.get(IndexArg(L, 2, c));
  b.Push(L, v);
  return 1;
}

int ContainerNewIndexImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "assignment");
  Binding& b = Binding::Of(L);
  if (c.isMap()) {
    c.setKey(b.ReadAny(L, 2), b.ReadAny(L, 3));
  } else {
    size_t i = IndexArg(L, 2, c);
    c.set(i, b.ReadAny(L, 3));
  }
  return 0;
}

int ContainerLenImpl(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(SelfContainer(L, "#").size()));
  return 1;
}

int ContainerEqImpl(lua_State* L) {
  Binding& b = Binding::Of(L);
  bool same = b.KindOf(L, 1) == BoxKind::Container && b.KindOf(L, 2) == BoxKind::Container &&
              reflect::ContainerValue{static_cast<ContainerBox*>(lua_touserdata(L, 1))->container} ==
                  reflect::ContainerValue{static_cast<ContainerBox*>(lua_touserdata(L, 2))->container};
  lua_pushboolean(L, same);
  return 1;
}

int ContainerAddImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "Add");
  Binding& b = Binding::Of(L);
  if (c.isMap()) {
    Value key = b.ReadAny(L, 2);
    if (c.containsKey(key)) throw ArgumentException("an item with the same key has already been added");
    c.setKey(key, b.ReadAny(L, 3));
  } else {
    c.add(b.ReadAny(L, 2));
  }
  return 0;
}

int ContainerInsertImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "Insert");
  lua_Integer i;
  if (!ReadInteger(L, 2, i) || i < 0 || static_cast<size_t>(i) > c.size())
    throw IndexOutOfRangeException("insert index out of range: " + DescribeValue(L, 2));
  c.insert(static_cast<size_t>(i), Binding::Of(L).ReadAny(L, 3));
  return 0;
}

int ContainerRemoveImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "Remove");
  Value v = Binding::Of(L).ReadAny(L, 2);
  lua_pushboolean(L, c.isMap() ? c.removeKey(v) : c.remove(v));
  return 1;
}

int ContainerRemoveAtImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "RemoveAt");
  c.removeAt(IndexArg(L, 2, c));
  return 0;
}

int ContainerClearImpl(lua_State* L) {
  SelfContainer(L, "Clear").clear();
  return 0;
}

int ContainerContainsImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "Contains");
  Value v = Binding::Of(L).ReadAny(L, 2);
  lua_pushboolean(L, c.isMap() ? c.containsKey(v) : c.contains(v));
  return 1;
}

int ContainerContainsKeyImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "ContainsKey");
  lua_pushboolean(L, c.containsKey(Binding::Of(L).ReadAny(L, 2)));
  return 1;
}

int ContainerIndexOfImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "IndexOf");
  lua_pushinteger(L, c.indexOf(Binding::Of(L).ReadAny(L, 2)));
  return 1;
}

// TryGetValue(key) -> found, value
int ContainerTryGetValueImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "TryGetValue");
  Binding& b = Binding::Of(L);
  Value key = b.ReadAny(L, 2);
  if (!c.containsKey(key)) {
    lua_pushboolean(L, 0);
    lua_pushnil(L);
    return 2;
  }
  Value v = c.getKey(key);
  lua_pushboolean(L, 1);
  b.Push(L, v);
  return 2;
}

// The iterator of pairs and ipairs: (proxy, previous) -> next index or key, value.
// Upvalues: container metatable, position.
int ContainerNextImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "pairs");
  Binding& b = Binding::Of(L);
  const lua_Integer pos = lua_tointeger(L, lua_upvalueindex(2));
  if (pos < 0 || static_cast<size_t>(pos) >= c.size()) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushinteger(L, pos + 1);
  lua_replace(L, lua_upvalueindex(2));
  if (c.isMap()) {
    Value key = c.keyAt(static_cast<size_t>(pos));
    Value v = c.getKey(key);
    b.Push(L, key);
    b.Push(L, v);
  } else {
    Value v = c.get(static_cast<size_t>(pos));
    lua_pushinteger(L, pos);
    b.Push(L, v);
  }
  return 2;
}

int ContainerPairsImpl(lua_State* L) {
  SelfContainer(L, "pairs");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, &SafeCFunction<&ContainerNextImpl>, 2);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// ---- callables ------------------------------------------------------------------

int CallableCallImpl(lua_State* L) {
  auto* box = CheckSelf<CallableBox>(L, 1, 1, "call");
  CheckLive(box);
  Binding& b = Binding::Of(L);
  const int n = lua_gettop(L) - 1;
  const Value r = [&] {
    ArgBuffer args(n);
    for (int i = 0; i < n; ++i) args.emplace([&] { return b.ReadAny(L, 2 + i); });
    return box->callable->Call(args.span());
  }();
  b.Push(L, r);
  return 1;
}

}  // namespace

void ThrowDestroyed(const ClassBinding* cb) {
  throw ScriptError("this " + cb->cls->fullName +
                    " has been destroyed but is still used; check it with Engine.Object.IsNull");
}

namespace {
// What a failed script callback gives its C++ caller: the zero of the expected result.
Value DefaultOf(const TypeRef* type) {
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
  lua_State* L = fn_.state();
  if (!L) return DefaultOf(result_);
  const int base = lua_gettop(L);
  lua_checkstack(L, static_cast<int>(args.size()) + 3);
  lua_pushcfunction(L, &detail::MessageHandler);
  fn_.push(L);
  Binding& b = Binding::Of(L);
  try {
    for (const Value& v : args) b.Push(L, v);
  } catch (...) {
    lua_settop(L, base);  // an argument that cannot be pushed leaves nothing behind
    throw;
  }
  if (lua_pcall(L, static_cast<int>(args.size()), 1, base + 1) != LUA_OK) {
    detail::ReportCallError(L, base);
    return DefaultOf(result_);
  }
  detail::PopOnExit restore{L, lua_gettop(L) - base};
  try {
    return result_ ? b.Read(L, -1, *result_) : b.ReadAny(L, -1);
  } catch (const std::exception& e) {
    Log::Error(std::string("a script callback returned a wrong value: ") + e.what());
    return DefaultOf(result_);
  }
}

Value MakeScriptValue(const LuaRef& ref) {
  if (!ref.valid()) return Value();
  auto held = std::make_shared<const LuaRef>(ref);
  reflect::ScriptValue v;
  v.identity = held->identity();
  v.ref = std::static_pointer_cast<const void>(held);
  return Value(std::move(v));
}

const LuaRef* ScriptRef(const reflect::ScriptValue& value) { return static_cast<const LuaRef*>(value.ref.get()); }

void PushValue(lua_State* L, const Value& value) { Binding::Of(L).Push(L, value); }
Value ToValue(lua_State* L, int idx) { return Binding::Of(L).ReadAny(L, idx); }

// ---- Binding ---------------------------------------------------------------------

Binding::Binding(Environment& environment) : L_(environment.state()), environment_(environment) {
  StackGuard guard(L_);
  makeMetatables();
}

Binding::~Binding() = default;

Binding& Binding::Of(lua_State* L) { return *Environment::From(L)->binding(); }

void Binding::makeMetatables() {
  lua_newtable(L_);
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

  for (int k = 0; k < kKinds; ++k) {
    lua_newtable(L_);
    metatables_[k] = lua_topointer(L_, -1);
    lua_pushstring(L_, kKindNames[k]);
    lua_setfield(L_, -2, "__metatable");
    lua_pushstring(L_, kKindNames[k]);
    lua_setfield(L_, -2, "__name");
    metatableRefs_[k] = luaL_ref(L_, LUA_REGISTRYINDEX);
  }
  auto mt = [&](BoxKind k) { lua_rawgeti(L_, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(k)]); };
  auto set = [&](const char* name, lua_CFunction f, int upvalues) {
    lua_pushcclosure(L_, f, upvalues);
    lua_setfield(L_, -2, name);
  };

  // Objects, records and values share their index functions.
  for (BoxKind k : {BoxKind::Object, BoxKind::Record, BoxKind::Value}) {
    mt(k);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, memberTablesRef_);
    mt(k);
    set("__index", &SafeCFunction<&IndexImpl>, 2);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, memberTablesRef_);
    mt(k);
    set("__newindex", &SafeCFunction<&NewIndexImpl>, 2);
    set("__tostring", &SafeCFunction<&ToStringImpl>, 0);
    if (k == BoxKind::Object) set("__gc", &CollectObject, 0);
    if (k == BoxKind::Record) set("__gc", &CollectRecord, 0);
    if (k == BoxKind::Value) {
      set("__add", &SafeCFunction<&ArithImpl<Op::Add>>, 0);
      set("__sub", &SafeCFunction<&ArithImpl<Op::Sub>>, 0);
      set("__mul", &SafeCFunction<&ArithImpl<Op::Mul>>, 0);
      set("__div", &SafeCFunction<&ArithImpl<Op::Div>>, 0);
      set("__unm", &SafeCFunction<&UnmImpl>, 0);
      set("__eq", &SafeCFunction<&ValueEqImpl>, 0);
    }
    lua_pop(L_, 1);
  }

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
  for (const Fn& f : methods) {
    mt(BoxKind::Container);
    set(f.name, f.fn, 1);
  }
  const int methodsIdx = lua_gettop(L_);
  mt(BoxKind::Container);
  lua_pushvalue(L_, methodsIdx);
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

  mt(BoxKind::Callable);
  mt(BoxKind::Callable);
  set("__call", &SafeCFunction<&CallableCallImpl>, 1);
  set("__tostring", &SafeCFunction<&ToStringImpl>, 0);
  set("__gc", &CollectCallable, 0);
  lua_pop(L_, 1);
}

BoxKind Binding::KindOf(lua_State* L, int idx) const {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return BoxKind::Count;
  const void* p = lua_topointer(L, -1);
  lua_pop(L, 1);
  for (int k = 0; k < kKinds; ++k)
    if (metatables_[k] == p) return static_cast<BoxKind>(k);
  return BoxKind::Count;
}

void Binding::pushMetatable(lua_State* L, BoxKind kind) const {
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(kind)]);
}

void Binding::BindRegistry() {
  auto& registry = reflect::Registry::instance();
  for (const ClassInfo* cls : registry.classes()) BindClass(*cls);
  for (const reflect::EnumInfo* e : registry.enums()) BindEnum(*e);
}

ClassBinding* Binding::bindingFor(const ClassInfo* cls) {
  if (!cls) return nullptr;
  auto it = byClass_.find(cls);
  if (it != byClass_.end()) return it->second;
  return BindClass(*cls);
}

namespace {
// Pushes the table at a dotted path from the globals, making missing tables.
void PushNamespacePath(lua_State* L, std::string_view path) {
  lua_pushglobaltable(L);
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string_view seg = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    lua_pushlstring(L, seg.data(), seg.size());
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
  classes_.push_back(std::move(owned));
  byClass_[&cls] = cb;

  // The member table: the base's entries, then this class's own, which shadow them.
  lua_newtable(L_);
  const int members = lua_gettop(L_);
  lua_newtable(L_);
  const int statics = lua_gettop(L_);
  PushNamespacePath(L_, cls.fullName);
  const int classTable = lua_gettop(L_);
  if (cls.base) {
    if (ClassBinding* base = bindingFor(cls.base)) {
      lua_rawgeti(L_, LUA_REGISTRYINDEX, memberTablesRef_);
      lua_rawgeti(L_, -1, base->index);
      lua_pushnil(L_);
      while (lua_next(L_, -2)) {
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
    mb->selfKind = cb->kind;
    mb->needsOwner =
        m.type && (m.type->kind == TypeKind::List || m.type->kind == TypeKind::Map || m.type->kind == TypeKind::Any);
    MemberBinding* raw = mb.get();
    memberBindings_.push_back(std::move(mb));
    lua_pushstring(L_, m.name.c_str());
    if (m.kind == MemberKind::Method) {
      if (m.isStatic) {
        lua_pushlightuserdata(L_, raw);
        lua_pushcclosure(L_, &SafeCFunction<&StaticMethodImpl>, 1);
        lua_rawset(L_, classTable);
      } else if (cb->kind != BoxKind::Count) {
        lua_pushlightuserdata(L_, raw);
        lua_rawgeti(L_, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(cb->kind)]);
        lua_pushcclosure(L_, &SafeCFunction<&MethodImpl>, 2);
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

  lua_rawgeti(L_, LUA_REGISTRYINDEX, memberTablesRef_);
  lua_pushvalue(L_, members);
  lua_rawseti(L_, -2, cb->index);
  lua_pop(L_, 1);

  // The class table's metatable: statics, construction, and its own name.
  lua_newtable(L_);
  lua_pushvalue(L_, statics);
  lua_setfield(L_, -2, "__statics");
  lua_pushvalue(L_, statics);
  lua_pushcclosure(L_, &SafeCFunction<&StaticIndexImpl>, 1);
  lua_setfield(L_, -2, "__index");
  lua_pushvalue(L_, statics);
  lua_pushcclosure(L_, &SafeCFunction<&StaticNewIndexImpl>, 1);
  lua_setfield(L_, -2, "__newindex");
  lua_pushlightuserdata(L_, cb);
  lua_pushcclosure(L_, &SafeCFunction<&ConstructImpl>, 1);
  lua_setfield(L_, -2, "__call");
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
  idx = lua_absindex(L, idx);
  lua_rawgeti(L, LUA_REGISTRYINDEX, classTablesRef_);
  lua_pushvalue(L, idx);
  lua_rawget(L, -2);
  auto* cb = static_cast<ClassBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return cb ? cb->cls : nullptr;
}

namespace {
// A script table handed to C++ as a plain value: a live view of the table itself, so
// the host holds the script's own table (reference semantics). Two reads of one table
// compare equal, writes through the host land in the table, and pushing it back
// gives scripts the very same table. A table with exactly the keys 1..n is a list.
class ScriptTableContainer : public reflect::Container {
 public:
  ScriptTableContainer(lua_State* L, int idx, bool isMap) : table_(L, idx), isMap_(isMap) {}
  const LuaRef& table() const { return table_; }
  bool isMap() const override { return isMap_; }
  size_t size() const override {
    Frame f(*this);
    if (!isMap_) return lua_rawlen(f.L, f.t);
    size_t n = 0;
    lua_pushnil(f.L);
    while (lua_next(f.L, f.t)) {
      lua_pop(f.L, 1);
      ++n;
    }
    return n;
  }
  Value get(size_t i) const override {
    Frame f(*this);
    checkIndex(f, i);
    lua_rawgeti(f.L, f.t, static_cast<lua_Integer>(i) + 1);
    return f.b.ReadAny(f.L, -1);
  }
  void set(size_t i, const Value& v) override {
    Frame f(*this);
    checkIndex(f, i);
    f.b.Push(f.L, v);
    lua_rawseti(f.L, f.t, static_cast<lua_Integer>(i) + 1);
  }
  void add(const Value& v) override {
    Frame f(*this);
    f.b.Push(f.L, v);
    lua_rawseti(f.L, f.t, static_cast<lua_Integer>(lua_rawlen(f.L, f.t)) + 1);
  }
  void insert(size_t index, const Value& v) override {
    Frame f(*this);
    const auto n = static_cast<lua_Integer>(lua_rawlen(f.L, f.t));
    if (index > static_cast<size_t>(n)) throw IndexOutOfRangeException("insert index out of range");
    f.b.Push(f.L, v);
    for (lua_Integer k = n; k > static_cast<lua_Integer>(index); --k) {
      lua_rawgeti(f.L, f.t, k);
      lua_rawseti(f.L, f.t, k + 1);
    }
    lua_rawseti(f.L, f.t, static_cast<lua_Integer>(index) + 1);
  }
  void removeAt(size_t index) override {
    Frame f(*this);
    checkIndex(f, index);
    const auto n = static_cast<lua_Integer>(lua_rawlen(f.L, f.t));
    for (lua_Integer k = static_cast<lua_Integer>(index) + 1; k < n; ++k) {
      lua_rawgeti(f.L, f.t, k + 1);
      lua_rawseti(f.L, f.t, k);
    }
    lua_pushnil(f.L);
    lua_rawseti(f.L, f.t, n);
  }
  bool remove(const Value& v) override {
    if (isMap_) return removeKey(v);
    const int i = indexOf(v);
    if (i < 0) return false;
    removeAt(static_cast<size_t>(i));
    return true;
  }
  bool contains(const Value& v) const override { return isMap_ ? containsKey(v) : indexOf(v) >= 0; }
  int indexOf(const Value& v) const override {
    const size_t n = size();
    for (size_t i = 0; i < n; ++i)
      if (get(i) == v) return static_cast<int>(i);
    return -1;
  }
  void clear() override {
    Frame f(*this);
    // Keys are gathered first: a table must not change while lua_next walks it.
    lua_newtable(f.L);
    const int keys = lua_gettop(f.L);
    lua_Integer n = 0;
    lua_pushnil(f.L);
    while (lua_next(f.L, f.t)) {
      lua_pop(f.L, 1);
      lua_pushvalue(f.L, -1);
      lua_rawseti(f.L, keys, ++n);
    }
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(f.L, keys, k);
      lua_pushnil(f.L);
      lua_rawset(f.L, f.t);
    }
  }
  Value getKey(const Value& key) const override {
    Frame f(*this);
    f.b.Push(f.L, key);
    if (lua_rawget(f.L, f.t) == LUA_TNIL) throw KeyNotFoundException("the key is not in the dictionary");
    return f.b.ReadAny(f.L, -1);
  }
  void setKey(const Value& key, const Value& v) override {
    Frame f(*this);
    f.b.Push(f.L, key);
    if (lua_isnil(f.L, -1)) throw ArgumentException("a dictionary key cannot be nil");
    f.b.Push(f.L, v);
    lua_rawset(f.L, f.t);
  }
  bool containsKey(const Value& key) const override {
    Frame f(*this);
    f.b.Push(f.L, key);
    return !lua_isnil(f.L, -1) && lua_rawget(f.L, f.t) != LUA_TNIL;
  }
  bool removeKey(const Value& key) override {
    if (!containsKey(key)) return false;
    Frame f(*this);
    f.b.Push(f.L, key);
    lua_pushnil(f.L);
    lua_rawset(f.L, f.t);
    return true;
  }
  Value keyAt(size_t index) const override {
    Frame f(*this);
    size_t i = 0;
    lua_pushnil(f.L);
    while (lua_next(f.L, f.t)) {
      lua_pop(f.L, 1);
      if (i++ == index) return f.b.ReadAny(f.L, -1);
    }
    throw IndexOutOfRangeException("key index out of range");
  }
  const void* storage() const override { return table_.identity(); }
  bool alive() const override { return table_.valid(); }

 private:
  // The table on the stack for one operation; the stack is restored on every exit.
  struct Frame {
    explicit Frame(const ScriptTableContainer& c) : L(c.table_.state()), b(L ? Binding::Of(L) : Fail()) {
      base = lua_gettop(L);
      c.table_.push(L);
      t = lua_gettop(L);
    }
    ~Frame() { lua_settop(L, base); }
    static Binding& Fail() { throw InvalidOperationException("the script environment of this table is gone"); }
    lua_State* L;
    Binding& b;
    int base = 0;
    int t = 0;
  };
  static void checkIndex(const Frame& f, size_t i) {
    const size_t n = lua_rawlen(f.L, f.t);
    if (i >= n)
      throw IndexOutOfRangeException("index " + std::to_string(i) + " is out of range for a list of " +
                                     std::to_string(n));
  }
  LuaRef table_;
  bool isMap_;
};

}  // namespace

// ---- pushing ----------------------------------------------------------------------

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
  void* mem = lua_newuserdata(L, sizeof(ObjectBox));
  auto* box = new (mem) ObjectBox;
  box->kind = BoxKind::Object;
  box->cb = cb;
  box->object = object;
  box->handle = object->handle();
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(BoxKind::Object)]);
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
        lua_remove(L, -2);
        return;
      }
    }
  }
  lua_pop(L, 1);
  if (!cb)
    throw ScriptError("record class " + (record.cls ? record.cls->fullName : std::string("?")) + " is not registered");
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
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(BoxKind::Record)]);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, key);
  lua_remove(L, -2);
}

void Binding::pushValueBox(lua_State* L, const ClassInfo* cls, const void* data) {
  if (cls != lastValueClass_) {
    ClassBinding* cb = bindingFor(cls);
    if (!cb) throw ScriptError("value type is not registered");
    lastValueClass_ = cls;
    lastValueBinding_ = cb;
  }
  pushValueBox(L, lastValueBinding_, data);
}

void Binding::pushValueBox(lua_State* L, ClassBinding* cb, const void* data) {
  const ClassInfo* cls = cb->cls;
  void* mem = lua_newuserdata(L, kValueDataOffset + cls->valueSize);
  auto* box = static_cast<Box*>(mem);
  box->kind = BoxKind::Value;
  box->cb = cb;
  std::memcpy(static_cast<unsigned char*>(mem) + kValueDataOffset, data, cls->valueSize);
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(BoxKind::Value)]);
  lua_setmetatable(L, -2);
}

void Binding::pushContainer(lua_State* L, std::shared_ptr<reflect::Container> container) {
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
  void* mem = lua_newuserdata(L, sizeof(CallableBox));
  auto* box = new (mem) CallableBox;
  box->kind = BoxKind::Callable;
  box->cb = nullptr;
  box->callable = std::move(callable);
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRefs_[static_cast<int>(BoxKind::Callable)]);
  lua_setmetatable(L, -2);
}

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
          lua_pushlstring(L, v.data(), v.size());
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          std::string utf8 = reflect::Utf16ToUtf8(v);
          lua_pushlstring(L, utf8.data(), utf8.size());
        } else if constexpr (reflect::IsValueType<T>) {
          // Value types are few and fixed: their bindings are kept by variant index.
          ClassBinding*& slot = valueBindings_[value.index()];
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
          auto* table = dynamic_cast<const ScriptTableContainer*>(v.container.get());
          if (table && table->table().state() && Environment::LinkOf(L).get() == table->table().link())
            table->table().push(L);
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
          if (ref && ref->state() && Environment::LinkOf(L).get() == ref->link())
            ref->push(L);
          else
            lua_pushnil(L);
        } else {
          static_assert(sizeof(T) == 0, "a value kind the binding does not push");
        }
      },
      value.storage());
}

// ---- reading ----------------------------------------------------------------------

namespace {
[[noreturn]] void Mismatch(lua_State* L, int idx, const TypeRef& type) {
  std::string got = DescribeValue(L, idx);
  // Name the class of the binding's own userdata.
  switch (Binding::Of(L).KindOf(L, idx)) {
    case BoxKind::Object:
    case BoxKind::Record:
    case BoxKind::Value:
      got = static_cast<Box*>(lua_touserdata(L, idx))->cb->cls->fullName;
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
  if (idx < 0) idx = lua_absindex(L, idx);
  // Numbers first, with one call each: they are most of what crosses.
  if (type.kind == TypeKind::Float) {
    int isNumber = 0;
    const lua_Number d = lua_tonumberx(L, idx, &isNumber);
    if (isNumber) return Value(static_cast<double>(d));
  } else if (type.kind == TypeKind::Int || type.kind == TypeKind::Enum) {
    int isInteger = 0;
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
      if (t == LUA_TBOOLEAN || t == LUA_TNIL || t == LUA_TNONE) return Value(static_cast<bool>(lua_toboolean(L, idx)));
      Mismatch(L, idx, type);
    case TypeKind::Int:
    case TypeKind::Enum:
      if (t != LUA_TNUMBER) Mismatch(L, idx, type);
      if (lua_isinteger(L, idx)) return Value(static_cast<int64_t>(lua_tointeger(L, idx)));
      return Value(static_cast<double>(lua_tonumber(L, idx)));
    case TypeKind::UInt64: {
      uint64_t u;
      if (t != LUA_TNUMBER) Mismatch(L, idx, type);
      if (!ReadUInt64(L, idx, u)) throw ScriptError("unsigned 64-bit integer out of range: " + DescribeValue(L, idx));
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
      if (KindOf(L, idx) != BoxKind::Value) Mismatch(L, idx, type);
      auto* box = static_cast<Box*>(lua_touserdata(L, idx));
      return box->cb->cls->box(reinterpret_cast<unsigned char*>(box) + kValueDataOffset);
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
      CheckLive(box);
      return Value(reflect::RecordValue{box->record, box->cb->cls});
    }
    case TypeKind::List:
    case TypeKind::Map: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value();
      if (KindOf(L, idx) == BoxKind::Container) {
        auto* box = static_cast<ContainerBox*>(lua_touserdata(L, idx));
        CheckLive(box);
        return Value(reflect::ContainerValue{box->container});
      }
      if (t != LUA_TTABLE) Mismatch(L, idx, type);
      static const TypeRef anyType = reflect::MakeType(TypeKind::Any);
      const TypeRef& element = type.element ? *type.element : anyType;
      if (type.kind == TypeKind::List) {
        auto list = std::make_shared<reflect::ValueList>();
        const auto n = static_cast<lua_Integer>(lua_rawlen(L, idx));
        list->items.reserve(static_cast<size_t>(n));
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_rawgeti(L, idx, i);
          detail::PopOnExit pop{L, 1};
          list->items.push_back(Read(L, -1, element));
        }
        return Value(reflect::ContainerValue{std::move(list)});
      }
      const TypeRef& key = type.key ? *type.key : anyType;
      auto map = std::make_shared<reflect::ValueMap>();
      lua_pushnil(L);
      while (lua_next(L, idx)) {
        detail::PopOnExit pop{L, 1};
        map->entries.emplace_back(Read(L, -2, key), Read(L, -1, element));
      }
      return Value(reflect::ContainerValue{std::move(map)});
    }
    case TypeKind::Callable: {
      if (t == LUA_TNIL || t == LUA_TNONE) return Value();
      if (t == LUA_TFUNCTION)
        return Value(reflect::CallableValue{std::make_shared<LuaCallable>(LuaFunction(L, idx), type.result)});
      if (KindOf(L, idx) == BoxKind::Callable) {
        auto* box = static_cast<CallableBox*>(lua_touserdata(L, idx));
        CheckLive(box);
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
  Mismatch(L, idx, type);
}

namespace {
Value ReadAnyDepth(Binding& b, lua_State* L, int idx, int depth);

Value TableToContainer(Binding&, lua_State* L, int idx, int) {
  const auto n = static_cast<lua_Integer>(lua_rawlen(L, idx));
  lua_Integer count = 0;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    ++count;
  }
  return Value(reflect::ContainerValue{std::make_shared<ScriptTableContainer>(L, idx, !(n > 0 && count == n))});
}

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
      return Value(reflect::CallableValue{std::make_shared<LuaCallable>(LuaFunction(L, idx))});
    case LUA_TTABLE:
      if (const ClassInfo* cls = b.ClassOfTable(L, idx)) return Value(reflect::ClassRefValue{cls});
      return TableToContainer(b, L, idx, depth);
    case LUA_TUSERDATA: {
      auto* box = static_cast<Box*>(lua_touserdata(L, idx));
      const BoxKind kind = b.KindOf(L, idx);
      if (kind != BoxKind::Count && kind != BoxKind::Object) CheckLive(box);
      switch (kind) {
        case BoxKind::Object: {
          auto* ob = static_cast<ObjectBox*>(box);
          return Value(reflect::ObjectValue{ob->alive() ? ob->object : nullptr});
        }
        case BoxKind::Record:
          return Value(reflect::RecordValue{static_cast<RecordBox*>(box)->record, box->cb->cls});
        case BoxKind::Value:
          return box->cb->cls->box(reinterpret_cast<unsigned char*>(box) + kValueDataOffset);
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
