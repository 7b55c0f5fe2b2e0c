#pragma once
// Render assets (textures, sprites, meshes, shaders, materials) are engine
// objects that belong to no scene. The asset store owns them: they live until
// Destroy or DestroyImmediate, and every holder keeps a Ref<T> that reads null
// afterwards.
#include <memory>
#include <utility>

#include "engine/core/Object.h"

namespace engine {

class Asset : public Object {
 public:
  using Object::Object;

  // Constructs T in the store and returns it; the store deletes it on destroy.
  template <class T, class... Args>
  static T* New(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Adopt(std::move(owned));
    return raw;
  }
  // Live assets in the store, for tests and leak checks.
  static size_t LiveCount();

 protected:
  void DestroyNow() override;

 private:
  static void Adopt(std::unique_ptr<Asset> asset);
  size_t storeIndex_ = SIZE_MAX;
};

}  // namespace engine
