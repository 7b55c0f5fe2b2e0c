#pragma once
// Authoring aid: lays out a flat machine's reels and symbol objects from the
// four ruler markers in world space. The authoring tools call it.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

namespace Reelwick {

// The world positions of a ruler's markers, and the window they span.
struct RulerMarkers {
  engine::Vector3 top, bottom, right, left;
  float centreX() const { return (right.x + left.x) * 0.5f; }
  float centreY() const { return (top.y + bottom.y) * 0.5f; }
  float centreZ() const { return (top.z + bottom.z + right.z + left.z) / 4.0f; }
};

// Finds the ruler at "LevelInfo/LevelBG/BiaoChi" when goRuler is empty (storing it) and reads its
// direct children TOP, BOTTOM, RIGHT and LEFT. NullReferenceException naming what is missing.
RulerMarkers ReadRulerMarkers(engine::Ref<engine::SceneObject>& goRuler);

// Builds "Reel0".."Reel<n-1>" under parent, each filled with r instances of symbolPrefab centred on the
// window; onSymbol sees every placed symbol. Nothing for n <= 0.
void BuildRulerReels(engine::Transform* parent, const RulerMarkers& markers, int32_t reelCount, int32_t rowCount,
                     engine::SceneObject* symbolPrefab, void (*onSymbol)(void* context, engine::SceneObject* symbol),
                     void* context);

class ThemeRuler : public engine::Behaviour {
 public:
  void SetPosition();
  // Destroys at once the children of goLevelData named "Reel...", at most 1000.
  void Clear();

  engine::Ref<engine::SceneObject> goRuler;
  engine::Ref<engine::SceneObject> goLevelData;
  int32_t nRowCount = 0;
  int32_t nReelCount = 0;
  engine::Ref<engine::SceneObject> mSymbolPrefab;
  float m_fCentBoardX = 0;
  float m_fCentBoardY = 0;
  float m_fCentBoardZ = 0;
  std::optional<std::vector<engine::Ref<engine::SceneObject>>> mObjList;  // null until first filled
};

}  // namespace Reelwick
