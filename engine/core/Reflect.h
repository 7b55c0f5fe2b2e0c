#pragma once
// Registration builders and the conversions between C++ types and reflect::Value.
//
//   REELWICK_REFLECT(Symbol) {
//     Class<Symbol>("Reelwick.Symbol", "A reel symbol")
//         .constructor<>("An empty symbol")
//         .field("type", &Symbol::type, "The symbol's kind")
//         .method("GetWeight", &Symbol::GetWeight, "Weight on a reel");
//   }
//
// Conventions the binding relies on: for engine objects `self` is the Object*,
// for records and value types it is a pointer to the class's own type, and it
// is null for static members.
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Errors.h"
#include "engine/core/Object.h"
#include "engine/reflect/Registry.h"

namespace engine::reflect {

// ---- conversions -------------------------------------------------------------

template <class T, class Enable = void>
struct Convert;  // an unsupported member type fails to compile here

template <class T>
concept HasView = requires(T& v, const Owner& o) { Convert<T>::view(v, o); };

template <class T>
using Bare = std::remove_cvref_t<T>;

inline TypeRef MakeType(TypeKind kind) {
  TypeRef t;
  t.kind = kind;
  return t;
}

template <>
struct Convert<Value> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Any);
    return &t;
  }
  static Value to(const Value& v) { return v; }
  static Value from(const Value& v) { return v; }
};

template <>
struct Convert<bool> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Bool);
    return &t;
  }
  static Value to(bool v) { return v; }
  static bool from(const Value& v) {
    if (auto* b = v.tryAs<bool>()) return *b;
    if (v.isNil()) return false;
    ThrowTypeMismatch(*type(), v);
  }
};

template <class T>
[[noreturn]] void ThrowIntegerRange(const std::string& got) {
  throw ArgumentException(got + " is out of range for a " + std::to_string(sizeof(T) * 8) + "-bit " +
                          (std::is_signed_v<T> ? "integer (" : "unsigned integer (") +
                          std::to_string(std::numeric_limits<T>::min()) + " to " +
                          std::to_string(std::numeric_limits<T>::max()) + ")");
}

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                   !(std::is_unsigned_v<T> && sizeof(T) == 8)>> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Int);
    return &t;
  }
  static Value to(T v) { return static_cast<int64_t>(v); }
  static T from(const Value& v) {
    if (!v.isNumber()) ThrowTypeMismatch(*type(), v);
    // Out-of-range numbers are refused rather than wrapped into a different value.
    if (auto* d = v.tryAs<double>()) {
      if (!(*d > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
            *d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
        ThrowIntegerRange<T>(std::to_string(*d));
      return static_cast<T>(*d);
    }
    if (auto* u = v.tryAs<uint64_t>()) {
      if (*u > static_cast<uint64_t>(std::numeric_limits<T>::max())) ThrowIntegerRange<T>(std::to_string(*u));
      return static_cast<T>(*u);
    }
    const int64_t i = v.as<int64_t>();
    const bool fits = std::is_signed_v<T> ? (i >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                             i <= static_cast<int64_t>(std::numeric_limits<T>::max()))
                                          : (i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max());
    if (!fits) ThrowIntegerRange<T>(std::to_string(i));
    return static_cast<T>(i);
  }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8>> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::UInt64);
    return &t;
  }
  static Value to(T v) { return static_cast<uint64_t>(v); }
  static T from(const Value& v) {
    if (auto* u = v.tryAs<uint64_t>()) return *u;
    if (auto* i = v.tryAs<int64_t>()) return static_cast<uint64_t>(*i);  // the bit pattern
    if (auto* d = v.tryAs<double>()) {
      if (*d >= 0 && *d < 18446744073709551616.0) return static_cast<uint64_t>(*d);
      throw ArgumentException("unsigned 64-bit integer out of range: " + std::to_string(*d));
    }
    ThrowTypeMismatch(*type(), v);
  }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Float);
    return &t;
  }
  static Value to(T v) { return static_cast<double>(v); }
  static T from(const Value& v) {
    if (!v.isNumber()) ThrowTypeMismatch(*type(), v);
    return static_cast<T>(v.toDouble());
  }
};

template <>
struct Convert<std::string> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::String);
    return &t;
  }
  static Value to(const std::string& v) { return v; }
  static std::string from(const Value& v) {
    if (auto* s = v.tryAs<std::string>()) return *s;
    if (auto* u = v.tryAs<std::u16string>()) return Utf16ToUtf8(*u);
    if (v.isNil()) return {};
    ThrowTypeMismatch(*type(), v);
  }
};

template <>
struct Convert<std::u16string> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::U16String);
    return &t;
  }
  static Value to(const std::u16string& v) { return v; }
  static std::u16string from(const Value& v) {
    if (auto* u = v.tryAs<std::u16string>()) return *u;
    if (auto* s = v.tryAs<std::string>()) return Utf8ToUtf16(*s);
    if (v.isNil()) return {};
    ThrowTypeMismatch(*type(), v);
  }
};

template <class E>
struct Convert<E, std::enable_if_t<std::is_enum_v<E>>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Enum);
      r.enm = enumOf<E>();
      return r;
    }();
    return &t;
  }
  static Value to(E v) { return static_cast<int64_t>(v); }
  static E from(const Value& v) {
    if (!v.isNumber()) ThrowTypeMismatch(*type(), v);
    return static_cast<E>(v.toInt());
  }
};

