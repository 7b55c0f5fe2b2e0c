#pragma once
// Registers a std::vector member that stands for a fixed-length array: scripts
// see a live 0-based proxy with Length and element writes, but no Add or Remove.
// An std::optional of one is an array that starts as null: nil until it is set.
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Reflect.h"

namespace Reelwick {

template <class T, class V>
void FixedArrayField(engine::reflect::Class<T>& cls, std::string name, std::vector<V> T::*ptr,
                     std::string description) {
  using Vec = std::vector<V>;
  cls.field(std::move(name), ptr, std::move(description));
  engine::reflect::Member& m = cls.info()->members.back();
  m.get = [ptr](void* self, const engine::reflect::Owner& owner) -> engine::reflect::Value {
    Vec& v = engine::reflect::Class<T>::self(self)->*ptr;
    return engine::reflect::ContainerValue{std::make_shared<engine::reflect::VectorView<Vec>>(&v, owner, true)};
  };
}

template <class T, class V>
void FixedArrayField(engine::reflect::Class<T>& cls, std::string name, std::optional<std::vector<V>> T::*ptr,
                     std::string description) {
  using Vec = std::vector<V>;
  cls.field(std::move(name), ptr, std::move(description));
  engine::reflect::Member& m = cls.info()->members.back();
  m.get = [ptr](void* self, const engine::reflect::Owner& owner) -> engine::reflect::Value {
    std::optional<Vec>& v = engine::reflect::Class<T>::self(self)->*ptr;
    if (!v) return engine::reflect::Nil{};
    return engine::reflect::ContainerValue{std::make_shared<engine::reflect::VectorView<Vec>>(&v, owner, true)};
  };
}

}  // namespace Reelwick
