/*
 * Plots the balance after each simulated spin as a line graph. Data moves in two separate steps:
 * Update copies the script's array into mZone, and the gizmo callback registered in Awake later
 * draws from that copy without touching the script. GetXY maps each entry to world space relative
 * to this object's position and records the largest x and y on the way. The axes and labels are
 * built from those maxima, so they have to be drawn after the line.
 */
#include "slots/ThemeSimuGraph.h"

#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/Reflect.h"
#include "slots/SceneObjectExtention.h"
#include "slots/SlotsGame.h"
#include "slots/ThemeReal3D.h"

using engine::Gizmos;
using engine::Vector3;
using Reelwick::enumReturnRateTYPE;

namespace {
// Gives null when the child does not exist; DrawPointText then leaves that label out.
Reelwick::WorldSdfTextTarget* FindLabel(engine::Transform* root, const char* name) {
  engine::Transform* t = SceneObjectExtention::FindDeepChild(root, name);
  return t ? t->sceneObject()->GetComponent<Reelwick::WorldSdfTextTarget>() : nullptr;
}
}  // namespace

// The callback captures this, so OnDestroy has to remove it by the stored id before the object
// goes away.
void ThemeSimuGraph::Awake() {
  drawer_ = Gizmos::AddDrawer(this, [this] { OnDrawGizmos(); });
}

void ThemeSimuGraph::OnDestroy() { Gizmos::RemoveDrawer(drawer_); }

void ThemeSimuGraph::Start() {
  mXMaxText = FindLabel(transform(), "XMaxPoint");
  mYMaxText = FindLabel(transform(), "YMaxPoint");
  // This position is the graph's origin: GetXY, the axes and the labels all add it, so moving the
  // object moves the whole graph.
  transform()->setPosition(Vector3(2000, 0, 0));
}