template <class T>
constexpr bool IsValueType =
    std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4> ||
    std::is_same_v<T, Quaternion> || std::is_same_v<T, Color> || std::is_same_v<T, Color32> ||
    std::is_same_v<T, Rect> || std::is_same_v<T, Bounds> || std::is_same_v<T, Matrix4x4>;

template <class T>
struct Convert<T, std::enable_if_t<IsValueType<T>>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::ValueType);
      r.cls = classOf<T>();
      return r;
    }();
    return &t;
  }
  static Value to(const T& v) { return v; }
  static T from(const Value& v) {
    if (auto* t = v.tryAs<T>()) return *t;
    // Vectors widen and narrow as the engine's implicit conversions do.
    if constexpr (std::is_same_v<T, Vector3>) {
      if (auto* v2 = v.tryAs<Vector2>()) return Vector3(*v2);
    } else if constexpr (std::is_same_v<T, Vector2>) {
      if (auto* v3 = v.tryAs<Vector3>()) return Vector2(v3->x, v3->y);
    } else if constexpr (std::is_same_v<T, Color>) {
      if (auto* c = v.tryAs<Color32>()) return c->ToColor();
    } else if constexpr (std::is_same_v<T, Color32>) {
      if (auto* c = v.tryAs<Color>()) return Color32::FromColor(*c);
    }
    ThrowTypeMismatch(*type(), v);
  }
};

template <class T>
struct ObjectConvert {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Object);
      r.cls = classOf<T>();
      return r;
    }();
    return &t;
  }
  static T* fromObject(const Value& v) {
    if (v.isNil()) return nullptr;
    auto* o = v.tryAs<ObjectValue>();
    if (!o) ThrowTypeMismatch(*type(), v);
    if (!o->object) return nullptr;
    T* t = dynamic_cast<T*>(o->object);
    if (!t) throw ArgumentException(TypeName(*type()) + " expected, got " + o->object->typeName());
    return t;
  }
};

template <class T>
struct Convert<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> : ObjectConvert<T> {
  static Value to(T* v) { return ObjectValue{v}; }
  static T* from(const Value& v) { return ObjectConvert<T>::fromObject(v); }
};

template <class T>
struct Convert<Ref<T>> : ObjectConvert<T> {
  static Value to(const Ref<T>& v) { return ObjectValue{v.get()}; }
  static Ref<T> from(const Value& v) { return Ref<T>(ObjectConvert<T>::fromObject(v)); }
};

template <class T>
struct Convert<std::shared_ptr<T>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Record);
      r.cls = classOf<T>();
      return r;
    }();
    return &t;
  }
  static Value to(const std::shared_ptr<T>& v) {
    if (!v) return Nil{};
    return RecordValue{std::const_pointer_cast<void>(std::static_pointer_cast<const void>(v)), classOf<T>()};
  }
  static std::shared_ptr<T> from(const Value& v) {
    if (v.isNil()) return nullptr;
    auto* r = v.tryAs<RecordValue>();
    if (!r || !r->cls || !r->cls->derivesFrom(classOf<T>())) ThrowTypeMismatch(*type(), v);
    void* p = r->cls->castTo(r->record.get(), classOf<T>());
    return std::shared_ptr<T>(r->record, static_cast<T*>(p));
  }
};

template <>
struct Convert<const ClassInfo*> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::ClassRef);
    return &t;
  }
  static Value to(const ClassInfo* c) { return ClassRefValue{c}; }
  static const ClassInfo* from(const Value& v) {
    if (auto* c = v.tryAs<ClassRefValue>()) return c->cls;
    if (v.isNil()) return nullptr;
    ThrowTypeMismatch(*type(), v);
  }
};

// A C++ function shown to scripts as a value.
template <class R, class... Args>
class FunctionCallable : public Callable {
 public:
  explicit FunctionCallable(std::function<R(Args...)> f) : f_(std::move(f)) {}
  Value Call(std::span<const Value> args) override;

 private:
  std::function<R(Args...)> f_;
};

template <class R, class... Args>
struct Convert<std::function<R(Args...)>> {
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Callable);
      (r.params.push_back(Convert<Bare<Args>>::type()), ...);
      if constexpr (!std::is_void_v<R>) r.result = Convert<Bare<R>>::type();
      return r;
    }();
    return &t;
  }
  static Value to(const std::function<R(Args...)>& f) {
    if (!f) return Nil{};
    return CallableValue{std::make_shared<FunctionCallable<R, Args...>>(f)};
  }
  static std::function<R(Args...)> from(const Value& v) {
    if (v.isNil()) return {};
    auto* c = v.tryAs<CallableValue>();
    if (!c || !c->callable) ThrowTypeMismatch(*type(), v);
    std::shared_ptr<Callable> callable = c->callable;
    return [callable](Args... args) -> R {
      std::array<Value, sizeof...(Args)> values{Convert<Bare<Args>>::to(args)...};
      Value result = callable->Call(std::span<const Value>(values.data(), values.size()));
      if constexpr (!std::is_void_v<R>) return Convert<Bare<R>>::from(result);
    };
  }
};

