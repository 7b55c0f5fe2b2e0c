#pragma once
// A pool of arrays keyed by length, for code that would otherwise allocate an
// array every frame. An array handed out by Pop belongs to the caller until it
// comes back through recycle; arrays are not cleared on return.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

template <class T>
class ArrayGCPool {
 public:
  using Array = std::shared_ptr<std::vector<T>>;

  ArrayGCPool() = default;

  // An array of exactly Length entries: a pooled one when there is one, else a new one.
  Array Pop(int32_t Length) {
    if (Length < 0) throw engine::ArgumentException("an array length cannot be negative: " + std::to_string(Length));
    std::vector<Array>& free = mPoolQueue[Length];
    if (free.empty()) free.push_back(std::make_shared<std::vector<T>>(static_cast<size_t>(Length)));
    Array array = std::move(free.front());
    free.erase(free.begin());
    return array;
  }

  // Gives an array back; the very same array is kept once however often it returns.
  void recycle(const Array& array) {
    if (!array) throw engine::NullReferenceException("recycle: the array is null");
    std::vector<Array>& free = mPoolQueue[static_cast<int32_t>(array->size())];
    for (const Array& kept : free)
      if (kept == array) return;
    free.push_back(array);
  }

  // Forgets every pooled array.
  void release() { mPoolQueue.clear(); }

  // Free arrays by length.
  std::unordered_map<int32_t, std::vector<Array>> mPoolQueue;
};

// Declared by the generic code that uses it; holds nothing.
template <class T>
class ListGCPool {
 public:
  ListGCPool() = default;
};

namespace engine::reflect {

// A pooled array as scripts see it: a live fixed-length proxy that still knows
// its array, so handing it back to recycle returns the very same array.
template <class T>
class PooledArrayView : public VectorView<std::vector<T>> {
 public:
  explicit PooledArrayView(std::shared_ptr<std::vector<T>> a)
      : VectorView<std::vector<T>>(a.get(), Owner{nullptr, a}, true), array(std::move(a)) {}
  std::shared_ptr<std::vector<T>> array;
};

template <class T>
struct Convert<std::shared_ptr<std::vector<T>>> {
  static const TypeRef* type() { return Convert<std::vector<T>>::type(); }
  static Value to(const std::shared_ptr<std::vector<T>>& a) {
    if (!a) return Nil{};
    return ContainerValue{std::make_shared<PooledArrayView<T>>(a)};
  }
  static std::shared_ptr<std::vector<T>> from(const Value& v) {
    if (v.isNil()) return nullptr;
    if (auto* c = v.tryAs<ContainerValue>())
      if (auto* pooled = dynamic_cast<PooledArrayView<T>*>(c->container.get())) return pooled->array;
    return std::make_shared<std::vector<T>>(Convert<std::vector<T>>::from(v));
  }
};

}  // namespace engine::reflect
