// Value types, host containers and script tables as scripts see them.
#include "script/Binding.h"

#include <cmath>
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

namespace binding_impl {

// ---- value types ----------------------------------------------------------------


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
  // A number on the left can only multiply: 2 * v can work, while 2 / v matches no type and ends
  // in Arith's error.
  if (y && a.isNumber() && op == Op::Mul) {
    const float s = static_cast<float>(a.toDouble());
    if constexpr (requires { *y* s; }) return Value(*y * s);
  }
  return std::nullopt;
}

Value Arith(Op op, const Value& a, const Value& b) {
  // TryArith pairs T only with T or a number, so a quaternion times a vector is handled apart. The
  // reverse order, vector times quaternion, matches nothing and is an error.
  if (auto q = a.tryAs<Quaternion>(); q && op == Op::Mul) {
    if (auto v = b.tryAs<Vector3>()) return Value(*q * *v);
  }
  for (auto* f : {&TryArith<Vector2>, &TryArith<Vector3>, &TryArith<Vector4>, &TryArith<Color>, &TryArith<Quaternion>,
                  &TryArith<Matrix4x4>})
    if (auto r = f(op, a, b)) return *r;
  // Indexed by Op, so the words must keep the order of the enum.
  static const char* const names[] = {"add", "subtract", "multiply", "divide"};
  throw ScriptError(std::string("cannot ") + names[static_cast<int>(op)] + " " + a.kindName() + " and " + b.kindName());
}

// Lua calls an arithmetic metamethod when either operand has it, so the value type may be on
// either side: for 2 * v the number is argument 1.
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
  // Negation is a product with -1, so the vector (1, -2, 3) gives (-1, 2, -3), and a type with no
  // product by a number gets the multiply error.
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
    // Seven digits suit a float: 0.1f widened to double is about 0.10000000149 and prints as 0.1.
    // Even the longest such number, with its separator, stays well inside buf.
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
  // The prefix brings its own bracket, so substr drops the one from FormatFloats: a Rect of 1, 2,
  // 3, 4 gives (x:1, 2, 3, 4).
  if (auto* p = v.tryAs<Rect>()) return "(x:" + FormatFloats({p->x, p->y, p->width, p->height}).substr(1);
  return v.kindName();
}

int ToStringImpl(lua_State* L) {
  Binding& b = Binding::Of(L);
  std::string text;
  // For a value type this pointer must not be used as a Box, since the userdata holds only the
  // value's bytes; that case goes through ReadAny instead.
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
      // A list of three items prints as List(3). The size is asked only of a live container: on a
      // script table whose Lua state is gone it would throw.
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
  CheckLive(box, BoxKind::Container, nullptr);
  return *box->container;
}

size_t IndexArg(lua_State* L, int idx, const reflect::Container& c) {
  lua_Integer i;
  if (!ReadInteger(L, idx, i)) throw ScriptError("an integer index expected, got " + DescribeValue(L, idx));
  // Indexes start at 0, so three items accept 0 to 2. The size is made signed before 1 is taken
  // off, so an empty container reports "0 to -1" and not a huge unsigned number.
  if (i < 0 || static_cast<size_t>(i) >= c.size())
    throw IndexOutOfRangeException("index " + std::to_string(i) + " is out of range (0 to " +
                                   std::to_string(static_cast<long long>(c.size()) - 1) + ")");
  return static_cast<size_t>(i);
}

// __index. Upvalues: container metatable, methods table.
int ContainerIndexImpl(lua_State* L) {
  reflect::Container& c = SelfContainer(L, "index");
  Binding& b = Binding::Of(L);
  // A name is looked up first as Count or Length, then as a method, then as an entry. A dictionary
  // entry with the key "Count" or a method's name is therefore hidden from indexing, but
  // TryGetValue goes straight to the entries.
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
    // Assignment cannot grow a list: an index equal to Count is out of range, and Add or Insert
    // must be used.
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
    // Adding an existing key is an error here, where c[key] = value goes to setKey without this
    // test.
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
  // An index equal to the size is allowed and means the end: with three items 0 to 3 are valid,
  // one more than IndexArg takes.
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
  // For a dictionary this looks at the keys, not the values.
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
  // The position lives in the closure because a dictionary key does not tell where it stands. Each
  // call of ContainerPairsImpl makes its own closure, so loops over one container can nest.
  const lua_Integer pos = lua_tointeger(L, lua_upvalueindex(2));
  // The size is read again at each step, so a container that shrinks during the loop can end it
  // early; the nil stops the for loop.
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
    // The index given is the host's, so a loop starts at 0 and not at 1 as with Lua's own ipairs.
    lua_pushinteger(L, pos);
    b.Push(L, v);
  }
  return 2;
}