template <class R, class... Args>
Value FunctionCallable<R, Args...>::Call(std::span<const Value> args) {
  if (args.size() < sizeof...(Args))
    throw ArgumentException("function expects " + std::to_string(sizeof...(Args)) + " arguments, got " +
                            std::to_string(args.size()));
  return [&]<size_t... I>(std::index_sequence<I...>) -> Value {
    if constexpr (std::is_void_v<R>) {
      f_(Convert<Bare<Args>>::from(args[I])...);
      return Nil{};
    } else {
      return Convert<Bare<R>>::to(f_(Convert<Bare<Args>>::from(args[I])...));
    }
  }(std::index_sequence_for<Args...>{});
}

// ---- live container views ------------------------------------------------------

inline bool OwnerAlive(const Owner& o) { return !o.life || o.life->alive; }

// Where a container view finds its storage. A view of a member holds the member's
// address and its owner's lifetime. A view of an element of another container
// (a list inside a dictionary) holds its parent view and the element's index or
// key, and finds the element again on every use: clearing, erasing or growing the
// parent can then never leave it pointing into freed storage; once the index or
// key is gone, using it raises an error.
template <class C>
class Place {
 public:
  using Finder = C* (*)(const Container& parent, const Value& key);
  Place(C* direct, Owner owner) : direct_(direct), owner_(std::move(owner)) {}
  Place(std::shared_ptr<const Container> parent, Finder find, Value key)
      : parent_(std::move(parent)), find_(find), key_(std::move(key)) {}
  C& get(const char* what) const {
    if (find_) return *find_(*parent_, key_);
    if (!OwnerAlive(owner_))
      throw NullReferenceException(std::string("the object that owns this ") + what + " has been destroyed");
    return *direct_;
  }
  bool alive() const { return find_ ? parent_->alive() : OwnerAlive(owner_); }
  // The storage's address while it can be found; fallback once it cannot.
  const void* identity(const void* fallback) const {
    if (!find_) return direct_;
    try {
      return &get("");
    } catch (const std::exception&) {
      return fallback;
    }
  }

 private:
  C* direct_ = nullptr;
  Owner owner_;
  std::shared_ptr<const Container> parent_;
  Finder find_ = nullptr;
  Value key_;
};

template <class T>
concept HasNested = requires(std::shared_ptr<const Container> p, T* (*f)(const Container&, const Value&), Value k) {
  Convert<T>::nested(p, f, k);
};

template <class Vec>
class VectorView : public Container {
 public:
  using Element = typename Vec::value_type;
  VectorView(Vec* vec, Owner owner, bool fixedSize = false) : place_(vec, std::move(owner)), fixed_(fixedSize) {}
  VectorView(std::shared_ptr<const Container> parent, typename Place<Vec>::Finder find, Value key)
      : place_(std::move(parent), find, std::move(key)), fixed_(false) {}
  bool isFixedSize() const override { return fixed_; }
  size_t size() const override { return live().size(); }
  Value get(size_t i) const override {
    check(i);
    if constexpr (HasNested<Element>) {
      return Convert<Element>::nested(shared_from_this(), &VectorView::elementAt, Value(static_cast<int64_t>(i)));
    } else {
      return Convert<Element>::to(live()[i]);
    }
  }
  void set(size_t i, const Value& v) override {
    check(i);
    live()[i] = Convert<Element>::from(v);
  }
  void add(const Value& v) override {
    growable();
    live().push_back(Convert<Element>::from(v));
  }
  void insert(size_t i, const Value& v) override {
    growable();
    if (i > live().size()) check(i);
    live().insert(live().begin() + static_cast<std::ptrdiff_t>(i), Convert<Element>::from(v));
  }
  void removeAt(size_t i) override {
    growable();
    check(i);
    live().erase(live().begin() + static_cast<std::ptrdiff_t>(i));
  }
  bool remove(const Value& v) override {
    growable();
    int i = indexOf(v);
    if (i < 0) return false;
    live().erase(live().begin() + i);
    return true;
  }
  bool contains(const Value& v) const override { return indexOf(v) >= 0; }
  int indexOf(const Value& v) const override {
    auto& l = live();
    for (size_t i = 0; i < l.size(); ++i)
      if (Convert<Element>::to(l[i]) == v) return static_cast<int>(i);
    return -1;
  }
  void clear() override {
    growable();
    live().clear();
  }
  const void* storage() const override { return place_.identity(this); }
  bool alive() const override { return place_.alive(); }

 private:
  Vec& live() const { return place_.get("list"); }
  static Element* elementAt(const Container& parent, const Value& key) {
    Vec& l = static_cast<const VectorView&>(parent).live();
    const auto i = static_cast<size_t>(key.toInt());
    if (i >= l.size())
      throw IndexOutOfRangeException("the list this element came from no longer has an index " + std::to_string(i) +
                                     " (it has " + std::to_string(l.size()) + " entries)");
    return &l[i];
  }
  void check(size_t i) const {
    if (i >= live().size())
      throw IndexOutOfRangeException("index " + std::to_string(i) + " is out of range for a list of " +
                                     std::to_string(live().size()));
  }
  void growable() const {
    if (fixed_) throw InvalidOperationException("an array has a fixed size");
  }
  Place<Vec> place_;
  bool fixed_;
};

