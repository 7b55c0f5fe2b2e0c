/*
 * Holds the reflection tables and fills them lazily. Source files queue registration functions
 * through Defer, and the next Registry::instance() call runs them. classSlot and enumSlot give one
 * record per C++ type, and publish marks it registered and enters it under its full name for the
 * lookups. ClassInfo's methods then follow the base links to find members, test ancestry and cast
 * pointers.
 */
#include "engine/reflect/Registry.h"

#include <algorithm>
#include <mutex>

#include "engine/reflect/Errors.h"

namespace engine::reflect {

namespace {
struct PendingRegistration {
  void (*fn)();
  const char* file;
};
// A function-local static, since Defer is called from static initialisers in other files that may
// run before this file's own globals are built.
std::vector<PendingRegistration>& pendingRegistrations() {
  static std::vector<PendingRegistration> pending;
  return pending;
}
const char* g_registeringFile = nullptr;
}  // namespace

// ---- ClassInfo -------------------------------------------------------------

const Member* ClassInfo::findMember(std::string_view name) const {
  for (const Member& m : members)
    if (m.name == name) return &m;
  return nullptr;
}

const Member* ClassInfo::findMemberInHierarchy(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->base)
    if (const Member* m = c->findMember(name)) return m;
  return nullptr;
}

bool ClassInfo::derivesFrom(const ClassInfo* other) const {
  for (const ClassInfo* c = this; c; c = c->base)
    if (c == other) return true;
  return false;
}

// Moves the pointer one base at a time because a base subobject may sit at a different address
// than the object that contains it. Asking for this class itself returns self unchanged; a class
// that isn't an ancestor gives null.
void* ClassInfo::castTo(void* self, const ClassInfo* ancestor) const {
  const ClassInfo* c = this;
  while (c && c != ancestor) {
    if (!c->toBase) return nullptr;
    self = c->toBase(self);
    c = c->base;
  }
  return c ? self : nullptr;
}

std::string_view ClassInfo::shortName() const {
  std::string_view n = fullName;
  size_t dot = n.rfind('.');
  return dot == std::string_view::npos ? n : n.substr(dot + 1);
}

const char* EnumInfo::nameOf(int64_t v) const {
  for (auto& [name, value] : values)
    if (value == v) return name.c_str();
  return nullptr;
}

// ---- Registry --------------------------------------------------------------

Registry& Registry::instance() {
  static Registry registry;
  // While runPending is running, registrations that call instance() get the registry as filled so
  // far instead of starting a second run.
  if (!registry.running_ && !pendingRegistrations().empty()) registry.runPending();
  return registry;
}

void Registry::Defer(void (*registration)(), const char* sourceFile) {
  pendingRegistrations().push_back({registration, sourceFile});
}

const char* Registry::registeringFile() { return g_registeringFile; }

void Registry::runPending() {
  // Registrations may touch the registry (classOf<Base>()); they must not re-enter this loop.
  running_ = true;
  while (!pendingRegistrations().empty()) {
    // The queue is emptied before the batch runs: a registration that calls Defer would otherwise
    // grow the vector being iterated. What it adds is picked up by the next turn of the while
    // loop.
    auto batch = std::move(pendingRegistrations());
    pendingRegistrations().clear();
    for (const PendingRegistration& r : batch) {
      g_registeringFile = r.file;
      r.fn();
    }
    g_registeringFile = nullptr;
  }
  running_ = false;
  dynamicCache_.clear();
}

// The record is heap-allocated, so its address survives rehashing of byType_; classOf<T>() keeps
// that pointer in a static. A new slot stays invisible to findByType until publish marks it
// registered.
ClassInfo* Registry::classSlot(const std::type_info& type) {
  auto& slot = byType_[std::type_index(type)];
  if (!slot) {
    slot = std::make_unique<ClassInfo>();
    slot->type = &type;
  }
  return slot.get();
}

EnumInfo* Registry::enumSlot(const std::type_info& type) {
  auto& slot = enumsByType_[std::type_index(type)];
  if (!slot) slot = std::make_unique<EnumInfo>();
  return slot.get();
}

