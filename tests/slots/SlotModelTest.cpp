// Machine records: defaults, the two ways symbols are built, colours, and the
// authoring operations that refuse to run while the game plays.
#include <gtest/gtest.h>

#include "SlotsTestSupport.h"
#include "engine/core/Reflect.h"
#include "slots/LevelParamData.h"
#include "slots/SlotsGame.h"
#include "slots/SlotsReel.h"

namespace {
using namespace Reelwick;
using engine::Application;
using slots_test::SlotsWorld;

// Checks the machine's data records and the SlotsGame component that holds them. Symbols are built
// either from one weight or from a weight list, and their parse errors are checked along with the
// fields filled before the failure. The component's tests cover its defaults, the list editing
// that works only while the application is not playing, and the binding of script tables at
// creation. The last tests go through the reflection registry, where the names and array proxies
// used by scripts must match the C++ members.
TEST(Symbol, IsNormalSymbolCoversPlainAndBig4Cells) {
  struct Case {
    SymbolType type;
    bool normal;
  } cases[] = {{SymbolType::Normal, true},
               {SymbolType::NormalDouble, true},
               {SymbolType::Big4A_1, true},
               {SymbolType::Big4D_4, true},
               {SymbolType::Wild, false},
               {SymbolType::Big3_1_1, false},
               {SymbolType::BigA4A_1, false},
               {SymbolType::NullType, false},
               {SymbolType::BigA3A_1, false},
               {SymbolType::NullSymbol, false},
               {static_cast<SymbolType>(4005), false}};
  for (const Case& c : cases) {
    Symbol s;
    s.type = c.type;
    // The cases are reported by number, which also works for a value such as 4005 that is given
    // only as a cast.
    EXPECT_EQ(s.IsNormalSymbol(), c.normal) << static_cast<int>(c.type);
  }
}

TEST(Symbol, OneWeightFillsEveryRegimeButTwentyPercent) {
  Symbol s("Symbols/Seven", SymbolType::Wild, 7, "5,10,20");
  EXPECT_EQ(s.type, SymbolType::Wild);
  // The flag tells the two constructors apart afterwards: false for one shared weight, true for a
  // list with a weight per reel.
  EXPECT_FALSE(s.m_bFrequencyPerReel);
  for (auto* table :
       {&s.m_frequency95, &s.m_frequency50, &s.m_frequency140, &s.m_frequency70, &s.m_frequency300, &s.m_frequency1000})
    EXPECT_EQ(*table, std::vector<int32_t>(10, 7));
  // This table is left at zero by both constructors and has to be filled separately.
  EXPECT_EQ(s.m_frequency20, std::vector<int32_t>(10, 0));
  // Three rewards fill entries 0-2 of both tables; the rest stay 0.
  std::vector<float> rewards{5, 10, 20, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(s.m_fRewards, rewards);
  EXPECT_EQ(s.m_freeSpinRewards, rewards);
}

TEST(Symbol, WeightListTakesTheFirstTenForReelsZeroToNine) {
  // The eleventh weight is dropped without an error, whereas an eleventh reward throws in
  // BadListsFailWithTheEngineErrorsAndKeepWhatWasFilled.
  Symbol s("p", SymbolType::Normal, std::string("1,2,3,4,5,6,7,8,9,10,11"), "1");
  std::vector<int32_t> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_TRUE(s.m_bFrequencyPerReel);
  for (auto* table :
       {&s.m_frequency95, &s.m_frequency50, &s.m_frequency140, &s.m_frequency70, &s.m_frequency300, &s.m_frequency1000})
    EXPECT_EQ(*table, expected);
  // The weight list does not reach this table either.
  EXPECT_EQ(s.m_frequency20, std::vector<int32_t>(10, 0));
  // The tables are copies, not one shared array.
  s.m_frequency50[0] = 99;
  EXPECT_EQ(s.m_frequency95[0], 1);
}

TEST(Symbol, DefaultsOfAFreshRecord) {
  Symbol s;
  EXPECT_EQ(s.m_nPoorSize, 15);
  EXPECT_EQ(s.m_strKindTag, "");
  EXPECT_EQ(s.m_strPrefabName, "");
  EXPECT_EQ(s.m_fRewards.size(), 10u);
  EXPECT_FALSE(s.prfab);
  StickySymbol sticky;
  // A default record carries -100 as both type and position, which sets it apart from a placed one
  // such as reel position 2 below.
  EXPECT_EQ(static_cast<int>(sticky.m_symbolType), -100);
  EXPECT_EQ(sticky.m_nReelPos, -100);
  StickySymbol placed(nullptr, SymbolType::Scatter, 2);
  EXPECT_EQ(placed.m_symbolType, SymbolType::Scatter);
  EXPECT_EQ(placed.m_nReelPos, 2);
  symbolParam param;
  EXPECT_EQ(param.m_nSymbolID, -1);
  EXPECT_EQ(param.m_arryFreeSpinReward.size(), 10u);
  levelParamData level;
  EXPECT_EQ(level.nVersion, 1);
  EXPECT_EQ(level.nLevelID, -1);
  EXPECT_TRUE(level.m_listSymbolParam.empty());
}

TEST(Symbol, BadListsFailWithTheEngineErrorsAndKeepWhatWasFilled) {
  // A list must hold at least ten weights, one for each table entry; with three the read runs past
  // the end of the list.
  EXPECT_THROW(Symbol("p", SymbolType::Normal, std::string("1,2,3"), "1"), engine::IndexOutOfRangeException);
  EXPECT_THROW(Symbol("p", SymbolType::Normal, std::string("1,2,x,4,5,6,7,8,9,10"), "1"), engine::FormatException);
  // Rewards may be fewer than ten but not more, because each one is written to the entry of its
  // own index.
  EXPECT_THROW(Symbol("p", SymbolType::Normal, 1, "1,2,3,4,5,6,7,8,9,10,11"), engine::IndexOutOfRangeException);
  // An empty piece between two commas is an error and is not read as 0.
  EXPECT_THROW(Symbol("p", SymbolType::Normal, 1, "1,,2"), engine::FormatException);
  // Rewards are stored as floats but parsed as whole numbers, so a fraction is refused.
  EXPECT_THROW(Symbol("p", SymbolType::Normal, 1, "1.5"), engine::FormatException);
  // A number too large for 32 bits is reported as a format error, not wrapped or cut off.
  EXPECT_THROW(Symbol("p", SymbolType::Normal, 1, "99999999999"), engine::FormatException);
  Symbol partial;
  EXPECT_THROW(partial.BaseSet("p", SymbolType::Bonus, "1,2,3,4,5,6,7,8,9,10,11"), engine::IndexOutOfRangeException);
  // The type is assigned before the rewards are parsed, so it survives the exception.
  EXPECT_EQ(partial.type, SymbolType::Bonus);
  // The first ten rewards are already stored when the eleventh throws, so a caller that catches
  // the error holds a partly filled symbol.
  EXPECT_EQ(partial.m_fRewards[9], 10.0f);
  // Blanks around a number and a leading sign are accepted: " -3 " becomes -3.
  EXPECT_EQ(Symbol("p", SymbolType::Normal, 1, " -3 ,+4").m_fRewards[0], -3.0f);
}

TEST(Symbol, TemplateComesFromTheResourceLoaderOrStaysNull) {
  SlotsWorld w;
  engine::SceneObject* prefab = engine::SceneObject::Create("SevenPrefab");
  // The loader knows one path and returns null for others, which gives the symbol an empty
  // template instead of an error.
  Symbol::SetResourceLoader([&](std::string_view path) { return path == "Symbols/Seven" ? prefab : nullptr; });
  EXPECT_EQ(Symbol("Symbols/Seven", SymbolType::Normal, 1, "1").prfab.get(), prefab);
  EXPECT_FALSE(Symbol("Symbols/Missing", SymbolType::Normal, 1, "1").prfab);
  // The loader is static and the lambda refers to a local variable, so it must be removed before
  // this test returns.
  Symbol::SetResourceLoader(nullptr);
}

TEST(Line, HexToColor) {
  engine::Color c = Line::HexToColor("ff8000");
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  // The middle pair 80 is hexadecimal for 128, and each channel is divided by 255, which gives
  // about 0.502.
  EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  EXPECT_FLOAT_EQ(c.a, 1.0f);
  engine::Color withAlpha = Line::HexToColor("FF8000AA");
  EXPECT_EQ(withAlpha.r, c.r);
  EXPECT_EQ(withAlpha.g, c.g);
  // The fourth pair is ignored: AA would be 170 / 255, about 0.667, but the colour stays opaque.
  EXPECT_EQ(withAlpha.a, 1.0f);
  EXPECT_THROW(Line::HexToColor("ff80g0"), engine::FormatException);
  // A leading # is not stripped; it becomes part of the first pair and fails as a digit.
  EXPECT_THROW(Line::HexToColor("#ff8000"), engine::FormatException);
  // Two pairs cover red and green only, so reading blue goes past the end of the text.
  EXPECT_THROW(Line::HexToColor("ff80"), engine::IndexOutOfRangeException);
  Line line(5, "0000ff");
  // The 5 passed to the constructor neither sizes nor fills the slot table, which holds ten zeros.
  EXPECT_EQ(line.Slots, std::vector<int32_t>(10, 0));
  EXPECT_FLOAT_EQ(line.color.b, 1.0f);
}

TEST(SlotsGame, DefaultsOfTheMachineComponent) {
  SlotsWorld w;
  auto* game = engine::SceneObject::Create("Machine")->AddComponent<SlotsGame>();
  EXPECT_EQ(game->m_nVersion, 1);
  EXPECT_EQ(static_cast<int>(game->m_enumLevelType), -1);
  EXPECT_FLOAT_EQ(game->m_fWinShowPeriod, 1.3335f);
  EXPECT_EQ(game->m_allWinLines.size(), 28u);
  EXPECT_EQ(game->m_goAllWinLines.size(), 28u);
  EXPECT_EQ(game->RowCount, 3);
  EXPECT_EQ(game->ActiveReel, -1);
  EXPECT_EQ(game->SplashActive, -1);
  EXPECT_EQ(game->BoundSpeed, 8);
  EXPECT_EQ(game->Acceleration, 300);
  EXPECT_EQ(game->SpeedMax, 2000);
  EXPECT_EQ(game->RotateDistance, 600);
  EXPECT_EQ(game->m_fMarginSize, 25);
  EXPECT_EQ(game->m_nReturnRateBaseRandom, 20);
  EXPECT_EQ(game->m_fReturnRate50, 2);
  EXPECT_FLOAT_EQ(game->m_fReturnRate95Value, 0.95f);
  EXPECT_FLOAT_EQ(game->m_fReturnRate140Value, 1.4f);
  EXPECT_EQ(game->m_nSimulationMaxCoins, 200);
  EXPECT_EQ(game->m_nSimulationCoin0Count, 10);
  EXPECT_EQ(game->m_enumReturnRateType, enumReturnRateTYPE::enumReturnType_Normal);
  // The previous rate type starts different from the current one, so a comparison of the two sees
  // a change at first.
  EXPECT_EQ(game->m_enumPreReturnRateType, enumReturnRateTYPE::enumReturnType_Null);
  // Adding the component is enough to make it the static instance; no step is needed.
  EXPECT_EQ(SlotsGame::instance.get(), game);
  EXPECT_TRUE(w.log->contains("instance: Machine"));
}

TEST(SlotsGame, AuthoringEditsListsInTheEditorOnly) {
  SlotsWorld w;
  auto* game = engine::SceneObject::Create("Machine")->AddComponent<SlotsGame>();
  Application::SetPlaying(false);
  game->RowCount = 4;
  game->SymbolAdd();
  // Inserting at 0 pushes the added symbol to index 1, where the tag below marks it so that it can
  // be recognised after the removal.
  game->SymbolInsert(0);
  game->Symbols[1]->m_strKindTag = "second";
  ASSERT_EQ(game->Symbols.size(), 2u);
  EXPECT_EQ(game->Symbols[0]->m_fRewards, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(game->Symbols[0]->m_frequency95, std::vector<int32_t>(10, 0));
  EXPECT_EQ(game->Symbols[0]->type, SymbolType::Normal);
  game->LineAdd();
  EXPECT_EQ(game->Lines[0]->color.r, 0.0f);
  // A new line starts as opaque black.
  EXPECT_EQ(game->Lines[0]->color.a, 1.0f);
  game->BetAdd();
  game->BetAdd();
  game->TotalBetTable[1] = 5;
  // New bets start at 1, so the table goes from {1, 1} to {1, 5}, and the insert puts another 1
  // ahead of the 5.
  game->BetInsert(1);
  EXPECT_EQ(game->TotalBetTable, (std::vector<float>{1, 1, 5}));
  // Removes the first entry and leaves {1, 5}; the call without an index below then takes the last
  // one and leaves {1}.
  EXPECT_TRUE(game->BetRemove(0));
  EXPECT_TRUE(game->BetRemove());
  EXPECT_EQ(game->TotalBetTable, (std::vector<float>{1}));
  EXPECT_TRUE(game->SymbolRemove(0));
  EXPECT_EQ(game->Symbols[0]->m_strKindTag, "second");
  // In the editor a bad index throws, unlike the same kind of call while playing, which returns
  // false.
  EXPECT_THROW(game->SymbolRemove(5), engine::IndexOutOfRangeException);
  EXPECT_THROW(game->LineRemove(-1), engine::IndexOutOfRangeException);

  // From here on the editing calls must leave the lists as they are, so the sizes below are those
  // from the editor part.
  Application::SetPlaying(true);
  game->SymbolAdd();
  game->LineInsert(0);
  game->BetAdd();
  EXPECT_EQ(game->Symbols.size(), 1u);
  EXPECT_EQ(game->Lines.size(), 1u);
  EXPECT_FALSE(game->BetRemove(0));
  EXPECT_FALSE(game->SymbolRemove());
  EXPECT_FALSE(game->LineRemove(7));  // no range check while running: nothing is touched
  EXPECT_EQ(game->TotalBetTable.size(), 1u);
}

TEST(SlotsGame, CreationCopiesTwentyPercentWeightsAndBindsTheScriptTable) {
  SlotsWorld w;
  auto env = std::make_shared<slots_test::FakeEnvironment>();
  auto table = std::make_shared<slots_test::FakeTable>();
  std::vector<std::shared_ptr<ScriptTable>> simulated;
  // The callback records its argument, which lets the test compare the table passed as self with
  // the one that was registered.
  table->callbacks["onSimulationFunc"] = [&](std::shared_ptr<ScriptTable> t) { simulated.push_back(t); };
  table->callbacks["initLevelParam"] = [](std::shared_ptr<ScriptTable>) {};
  env->globals["SlotsGameLua"] = table;
  ScriptEnvironment::SetCurrent(env);

  // Scene-authored values are in place before creation, as a loaded scene has them.
  engine::SceneObject* go = engine::SceneObject::Create("Machine");
  // An inactive object holds back the component's creation step, so the fields can be filled
  // first; activating it then runs that step.
  go->SetActive(false);
  auto* game = go->AddComponent<SlotsGame>();
  auto symbol = std::make_shared<Symbol>();
  symbol->m_frequency20[3] = 42;
  game->Symbols.push_back(symbol);
  go->SetActive(true);
  // Creation copies the twenty-percent weights into the seventy-percent table, so the 42 at index
  // 3 shows up there too.
  EXPECT_EQ(symbol->m_frequency70[3], 42);
  EXPECT_EQ(game->m_LuaTable, table);
  EXPECT_TRUE(game->m_LuaInitLevelParamFunc);
  // Set after creation, so it changes only the logged name; the table bound earlier stays in use,
  // as the next checks show.
  game->m_enumLevelType = enumLEVELTYPE::enumLevelType_GoldRush;
  game->Simulation();
  ASSERT_EQ(simulated.size(), 1u);
  EXPECT_EQ(simulated[0], table);
  EXPECT_TRUE(w.log->contains("------Simulation()--------m_enumLevelType: enumLevelType_GoldRush"));

  // The classic kind binds its own table and has no set-up hook; an unnamed value logs as a number.
  auto classic = std::make_shared<slots_test::FakeTable>();
  classic->callbacks["onSimulationFunc"] = [&](std::shared_ptr<ScriptTable> t) { simulated.push_back(t); };
  classic->callbacks["initLevelParam"] = [](std::shared_ptr<ScriptTable>) {};
  env->globals["ClassicSlotsGameLua"] = classic;
  engine::SceneObject* go2 = engine::SceneObject::Create("Classic");
  go2->SetActive(false);
  auto* classicGame = go2->AddComponent<SlotsGame>();
  // Must be set while the object is still inactive, because creation chooses between SlotsGameLua
  // and ClassicSlotsGameLua by this value.
  classicGame->m_enumLevelType = static_cast<enumLEVELTYPE>(150);
  go2->SetActive(true);
  EXPECT_EQ(classicGame->m_LuaTable, classic);
  // The classic table does offer initLevelParam, so the empty hook comes from the machine's kind
  // and not from a missing function.
  EXPECT_FALSE(classicGame->m_LuaInitLevelParamFunc);
  classicGame->Simulation();
  EXPECT_EQ(simulated.back(), classic);
  // The machine created last replaces the earlier one as the static instance, although the first
  // still exists.
  EXPECT_EQ(SlotsGame::instance.get(), classicGame);
  EXPECT_TRUE(w.log->contains("m_enumLevelType: 150"));
}

TEST(SlotsGame, WithoutScriptsSimulationDoesNothing) {
  SlotsWorld w;
  auto* game = engine::SceneObject::Create("Machine")->AddComponent<SlotsGame>();
  EXPECT_FALSE(game->m_LuaTable);
  game->Simulation();
  // Simulation returns before it writes its log line when no table was bound.
  EXPECT_FALSE(w.log->contains("Simulation()"));
}

TEST(SlotsRegistration, ScriptsReachMembersByTheirNames) {
  auto& registry = engine::reflect::Registry::instance();
  struct Case {
    const char* cls;
    std::vector<const char*> members;
  } cases[] = {
      {"Reelwick.Symbol", {"prfab", "m_frequency1000", "m_freeSpinRewards", "BaseSet", "IsNormalSymbol", "SetPrefab"}},
      {"Reelwick.Line", {"Slots", "color", "HexToColor"}},
      {"Reelwick.StickySymbol", {"m_goSymbol", "m_symbolType", "m_nReelPos"}},
      {"Reelwick.symbolParam", {"m_nSymbolID", "m_arryFreeSpinReward"}},
      {"Reelwick.levelParamData", {"nVersion", "m_listSymbolParam"}},
      {"Reelwick.SlotsGame", {"instance", "getReelBGPostion", "m_LuaSimulationFunc", "m_listGroup9", "BetRemove"}},
      {"Reelwick.SlotsReel", {"Destory", "m_bPlayingSlotFireSound", "m_listOrderZSymbolIDs", "SymbolPos"}},
      {"Reelwick.SlotsNumber", {"AddUIText", "ChangeDelta", "m_worldSdfText", "m_fStartValue", "End"}},
      {"Reelwick.ThemeReal3D", {"RealTimeUpdateCurve", "mObjList", "currentSceneName"}},
      {"Reelwick.ThemeRuler", {"goLevelData", "SetPosition"}},
      {"ThemeSimuGraph", {"AllocZone", "fYMaxNoScale", "mEnumReturnRateTYPE"}},
      {"GizmosShowSpinZone", {"mZone", "scriptEnv"}},
      {"SceneObjectExtention", {"FindDeepChild", "DestroyAllChildren"}},
      {"ArrayGCPool_Vector3", {"Pop", "recycle", "release", "mPoolQueue"}},
  };
  for (const Case& c : cases) {
    const engine::reflect::ClassInfo* info = registry.findClass(c.cls);
    ASSERT_NE(info, nullptr) << c.cls;
    // The lookup includes base classes, so a listed member may be registered on a parent and still
    // count.
    for (const char* m : c.members) EXPECT_NE(info->findMemberInHierarchy(m), nullptr) << c.cls << "." << m;
  }
  const engine::reflect::EnumInfo* level = registry.findEnum("Reelwick.enumLEVELTYPE");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->values.size(), 55u);
  // The run from 18 to 71 accounts for 54 of the 55 entries, and a gap in it would leave a kind
  // without a name for scripts.
  for (int v = 18; v <= 71; ++v) EXPECT_NE(level->nameOf(v), nullptr) << v;
  EXPECT_EQ(std::string(registry.findEnum("Reelwick.SymbolType")->nameOf(6)), "Wild");
}

TEST(SlotsRegistration, RecordArraysAreLiveFixedLengthProxies) {
  auto symbol = std::make_shared<Symbol>();
  const auto* info = engine::reflect::Registry::instance().findClass("Reelwick.Symbol");
  const engine::reflect::Member* m = info->findMember("m_frequency95");
  engine::reflect::Value v = m->get(symbol.get(), engine::reflect::Owner{nullptr, symbol});
  auto& proxy = *v.as<engine::reflect::ContainerValue>().container;
  EXPECT_TRUE(proxy.isFixedSize());
  EXPECT_EQ(proxy.size(), 10u);
  // Writes through the proxy, whose index starts at zero here; the check below reads the record
  // itself to show that no copy was changed.
  proxy.set(4, engine::reflect::Value(int64_t{9}));
  EXPECT_EQ(symbol->m_frequency95[4], 9);
  // Adding an entry is refused, since the machine relies on ten entries per table.
  EXPECT_THROW(proxy.add(engine::reflect::Value(int64_t{1})), engine::InvalidOperationException);
}

}  // namespace