template <class Map>
class MapView : public Container {
 public:
  using Key = typename Map::key_type;
  using Mapped = typename Map::mapped_type;
  MapView(Map* map, Owner owner) : place_(map, std::move(owner)) {}
  MapView(std::shared_ptr<const Container> parent, typename Place<Map>::Finder find, Value key)
      : place_(std::move(parent), find, std::move(key)) {}
  bool isMap() const override { return true; }
  size_t size() const override { return live().size(); }
  Value getKey(const Value& key) const override {
    auto& m = live();
    auto it = m.find(Convert<Key>::from(key));
    if (it == m.end()) throw KeyNotFoundException("the key is not in the dictionary");
    if constexpr (HasNested<Mapped>) {
      return Convert<Mapped>::nested(shared_from_this(), &MapView::elementAt, key);
    } else {
      return Convert<Mapped>::to(it->second);
    }
  }
  void setKey(const Value& key, const Value& v) override { live()[Convert<Key>::from(key)] = Convert<Mapped>::from(v); }
  bool containsKey(const Value& key) const override { return live().count(Convert<Key>::from(key)) > 0; }
  bool removeKey(const Value& key) override { return live().erase(Convert<Key>::from(key)) > 0; }
  bool remove(const Value& key) override { return removeKey(key); }
  void clear() override { live().clear(); }
  Value keyAt(size_t index) const override {
    auto& m = live();
    if (index >= m.size()) throw IndexOutOfRangeException("key index out of range");
    auto it = m.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return Convert<Key>::to(it->first);
  }
  void add(const Value&) override { throw InvalidOperationException("a dictionary adds a key with a value: use Add(key, value)"); }
  const void* storage() const override { return place_.identity(this); }
  bool alive() const override { return place_.alive(); }

 private:
  Map& live() const { return place_.get("dictionary"); }
  static Mapped* elementAt(const Container& parent, const Value& key) {
    Map& m = static_cast<const MapView&>(parent).live();
    auto it = m.find(Convert<Key>::from(key));
    if (it == m.end()) throw KeyNotFoundException("the dictionary this element came from no longer has its key");
    return &it->second;
  }
  Place<Map> place_;
};

// Fills a container from any container value (a host list or a script table the binding wrapped).
template <class C, class F>
void CopyElements(const Value& v, const TypeRef& type, F&& addOne) {
  auto* cv = v.tryAs<ContainerValue>();
  if (!cv || !cv->container) ThrowTypeMismatch(type, v);
  const Container& src = *cv->container;
  if (src.isMap()) {
    for (size_t i = 0; i < src.size(); ++i) {
      Value key = src.keyAt(i);
      addOne(key, src.getKey(key));
    }
  } else {
    for (size_t i = 0; i < src.size(); ++i) addOne(Value(static_cast<int64_t>(i)), src.get(i));
  }
}

template <class T, class A>
struct Convert<std::vector<T, A>> {
  using Vec = std::vector<T, A>;
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::List);
      r.element = Convert<T>::type();
      return r;
    }();
    return &t;
  }
  static Value view(Vec& v, const Owner& owner) { return ContainerValue{std::make_shared<VectorView<Vec>>(&v, owner)}; }
  static Value nested(std::shared_ptr<const Container> parent, Vec* (*find)(const Container&, const Value&), Value key) {
    return ContainerValue{std::make_shared<VectorView<Vec>>(std::move(parent), find, std::move(key))};
  }
  static Value to(const Vec& v) {
    auto held = std::make_shared<Vec>(v);
    return ContainerValue{std::make_shared<VectorView<Vec>>(held.get(), Owner{nullptr, held})};
  }
  static Vec from(const Value& v) {
    if (v.isNil()) return {};
    Vec out;
    CopyElements<Vec>(v, *type(), [&](const Value&, const Value& e) { out.push_back(Convert<T>::from(e)); });
    return out;
  }
};

template <class M>
struct MapConvert {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::Map);
      r.key = Convert<K>::type();
      r.element = Convert<V>::type();
      return r;
    }();
    return &t;
  }
  static Value view(M& m, const Owner& owner) { return ContainerValue{std::make_shared<MapView<M>>(&m, owner)}; }
  static Value nested(std::shared_ptr<const Container> parent, M* (*find)(const Container&, const Value&), Value key) {
    return ContainerValue{std::make_shared<MapView<M>>(std::move(parent), find, std::move(key))};
  }
  static Value to(const M& m) {
    auto held = std::make_shared<M>(m);
    return ContainerValue{std::make_shared<MapView<M>>(held.get(), Owner{nullptr, held})};
  }
  static M from(const Value& v) {
    if (v.isNil()) return {};
    M out;
    CopyElements<M>(v, *type(), [&](const Value& k, const Value& e) { out[Convert<K>::from(k)] = Convert<V>::from(e); });
    return out;
  }
};

template <class K, class V, class C, class A>
struct Convert<std::map<K, V, C, A>> : MapConvert<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Convert<std::unordered_map<K, V, H, E, A>> : MapConvert<std::unordered_map<K, V, H, E, A>> {};

// A list of plain values, as the binding builds from a script table.
class ValueList : public Container {
 public:
  std::vector<Value> items;
  size_t size() const override { return items.size(); }
  Value get(size_t i) const override { return items.at(i); }
  void set(size_t i, const Value& v) override { items.at(i) = v; }
  void add(const Value& v) override { items.push_back(v); }
  void clear() override { items.clear(); }
  const void* storage() const override { return &items; }
};