void Registry::publish(ClassInfo* info) {
  // emplace leaves an existing entry alone, so publishing the same record again is accepted, while
  // a second type claiming the name throws.
  auto [it, inserted] = byName_.emplace(info->fullName, info);
  if (!inserted && it->second != info)
    throw InvalidOperationException("class '" + info->fullName + "' is registered twice");
  info->registered = true;
  // A cached answer, null included, may be wrong once a closer class exists.
  dynamicCache_.clear();
}

void Registry::publish(EnumInfo* info) {
  auto [it, inserted] = enumsByName_.emplace(info->fullName, info);
  if (!inserted && it->second != info)
    throw InvalidOperationException("enum '" + info->fullName + "' is registered twice");
  info->registered = true;
}

const ClassInfo* Registry::findClass(std::string_view fullName) const {
  auto it = byName_.find(std::string(fullName));
  return it == byName_.end() ? nullptr : it->second;
}

const EnumInfo* Registry::findEnum(std::string_view fullName) const {
  auto it = enumsByName_.find(std::string(fullName));
  return it == enumsByName_.end() ? nullptr : it->second;
}

const ClassInfo* Registry::findByType(const std::type_info& type) const {
  auto it = byType_.find(std::type_index(type));
  return it != byType_.end() && it->second->registered ? it->second.get() : nullptr;
}

const ClassInfo* Registry::classOfObject(Object* object, const std::type_info& dynamicType) {
  std::type_index key(dynamicType);
  if (auto it = dynamicCache_.find(key); it != dynamicCache_.end()) return it->second;
  const ClassInfo* best = findByType(dynamicType);
  if (!best) {
    // An unregistered subclass: the deepest registered class it is an instance of.
    size_t bestDepth = 0;
    // Depth counts the classes up to the root: for a chain A, B, C the depths are 1, 2 and 3, so
    // an object of an unregistered subclass of C passes isInstance for all three and resolves to
    // C.
    for (auto& [name, info] : byName_) {
      if (info->kind != ClassKind::Object || !info->isInstance || !info->isInstance(object)) continue;
      size_t depth = 0;
      for (const ClassInfo* c = info; c; c = c->base) ++depth;
      if (depth > bestDepth) {
        best = info;
        bestDepth = depth;
      }
    }
  }
  // A null result is cached too, so the scan isn't repeated for that type until the cache is
  // cleared.
  dynamicCache_.emplace(key, best);
  return best;
}

std::vector<const ClassInfo*> Registry::classes() const {
  std::vector<const ClassInfo*> out;
  for (auto& [name, info] : byName_) out.push_back(info);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->fullName < b->fullName; });
  return out;
}

std::vector<const EnumInfo*> Registry::enums() const {
  std::vector<const EnumInfo*> out;
  for (auto& [name, info] : enumsByName_) out.push_back(info);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->fullName < b->fullName; });
  return out;
}

// ---- type names and mismatches ---------------------------------------------

std::string TypeName(const TypeRef& type) {
  switch (type.kind) {
    case TypeKind::Void: return "nil";
    case TypeKind::Bool: return "boolean";
    case TypeKind::Int: return "integer";
    case TypeKind::UInt64: return "integer";
    case TypeKind::Float: return "number";
    case TypeKind::String:
    case TypeKind::U16String: return "string";
    case TypeKind::Enum: return type.enm ? type.enm->fullName : "integer";
    case TypeKind::ValueType:
    case TypeKind::Object:
    case TypeKind::Record: return type.cls && !type.cls->fullName.empty() ? type.cls->fullName : "object";
    // Containers recurse into their parts: a map of strings to lists of integers reads
    // "Dictionary<string,List<integer>>".
    case TypeKind::List: return "List<" + (type.element ? TypeName(*type.element) : std::string("any")) + ">";
    case TypeKind::Map:
      return "Dictionary<" + (type.key ? TypeName(*type.key) : std::string("any")) + "," +
             (type.element ? TypeName(*type.element) : std::string("any")) + ">";
    case TypeKind::Callable: return "function";
    case TypeKind::ClassRef: return "class";
    case TypeKind::Script: return "table";
    case TypeKind::Any: return "any";
  }
  return "any";
}

void ThrowTypeMismatch(const TypeRef& expected, const Value& got) {
  throw ArgumentException(TypeName(expected) + " expected, got " + got.kindName());
}

}  // namespace engine::reflect
