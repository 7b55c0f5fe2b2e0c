#pragma once
// The type registry: every class, member and enum that scene files and scripts
// can reach, registered once beside its class. Scene loading and the script
// binding both read it, so a member has one name everywhere.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/reflect/Value.h"

namespace engine::reflect {

enum class TypeKind : uint8_t {
  Void,
  Bool,
  Int,      // any signed or unsigned integer up to 32 bits, and int64
  UInt64,   // bit pattern or non-negative number up to 2^64
  Float,    // float and double
  String,   // UTF-8
  U16String,  // UTF-16 code units; scripts see UTF-8
  Enum,
  ValueType,  // vectors, colours, rectangles: copied
  Object,     // engine objects: checked handles
  Record,     // shared records: reference semantics
  List,
  Map,
  Callable,
  ClassRef,
  Script,  // a script table or function, held as it is
  Any,
};

struct TypeRef {
  TypeKind kind = TypeKind::Void;
  const ClassInfo* cls = nullptr;   // ValueType, Object, Record
  const EnumInfo* enm = nullptr;    // Enum
  const TypeRef* element = nullptr; // List element, Map value
  const TypeRef* key = nullptr;     // Map key
  std::vector<const TypeRef*> params;  // Callable parameters
  const TypeRef* result = nullptr;     // Callable result
  bool fixedSize = false;              // arrays
};

// Lifetime of a member's owner, so live container views can tell when it is gone.
struct LifeToken {
  bool alive = true;
};

struct Owner {
  std::shared_ptr<LifeToken> life;  // engine objects
  std::shared_ptr<void> keep;       // records: held while a view exists
};

// Typed access to a call's arguments and result, given by the script layer over its
// own stack, so a call of numbers, booleans, strings and value types converts each
// argument straight into its C++ parameter with no Value in between. Every reader
// returns false for a value it does not take; the caller then uses `any`, the
// generic reading, which also gives the precise error.
class ArgSource {
 public:
  int count() const { return count_; }
  virtual bool number(int index, double& out) = 0;
  virtual bool integer(int index, int64_t& out) = 0;  // integers, and floats with an integral value
  virtual bool boolean(int index, bool& out) = 0;
  virtual bool text(int index, std::string_view& out) = 0;  // valid for the call
  virtual const void* valueType(int index, const ClassInfo* cls) = 0;
  virtual Value any(int index, const TypeRef& type) = 0;
  // Every argument as a number (count() of them), for calls taking numbers alone: one
  // call for all. False when any is not a number; the caller then reads them one by one.
  virtual bool numbers(double* out) = 0;

 protected:
  explicit ArgSource(int count) : count_(count) {}
  ~ArgSource() = default;

 private:
  int count_;
};

class ResultSink {
 public:
  virtual void number(double v) = 0;
  virtual void integer(int64_t v) = 0;
  virtual void boolean(bool v) = 0;
  virtual void text(std::string_view v) = 0;
  virtual void valueType(const ClassInfo* cls, const void* data) = 0;
  virtual void value(const Value& v) = 0;

 protected:
  ~ResultSink() = default;
};

// A call thunk made per signature at registration; `function` is the registered callable.
using FastInvoker = void (*)(const void* function, void* self, ArgSource& args, ResultSink& result);
using FastGetter = void (*)(const void* member, void* self, ResultSink& result);
using FastSetter = void (*)(const void* member, void* self, ArgSource& value);

using Getter = std::function<Value(void* self, const Owner& owner)>;
using Setter = std::function<void(void* self, const Value& value)>;
using Invoker = std::function<Value(void* self, std::span<const Value> args)>;

// A member's getter or setter: the generic callable, with a typed thunk beside it
// when the builder made one. Assigning a new callable drops the thunk, so code that
// replaces an accessor after registering it is never bypassed.
template <class Fn, class Fast>
struct Accessor;
template <class R, class... A, class Fast>
struct Accessor<std::function<R(A...)>, Fast> {
  using Fn = std::function<R(A...)>;
  Fn fn;
  Fast fast = nullptr;
  // Getters of floating-point fields: the value itself, handed straight to the caller.
  double (*number)(const void* data, void* self) = nullptr;
  std::shared_ptr<const void> data;  // what the thunks read (the member pointer)

