/*
 * Turns a flat layout of reels into a drum. BuildRulerReels places the symbols on a plane, and a
 * callback for each one moves only its CurvePos child onto the cylinder. The symbol's own position
 * stays the flat input, so bending can be repeated without errors adding up. SetPosition does the
 * whole build, while RealTimeUpdateCurve repeats just the bending over a cached list that
 * SetPosition empties. Awake fetches the script hook that Simulation calls, and the static
 * instance tells other code, such as ThemeSimuGraph, which machine is current.
 */
#include "slots/ThemeReal3D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/World.h"
#include "slots/SceneObjectExtention.h"
#include "slots/ThemeRuler.h"

namespace Reelwick {

using engine::SceneObject;
using engine::Transform;
using engine::Vector3;

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr int kMaxClear = 1000;
}  // namespace

// The instance is set before the early returns, so the machine can be found even without a script
// environment or a SlotsGameLua table. The hooks then keep their empty defaults and Simulation
// does nothing.
void ThemeReal3D::Awake() {
  instance = this;
  std::shared_ptr<ScriptEnvironment> env = ScriptEnvironment::Current();
  if (!env) return;
  m_LuaTable = env->GetGlobalTable("SlotsGameLua");
  if (!m_LuaTable) return;
  m_LuaSimulationFunc = m_LuaTable->GetCallback("onSimulationFunc");
  m_LuaInitLevelParamFunc = m_LuaTable->GetCallback("initLevelParam");
}

void ThemeReal3D::Start() {
  engine::World* world = engine::World::current();
  currentSceneName = world ? world->activeScene().name() : std::string();
}

void ThemeReal3D::Clear() {
  Transform* t = transform();
  // Destroying child 0 at once brings the next child to index 0, so the index never advances. The
  // bound ends the loop even if the count does not reach zero.
  for (int i = 0; i < kMaxClear && t->childCount() > 0; ++i)
    engine::Object::DestroyImmediate(t->GetChild(0)->sceneObject());
}

void ThemeReal3D::SetPosition() {
  Clear();
  // The cached symbols were just destroyed; the next re-bend collects the new ones.
  mObjList.reset();
  // Must follow Clear, which would destroy it. Its name lacks the "Reel" prefix, so
  // RealTimeUpdateCurve passes over whatever it holds.
  SceneObject::Create("StickySymbolsDir", transform());
  RulerMarkers markers = ReadRulerMarkers(goRuler);
  // The centre has to be stored before BuildRulerReels runs, because its callback already reads
  // m_fCentBoardY to bend each symbol.
  m_fCentBoardX = markers.centreX();
  m_fCentBoardY = markers.centreY();
  m_fCentBoardZ = markers.centreZ();
  BuildRulerReels(
      transform(), markers, nReelCount, nRowCount, mSymbolPrefab.get(),
      [](void* self, SceneObject* symbol) { static_cast<ThemeReal3D*>(self)->CalculateSymbolTransform(symbol); }, this);
}

void ThemeReal3D::CalculateSymbolTransform(SceneObject* goSymbol) {
  if (!goSymbol) throw engine::NullReferenceException("CalculateSymbolTransform: the symbol is null");
  Transform* curve = SceneObjectExtention::FindDeepChild(goSymbol->transform(), "CurvePos");
  if (!curve) throw engine::NullReferenceException("symbol '" + goSymbol->name() + "' has no CurvePos child");
  const float R = fRadius;
  const Vector3 p = goSymbol->transform()->position() - Vector3(0, m_fCentBoardY, 0);
  // The flat height above the window centre is taken as arc length on the drum, so dividing by the
  // radius gives an angle in radians; fRadius must not be zero. With radius 100 and height 50,
  // theta is 0.5, y about 47.9 and depth about 87.8. The clamp stops symbols at half a turn either
  // way, so a long reel does not wrap round again.
  const float theta = std::clamp(p.y / R, -kPi, kPi);
  const double r = R;
  const float y = static_cast<float>(r * std::sin(static_cast<double>(theta)));
  const float depth = static_cast<float>(r * std::cos(static_cast<double>(theta)));
  curve->setPosition(Vector3(p.x, y, p.z - depth));
  // AngleAxis takes degrees, so 0.5 radians becomes about 28.6.
  curve->setLocalRotation(engine::Quaternion::AngleAxis(theta / kTwoPi * 360.0f, Vector3::right()));
}

