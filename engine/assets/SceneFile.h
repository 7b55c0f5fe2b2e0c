#pragma once
// Scene and prefab files (".scene.json", ".prefab.json"): an object tree with
// components by registered class name and values by registered member name.
//
//   { "name": "Boot",
//     "objects": [
//       { "name": "Main", "active": true, "tag": "Untagged", "layer": 0,
//         "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//         "components": [
//           { "type": "BootBehaviour", "enabled": true,
//             "values": { "m_editorTest": false,
//                         "target": { "ref": "Main/Reels" },
//                         "layout": { "ref": "Main/Reels", "component": "Reelwick.ReelLayout" },
//                         "icon": { "asset": "Assets/Art/coin.png" } } } ],
//         "children": [ ... ] } ] }
//
// Values follow the member's registered type: numbers, booleans, strings, enum
// integers or names, vectors and colours as arrays, lists as arrays, dictionaries
// and records as objects. References name objects by slash path from the file's
// roots; assets by bundle path, resolved by the caller.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reflect/Registry.h"

namespace engine {

class Scene;
class SceneObject;
class Transform;

// Turns an asset path into a value of the wanted type (a texture, a sprite); Nil when unknown.
using AssetResolver = std::function<reflect::Value(const reflect::TypeRef& type, const std::string& path)>;

class SceneFile {
 public:
  // Parses a file's text; FormatException naming the file, the line and column
  // and what was expected, for malformed JSON or a tree of the wrong shape.
  static SceneFile Parse(std::string_view json, std::string fileName);
  static SceneFile Load(const std::string& path);

  const std::string& name() const { return name_; }
  const std::string& fileName() const { return fileName_; }

  // Builds the tree into the scene, under parent when given, and returns its roots.
  // The objects stay inactive until every value is set, so Awake sees them.
  // Unknown component classes and member names are reported by name and skipped.
  std::vector<SceneObject*> Instantiate(Scene& scene, Transform* parent = nullptr,
                                        const AssetResolver& assets = {}) const;

  struct Node;

 private:
  std::string name_;
  std::string fileName_;
  std::shared_ptr<const void> document_;  // the parsed JSON the nodes point into
  std::shared_ptr<const std::vector<Node>> roots_;
};

}  // namespace engine