// A dictionary of plain values, as the binding builds from a script table with keys.
class ValueMap : public Container {
 public:
  std::vector<std::pair<Value, Value>> entries;
  bool isMap() const override { return true; }
  size_t size() const override { return entries.size(); }
  Value getKey(const Value& key) const override {
    for (auto& [k, v] : entries)
      if (k == key) return v;
    throw KeyNotFoundException("the key is not in the dictionary");
  }
  void setKey(const Value& key, const Value& v) override {
    for (auto& e : entries)
      if (e.first == key) {
        e.second = v;
        return;
      }
    entries.emplace_back(key, v);
  }
  bool containsKey(const Value& key) const override {
    for (auto& e : entries)
      if (e.first == key) return true;
    return false;
  }
  Value keyAt(size_t i) const override { return entries.at(i).first; }
  const void* storage() const override { return &entries; }
};

// ---- callable signatures ---------------------------------------------------------

// Parameter lists of callables. A member function's list starts with its class
// (C& or const C&); a lambda's or function's list is its own.
template <class F>
struct Signature : Signature<decltype(&std::decay_t<F>::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};

// Lambdas: the call operator's list without the closure.
template <class L, class R, class... A>
struct Signature<R (L::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class L, class R, class... A>
struct Signature<R (L::*)(A...)> : Signature<R (L::*)(A...) const> {};

template <class F>
struct MethodSignature : Signature<F> {};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...)> {
  using Result = R;
  using Args = std::tuple<C&, A...>;
};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<const C&, A...>;
};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...) noexcept> : MethodSignature<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MethodSignature<R (C::*)(A...) const noexcept> : MethodSignature<R (C::*)(A...) const> {};

// Converts a C++ result into a Value; a reference to a container member stays live.
template <class R>
Value ResultToValue(R&& r, const Owner& owner) {
  using B = Bare<R>;
  if constexpr (std::is_lvalue_reference_v<R> && !std::is_const_v<std::remove_reference_t<R>> && HasView<B>) {
    return Convert<B>::view(r, owner);
  } else {
    return Convert<B>::to(r);
  }
}

template <class Tuple, size_t Skip, size_t... I>
std::vector<const TypeRef*> ParamTypes(std::index_sequence<I...>) {
  return {Convert<Bare<std::tuple_element_t<I + Skip, Tuple>>>::type()...};
}

// An argument that does not convert to its parameter; the binding adds the operation's name.
class ArgumentConversionError : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
  const char* kind() const override { return "ArgumentException"; }
};

// The argument at index I, or the registered default for a missing trailing one.
template <class T>
Bare<T> ArgAt(std::span<const Value> args, const std::vector<Value>& defaults, size_t index, size_t count) {
  try {
    if (index < args.size()) return Convert<Bare<T>>::from(args[index]);
    size_t d = index - (count - defaults.size());
    return Convert<Bare<T>>::from(defaults.at(d));
  } catch (const ArgumentConversionError&) {
    throw;
  } catch (const std::exception& e) {
    throw ArgumentConversionError("argument " + std::to_string(index + 1) + ": " + e.what());
  }
}

// A value assigned to a member, converted; the binding adds the member's name to a failure.
template <class T>
Bare<T> MemberValue(const Value& v) {
  try {
    return Convert<Bare<T>>::from(v);
  } catch (const ArgumentConversionError&) {
    throw;
  } catch (const std::exception& e) {
    throw ArgumentConversionError(e.what());
  }
}

inline void CheckArgCount(size_t given, size_t count, size_t defaults) {
  if (given > count || given + defaults < count)
    throw ArgumentException("expects " + (defaults ? std::to_string(count - defaults) + " to " : std::string()) +
                            std::to_string(count) + " arguments, got " + std::to_string(given));
}

// ---- typed thunks ------------------------------------------------------------------

// Whether a result can be written without knowing its owner (a live container view needs one).
template <class R>
constexpr bool kFastResult =
    !(std::is_lvalue_reference_v<R> && !std::is_const_v<std::remove_reference_t<R>> && HasView<Bare<R>>);

template <class T>
T NarrowInteger(int64_t i) {
  if constexpr (sizeof(T) < sizeof(int64_t) || std::is_unsigned_v<T>) {
    const bool fits = std::is_signed_v<T> ? (i >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                             i <= static_cast<int64_t>(std::numeric_limits<T>::max()))
                                          : (i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max());
    if (!fits) ThrowIntegerRange<T>(std::to_string(i));
  }
  return static_cast<T>(i);
}

