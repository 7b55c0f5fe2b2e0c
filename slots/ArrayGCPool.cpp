/*
 * Exposes the array pools to scripts by registering two instantiations of each template, one for
 * 3D vectors and one for object references. Both array pools go through one helper, so their
 * script interfaces stay identical.
 */
#include "slots/ArrayGCPool.h"

#include "engine/core/Object.h"

namespace {

// Each instantiation is a separate class to the reflection layer, so each call must bring its own
// name.
template <class T>
void RegisterPool(const char* name, const char* description) {
  using Pool = ArrayGCPool<T>;
  engine::reflect::Class<Pool>(name, description)
      .template constructor<>("An empty pool")
      .method("Pop", &Pool::Pop, "An array of exactly the given length, pooled when possible")
      .names({"length"})
      .method("recycle", &Pool::recycle, "Returns an array to the pool (once per array)")
      .names({"array"})
      .method("release", &Pool::release, "Forgets every pooled array")
      .field("mPoolQueue", &Pool::mPoolQueue, "Free arrays by length");
}

}  // namespace

REELWICK_REFLECT(ArrayGCPool) {
  RegisterPool<engine::Vector3>("ArrayGCPool_Vector3", "A pool of 3D vector arrays keyed by length");
  RegisterPool<engine::Ref<engine::Object>>("ArrayGCPool_Object", "A pool of object arrays keyed by length");
  // These offer a constructor and nothing else.
  engine::reflect::Class<ListGCPool<engine::Vector3>>("ListGCPool_Vector3", "An empty generic helper")
      .constructor<>("An empty helper");
  engine::reflect::Class<ListGCPool<engine::Ref<engine::Object>>>("ListGCPool_Object", "An empty generic helper")
      .constructor<>("An empty helper");
}