void ThemeSimuGraph::Update() {
  try {
    // A missing environment or a malformed table throws on every frame until it is put right.
    // Catching here turns that into a log entry, and the last good copy stays on display.
    CopyBalances();
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
}

void ThemeSimuGraph::GetLuaTable() {
  // Binding is tried every frame until the script has created the array. Once bound, the same
  // table is read from then on, so the script has to refill it in place; a new table assigned to
  // that name is not noticed.
  if (m_Table) return;
  scriptEnv = Reelwick::ScriptEnvironment::Current();
  if (!scriptEnv) throw engine::NullReferenceException("ThemeSimuGraph: the boot component has no script environment");
  if (std::shared_ptr<Reelwick::ScriptTable> game = scriptEnv->GetGlobalTable("SlotsGameLua"))
    m_Table = game->GetTable("m_nSimuTableRemainMoneyPerSpin");
}

void ThemeSimuGraph::CopyBalances() {
  GetLuaTable();
  if (!m_Table) return;
  // A live SlotsGame takes precedence over the drum machine; with neither, the regime is Null.
  // This is updated even when the table check below fails.
  if (Reelwick::SlotsGame* game = Reelwick::SlotsGame::instance.get())
    mEnumReturnRateTYPE = static_cast<enumReturnRateTYPE>(game->m_nSimRateType);
  else if (Reelwick::ThemeReal3D* theme = Reelwick::ThemeReal3D::instance.get())
    mEnumReturnRateTYPE = static_cast<enumReturnRateTYPE>(theme->m_nSimRateType);
  else
    mEnumReturnRateTYPE = enumReturnRateTYPE::enumReturnType_Null;

  // Check the whole table first, so a malformed one leaves the previous copy as it was.
  const size_t count = m_Table->Length();
  for (size_t i = 1; i <= count; ++i)
    if (!m_Table->GetAt(i).isNumber())
      throw engine::FormatException("SlotsGameLua.m_nSimuTableRemainMoneyPerSpin[" + std::to_string(i) +
                                    "] is not a number");
  AllocZone(static_cast<int32_t>(count));
  // Script arrays count from 1 and mZone from 0, so entry 1 lands in mZone[0].
  for (size_t i = 1; i <= count; ++i) (*mZone)[i - 1] = m_Table->GetAt(i).toDouble();
}

void ThemeSimuGraph::AllocZone(int32_t size) {
  Length = size;
  const size_t wanted = size > 0 ? static_cast<size_t>(size) : 0;
  // Growing replaces the array with zeros instead of keeping old values, so the caller must refill
  // it. Going from 200 entries to 50 keeps all 200 slots and sets Length to 50; the rest are stale
  // and must not be read.
  if (!mZone || mZone->size() < wanted) mZone = std::vector<double>(wanted);
}

void ThemeSimuGraph::GetXY(int32_t oriX, double oriY, float& targetX, float& targetY) {
  const Vector3 p = transform()->position();
  // With the origin at x 2000 and both coefficients 1, index 3 with balance 150 maps to (2003,
  // 150).
  targetX = static_cast<float>(oriX) * fAxisXCoef + p.x;
  targetY = static_cast<float>(oriY) * fAxisYCoef + p.y;
  // Maxima are compared in world units, but the unscaled value is kept beside each for the labels.
  // The comparison is strict, so the first of several equal peaks is the one recorded.
  if (targetX > fXMax) {
    fXMax = targetX;
    nXMaxNoScale = oriX;
  }
  if (targetY > fYMax) {
    fYMax = targetY;
    fYMaxNoScale = oriY;
  }
}

void ThemeSimuGraph::OnDrawGizmos() {
  if (!mZone || Length <= 0) return;
  const std::vector<double>& zone = *mZone;
  // Reset on each draw; otherwise the peak of an earlier, longer or richer simulation would keep
  // stretching the axes.
  fXMax = std::numeric_limits<float>::lowest();
  fYMax = std::numeric_limits<float>::lowest();
  // Length is open to scripts and may exceed the array, so the smaller of the two limits the loop.
  // Each pass joins a point to its successor, giving 99 segments for 100 balances.
  const int32_t drawn = std::min<int32_t>(Length, static_cast<int32_t>(zone.size()));
  for (int32_t i = 0; i + 1 < drawn; ++i) {
    float x1, y1, x2, y2;
    GetXY(i, zone[i], x1, y1);
    GetXY(i + 1, zone[i + 1], x2, y2);
    Gizmos::DrawLine(Vector3(x1, y1, 0), Vector3(x2, y2, 0));
  }
  DrawXYAxis();
  DrawPointText();
}

void ThemeSimuGraph::DrawXYAxis() {
  const Vector3 p = transform()->position();
  Gizmos::DrawLine(p, Vector3(fXMax, p.y, 0));
  Gizmos::DrawLine(p, Vector3(p.x, fYMax, 0));
}

void ThemeSimuGraph::DrawPointText() {
  const Vector3 p = transform()->position();
  // The label shows the zero-based index, so 100 balances with a positive x coefficient read "Max
  // X: 99".
  if (Reelwick::WorldSdfTextTarget* x = mXMaxText.get()) {
    x->transform()->setPosition(Vector3(fXMax, p.y - 50, 0));
    label_.clear();
    engine::NumberFormat::AppendFormat(label_, "Max X: {0}", nXMaxNoScale);
    Reelwick::WriteText(*x, label_, label16_);
  }
  if (Reelwick::WorldSdfTextTarget* y = mYMaxText.get()) {
    y->transform()->setPosition(Vector3(p.x - 10, fYMax, 0));
    // Both labels share this buffer and AppendFormat adds to its end, so without clearing it the X
    // text would precede the Y text.
    label_.clear();
    engine::NumberFormat::AppendFormat(label_, "Max Y: {0}", fYMaxNoScale);
    Reelwick::WriteText(*y, label_, label16_);
  }
}

using engine::reflect::Class;

REELWICK_REFLECT(ThemeSimuGraph) {
  Class<ThemeSimuGraph>("ThemeSimuGraph", "Draws a simulation's balances as a graph in the scene view")
      .base<engine::Behaviour>()
      .method("GetLuaTable", &ThemeSimuGraph::GetLuaTable, "Binds the script's balance table once")
      .method("AllocZone", &ThemeSimuGraph::AllocZone, "Makes room for the balances")
      .names({"size"})
      .method(
          "GetXY",
          [](ThemeSimuGraph& g, int32_t x, double y) {
            // Scripts get the two output parameters back as one vector. Calling this can also
            // raise the recorded maxima, which last until the next draw resets them.
            float tx = 0, ty = 0;
            g.GetXY(x, y, tx, ty);
            return engine::Vector2(tx, ty);
          },
          "Maps a spin and a balance to a world point (x, y) and tracks the maxima")
      .names({"oriX", "oriY"})
      .method("DrawXYAxis", &ThemeSimuGraph::DrawXYAxis, "Draws the two axes")
      .method("DrawPointText", &ThemeSimuGraph::DrawPointText, "Places and fills the two labels")
      .field("scriptEnv", &ThemeSimuGraph::scriptEnv, "The boot component's script environment")
      .field("mZone", &ThemeSimuGraph::mZone, "Copied balances, index 0 = spin 1")
      .field("Length", &ThemeSimuGraph::Length, "Valid entries in mZone")
      .field("fAxisXCoef", &ThemeSimuGraph::fAxisXCoef, "World units per spin")
      .field("fAxisYCoef", &ThemeSimuGraph::fAxisYCoef, "World units per unit of balance")
      .field("fXMax", &ThemeSimuGraph::fXMax, "Largest drawn x")
      .field("fYMax", &ThemeSimuGraph::fYMax, "Largest drawn y")
      .field("nXMaxNoScale", &ThemeSimuGraph::nXMaxNoScale, "Spin index of the largest x")
      .field("fYMaxNoScale", &ThemeSimuGraph::fYMaxNoScale, "Balance at the largest y")
      .field("mXMaxText", &ThemeSimuGraph::mXMaxText, "The X label")
      .field("mYMaxText", &ThemeSimuGraph::mYMaxText, "The Y label")
      .field("m_Table", &ThemeSimuGraph::m_Table, "The script's balance array")
      .field("mEnumReturnRateTYPE", &ThemeSimuGraph::mEnumReturnRateTYPE, "Regime of the running simulation");
}
