/*
 * Builds scene-object templates from prefab text found by path, and hands out other assets through
 * a resolver that the host sets. Load tries the templates already built, then asks the sources in
 * the order they were added and instantiates the first text found under a hidden, inactive root.
 * Sources, resolver and templates share one process-wide Catalogue; the templates are dropped when
 * the current World changes, while the sources stay. LoadAsset passes SceneObject requests to Load
 * and treats a miss for other classes as an error.
 */
#include "engine/assets/Resources.h"

#include <map>
#include <set>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace engine {

namespace {

struct Catalogue {
  std::vector<std::pair<int, Resources::Source>> sources;
  int nextId = 1;
  AssetResolver assets;
  // Per World: the hidden root and the templates built under it.
  const World* world = nullptr;
  Ref<SceneObject> root;
  std::map<std::string, Ref<SceneObject>, std::less<>> templates;
  // Paths that no source had. Being a set, it counts a repeated miss once, and its insert result
  // tells Load whether to warn.
  std::set<std::string, std::less<>> missing;
  bool reportMissing = false;
};

Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

bool SafePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  // Whole parts between slashes are compared, so "a/../b" is refused while "a..b" passes.
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == ".." || part == ".") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

int Resources::AddSource(Source source) {
  Catalogue& c = catalogue();
  c.sources.emplace_back(c.nextId, std::move(source));
  // The new source may have what the others lacked, so earlier misses no longer stand.
  c.missing.clear();
  return c.nextId++;
}

void Resources::RemoveSource(int id) {
  // Templates already built from this source stay in the cache and are still returned by Load.
  std::erase_if(catalogue().sources, [&](auto& s) { return s.first == id; });
}

void Resources::SetAssetResolver(AssetResolver resolver) { catalogue().assets = std::move(resolver); }

void Resources::SetReportMissing(bool report) { catalogue().reportMissing = report; }
size_t Resources::MissingCount() { return catalogue().missing.size(); }

SceneObject* Resources::Load(std::string_view path) {
  Catalogue& c = catalogue();
  World* world = World::current();
  if (!world) return nullptr;  // templates live in a World; records made outside one have none
  // The root is tested as well, because a new World can be allocated at the address of the old
  // one.
  if (c.world != world || !c.root) {
    // A new World: templates of the last one went with it.
    c.world = world;
    c.templates.clear();
    c.root = world->persistentScene().CreateObject("Resources");
    c.root->SetActive(false);
  }
  // An entry whose object is gone is not returned but built again below.
  if (auto it = c.templates.find(path); it != c.templates.end() && it->second) return it->second.get();
  if (!SafePath(path)) {
    Log::Error("Resources.Load: '" + std::string(path) + "' is not a resource path");
    return nullptr;
  }
  std::optional<std::string> text;
  // The first source with an answer wins, so earlier sources hide later ones.
  for (auto& [id, source] : c.sources)
    if ((text = source(path))) break;
  if (!text) {
    if (c.missing.insert(std::string(path)).second && c.reportMissing)
      Log::Warning("Resources.Load: no resource '" + std::string(path) + "'");
    return nullptr;
  }
  try {
    SceneFile prefab = SceneFile::Parse(*text, std::string(path) + ".prefab.json");
    // Instantiate sets the prefab's own active flags, so it is the inactive parent that keeps the
    // template out of play.
    std::vector<SceneObject*> made = prefab.Instantiate(c.root->scene() ? *c.root->scene() : world->persistentScene(),
                                                        c.root->transform(), c.assets);
    if (made.empty()) return nullptr;
    // Only the first top-level object of the prefab becomes the template. Nothing is stored on
    // failure, so the next Load of the path tries again.
    c.templates[std::string(path)] = made.front();
    return made.front();
  } catch (const std::exception& e) {
    Log::Error(std::string("Resources.Load: ") + e.what());
    return nullptr;
  }
}

reflect::Value Resources::LoadAsset(const reflect::ClassInfo* type, std::string_view path) {
  if (!type) throw ArgumentException("Resources.Load: no class given for '" + std::string(path) + "'");
  if (type == reflect::classOf<SceneObject>()) {
    SceneObject* made = Load(path);
    return made ? reflect::Value(reflect::ObjectValue{made}) : reflect::Value();
  }
  if (!SafePath(path))
    throw ArgumentException("Resources.Load: '" + std::string(path) + "' is not a path under assets/");
  reflect::TypeRef ref;
  ref.kind = type->kind == reflect::ClassKind::Record ? reflect::TypeKind::Record : reflect::TypeKind::Object;
  ref.cls = type;
  const AssetResolver& resolve = catalogue().assets;
  reflect::Value v = resolve ? resolve(ref, std::string(path)) : reflect::Value();
  // Nil covers both cases: no resolver is set, or the resolver found nothing.
  if (v.isNil())
    throw ArgumentException("Resources.Load: no " + type->fullName + " at '" + std::string(path) + "' under assets/");
  return v;
}

using namespace reflect;

// Both functions are registered under the one name Load and told apart by their parameters; the
// second takes the path first, the reverse of LoadAsset.
REELWICK_REFLECT(Resources) {
  Class<Resources>("Engine.Resources", "The built-in resources: scene-object templates by path", ClassKind::Static)
      .staticMethod("Load", [](const std::string& path) { return Resources::Load(path); },
                    "The template at a path (copy it with Engine.Object.Instantiate), or nil")
      .names({"path"})
      .staticMethod("Load", [](const std::string& path, const ClassInfo* type) { return Resources::LoadAsset(type, path); },
                    "The asset of the class at a path under assets/ (\"Fonts/Main.ttf\", Engine.Font); an error when "
                    "there is none")
      .names({"path", "type"});
}

}  // namespace engine
