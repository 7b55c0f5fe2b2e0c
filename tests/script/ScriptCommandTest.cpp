// `reelwick script` and `reelwick api` as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/RunProgram.h"
#include "support/TestHttpServer.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder. Scripts are written into it with Write, the program is
// run on them through Reelwick, and the result is judged by its exit code and captured output. The
// Lua scripts do their own checking with assert, so a failed assertion inside one shows up here as
// a non-zero exit code with the message in the output.
class ScriptCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the test name keeps
    // tests within one process apart.
    dir = fs::temp_directory_path() / ("reelwick-cli-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to the program. An existing file of that name is overwritten,
    // so ExitCodes can reuse case.lua for each row.
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path dir;
};

TEST_F(ScriptCommand, ExitCodes) {
  struct Case {
    std::string script;
    int code;
    const char* output;
  };
  // A script that runs to its end gives 0, and one that fails to compile or raises an error gives
  // 1 with the reason in the output. Player.exit chooses the code itself: the row with exit(3)
  // would end with 1 if the error after it were still reached.
  const Case cases[] = {
      {"print('fine')", 0, "fine"},
      {"local function f() error('broken here') end f()", 1, "broken here"},
      {"local function f() error('broken here') end f()", 1, "stack traceback"},
      {"Player.exit(3) error('not reached')", 3, ""},
      {"Player.step(2) Player.exit(0)", 0, ""},
      {"local x = = 1", 1, "unexpected symbol"},
      {"Player.screenshot()", 1, "Player.screenshot: a file path expected"},
  };
  for (const Case& c : cases) {
    Result r = Reelwick({"script", Write("case.lua", c.script)});
    EXPECT_EQ(r.exitCode, c.code) << c.script << "\n" << r.output;
    // An empty expected text is found at position 0 of any output, so those rows check the exit
    // code alone.
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.script << "\n" << r.output;
  }
  // Wrong usage gives 2, which keeps it distinct from the 1 of a failing script.
  EXPECT_EQ(Reelwick({"script"}).exitCode, 2);
  EXPECT_EQ(Reelwick({"script", (dir / "missing.lua").string()}).exitCode, 2);
  // The script is empty but valid, so the 2 can only come from --data lacking its folder.
  EXPECT_EQ(Reelwick({"script", Write("ok.lua", ""), "--data"}).exitCode, 2);
}