// Reads argument `index` straight into parameter type P; a missing trailing argument takes its default.
template <class P>
Bare<P> FastArg(ArgSource& in, int index, const std::vector<Value>& defaults, size_t count, bool member = false) {
  using B = Bare<P>;
  if (index >= in.count()) return ArgAt<P>(std::span<const Value>(), defaults, static_cast<size_t>(index), count);
  try {
    if constexpr (std::is_same_v<B, bool>) {
      bool b;
      if (in.boolean(index, b)) return b;
    } else if constexpr (std::is_integral_v<B> && !(std::is_unsigned_v<B> && sizeof(B) == 8)) {
      int64_t i;
      if (in.integer(index, i)) return NarrowInteger<B>(i);
    } else if constexpr (std::is_enum_v<B>) {
      int64_t i;
      if (in.integer(index, i)) return static_cast<B>(i);
    } else if constexpr (std::is_floating_point_v<B>) {
      double d;
      if (in.number(index, d)) return static_cast<B>(d);
    } else if constexpr (std::is_same_v<B, std::string>) {
      std::string_view t;
      if (in.text(index, t)) return B(t);
    } else if constexpr (IsValueType<B>) {
      if (const void* p = in.valueType(index, classOf<B>())) return *static_cast<const B*>(p);
    }
    return Convert<B>::from(in.any(index, *Convert<B>::type()));
  } catch (const ArgumentConversionError&) {
    throw;
  } catch (const std::exception& e) {
    if (member) throw ArgumentConversionError(e.what());
    throw ArgumentConversionError("argument " + std::to_string(index + 1) + ": " + e.what());
  }
}

template <class R>
void FastResult(ResultSink& out, R&& r) {
  using B = Bare<R>;
  if constexpr (std::is_same_v<B, bool>) {
    out.boolean(r);
  } else if constexpr (std::is_integral_v<B> || std::is_enum_v<B>) {
    out.integer(static_cast<int64_t>(r));  // unsigned 64-bit: the bit pattern
  } else if constexpr (std::is_floating_point_v<B>) {
    out.number(static_cast<double>(r));
  } else if constexpr (std::is_same_v<B, std::string>) {
    out.text(r);
  } else if constexpr (IsValueType<B>) {
    out.valueType(classOf<B>(), &r);
  } else {
    out.value(Convert<B>::to(r));
  }
}

// A registered callable with its defaults, as the thunks find it.
template <class F>
struct FastFunction {
  F f;
  std::vector<Value> defaults;
};

// ---- the class builder -----------------------------------------------------------

template <class T>
class Class {
 public:
  explicit Class(std::string fullName, std::string description = {}, ClassKind kind = defaultKind()) : info_(classOf<T>()) {
    info_->fullName = std::move(fullName);
    info_->description = std::move(description);
    info_->kind = kind;
    info_->type = &typeid(T);
    if constexpr (std::is_base_of_v<Object, T>) {
      info_->toObject = [](void* p) { return static_cast<Object*>(p); };
      info_->fromObject = [](Object* o) -> void* { return dynamic_cast<T*>(o) ? o : nullptr; };
      info_->isInstance = [](Object* o) { return dynamic_cast<T*>(o) != nullptr; };
      info_->isComponent = std::is_base_of_v<Component, T>;
      if constexpr (std::is_base_of_v<Component, T> && std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        info_->create = []() -> Object* { return new T(); };
    }
    if constexpr (IsValueType<T>) {
      info_->box = [](const void* p) { return Value(*static_cast<const T*>(p)); };
      info_->unbox = [](const Value& v, void* out) {
        if (auto* t = v.tryAs<T>()) {
          *static_cast<T*>(out) = *t;
          return true;
        }
        return false;
      };
      info_->valueSize = sizeof(T);
    }
    Registry::instance().publish(info_);
  }

  // More members for a class registered elsewhere (a facility above it adds its statics).
  static Class Extend() { return Class(classOf<T>()); }

  static constexpr ClassKind defaultKind() {
    if constexpr (std::is_base_of_v<Object, T>) return ClassKind::Object;
    else if constexpr (IsValueType<T>) return ClassKind::ValueType;
    else return ClassKind::Record;
  }

  template <class B>
  Class& base() {
    static_assert(std::is_base_of_v<B, T>);
    info_->base = classOf<B>();
    if constexpr (std::is_base_of_v<Object, T>) {
      info_->toBase = [](void* p) { return p; };  // objects travel as Object*
    } else {
      info_->toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    }
    return *this;
  }

  static T* self(void* p) {
    if constexpr (std::is_base_of_v<Object, T>) {
      return static_cast<T*>(static_cast<Object*>(p));
    } else {
      return static_cast<T*>(p);
    }
  }

  // A data member of T or of a base of T.
  template <class M, class C>
    requires std::is_base_of_v<C, T>
  Class& field(std::string name, M C::*ptr, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Field);
    m.type = Convert<Bare<M>>::type();
    m.get = [ptr](void* s, const Owner& o) -> Value { return ResultToValue<M&>(static_cast<C*>(self(s))->*ptr, o); };
    if constexpr (!std::is_const_v<M>)
      m.set = [ptr](void* s, const Value& v) { static_cast<C*>(self(s))->*ptr = MemberValue<M>(v); };
    if constexpr (!HasView<Bare<M>>) {
      auto data = std::make_shared<M C::* const>(ptr);
      m.get.data = data;
      m.get.fast = [](const void* d, void* s, ResultSink& out) {
        FastResult<M&>(out, static_cast<C*>(self(s))->*(*static_cast<M C::* const*>(d)));
      };
      if constexpr (!std::is_const_v<M>) {
        m.set.data = data;
        m.set.fast = [](const void* d, void* s, ArgSource& in) {
          static_cast<C*>(self(s))->*(*static_cast<M C::* const*>(d)) = FastArg<M>(in, 0, {}, 1, true);
        };
      }
    }
    return *this;
  }

