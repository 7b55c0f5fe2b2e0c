#include "engine/render/Asset.h"

#include <vector>

namespace engine {

namespace {
std::vector<std::unique_ptr<Asset>>& Store() {
  // Left to the OS at exit: GL objects must not be released after the context is gone.
  static auto* store = new std::vector<std::unique_ptr<Asset>>();
  return *store;
}
}  // namespace

void Asset::Adopt(std::unique_ptr<Asset> asset) {
  auto& store = Store();
  asset->storeIndex_ = store.size();
  store.push_back(std::move(asset));
}

size_t Asset::LiveCount() { return Store().size(); }

void Asset::DestroyNow() {
  clearHandle();
  auto& store = Store();
  size_t index = storeIndex_;
  if (index >= store.size() || store[index].get() != this) return;  // not from the store
  // Swap-remove keeps removal O(1); the moved asset learns its new place.
  std::unique_ptr<Asset> self = std::move(store[index]);
  if (index + 1 != store.size()) {
    store[index] = std::move(store.back());
    store[index]->storeIndex_ = index;
  }
  store.pop_back();
  self.reset();  // deletes this; nothing may touch members afterwards
}

}  // namespace engine