void ThemeReal3D::RealTimeUpdateCurve() {
  if (!bRealTimeCurve) return;
  // The list is collected on the first call after SetPosition and then reused, so symbols added
  // later by other means are not bent until it is emptied. A list that came out empty is collected
  // again on the next call.
  if (!mObjList || mObjList->empty()) {
    if (!mObjList) mObjList.emplace();
    for (Transform* reel : transform()->children()) {
      if (!reel->sceneObject()->name().starts_with("Reel")) continue;
      for (Transform* symbol : reel->children()) mObjList->push_back(symbol->sceneObject());
    }
  }
  for (const engine::Ref<SceneObject>& symbol : *mObjList) CalculateSymbolTransform(symbol.get());
}

void ThemeReal3D::Simulation() {
  if (!m_LuaSimulationFunc) return;
  engine::Log::Info("------Simulation()--------m_enumLevelType: " + LevelTypeName(m_enumLevelType));
  // Set before the script runs, so anything that looks up the current machine during the
  // simulation, such as its m_nSimRateType, gets this one.
  instance = this;
  m_LuaSimulationFunc(m_LuaTable);
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::reflect::Class;

// Scripts find members by these strings, so a C++ member can be renamed freely as long as its
// string stays the same.
REELWICK_REFLECT(ThemeReal3D) {
  Class<ThemeReal3D>("Reelwick.ThemeReal3D", "A machine with drum reels")
      .base<engine::Behaviour>()
      .staticField("instance", &ThemeReal3D::instance, "The current curved machine")
      .method("SetPosition", &ThemeReal3D::SetPosition, "Rebuilds and bends the reels and symbols")
      .method("Clear", &ThemeReal3D::Clear, "Destroys the theme object's children")
      .method(
          "CalculateSymbolTransform", [](ThemeReal3D& t, SceneObject* go) { t.CalculateSymbolTransform(go); },
          "Places the symbol's CurvePos on the drum")
      .names({"goSymbol"})
      .method("RealTimeUpdateCurve", &ThemeReal3D::RealTimeUpdateCurve, "Re-bends all symbols")
      .method("Simulation", &ThemeReal3D::Simulation, "Runs the script's simulation")
      .field("goRuler", &ThemeReal3D::goRuler, "The ruler; looked up when empty")
      .field("m_enumLevelType", &ThemeReal3D::m_enumLevelType, "Theme")
      .field("nRowCount", &ThemeReal3D::nRowCount, "Rows per reel")
      .field("nReelCount", &ThemeReal3D::nReelCount, "Reels")
      .field("mSymbolPrefab", &ThemeReal3D::mSymbolPrefab, "Symbol template")
      .field("m_enumSimRateType", &ThemeReal3D::m_enumSimRateType, "Simulation regime")
      .field("m_SimulationCount", &ThemeReal3D::m_SimulationCount, "Simulation setting")
      .field("m_nSimRateType", &ThemeReal3D::m_nSimRateType, "Simulation setting: regime")
      .field("m_nSimulationMaxCoins", &ThemeReal3D::m_nSimulationMaxCoins, "Simulation setting")
      .field("m_nSimulationCoin0Count", &ThemeReal3D::m_nSimulationCoin0Count, "Simulation setting")
      .field("center", &ThemeReal3D::center, "Script data")
      .field("fRadius", &ThemeReal3D::fRadius, "Drum radius, world units")
      .field("bRealTimeCurve", &ThemeReal3D::bRealTimeCurve, "Enables RealTimeUpdateCurve")
      .field("m_fCentBoardX", &ThemeReal3D::m_fCentBoardX, "Window centre x, world space")
      .field("m_fCentBoardY", &ThemeReal3D::m_fCentBoardY, "Window centre y, world space")
      .field("m_fCentBoardZ", &ThemeReal3D::m_fCentBoardZ, "Window centre z, world space")
      .field("m_LuaTable", &ThemeReal3D::m_LuaTable, "The machine's script table")
      .field("m_LuaSimulationFunc", &ThemeReal3D::m_LuaSimulationFunc, "The script's simulation hook")
      .field("m_LuaInitLevelParamFunc", &ThemeReal3D::m_LuaInitLevelParamFunc, "The script's level set-up hook")
      .field("mObjList", &ThemeReal3D::mObjList, "Cached symbol objects")
      .field("currentSceneName", &ThemeReal3D::currentSceneName, "Name of the active scene");
}
