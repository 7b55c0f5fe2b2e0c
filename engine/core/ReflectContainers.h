#pragma once
// Live views of host arrays, lists and dictionaries, and their conversions.
#include <optional>

#include "engine/core/ReflectConvert.h"

namespace engine::reflect {

// ---- live container views ------------------------------------------------------

inline bool OwnerAlive(const Owner& o) { return !o.life || o.life->alive; }

// Where a container view finds its storage. A view of a member holds the member's
// address and its owner's lifetime. A view of a member that may be null (an
// std::optional the scripts see as nil until it is set) holds the optional's
// address and finds the container through it on every use, so setting the member
// to nil never leaves the view pointing into freed storage. A view of an element
// of another container (a list inside a dictionary) holds its parent view and the
// element's index or key, and finds the element again on every use: clearing,
// erasing or growing the parent can then never leave it pointing into freed
// storage; once the index or key is gone, using it raises an error.
template <class C>
class Place {
 public:
  using Finder = C* (*)(const Container& parent, const Value& key);
  Place(C* direct, Owner owner) : direct_(direct), owner_(std::move(owner)) {}
  Place(std::optional<C>* nullable, Owner owner) : nullable_(nullable), owner_(std::move(owner)) {}
  Place(std::shared_ptr<const Container> parent, Finder find, Value key)
      : parent_(std::move(parent)), find_(find), key_(std::move(key)) {}
  C& get(const char* what) const {
    if (find_) return *find_(*parent_, key_);
    if (!OwnerAlive(owner_))
      throw NullReferenceException(std::string("the object that owns this ") + what + " has been destroyed");
    if (nullable_) {
      if (!nullable_->has_value())
        throw NullReferenceException(std::string("this ") + what + " was set to nil since it was read");
      return **nullable_;
    }
    return *direct_;
  }
  bool alive() const {
    if (find_) return parent_->alive();
    return OwnerAlive(owner_) && (!nullable_ || nullable_->has_value());
  }
  // The storage's address while it can be found; fallback once it cannot.
  const void* identity(const void* fallback) const {
    if (nullable_) return nullable_;
    if (!find_) return direct_;
    try {
      return &get("");
    } catch (const std::exception&) {
      return fallback;
    }
  }

 private:
  C* direct_ = nullptr;
  std::optional<C>* nullable_ = nullptr;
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
  // std::array has a fixed size; std::vector grows unless the member stands for an array.
  static constexpr bool kGrowable = requires(Vec & v, Element e) { v.push_back(e); };
  VectorView(Vec* vec, Owner owner, bool fixedSize = false)
      : place_(vec, std::move(owner)), fixed_(fixedSize || !kGrowable) {}
  VectorView(std::optional<Vec>* vec, Owner owner, bool fixedSize = false)
      : place_(vec, std::move(owner)), fixed_(fixedSize || !kGrowable) {}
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
    if constexpr (kGrowable) live().push_back(Convert<Element>::from(v));
  }
  void insert(size_t i, const Value& v) override {
    growable();
    if constexpr (kGrowable) {
      if (i > live().size()) check(i);
      live().insert(live().begin() + static_cast<std::ptrdiff_t>(i), Convert<Element>::from(v));
    }
  }
  void removeAt(size_t i) override {
    growable();
    if constexpr (kGrowable) {
      check(i);
      live().erase(live().begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  bool remove(const Value& v) override {
    growable();
    if constexpr (kGrowable) {
      int i = indexOf(v);
      if (i < 0) return false;
      live().erase(live().begin() + i);
      return true;
    }
    return false;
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
    if constexpr (kGrowable) live().clear();
  }
  const void* storage() const override { return place_.identity(this); }
  bool alive() const override { return place_.alive(); }

 private:
  Vec& live() const { return place_.get(fixed_ ? "array" : "list"); }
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
  MapView(std::optional<Map>* map, Owner owner) : place_(map, std::move(owner)) {}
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
  using View = VectorView<Vec>;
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

// A fixed-length host array (four corners, a 256-entry table): element writes, no growth.
template <class T, size_t N>
struct Convert<std::array<T, N>> {
  using Arr = std::array<T, N>;
  using View = VectorView<Arr>;
  static const TypeRef* type() {
    static const TypeRef t = [] {
      TypeRef r = MakeType(TypeKind::List);
      r.element = Convert<T>::type();
      r.fixedSize = true;
      return r;
    }();
    return &t;
  }
  static Value view(Arr& a, const Owner& owner) { return ContainerValue{std::make_shared<View>(&a, owner)}; }
  static Value to(const Arr& a) {
    auto held = std::make_shared<Arr>(a);
    return ContainerValue{std::make_shared<View>(held.get(), Owner{nullptr, held})};
  }
  static Arr from(const Value& v) {
    Arr out{};
    size_t n = 0;
    CopyElements<Arr>(v, *type(), [&](const Value&, const Value& e) {
      if (n < N) out[n] = Convert<T>::from(e);
      ++n;
    });
    if (n != N)
      throw ArgumentException("an array of " + std::to_string(N) + " entries expected, got " + std::to_string(n));
    return out;
  }
};

template <class M>
struct MapConvert {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  using View = MapView<M>;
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

// A host array, list or dictionary that starts as null: scripts read nil until it
// is set, and assigning nil makes it null again (not an empty container). Views
// find the container through the optional, so one kept across a reset raises an
// error instead of reading freed storage.
template <class C>
requires requires { typename Convert<C>::View; }
struct Convert<std::optional<C>> {
  static const TypeRef* type() { return Convert<C>::type(); }
  static Value view(std::optional<C>& c, const Owner& owner) {
    if (!c) return Nil{};
    return ContainerValue{std::make_shared<typename Convert<C>::View>(&c, owner)};
  }
  static Value to(const std::optional<C>& c) { return c ? Convert<C>::to(*c) : Value(Nil{}); }
  static std::optional<C> from(const Value& v) {
    if (v.isNil()) return std::nullopt;
    return Convert<C>::from(v);
  }
};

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

}  // namespace engine::reflect
