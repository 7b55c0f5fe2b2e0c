// `reelwick simulate` on small packages whose figures are known: the machine's own
// Lua rules (the demo's maths module) against the full cycle, shards, and the
// errors a maths developer meets.
#include <gtest/gtest.h>

#include "GamePackage.h"
#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// Three reels of one row, strips [A, W]: every stop pays (full cycle in LineModelTest), 520 coins over 8 stops at 4.
constexpr const char* kMachine = R"({"objects": [{"name": "Machine", "components": [{"type": "Reelwick.SlotsGame",
  "values": {"RowCount": 1, "TotalBetTable": [4], "Lines": [{"Slots": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}],
    "Symbols": [
      {"m_strPrefabName": "A", "type": "Normal", "m_frequency95": [1, 1, 1, 0, 0, 0, 0, 0, 0, 0],
       "m_fRewards": [0, 0, 10, 0, 0, 0, 0, 0, 0, 0]},
      {"m_strPrefabName": "W", "type": "Wild", "m_frequency95": [1, 1, 1, 0, 0, 0, 0, 0, 0, 0],
       "m_fRewards": [0, 20, 50, 0, 0, 0, 0, 0, 0, 0]}]}}]}]})";

// SlotsGameLua starts as an empty table because the rules appended after this text assign into it.
// With no rules it has no onSimulationFunc, which is what the "nohook" case relies on.
constexpr const char* kMainHead = R"(
Main = {}
ADHandler = {}
function ADHandler:isADEnabled() return false end
function Main:init() end
SlotsGameLua = {}
)";

class SimulateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("simulate_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }

  // A package whose Main ends with `rules` (SlotsGameLua is defined before them).
  std::string Package(const std::string& name, const std::string& rules) {
    GameSources s;
    s.bootLua = kStandardBoot;
    s.modules["Lua.Main"] = std::string(kMainHead) + rules;
    // An unreadable demo module becomes an empty source here, so the trouble shows only when a
    // script requires it.
    s.modules["Lua.FlatMaths"] =
        engine::fs::ReadFile(REELWICK_SOURCE_DIR "/examples/demo/luacode/Assets/LuaCode/Lua/FlatMaths.lua")
            .value_or("");
    s.assets["Boot.scene.json"] =
        R"({"objects": [{"name": "Boot", "components": [{"type": "BootBehaviour", "values": {"m_editorTest": false}}]}]})";
    s.assets["Machine.prefab.json"] = kMachine;
    // A prefab that loads but has no components, for the case of a machine file without a machine
    // in it.
    s.assets["Empty.prefab.json"] = R"({"objects": [{"name": "NotAMachine"}]})";
    // A failed ASSERT in MakeGamePackage returns from that function only. The path is still
    // returned and the calling test carries on, already marked as failed.
    MakeGamePackage(Path(name + "-src"), Path(name), s);
    return Path(name);
  }
  std::string Good() { return Package("good", "SlotsGameLua.onSimulationFunc = require('Lua.FlatMaths').simulate\n"); }

  std::string dir_;
};

