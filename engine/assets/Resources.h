#pragma once
// The built-in resources: scene-object templates found by path ("Symbols/Seven"),
// read from "<path>.prefab.json" through the sources the host adds (the game
// package's assets/Resources/ folder, a bundle, a test). A template is built once
// per World, kept inactive under a hidden root, and copied with Instantiate.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/assets/SceneFile.h"

namespace engine {

class SceneObject;

class Resources {
 public:
  // A source gives the prefab text of a path, or nothing when it has none.
  using Source = std::function<std::optional<std::string>(std::string_view path)>;
  static int AddSource(Source source);
  static void RemoveSource(int id);
  // Assets named inside prefabs ({"asset": path}) resolve through this, when set.
  static void SetAssetResolver(AssetResolver resolver);

  // The template at path, or null when no World runs, when no source has it (quietly, as a
  // missing resource is a normal answer; counted, and reported once as a warning only when
  // SetReportMissing is on) or its file is malformed (reported as an error). Paths that could
  // leave a resources folder ("..", absolute, backslash) are refused.
  static SceneObject* Load(std::string_view path);
  // An asset of class `type` (a font, a sprite, a skeleton, a clip, a text asset, ...) named
  // by its path under the game's assets/ as scene files name it; `type` SceneObject is Load
  // above. Throws ArgumentException naming the path and class when nothing resolves it.
  static reflect::Value LoadAsset(const reflect::ClassInfo* type, std::string_view path);
  // Diagnostics for strict runs: warn once per missing path (off by default) and count them.
  static void SetReportMissing(bool report);
  static size_t MissingCount();
};

}  // namespace engine
