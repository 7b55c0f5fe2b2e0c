#pragma once
// The type registry: every class, member and enum that scene files and scripts
// can reach, registered once beside its class. Scene loading and the script
// binding both read it, so a member has one name everywhere.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

using Getter = std::function<Value(void* self, const Owner& owner)>;
using Setter = std::function<void(void* self, const Value& value)>;
using Invoker = std::function<Value(void* self, std::span<const Value> args)>;

struct Overload {
  std::vector<const TypeRef*> params;
  const TypeRef* result = nullptr;
  std::vector<Value> defaults;  // for the trailing parameters
  Invoker invoke;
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
  Getter get;                     // empty: write-only
  Setter set;                     // empty: read-only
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

  std::vector<Member> members;
  std::vector<Overload> constructors;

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
  static void Defer(void (*registration)());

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
      (::engine::reflect::Registry::Defer(&REELWICK_CONCAT(reelwickReflect_, Tag)), true);           \
  static void REELWICK_CONCAT(reelwickReflect_, Tag)()