  Accessor() = default;
  template <class F>
    requires(std::is_constructible_v<Fn, F> && !std::is_same_v<std::remove_cvref_t<F>, Accessor>)
  Accessor& operator=(F&& f) {
    fn = std::forward<F>(f);
    fast = nullptr;
    number = nullptr;
    data.reset();
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(fn); }
  R operator()(A... a) const { return fn(std::forward<A>(a)...); }
};

struct Overload {
  std::vector<const TypeRef*> params;
  const TypeRef* result = nullptr;
  std::vector<Value> defaults;  // for the trailing parameters
  Invoker invoke;
  // The same call without Value or std::function; empty where the generic path is needed.
  FastInvoker fast = nullptr;
  std::shared_ptr<const void> fastFunction;
  // Constructors of value types taking numbers alone: the value made from its arguments
  // (params.size() of them) straight into `out`, the caller's valueSize bytes.
  void (*fromNumbers)(const void* fastFunction, const double* args, void* out) = nullptr;
  std::string description;
  std::vector<std::string> paramNames;  // as the API listing shows them; may be empty
  size_t required() const { return params.size() - defaults.size(); }
};

enum class MemberKind : uint8_t { Field, Property, Method };

struct Member {
  std::string name;
  std::string description;
  MemberKind kind = MemberKind::Field;
  bool isStatic = false;
  // False for accessors with side effects on read (a renderer's `material` makes an
  // instance copy): Instantiate copies the stored value behind them instead.
  bool copied = true;
  const TypeRef* type = nullptr;  // fields and properties
  Accessor<Getter, FastGetter> get;  // empty: write-only
  Accessor<Setter, FastSetter> set;  // empty: read-only
  std::vector<Overload> overloads;  // methods
  const ClassInfo* owner = nullptr;
};

enum class ClassKind : uint8_t { Object, Record, ValueType, Static };

struct ClassInfo {
  std::string fullName;  // "Reelwick.SlotsGame", "Engine.Vector3", "BootBehaviour"
  std::string description;
  ClassKind kind = ClassKind::Static;
  bool registered = false;
  bool isComponent = false;
  const std::type_info* type = nullptr;
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;  // this class's pointer to its base's pointer
  bool baseAtFixedOffset = false;    // toBase moves every pointer by one distance (no virtual base)

  std::vector<Member> members;
  std::vector<Overload> constructors;

  // Where the class was registered (the source file, as the compiler named it)
  // and the system its frame time counts under when it declares one; profiles
  // otherwise go by the file's folder.
  const char* sourceFile = nullptr;
  std::string system;

  // Engine objects.
  Object* (*toObject)(void*) = nullptr;
  void* (*fromObject)(Object*) = nullptr;  // valid only when the object is of this class
  bool (*isInstance)(Object*) = nullptr;
  Object* (*create)() = nullptr;            // default construction of a component
  // Value types.
  Value (*box)(const void*) = nullptr;
  bool (*unbox)(const Value&, void*) = nullptr;
  size_t valueSize = 0;

  const Member* findMember(std::string_view name) const;  // own members only
  const Member* findMemberInHierarchy(std::string_view name) const;
  bool derivesFrom(const ClassInfo* other) const;
  // Casts a pointer of this class to a pointer of an ancestor class.
  void* castTo(void* self, const ClassInfo* ancestor) const;
  std::string_view shortName() const;
};

struct EnumInfo {
  std::string fullName;
  std::string description;
  std::vector<std::pair<std::string, int64_t>> values;
  bool registered = false;
  const char* nameOf(int64_t v) const;
};

class Registry {
 public:
  static Registry& instance();

  const ClassInfo* findClass(std::string_view fullName) const;
  const EnumInfo* findEnum(std::string_view fullName) const;
  const ClassInfo* findByType(const std::type_info& type) const;
  // The most derived registered class of an object (walks the hierarchy for unregistered subclasses).
  const ClassInfo* classOfObject(Object* object, const std::type_info& dynamicType);

  std::vector<const ClassInfo*> classes() const;
  std::vector<const EnumInfo*> enums() const;

  // Registration functions run lazily, on first use of the registry, so static
  // initialisation order across files never matters.
  static void Defer(void (*registration)(), const char* sourceFile = nullptr);
  // The file of the registration running now, or null.
  static const char* registeringFile();

  // Internal: slots keyed by C++ type, stable for the process.
  ClassInfo* classSlot(const std::type_info& type);
  EnumInfo* enumSlot(const std::type_info& type);
  void publish(ClassInfo* info);
  void publish(EnumInfo* info);

 private:
  void runPending();
  std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> byType_;
  std::unordered_map<std::type_index, std::unique_ptr<EnumInfo>> enumsByType_;
  std::unordered_map<std::string, ClassInfo*> byName_;
  std::unordered_map<std::string, EnumInfo*> enumsByName_;
  std::unordered_map<std::type_index, const ClassInfo*> dynamicCache_;
  bool running_ = false;
};

template <class T>
ClassInfo* classOf() {
  static ClassInfo* slot = Registry::instance().classSlot(typeid(T));
  return slot;
}

template <class E>
EnumInfo* enumOf() {
  static EnumInfo* slot = Registry::instance().enumSlot(typeid(E));
  return slot;
}

// Thrown for a value of the wrong kind given to a member or parameter.
[[noreturn]] void ThrowTypeMismatch(const TypeRef& expected, const Value& got);
std::string TypeName(const TypeRef& type);  // "number", "string", "Engine.Vector3", "List<integer>"

}  // namespace engine::reflect

#define REELWICK_CONCAT_INNER(a, b) a##b
#define REELWICK_CONCAT(a, b) REELWICK_CONCAT_INNER(a, b)
// REELWICK_REFLECT(Tag) { ...registrations... } placed in a class's .cpp file.
#define REELWICK_REFLECT(Tag)                                                                        \
  static void REELWICK_CONCAT(reelwickReflect_, Tag)();                                              \
  [[maybe_unused]] static const bool REELWICK_CONCAT(reelwickReflectQueued_, Tag) =                  \
      (::engine::reflect::Registry::Defer(&REELWICK_CONCAT(reelwickReflect_, Tag), __FILE__), true); \
  static void REELWICK_CONCAT(reelwickReflect_, Tag)()