TEST_F(ScriptCommand, PlayerStepsTheClockAndCapturesTheLog) {
  // The clock reads 1/60 after the first step, then 3 * 0.5 = 1.5 more, about 1.5167 in all. The
  // log is cleared just before the print, so exactly one line is expected.
  std::string script = Write("player.lua", R"(
    assert(select('#', ...) == 2 and arg[1] == 'one' and arg[2] == 'two', 'arguments')
    Player.step()
    assert(math.abs(Player.time() - 1 / 60) < 1e-9, 'one frame of 1/60')
    Player.step(3, 0.5)
    assert(math.abs(Player.time() - (1 / 60 + 1.5)) < 1e-6, 'three frames of 0.5')
    Player.clearLog()
    print('captured')
    local log = Player.log()
    assert(#log == 1 and log[1].level == 'info' and log[1].text == 'captured', 'log lines')
    Engine.Preferences.SetString('k', 'v')
    Engine.Preferences.Save()
  )");
  fs::path data = dir / "data";
  // The option stands between the two script arguments on purpose: the script must still see just
  // "one" and "two".
  Result r = Reelwick({"script", script, "one", "--data", data.string(), "two"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(data / "preferences.json")) << r.output;
}

// A game test written only in Lua: a button click, a pause, and an odds download
// from a server on 127.0.0.1, whose address the script sets as the deployment setting.
TEST_F(ScriptCommand, AScriptDrivesAClickAPauseAndAnOddsDownload) {
  // The server has to outlive the run below, and its route is registered before the script can ask
  // for it.
  testing_support::TestHttpServer server;
  server.Serve("/odds/theme7", {200, "odds of theme 7"});
  // Press and release are each followed by a step, so they fall in separate frames. The point
  // 320,240 is the middle of the 640 by 480 screen. The download finishes at no fixed frame, so
  // the script polls for the cached file for up to 600 frames; if it never appears, text stays nil
  // and the last assert fails.
  std::string script = Write("game.lua", R"(
    local server = ...
    Player.screenSize(640, 480)
    local canvas = Engine.SceneObject("canvas")
    canvas:AddComponent(Engine.Canvas)
    Engine.SceneObject("events"):AddComponent(Engine.EventSystem)
    local button = Engine.SceneObject("spin")
    button.transform:SetParent(canvas.transform, false)
    button:AddComponent(Engine.Image)
    local clicked = 0
    button:AddComponent(Engine.Button).onClick:AddListener(function() clicked = clicked + 1 end)
    Player.step()
    Player.press(320, 240) Player.step()
    Player.release(320, 240) Player.step()
    assert(clicked == 1, 'the button was clicked ' .. clicked .. ' times')

    local paused = {}
    local App = {}
    function App:onApplicationPause(p) paused[#paused + 1] = tostring(p) end
    GameLua.ApplicationBehaviour.Bind(Engine.SceneObject("app"), App)
    Player.step()
    Player.pause(true) Player.pause(false)
    assert(table.concat(paused, ",") == "true,false", 'pause events: ' .. table.concat(paused, ","))

    Player.setOddsServer(server)
    local odds = Engine.SceneObject("odds"):AddComponent(OddsManager)
    odds:FetchOdd("theme7")
    local path = Engine.Application.persistentDataPath .. "/odds/theme7"
    local text
    for i = 1, 600 do
      Player.step()
      local f = io.open(path, "rb")
      if f then text = f:read("a") f:close() break end
    end
    assert(text == "odds of theme 7", 'the cached odds file: ' .. tostring(text))
  )");
  // The address arrives in the script as its first vararg, the local named server.
  Result r = Reelwick({"script", script, server.url("/")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScriptCommand, ApiPrintsAnnotations) {
  Result r = Reelwick({"api"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("---@class Engine.Transform: Engine.Component"), std::string::npos);
  Result extra = Reelwick({"api", "extra"});
  EXPECT_EQ(extra.exitCode, 2);
  EXPECT_NE(extra.output.find("unknown argument 'extra'"), std::string::npos) << extra.output;
  EXPECT_NE(Reelwick({"api", "--dir"}).output.find("--dir needs a folder"), std::string::npos);
  // A game never has the Player table: it is listed apart, for script tests.
  EXPECT_EQ(r.output.find("---@class Player\n"), std::string::npos);
  Result player = Reelwick({"api", "--player"});
  ASSERT_EQ(player.exitCode, 0);
  // What an editor needs to accept correct scripts: real parameter names, generic
  // class-taking methods, the Player table.
  for (const char* fragment : {
           "---@generic T\n---@param type T\n---@return T\nfunction Engine.SceneObject:AddComponent(type) end",
           "---@generic T\n---@param type T\n---@return T\nfunction Engine.SceneObject:GetComponent(type) end",
           "---@return T[]\nfunction Engine.SceneObject:GetComponents(type) end",
           "---@param target Engine.Component\n---@param to number\n---@param time number\n",
           "---@overload fun(path: string, type: table): any\nfunction Engine.Resources.Load(path) end",
       })
    EXPECT_NE(r.output.find(fragment), std::string::npos) << fragment;
  // Looked up in the --player output, because the plain listing must not contain this table.
  for (const char* fragment :
       {"---@class Player\n", "function Player.step(frames, dt) end", "function Player.screenshot(path) end"})
    EXPECT_NE(player.output.find(fragment), std::string::npos) << fragment;
  EXPECT_EQ(r.output.find("arg1: Engine"), std::string::npos) << "parameters are named";
}

TEST_F(ScriptCommand, ApiDirectoryMakesRapidjsonAModuleRequireResolves) {
  // The files go into the named folder, while .luarc.json is expected beside it, in the parent;
  // that is why its library path reads "luals/game".
  Result r = Reelwick({"api", "--dir", (dir / "luals").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // A file that was not written leaves its text empty, which fails the searches below that expect
  // a match but would satisfy those that expect none.
  std::ifstream json(dir / "luals" / "game" / "rapidjson.lua"), main(dir / "luals" / "game" / "reelwick.lua"),
      player(dir / "luals" / "player" / "player.lua"), luarc(dir / ".luarc.json");
  std::stringstream jsonText, mainText, playerText, luarcText;
  jsonText << json.rdbuf();
  mainText << main.rdbuf();
  playerText << player.rdbuf();
  luarcText << luarc.rdbuf();
  // The editor reads the game's surface; the Player table is a file of its own, for script tests.
  EXPECT_NE(luarcText.str().find("\"workspace.library\": [\"luals/game\"]"), std::string::npos) << luarcText.str();
  EXPECT_NE(luarcText.str().find("\"runtime.version\": \"Lua 5.3\""), std::string::npos) << luarcText.str();
  EXPECT_NE(playerText.str().find("function Player.step(frames, dt) end"), std::string::npos);
  EXPECT_EQ(mainText.str().find("---@class Player"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this tests the file's
  // first line.
  EXPECT_EQ(jsonText.str().rfind("---@meta rapidjson\n", 0), 0u) << jsonText.str();
  EXPECT_NE(jsonText.str().find("function rapidjson.decode(text) end"), std::string::npos);
  // The value a module file returns is what require hands to its caller, so the table has to be
  // returned last.
  EXPECT_TRUE(jsonText.str().ends_with("return rapidjson\n"));
  // Declared once, in the module's own file.
  EXPECT_EQ(mainText.str().find("---@class rapidjson"), std::string::npos);
  // This match also proves the main file has content, without which the two absence checks on it
  // would mean nothing.
  EXPECT_NE(mainText.str().find("---@class Engine.Transform: Engine.Component"), std::string::npos);
}

}  // namespace
