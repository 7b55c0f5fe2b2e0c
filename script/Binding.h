#pragma once
// The binding layer: registered classes, enums and their members as scripts see them.
//
// Classes are nested global tables under their full name. Instances are
// userdata of five kinds (engine object handle, shared record, copied value,
// live container, C++ callable). Objects, records and values have one
// metatable per class, which tells their class (a value's userdata is its bytes
// alone); containers and callables one per kind. Every binding closure knows
// the class it serves from an upvalue and compares that class's metatable with
// the argument's, so a self check costs one pointer comparison. Each class has
// one flattened member table (its bases' members included) mapping each name
// straight to its accessor (a light userdata) or to a method closure made for
// that class, so a call never walks the class hierarchy; __index finds the same
// entries by the address of the interned name.
#include <lua.hpp>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/reflect/Registry.h"
#include "engine/reflect/Value.h"
#include "script/LuaRef.h"

namespace engine::script {

class Environment;
struct ClassBinding;
struct MemberBinding;

enum class BoxKind : uint8_t { Object, Record, Value, Container, Callable, Count };

class Binding {
 public:
  explicit Binding(Environment& environment);
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  static Binding& Of(lua_State* L);

  // The state is closing: Lua would run no finalizer of a box made now, so
  // what the box owned would never go. Making one raises instead.
  void BeginClose() { closing_ = true; }

  // Every registered class and enum, and the routine helpers on Engine.Behaviour.
  void BindRegistry();
  // One class table under its full name (idempotent); null when the class is not registered.
  ClassBinding* BindClass(const reflect::ClassInfo& cls);
  void BindEnum(const reflect::EnumInfo& enm);

  // Values in and out. Read converts for a parameter or member of `type` and throws
  // ScriptError naming what was expected; ReadAny takes the value as Lua has it.
  void Push(lua_State* L, const reflect::Value& value);
  reflect::Value Read(lua_State* L, int idx, const reflect::TypeRef& type);
  reflect::Value ReadAny(lua_State* L, int idx);

  // The class table of cls, or nil.
  void PushClassTable(lua_State* L, const reflect::ClassInfo* cls);
  // The class a class table stands for, or null.
  const reflect::ClassInfo* ClassOfTable(lua_State* L, int idx);

  // Which of the binding's userdata kinds the value at idx is; Count for anything else.
  // cls, when given, receives the class of an object, record or value (else null).
  BoxKind KindOf(lua_State* L, int idx, ClassBinding** cls = nullptr) const;
  // The class binding of an object, record or value userdata at idx; null for anything else.
  ClassBinding* BoxClassOf(lua_State* L, int idx) const;

  // Internal, for the binding's C functions.
  ClassBinding* bindingFor(const reflect::ClassInfo* cls);
  // The class whose instances have the metatable mt (lua_topointer of it), or null.
  ClassBinding* classOfMetatable(const void* mt) const;
  void pushObject(lua_State* L, Object* object);
  void pushRecord(lua_State* L, const reflect::RecordValue& record);
  void pushValueBox(lua_State* L, const reflect::ClassInfo* cls, const void* data);  // caches the last class
  void pushValueBox(lua_State* L, ClassBinding* cb, const void* data);
  void pushContainer(lua_State* L, std::shared_ptr<reflect::Container> container);
  // The proxy of a list or dictionary field of the instance at self, when one is kept and
  // still valid (pushed, true); keepProxy keeps the one on top of the stack.
  bool pushKeptProxy(lua_State* L, const MemberBinding* mb, const void* self);
  void keepProxy(lua_State* L, const MemberBinding* mb, const void* self);
  void pushCallable(lua_State* L, std::shared_ptr<reflect::Callable> callable);
  // The metatable of the container or callable kind.
  void pushMetatable(lua_State* L, BoxKind kind) const;
  Environment& environment() const { return environment_; }
  const std::vector<std::unique_ptr<ClassBinding>>& classBindings() const { return classes_; }

 private:
  bool closing_ = false;
  void refuseWhileClosing() const;
  void makeMetatables();
  void makeClassMetatable(ClassBinding& cb, int members);
  void fillMemberSlots(ClassBinding& cb, int members);
  lua_State* L_;
  Environment& environment_;
  int metatableRefs_[static_cast<int>(BoxKind::Count)] = {};
  const void* metatables_[static_cast<int>(BoxKind::Count)] = {};
  int memberTablesRef_ = LUA_NOREF;  // class index -> member table
  int cacheRef_ = LUA_NOREF;         // object or record address -> userdata, weak values
  int classTablesRef_ = LUA_NOREF;   // class table -> class info; class index -> class table
  int proxiesRef_ = LUA_NOREF;
  std::vector<std::unique_ptr<ClassBinding>> classes_;
  std::vector<std::unique_ptr<MemberBinding>> memberBindings_;
  std::unordered_map<const reflect::ClassInfo*, ClassBinding*> byClass_;
  std::unordered_map<const void*, ClassBinding*> byMetatable_;
  // The last metatable looked up, as value arguments mostly repeat one class.
  mutable const void* lastMetatable_ = nullptr;
  mutable ClassBinding* lastMetatableClass_ = nullptr;
  ClassBinding* valueBindings_[std::variant_size_v<reflect::ValueStorage>] = {};
  const reflect::ClassInfo* lastValueClass_ = nullptr;
  ClassBinding* lastValueBinding_ = nullptr;
};

// Script tables and functions that host members hold as they are (TypeKind::Script):
// the value keeps the script reference alive; ScriptRef gives it back (null for other values).
reflect::Value MakeScriptValue(const LuaRef& ref);
const LuaRef* ScriptRef(const reflect::ScriptValue& value);
// A script function as a callable value, as the binding hands one to C++ (nil for
// anything else): converted to a std::function and read back by a script, it is the
// function itself.
reflect::Value MakeCallableValue(const LuaRef& function);

}  // namespace engine::script
