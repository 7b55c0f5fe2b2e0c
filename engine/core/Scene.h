#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/SceneObject.h"

namespace engine {

class World;

// A tree of scene objects. It owns every object in it; roots keep their order.
class Scene {
 public:
  Scene(World* world, std::string name);
  ~Scene();

  const std::string& name() const { return name_; }
  World* world() const { return world_; }
  SceneObject* CreateObject(std::string name, Transform* parent = nullptr);
  const std::vector<Transform*>& roots() const { return roots_; }
  std::vector<SceneObject*> GetRootGameObjects() const;
  // A slash path from a root ("Machine/Reels/Reel1"); finds inactive objects only when asked.
  SceneObject* Find(std::string_view path, bool includeInactive = false) const;
  size_t objectCount() const { return objects_.size(); }
  // Destroys every object now.
  void Clear();

 private:
  friend class SceneObject;
  friend class Transform;
  void destroyObject(SceneObject* object);

  World* world_;
  std::string name_;
  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::vector<Transform*> roots_;
};

}  // namespace engine
