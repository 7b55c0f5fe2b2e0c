// The machine components against the boot component's real Lua environment.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "host/BootBehaviour.h"
#include "slots/SlotsGame.h"

namespace {
using namespace Reelwick;

// Runs SlotsGame against a real Lua environment held by BootBehaviour::scriptEnv instead of a fake
// one. The script's globals must exist before the component is added, because the machine binds
// its table during creation. Calls then go from C++ into Lua, and a last script reads the machine
// back through its registered names.
TEST(LuaScriptTable, MachineCallsTheScriptsSimulationWithItsTable) {
  engine::World world;
  Reelwick::ScriptEnvironment::SetCurrent(nullptr);  // the boot component's environment, not a test double
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  BootBehaviour::scriptEnv->DoString(R"(
    SlotsGameLua = { calls = 0, m_nSimuTableRemainMoneyPerSpin = { 100, 80, 120 } }
    function SlotsGameLua:onSimulationFunc() self.calls = self.calls + 1; sameTable = (self == SlotsGameLua) end
    function SlotsGameLua:initLevelParam() end
  )");
  auto* game = engine::SceneObject::Create("Machine")->AddComponent<SlotsGame>();
  ASSERT_NE(game->m_LuaTable, nullptr);
  EXPECT_EQ(game->m_LuaTable->GetTable("m_nSimuTableRemainMoneyPerSpin")->Length(), 3u);
  // GetAt counts from one as Lua does: index 2 of { 100, 80, 120 } is 80, not 120.
  EXPECT_EQ(game->m_LuaTable->GetTable("m_nSimuTableRemainMoneyPerSpin")->GetAt(2).toInt(), 80);
  game->Simulation();
  game->Simulation();
  EXPECT_EQ(BootBehaviour::scriptEnv->Get<int>("SlotsGameLua.calls"), 2);
  // Shows that the table itself is passed as self, so the counter above was raised on the global
  // table and not on a copy.
  EXPECT_EQ(BootBehaviour::scriptEnv->Get<bool>("sameTable"), true);

  // Scripts reach the machine by its registered names.
  BootBehaviour::scriptEnv->DoString("machineName = Reelwick.SlotsGame.instance.gameObject.name");
  EXPECT_EQ(BootBehaviour::scriptEnv->Get<std::string>("machineName"), "Machine");
  BootBehaviour::scriptEnv.reset();
}

}  // namespace