TEST_F(SimulateCommandTest, TheScriptsSpinsMatchTheFullCycleOfTheRecords) {
  const std::string game = Good();
  // 700 does not divide 3,000: four full batches make 2,800 spins and a last one of 200 completes
  // the run. The regime is given in lower case and reported as "Normal".
  SplitResult r = ReelwickSplit({"simulate", game, "--machine", "Machine.prefab.json", "--regime", "normal", "--spins",
                                 "3000", "--batch", "700", "--exact", "--graph", Path("graph.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "regime Normal (0): 3,000 spins at 4 coins")) << r.out;
  // Three reels with two symbols each give 2 x 2 x 2 = 8 stops. At 4 coins a stop the cycle bets
  // 32, and 520 / 32 = 16.25, the 1625 % expected below.
  EXPECT_TRUE(Has(r.out, "exact (full cycle of 8 stops)")) << r.out;
  // The exact line: 520 / 32; every stop pays, in the script's spins as in the cycle.
  EXPECT_TRUE(Has(r.out, "1625.0000 %")) << r.out;
  EXPECT_TRUE(Has(r.out, "hit frequency          100.0000 %               100.0000 %")) << r.out;
  // Three wilds pay 50 times the bet, and 50 x 4 = 200 coins.
  EXPECT_TRUE(Has(r.out, "largest win            200 (50.00x)")) << r.out;
  // Progress goes to standard error and the report to standard output, so a report can be piped
  // without progress lines in it.
  EXPECT_TRUE(Has(r.err, "simulate: Normal 3000 / 3000 spins (100 %)")) << r.err;
  const engine::gles::Image graph = engine::gles::Image::LoadPng(Path("graph.png"));
  EXPECT_EQ(graph.width(), 1400);
  EXPECT_EQ(graph.height(), 960);
}

// The demo boots its whole game (sprites, texts, the drum) and still needs no GL.
TEST_F(SimulateCommandTest, TheDemoMachineSimulatesWithoutAGLContext) {
  // The package is read from the build directory, so the demo has to be built before this test
  // runs.
  SplitResult r = ReelwickSplit({"simulate", REELWICK_BINARY_DIR "/examples/demo.pkg", "--machine",
                                 "Resources/FlatMachine.prefab.json", "--regime", "Rate70", "--spins", "500"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "regime Rate70 (3): 500 spins at 50 coins")) << r.out;
  EXPECT_FALSE(Has(r.err, "GL context")) << r.err;
  EXPECT_FALSE(Has(r.err, "error")) << r.err;
}

TEST_F(SimulateCommandTest, ShardsAreReproducibleAndMergeToTheWholeRun) {
  const std::string game = Good();
  std::vector<std::string> files;
  // The leading digit of each shard names its file, so files[0] to files[2] hold shards 1 to 3 in
  // order. The seed has its top bit set and needs the full unsigned 64-bit range.
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    files.push_back(Path(std::string("shard") + shard[0] + ".json"));
    SplitResult r =
        ReelwickSplit({"simulate", game, "--machine", "Machine.prefab.json", "--regime", "Normal", "--spins", "1000",
                       "--seed", "0xfeedface12345678", "--shard", shard, "--json", files.back(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With --quiet even the progress lines are gone, so standard error must be empty on success.
    EXPECT_EQ(r.err, "");
  }
  // The same shard elsewhere draws the same spins.
  SplitResult again =
      ReelwickSplit({"simulate", game, "--machine", "Machine.prefab.json", "--regime", "Normal", "--spins", "1000",
                     "--seed", "0xfeedface12345678", "--shard", "2/3", "--json", Path("again.json"), "--quiet"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Whole files are compared, so the JSON may hold nothing that differs between two runs of one
  // shard, such as a time or its own output path.
  EXPECT_EQ(engine::fs::ReadFile(Path("again.json")), engine::fs::ReadFile(files[1]));
  // 1,000 spins over 3 shards leave one over: 334 + 333 + 333.
  EXPECT_TRUE(Has(engine::fs::ReadFile(files[0]).value_or(""), "\"spins\": 334,"))
      << "the first shard takes the odd spin";

  // The files are given as shards 3, 1, 2. The merge has to print the same report as for 1, 2, 3,
  // so nothing in it may depend on argument order.
  SplitResult merged = ReelwickSplit({"simulate", "--merge", files[2], files[0], files[1]});
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  EXPECT_TRUE(Has(merged.out, "1,000 spins a regime in all 3 shards")) << merged.out;
  EXPECT_TRUE(Has(merged.out, "regime Normal (0): 1,000 spins at 4 coins")) << merged.out;
  SplitResult ordered = ReelwickSplit({"simulate", "--merge", files[0], files[1], files[2]});
  EXPECT_EQ(ordered.out, merged.out);

  // A repeated shard is refused, since adding it again would count its spins twice.
  SplitResult twice = ReelwickSplit({"simulate", "--merge", files[0], files[0]});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_TRUE(Has(twice.err, "shard 1 is given twice")) << twice.err;
  // Valid JSON with a number where a string belongs: the error has to name both the file and the
  // field.
  engine::fs::WriteFileAtomic(Path("bad.json"), "{\"game\": 1}");
  SplitResult bad = ReelwickSplit({"simulate", "--merge", Path("bad.json")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(Has(bad.err, "bad.json: needs a string \"game\"")) << bad.err;
}

TEST_F(SimulateCommandTest, MachinesAndScriptsThatCannotSimulateAreNamed) {
  // Each package is packed while this array is being built, before the first simulation runs. The
  // names differ so that each set of rules gets its own folder; Good() merely packs the same
  // sources twice. In "short" the script fills 5 - 1 = 4 balances of a batch of 5. In "stale" the
  // first batch fills 5 and the second 5 - 2 = 3, where leftovers from the first would still make
  // 5.
  struct Case {
    std::string package, machine;
    std::vector<std::string> extra;
    const char* fragment;
  } cases[] = {
      {Good(), "Empty.prefab.json", {}, "'Empty.prefab.json' holds no Reelwick.SlotsGame"},
      {Good(), "Missing.prefab.json", {}, "has no scene 'assets/Missing.prefab.json'"},
      {Package("nohook", ""), "Machine.prefab.json", {}, "SlotsGameLua has no function \"onSimulationFunc\""},
      {Package("short", R"(function SlotsGameLua:onSimulationFunc()
         local out = {}
         self.m_nSimuTableRemainMoneyPerSpin = out
         for i = 1, Reelwick.SlotsGame.instance.m_SimulationCount - 1 do out[i] = 0 end
       end
)"),
       "Machine.prefab.json",
       {"--batch", "5"},
       "onSimulationFunc left the array short: 4 of 5 balances"},
      // Full the first time, short after: only an array cleared between batches shows it.
      {Package("stale", R"(local calls = 0
       function SlotsGameLua:onSimulationFunc()
         calls = calls + 1
         self.m_nSimuTableRemainMoneyPerSpin = self.m_nSimuTableRemainMoneyPerSpin or {}
         local out = self.m_nSimuTableRemainMoneyPerSpin
         local n = Reelwick.SlotsGame.instance.m_SimulationCount
         for i = 1, calls == 1 and n or n - 2 do out[i] = self.m_nSimuStartMoney - 4 * i end
       end
)"),
       "Machine.prefab.json",
       {"--batch", "5"},
       "onSimulationFunc left the array short: 3 of 5 balances"},
      {Package("fails", "function SlotsGameLua:onSimulationFunc() error('no reels today') end\n"),
       "Machine.prefab.json",
       {},
       "onSimulationFunc failed: "},
      {Package("greedy", R"(function SlotsGameLua:onSimulationFunc()
         self.m_nSimuTableRemainMoneyPerSpin = { self.m_nSimuStartMoney - 5 }
       end
)"),
       "Machine.prefab.json",
       {"--batch", "1"},
       "spin 1 lost more than its bet of 4 coins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    // Ten spins with --batch 5 make two batches, which "stale" needs because its first call is
    // correct. The extra arguments are appended after these.
    std::vector<std::string> args = {"simulate", c.package, "--machine", c.machine, "--spins", "10", "--quiet"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SplitResult r = ReelwickSplit(args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Has(r.err, c.fragment)) << r.err;
    // A failed simulation prints nothing on standard output, so no partial figures can be taken
    // for a result.
    EXPECT_EQ(r.out, "");
  }
  // No game.pkg is created here, yet the complaint is about the shard: the arguments are checked
  // before the package matters. Wrong usage exits with 2, while the failures above exit with 1.
  SplitResult usage = ReelwickSplit({"simulate", "game.pkg", "--machine", "M", "--shard", "4/3"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_TRUE(Has(usage.err, "--shard needs K/M with 1 <= K <= M")) << usage.err;
}

}  // namespace