  // A read-write property; pass nullptr as the setter for a read-only one.
  template <class G, class S>
  Class& property(std::string name, G getter, S setter, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Property);
    using R = std::invoke_result_t<G, T&>;
    m.type = Convert<Bare<R>>::type();
    m.get = [getter](void* s, const Owner& o) -> Value { return ResultToValue<R>(std::invoke(getter, *self(s)), o); };
    if constexpr (!std::is_null_pointer_v<S>) m.set = makeSetter(setter);
    return *this;
  }
  template <class G>
  Class& readonly(std::string name, G getter, std::string description) {
    return property(std::move(name), getter, nullptr, std::move(description));
  }
  template <class S>
  Class& writeonly(std::string name, S setter, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Property);
    using V = Bare<std::tuple_element_t<1, typename MethodSignature<S>::Args>>;
    m.type = Convert<V>::type();
    m.set = makeSetter(setter);
    return *this;
  }

  // An instance method: a member function or a callable whose first parameter is T&.
  // Calling it again with the same name adds an overload.
  template <class F>
  Class& method(std::string name, F f, std::string description, std::vector<Value> defaults = {}) {
    using Sig = MethodSignature<F>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args> - 1;
    Overload o;
    o.params = ParamTypes<Args, 1>(std::make_index_sequence<count>{});
    o.result = resultType<typename Sig::Result>();
    o.defaults = std::move(defaults);
    o.description = description;
    o.invoke = [f, defs = o.defaults](void* s, std::span<const Value> args) -> Value {
      CheckArgCount(args.size(), count, defs.size());
      return [&]<size_t... I>(std::index_sequence<I...>) -> Value {
        return invokeWith<typename Sig::Result>(
            [&]() -> decltype(auto) {
              return std::invoke(f, *self(s), ArgAt<std::tuple_element_t<I + 1, Args>>(args, defs, I, count)...);
            });
      }(std::make_index_sequence<count>{});
    };
    if constexpr (kFastResult<typename Sig::Result>) {
      o.fast = &fastMethod<F>;
      o.fastFunction = std::make_shared<const FastFunction<F>>(FastFunction<F>{f, o.defaults});
    }
    addOverload(std::move(name), std::move(description), MemberKind::Method, false, std::move(o));
    return *this;
  }

  template <class F>
  Class& staticMethod(std::string name, F f, std::string description, std::vector<Value> defaults = {}) {
    using Sig = Signature<std::decay_t<F>>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args>;
    Overload o;
    o.params = ParamTypes<Args, 0>(std::make_index_sequence<count>{});
    o.result = resultType<typename Sig::Result>();
    o.defaults = std::move(defaults);
    o.description = description;
    o.invoke = [f, defs = o.defaults](void*, std::span<const Value> args) -> Value {
      CheckArgCount(args.size(), count, defs.size());
      return [&]<size_t... I>(std::index_sequence<I...>) -> Value {
        return invokeWith<typename Sig::Result>(
            [&]() -> decltype(auto) { return f(ArgAt<std::tuple_element_t<I, Args>>(args, defs, I, count)...); });
      }(std::make_index_sequence<count>{});
    };
    if constexpr (kFastResult<typename Sig::Result>) {
      o.fast = &fastStatic<F>;
      o.fastFunction = std::make_shared<const FastFunction<F>>(FastFunction<F>{f, o.defaults});
    }
    addOverload(std::move(name), std::move(description), MemberKind::Method, true, std::move(o));
    return *this;
  }

  template <class M>
  Class& staticField(std::string name, M* ptr, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Field);
    m.isStatic = true;
    m.type = Convert<Bare<M>>::type();
    m.get = [ptr](void*, const Owner&) -> Value { return ResultToValue<M&>(*ptr, Owner{}); };
    if constexpr (!std::is_const_v<M>) m.set = [ptr](void*, const Value& v) { *ptr = MemberValue<M>(v); };
    return *this;
  }

  template <class G, class S>
  Class& staticProperty(std::string name, G getter, S setter, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Property);
    m.isStatic = true;
    using R = std::invoke_result_t<G>;
    m.type = Convert<Bare<R>>::type();
    m.get = [getter](void*, const Owner&) -> Value { return ResultToValue<R>(getter(), Owner{}); };
    if constexpr (!std::is_null_pointer_v<S>) {
      using V = Bare<std::tuple_element_t<0, typename Signature<std::decay_t<S>>::Args>>;
      m.set = [setter](void*, const Value& v) { setter(MemberValue<V>(v)); };
    }
    return *this;
  }

  template <class V>
  Class& constant(std::string name, V value, std::string description) {
    Member& m = add(std::move(name), std::move(description), MemberKind::Field);
    m.isStatic = true;
    m.type = Convert<Bare<V>>::type();
    m.get = [value](void*, const Owner&) -> Value { return Convert<Bare<V>>::to(value); };
    return *this;
  }

  // Construction from script: T(args...) for records and value types.
  template <class... A>
  Class& constructor(std::string description, std::vector<Value> defaults = {}) {
    return constructor([](A... a) { return make(std::forward<A>(a)...); }, std::move(description), std::move(defaults));
  }
  // Construction through a factory returning T, shared_ptr<T> or T*.
  template <class F>
    requires(!std::is_convertible_v<F, std::string>)
  Class& constructor(F factory, std::string description, std::vector<Value> defaults = {}) {
    using Sig = Signature<std::decay_t<F>>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args>;
    Overload o;
    o.params = ParamTypes<Args, 0>(std::make_index_sequence<count>{});
    o.result = Convert<Bare<typename Sig::Result>>::type();
    o.defaults = std::move(defaults);
    o.description = std::move(description);
    o.invoke = [factory, defs = o.defaults](void*, std::span<const Value> args) -> Value {
      CheckArgCount(args.size(), count, defs.size());
      return [&]<size_t... I>(std::index_sequence<I...>) -> Value {
        return Convert<Bare<typename Sig::Result>>::to(
            factory(ArgAt<std::tuple_element_t<I, Args>>(args, defs, I, count)...));
      }(std::make_index_sequence<count>{});
    };
    o.fast = &fastStatic<F>;
    o.fastFunction = std::make_shared<const FastFunction<F>>(FastFunction<F>{factory, o.defaults});
    info_->constructors.push_back(std::move(o));
    return *this;
  }

  // Marks the member registered last as one Instantiate leaves alone.
  Class& notCopied() {
    if (!info_->members.empty()) info_->members.back().copied = false;
    return *this;
  }

  ClassInfo* info() const { return info_; }

 private:
  explicit Class(ClassInfo* info) : info_(info) {}

  template <class... A>
  static auto make(A&&... a) {
    if constexpr (IsValueType<T>) {
      return T(std::forward<A>(a)...);
    } else {
      return std::make_shared<T>(std::forward<A>(a)...);
    }
  }

  template <class R>
  static const TypeRef* resultType() {
    if constexpr (std::is_void_v<R>) return nullptr;
    else return Convert<Bare<R>>::type();
  }

  template <class R, class Call>
  static Value invokeWith(Call&& call) {
    if constexpr (std::is_void_v<R>) {
      call();
      return Nil{};
    } else {
      return Convert<Bare<R>>::to(call());
    }
  }

  template <class F>
  static void fastMethod(const void* data, void* s, ArgSource& in, ResultSink& out) {
    using Sig = MethodSignature<F>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args> - 1;
    const auto& d = *static_cast<const FastFunction<F>*>(data);
    [&]<size_t... I>(std::index_sequence<I...>) {
      if constexpr (std::is_void_v<typename Sig::Result>) {
        std::invoke(d.f, *self(s), FastArg<std::tuple_element_t<I + 1, Args>>(in, I, d.defaults, count)...);
      } else {
        FastResult<typename Sig::Result>(
            out, std::invoke(d.f, *self(s), FastArg<std::tuple_element_t<I + 1, Args>>(in, I, d.defaults, count)...));
      }
    }(std::make_index_sequence<count>{});
  }

  template <class F>
  static void fastStatic(const void* data, void*, ArgSource& in, ResultSink& out) {
    using Sig = Signature<std::decay_t<F>>;
    using Args = typename Sig::Args;
    constexpr size_t count = std::tuple_size_v<Args>;
    const auto& d = *static_cast<const FastFunction<F>*>(data);
    [&]<size_t... I>(std::index_sequence<I...>) {
      if constexpr (std::is_void_v<typename Sig::Result>) {
        d.f(FastArg<std::tuple_element_t<I, Args>>(in, I, d.defaults, count)...);
      } else {
        FastResult<typename Sig::Result>(out, d.f(FastArg<std::tuple_element_t<I, Args>>(in, I, d.defaults, count)...));
      }
    }(std::make_index_sequence<count>{});
  }

  template <class S>
  static Setter makeSetter(S setter) {
    using V = Bare<std::tuple_element_t<1, typename MethodSignature<S>::Args>>;
    return [setter](void* s, const Value& v) { std::invoke(setter, *self(s), MemberValue<V>(v)); };
  }

  Member& add(std::string name, std::string description, MemberKind kind) {
    for (Member& m : info_->members)
      if (m.name == name) throw InvalidOperationException("member '" + name + "' of '" + info_->fullName + "' is registered twice");
    Member& m = info_->members.emplace_back();
    m.name = std::move(name);
    m.description = std::move(description);
    m.kind = kind;
    m.owner = info_;
    return m;
  }

  void addOverload(std::string name, std::string description, MemberKind kind, bool isStatic, Overload o) {
    for (Member& m : info_->members)
      if (m.name == name && m.kind == MemberKind::Method && m.isStatic == isStatic) {
        m.overloads.push_back(std::move(o));
        return;
      }
    Member& m = add(std::move(name), std::move(description), kind);
    m.isStatic = isStatic;
    m.overloads.push_back(std::move(o));
  }

  ClassInfo* info_;
};

// A class with only static members ("Engine.Time", "Reelwick.Util").
struct StaticClass {};

template <class E>
class Enum {
 public:
  explicit Enum(std::string fullName, std::string description = {}) : info_(enumOf<E>()) {
    info_->fullName = std::move(fullName);
    info_->description = std::move(description);
    Registry::instance().publish(info_);
  }
  Enum& value(std::string name, E v) {
    info_->values.emplace_back(std::move(name), static_cast<int64_t>(v));
    return *this;
  }

 private:
  EnumInfo* info_;
};

}  // namespace engine::reflect
