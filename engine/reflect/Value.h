#pragma once
// The dynamic value that crosses the reflection boundary: what scene files and
// the script binding read from and write into registered members.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/math/Matrix4x4.h"
#include "engine/reflect/Utf8.h"

namespace engine {
class Object;
}

namespace engine::reflect {

struct ClassInfo;
struct EnumInfo;
class Value;

// An engine object, by pointer; the binding turns it into a checked handle.
struct ObjectValue {
  Object* object = nullptr;
  bool operator==(const ObjectValue&) const = default;
};

// A shared record (Symbol, Line ...) with reference semantics.
struct RecordValue {
  std::shared_ptr<void> record;
  const ClassInfo* cls = nullptr;
  bool operator==(const RecordValue& o) const { return record == o.record; }
};

// A live view of a host array, list or dictionary (0-based indexing). Views are
// held by shared_ptr, so a view of an element can keep its parent view.
class Container : public std::enable_shared_from_this<Container> {
 public:
  virtual ~Container() = default;
  virtual bool isMap() const { return false; }
  virtual bool isFixedSize() const { return false; }  // arrays: Length, no Add
  virtual size_t size() const = 0;
  // Lists and arrays.
  virtual Value get(size_t index) const;
  virtual void set(size_t index, const Value& v);
  virtual void add(const Value& v);
  virtual void insert(size_t index, const Value& v);
  virtual void removeAt(size_t index);
  virtual bool remove(const Value& v);
  virtual bool contains(const Value& v) const;
  virtual int indexOf(const Value& v) const;
  virtual void clear();
  // Dictionaries.
  virtual Value getKey(const Value& key) const;
  virtual void setKey(const Value& key, const Value& v);
  virtual bool containsKey(const Value& key) const;
  virtual bool removeKey(const Value& key);
  virtual Value keyAt(size_t index) const;  // iteration order of the map
  // Identity of the underlying storage, so two proxies of one list compare equal.
  virtual const void* storage() const = 0;
  // False once the owner of the storage is gone.
  virtual bool alive() const { return true; }
};

struct ContainerValue {
  std::shared_ptr<Container> container;
  bool operator==(const ContainerValue& o) const {
    return container && o.container ? container->storage() == o.container->storage() : container == o.container;
  }
};

// A callable the other side supplies (a script function) or a C++ function shown to scripts.
class Callable {
 public:
  virtual ~Callable() = default;
  virtual Value Call(std::span<const Value> args) = 0;
  virtual const void* identity() const { return this; }
};

struct CallableValue {
  std::shared_ptr<Callable> callable;
  // A script function read twice is two callables of one identity.
  bool operator==(const CallableValue& o) const {
    return callable && o.callable ? callable->identity() == o.callable->identity() : callable == o.callable;
  }
};

// A registered class itself, as scripts pass it to AddComponent and GetComponent.
struct ClassRefValue {
  const ClassInfo* cls = nullptr;
  bool operator==(const ClassRefValue&) const = default;
};

// A value of the script side (a table or a function) that a member holds as it is.
// Only the script layer knows what `ref` points to; the engine passes it through.
struct ScriptValue {
  std::shared_ptr<const void> ref;
  const void* identity = nullptr;  // the same script value read twice compares equal
  bool operator==(const ScriptValue& o) const { return identity ? identity == o.identity : ref == o.ref; }
};

struct Nil {
  bool operator==(const Nil&) const = default;
};

using ValueStorage = std::variant<Nil, bool, int64_t, uint64_t, double, std::string, std::u16string, Vector2, Vector3,
                                  Vector4, Quaternion, Color, Color32, Rect, Bounds, Matrix4x4, ObjectValue,
                                  RecordValue, ContainerValue, CallableValue, ClassRefValue, ScriptValue>;

class Value {
 public:
  Value() = default;
  Value(Nil) {}
  Value(bool b) : v_(b) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(uint64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(float v) : v_(double{v}) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::u16string s) : v_(std::move(s)) {}
  template <class T>
  requires std::is_constructible_v<ValueStorage, T> &&(!std::is_arithmetic_v<T>)Value(T v) : v_(std::move(v)) {}

  bool isNil() const { return std::holds_alternative<Nil>(v_); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(v_);
  }
  template <class T>
  const T* tryAs() const {
    return std::get_if<T>(&v_);
  }
  const ValueStorage& storage() const { return v_; }
  size_t index() const { return v_.index(); }

  // Numeric reads accept any numeric kind.
  bool isNumber() const { return is<int64_t>() || is<double>() || is<uint64_t>(); }
  double toDouble() const;
  int64_t toInt() const;
  // A short description of the kind for error messages ("number", "string", "Reelwick.Symbol").
  std::string kindName() const;

  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  ValueStorage v_;
};

}  // namespace engine::reflect