int ContainerPairsImpl(lua_State* L) {
  SelfContainer(L, "pairs");
  // SelfContainer looks for the metatable in upvalue 1 of the iterator as well, so it is handed
  // on; the position beside it starts at 0.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, &SafeCFunction<&ContainerNextImpl>, 2);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// The template's body is in this file alone, so other files can link to it only through these
// instantiations. A new Op needs its own line here and its word in Arith.
template int ArithImpl<Op::Add>(lua_State*);
template int ArithImpl<Op::Sub>(lua_State*);
template int ArithImpl<Op::Mul>(lua_State*);
template int ArithImpl<Op::Div>(lua_State*);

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
    // Lua offers no count of a table's keys, so a dictionary is counted by a full walk at each
    // call.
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
    // Entries move from the end down so that none is overwritten before it has moved. insert(1, v)
    // into {a, b, c} copies t[3] to t[4] and t[2] to t[3], then puts v in t[2]. Until then v waits
    // on the stack below the entries being moved.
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
    // Here the move starts at the gap: removeAt(0) on {a, b, c} copies t[2] to t[1] and t[3] to
    // t[2]. The old last entry is then cleared, or c would stand twice.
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
    // lua_rawset would raise for these, past this frame's destructors.
    if (lua_isnil(f.L, -1)) throw ArgumentException("a dictionary key cannot be nil");
    if (lua_type(f.L, -1) == LUA_TNUMBER && !lua_isinteger(f.L, -1) && std::isnan(lua_tonumber(f.L, -1)))
      throw ArgumentException("a dictionary key cannot be NaN");
    f.b.Push(f.L, v);
    lua_rawset(f.L, f.t);
  }
  bool containsKey(const Value& key) const override {
    Frame f(*this);
    f.b.Push(f.L, key);
    return !lua_isnil(f.L, -1) && lua_rawget(f.L, f.t) != LUA_TNIL;
  }
  bool removeKey(const Value& key) override {
    // This test also keeps nil and NaN keys from the lua_rawset below, which would raise for them:
    // containsKey finds neither.
    if (!containsKey(key)) return false;
    Frame f(*this);
    f.b.Push(f.L, key);
    lua_pushnil(f.L);
    lua_rawset(f.L, f.t);
    return true;
  }
  // Keys come in the order of lua_next, which Lua leaves unspecified. Each call walks from the
  // start, so a pairs loop over n keys takes on the order of n * n steps. Assigning new keys
  // during such a loop can change the order, so that entries are skipped or repeated.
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
    // With no state left, Fail throws before Lua is called, and the destructor does not run for a
    // frame whose constructor threw.
    explicit Frame(const ScriptTableContainer& c) : L(c.table_.state()), b(L ? Binding::Of(L) : Fail()) {
      base = lua_gettop(L);
      c.table_.push(L);
      t = lua_gettop(L);
    }
    ~Frame() { lua_settop(L, base); }
    static Binding& Fail() { throw InvalidOperationException("the script environment of this table is gone"); }
    // L must stay declared before b: members are initialised in this order, and b's initialiser
    // uses L.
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
  // Fixed when the view is made: a view of a table that was empty then stays a dictionary even
  // after items are added.
  bool isMap_;
};


const LuaRef* ScriptTableOf(const reflect::Container* c) {
  // The result is null for a null pointer as well as for another kind of container. Otherwise it
  // points into the container and is good only while that lives.
  auto* table = dynamic_cast<const ScriptTableContainer*>(c);
  return table ? &table->table() : nullptr;
}

Value TableToContainer(lua_State* L, int idx) {
  const auto n = static_cast<lua_Integer>(lua_rawlen(L, idx));
  lua_Integer count = 0;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    ++count;
  }
  // A list needs as many entries as its length: {5, 6} has 2 and 2, while {5, 6, x = 1} has length
  // 2 but 3 entries and becomes a dictionary. An empty table is a dictionary too, because n must
  // be above 0.
  return Value(reflect::ContainerValue{std::make_shared<ScriptTableContainer>(L, idx, !(n > 0 && count == n))});
}

}  // namespace binding_impl
}  // namespace engine::script
