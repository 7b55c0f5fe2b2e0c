/*
 * Lays out reels and symbols as an even grid inside a window given by four ruler markers.
 * ReadRulerMarkers finds the ruler and its markers, and BuildRulerReels creates the objects under
 * a parent, with an optional callback for further placement of a symbol. ThemeRuler uses both for
 * a flat machine: SetPosition removes the old reels first and then builds without a callback.
 */
#include "slots/ThemeRuler.h"

#include "engine/core/Instantiate.h"
#include "engine/core/Reflect.h"
#include "engine/core/World.h"

namespace Reelwick {

using engine::SceneObject;
using engine::Transform;
using engine::Vector3;

namespace {
constexpr const char* kRulerPath = "LevelInfo/LevelBG/BiaoChi";
constexpr int kMaxClear = 1000;

Vector3 MarkerPosition(Transform* ruler, const char* name) {
  Transform* marker = ruler->Find(name);
  if (!marker) throw engine::NullReferenceException(std::string("ruler marker '") + name + "' not found");
  return marker->position();
}
}  // namespace

// The handle is taken by reference, so a ruler found by path is stored in the caller's field and
// later calls skip the search. Without a current world the search counts as failed and throws.
RulerMarkers ReadRulerMarkers(engine::Ref<SceneObject>& goRuler) {
  if (!goRuler) {
    engine::World* world = engine::World::current();
    goRuler = world ? world->FindObject(kRulerPath, true) : nullptr;
    if (!goRuler) throw engine::NullReferenceException(std::string("ruler '") + kRulerPath + "' not found");
  }
  Transform* ruler = goRuler->transform();
  // The order must match the members of RulerMarkers. All four are of the same type, so the
  // compiler would not notice a swap.
  return {MarkerPosition(ruler, "TOP"), MarkerPosition(ruler, "BOTTOM"), MarkerPosition(ruler, "RIGHT"),
          MarkerPosition(ruler, "LEFT")};
}

void BuildRulerReels(Transform* parent, const RulerMarkers& markers, int32_t reelCount, int32_t rowCount,
                     SceneObject* symbolPrefab, void (*onSymbol)(void*, SceneObject*), void* context) {
  // Also keeps the division by n away from zero. With no rows the reels are still created, but
  // they stay empty and h goes unused.
  if (reelCount <= 0) return;
  const float n = static_cast<float>(reelCount);
  const float r = static_cast<float>(rowCount);
  const float w = (markers.right.x - markers.left.x) / n;
  const float h = (markers.top.y - markers.bottom.y) / r;
  const float cx = markers.centreX(), cy = markers.centreY(), cz = markers.centreZ();
  for (int32_t i = 0; i < reelCount; ++i) {
    SceneObject* reel = SceneObject::Create("Reel" + std::to_string(i), parent);
    // Centres the reels around cx. With markers at -250 and 250 and five reels, w is 100 and the
    // reels stand at -200, -100, 0, 100 and 200.
    const float x = cx + w * (static_cast<float>(i) - (n - 1) * 0.5f);
    reel->transform()->setLocalScale(Vector3::one());
    reel->transform()->setPosition(Vector3(x, cy, cz));
    for (int32_t j = 0; j < rowCount; ++j) {
      // Tested where a symbol is needed, so a layout without rows works without a template.
      // Otherwise the first reel already exists when this throws.
      if (!symbolPrefab) throw engine::NullReferenceException("the symbol template is not set");
      SceneObject* symbol = engine::Instantiate(symbolPrefab);
      Transform* t = symbol->transform();
      // Parented first, because keeping the local values may shift the symbol in the world; the
      // world rotation and position set afterwards are then final.
      t->SetParent(reel->transform(), false);
      t->setRotation(engine::Quaternion::identity());
      t->setLocalScale(Vector3::one());
      // Row 0 is the lowest when TOP lies above BOTTOM: a window 300 high with three rows gives
      // offsets of -100, 0 and 100 from cy.
      t->setPosition(Vector3(x, h * (static_cast<float>(j) - (r - 1) * 0.5f) + cy, cz));
      symbol->setName(symbol->name() + std::to_string(j));
      // Called last because the callback may read the symbol's finished position, as the drum
      // machine does to compute its bend.
      if (onSymbol) onSymbol(context, symbol);
    }
  }
}

void ThemeRuler::Clear() {
  if (!goLevelData) return;
  // The reels are gathered first and destroyed afterwards, since destroying a child at once would
  // change the list being walked. Children whose names do not start with "Reel" survive.
  std::vector<SceneObject*> doomed;
  for (Transform* child : goLevelData->transform()->children()) {
    if (doomed.size() >= kMaxClear) break;
    if (child->sceneObject()->name().starts_with("Reel")) doomed.push_back(child->sceneObject());
  }
  for (SceneObject* so : doomed) engine::Object::DestroyImmediate(so);
}

void ThemeRuler::SetPosition() {
  if (!goLevelData) goLevelData = sceneObject();
  // Has to run before the build, as the new reels carry the same "Reel" prefix and would be
  // removed too.
  Clear();
  RulerMarkers markers = ReadRulerMarkers(goRuler);
  m_fCentBoardX = markers.centreX();
  m_fCentBoardY = markers.centreY();
  m_fCentBoardZ = markers.centreZ();
  BuildRulerReels(transform(), markers, nReelCount, nRowCount, mSymbolPrefab.get(), nullptr, nullptr);
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::reflect::Class;

// SetPosition fills goRuler and goLevelData when they are empty, so scripts may find values there
// that they did not set.
REELWICK_REFLECT(ThemeRuler) {
  Class<ThemeRuler>("Reelwick.ThemeRuler", "Lays out a flat machine from the ruler markers")
      .base<engine::Behaviour>()
      .method("SetPosition", &ThemeRuler::SetPosition, "Rebuilds the reels and symbols")
      .method("Clear", &ThemeRuler::Clear, "Removes the old reels")
      .field("goRuler", &ThemeRuler::goRuler, "The ruler; looked up when empty")
      .field("goLevelData", &ThemeRuler::goLevelData, "The object whose old reels are removed")
      .field("nRowCount", &ThemeRuler::nRowCount, "Rows per reel")
      .field("nReelCount", &ThemeRuler::nReelCount, "Reels")
      .field("mSymbolPrefab", &ThemeRuler::mSymbolPrefab, "Symbol template")
      .field("m_fCentBoardX", &ThemeRuler::m_fCentBoardX, "Window centre x, world space")
      .field("m_fCentBoardY", &ThemeRuler::m_fCentBoardY, "Window centre y, world space")
      .field("m_fCentBoardZ", &ThemeRuler::m_fCentBoardZ, "Window centre z, world space")
      .field("mObjList", &ThemeRuler::mObjList, "Not used by the build");
}
