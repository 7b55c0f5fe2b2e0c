#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/Lifetime.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace engine {

Scene::Scene(World* world, std::string name) : world_(world), name_(std::move(name)) {}

Scene::~Scene() { Clear(); }

SceneObject* Scene::CreateObject(std::string name, Transform* parent) {
  if (parent && parent->sceneObject()->destroying())
    throw InvalidOperationException("cannot create '" + name + "' under '" + parent->sceneObject()->name() +
                                    "', which is being destroyed");
  if (parent && parent->sceneObject()->scene() != this)
    return parent->sceneObject()->scene()->CreateObject(std::move(name), parent);
  std::unique_ptr<SceneObject> owned(new SceneObject(std::move(name), this));
  SceneObject* so = owned.get();
  so->sceneIndex_ = objects_.size();
  objects_.push_back(std::move(owned));
  so->transform()->attachTo(parent, -1);
  so->activeInHierarchy_ = parent ? parent->sceneObject()->activeInHierarchy() : true;
  return so;
}

std::vector<SceneObject*> Scene::GetRootGameObjects() const {
  std::vector<SceneObject*> out;
  out.reserve(roots_.size());
  for (Transform* t : roots_) out.push_back(t->sceneObject());
  return out;
}

SceneObject* Scene::Find(std::string_view path, bool includeInactive) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  for (Transform* root : roots_) {
    if (root->sceneObject()->name() != first) continue;
    Transform* found = rest.empty() ? root : root->Find(rest);
    if (!found) continue;
    SceneObject* so = found->sceneObject();
    // An inactive match does not end the search: a later root of the same name may still give an
    // active one.
    if (includeInactive || so->activeInHierarchy()) return so;
  }
  return nullptr;
}

void Scene::Clear() {
  DispatchScope scope;
  // Roots in reverse, so a root's destruction never reorders the ones still to go.
  // A root whose destruction already runs (Clear called from its hooks) is left
  // to it; hooks may also make new roots, which go too.
  for (;;) {
    auto it =
        std::find_if(roots_.rbegin(), roots_.rend(), [](Transform* t) { return !t->sceneObject()->destroying(); });
    if (it == roots_.rend()) break;
    SceneObject* so = (*it)->sceneObject();
    so->beginDestroy();
    destroyObject(so);
  }
}

void Scene::destroyObject(SceneObject* object) {
  // The object's destruction has begun; its descendants' begins here, except
  // for those whose own destruction already runs (a child whose OnDestroy
  // destroys its parent): that outer call finishes them.
  DispatchScope scope;
  std::vector<SceneObject*> doomed{object};
  for (size_t i = 0; i < doomed.size(); ++i)
    for (Transform* c : doomed[i]->transform()->children())
      if (c->sceneObject()->beginDestroy()) doomed.push_back(c->sceneObject());
  // OnDisable for the whole tree first, then OnDestroy, then the memory goes.
  // The component lists hold still meanwhile: nothing is added to or taken from
  // an object being destroyed.
  object->refreshActive(false);
  // Other components stay visible to the hooks until they all ran.
  if (world_) {
    for (SceneObject* so : doomed)
      for (size_t i = 0; i < so->components_.size(); ++i) {
        auto* b = dynamic_cast<Behaviour*>(so->components_[i].get());
        if (b && b->beginDestroy()) world_->onRemoved(b);  // skips one destroyed on its own by an earlier hook
      }
  }
  for (SceneObject* so : doomed) {
    so->clearHandle();
    for (auto& c : so->components_) {
      c->beginDestroy();
      c->clearHandle();
    }
  }
  object->transform()->detachFromParent();
  // Swap-remove by stored index: the order of objects_ means nothing (roots_ and children keep order).
  std::vector<std::unique_ptr<SceneObject>> dying;
  dying.reserve(doomed.size());
  for (SceneObject* so : doomed) {
    size_t i = so->sceneIndex_;
    dying.push_back(std::move(objects_[i]));
    if (i + 1 != objects_.size()) {
      objects_[i] = std::move(objects_.back());
      objects_[i]->sceneIndex_ = i;
    }
    objects_.pop_back();
  }
  // Children unlink first so no destructor reads a freed parent.
  for (SceneObject* so : doomed) {
    so->transform()->children_.clear();
    so->transform()->parent_ = nullptr;
  }
  for (auto& so : dying) DispatchScope::Retire(std::move(so));
}

}  // namespace engine
