#include "tools/reelwick/ScriptCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "host/BootBehaviour.h"
#include "script/ApiListing.h"
#include "script/Environment.h"
#include "tools/reelwick/GameSession.h"

namespace {

using engine::script::Environment;
using engine::script::ScriptError;

struct PlayerState {
  reelwick::GameSession* session = nullptr;
  engine::CaptureSink* log = nullptr;
  bool exitRequested = false;
  int exitCode = 0;
};

PlayerState& State(lua_State* L) { return *static_cast<PlayerState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Player.step([n [, dt]]): n frames of dt seconds (1 and 1/60 by default).
int StepImpl(lua_State* L) {
  PlayerState& s = State(L);
  lua_Integer n = 1;
  double dt = 1.0 / 60.0;
  if (!lua_isnoneornil(L, 1)) {
    if (!lua_isinteger(L, 1) || lua_tointeger(L, 1) < 0) throw ScriptError("Player.step: a frame count >= 0 expected");
    n = lua_tointeger(L, 1);
  }
  if (!lua_isnoneornil(L, 2)) {
    if (lua_type(L, 2) != LUA_TNUMBER || !(lua_tonumber(L, 2) >= 0))
      throw ScriptError("Player.step: a frame time >= 0 expected");
    dt = lua_tonumber(L, 2);
  }
  for (lua_Integer i = 0; i < n && !s.exitRequested; ++i) s.session->Step(1, dt);
  if (s.exitRequested) throw ScriptError("Player.exit");
  return 0;
}

int TimeImpl(lua_State* L) {
  lua_pushnumber(L, engine::Time::time);
  return 1;
}

// Player.screenshot(path): the current frame as PNG.
int ScreenshotImpl(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) throw ScriptError("Player.screenshot: a file path expected");
  std::string path = lua_tostring(L, 1);
  if (!State(L).session->Screenshot(path))
    throw ScriptError("Player.screenshot: cannot write '" + path + "' (no renderer in this build, or see the log)");
  return 0;
}

// Player.compareScreenshot(path, goldenPath, tolerance): whether the frame saved at `path`
// matches the golden PNG, every channel of every pixel within `tolerance` (0..255). When
// it does not, PATH.diff.png shows where: differing pixels red, the rest the golden, dimmed.
// Returns true, or false and the reason.
int CompareScreenshotImpl(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING)
    throw ScriptError("Player.compareScreenshot: a frame path and a golden path expected");
  if (!lua_isinteger(L, 3) || lua_tointeger(L, 3) < 0 || lua_tointeger(L, 3) > 255)
    throw ScriptError("Player.compareScreenshot: a tolerance from 0 to 255 expected");
  const std::string path = lua_tostring(L, 1), goldenPath = lua_tostring(L, 2);
  const int tolerance = static_cast<int>(lua_tointeger(L, 3));
  engine::gles::Image frame, golden;
  try {
    frame = engine::gles::Image::LoadPng(path);
    golden = engine::gles::Image::LoadPng(goldenPath);
  } catch (const std::exception& e) {
    lua_pushboolean(L, 0);
    lua_pushstring(L, e.what());
    return 2;
  }
  if (frame.width() != golden.width() || frame.height() != golden.height()) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "%s is %dx%d, the golden %s is %dx%d", path.c_str(), frame.width(), frame.height(),
                    goldenPath.c_str(), golden.width(), golden.height());
    return 2;
  }
  engine::gles::Image diff(golden.width(), golden.height());
  size_t differing = 0;
  int worst = 0;
  for (size_t i = 0; i < golden.pixels().size(); i += 4) {
    int d = 0;
    for (size_t k = 0; k < 4; ++k) d = std::max(d, std::abs(int{frame.pixels()[i + k]} - int{golden.pixels()[i + k]}));
    worst = std::max(worst, d);
    uint8_t* out = diff.data() + i;
    if (d > tolerance) {
      ++differing;
      out[0] = 255, out[1] = 0, out[2] = 0;
    } else {
      for (size_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(golden.pixels()[i + k] / 3);
    }
    out[3] = 255;
  }
  if (differing == 0) {
    lua_pushboolean(L, 1);
    return 1;
  }
  std::string diffPath = path.ends_with(".png") ? path.substr(0, path.size() - 4) : path;
  diffPath += ".diff.png";
  try {
    diff.SavePng(diffPath);
  } catch (const std::exception& e) {
    diffPath = std::string("(not written: ") + e.what() + ")";
  }
  lua_pushboolean(L, 0);
  lua_pushfstring(L, "%s differs from %s in %d pixels (largest difference %d, tolerance %d); see %s", path.c_str(),
                  goldenPath.c_str(), static_cast<int>(differing), worst, tolerance, diffPath.c_str());
  return 2;
}

int LogImpl(lua_State* L) {
  PlayerState& s = State(L);
  std::vector<engine::LogLine> lines = s.log->lines();
  lua_createtable(L, static_cast<int>(lines.size()), 0);
  lua_Integer i = 0;
  for (const engine::LogLine& line : lines) {
    lua_createtable(L, 0, 2);
    lua_pushstring(L, engine::LogLevelName(line.level));
    lua_setfield(L, -2, "level");
    lua_pushlstring(L, line.text.data(), line.text.size());
    lua_setfield(L, -2, "text");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

int ClearLogImpl(lua_State* L) {
  State(L).log->clear();
  return 0;
}

// Player.exit([code]): ends the script at once with the exit code.
int ExitImpl(lua_State* L) {
  PlayerState& s = State(L);
  lua_Integer code = 0;
  if (!lua_isnoneornil(L, 1)) {
    if (!lua_isinteger(L, 1)) throw ScriptError("Player.exit: an integer exit code expected");
    code = lua_tointeger(L, 1);
  }
  s.exitRequested = true;
  s.exitCode = static_cast<int>(code);
  throw ScriptError("Player.exit");
}

void InstallPlayer(lua_State* L, PlayerState& state) {
  using engine::script::SafeCFunction;
  struct Fn {
    const char* name;
    lua_CFunction fn;
  };
  const Fn functions[] = {{"step", &SafeCFunction<&StepImpl>},
                          {"time", &SafeCFunction<&TimeImpl>},
                          {"screenshot", &SafeCFunction<&ScreenshotImpl>},
                          {"compareScreenshot", &SafeCFunction<&CompareScreenshotImpl>},
                          {"log", &SafeCFunction<&LogImpl>},
                          {"clearLog", &SafeCFunction<&ClearLogImpl>},
                          {"exit", &SafeCFunction<&ExitImpl>}};
  lua_newtable(L);
  for (const Fn& f : functions) {
    lua_pushlightuserdata(L, &state);
    lua_pushcclosure(L, f.fn, 1);
    lua_setfield(L, -2, f.name);
  }
  lua_setglobal(L, "Player");
}

int Usage() {
  std::fprintf(stderr, "usage: reelwick script FILE.lua [ARGS...] [--data DIR]\n");
  return 2;
}

// Runs the file's chunk with the arguments (also as the global `arg`); returns the process exit code.
int RunFile(Environment& env, PlayerState& state, const std::string& file, const std::string& code,
            const std::vector<std::string>& args) {
  lua_State* L = env.state();
  lua_newtable(L);
  lua_pushstring(L, file.c_str());
  lua_rawseti(L, -2, 0);
  for (size_t i = 0; i < args.size(); ++i) {
    lua_pushstring(L, args[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");

  lua_pushcfunction(L, &engine::script::detail::MessageHandler);
  const int handler = lua_gettop(L);
  const std::string chunkName = "@" + file;
  if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_settop(L, handler - 1);
    return 1;
  }
  for (const std::string& a : args) lua_pushstring(L, a.c_str());
  const int status = lua_pcall(L, static_cast<int>(args.size()), 0, handler);
  if (state.exitRequested) {
    lua_settop(L, handler - 1);
    return state.exitCode;
  }
  if (status != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    std::fprintf(stderr, "script error: %s\n", msg ? msg : "(no message)");
    lua_settop(L, handler - 1);
    return 1;
  }
  lua_settop(L, handler - 1);
  return 0;
}

}  // namespace

int RunScriptCommand(int argc, char** argv) {
  std::string file;
  std::string dataDir;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0) {
      if (i + 1 >= argc) return Usage();
      dataDir = argv[++i];
    } else if (file.empty()) {
      file = argv[i];
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (file.empty()) return Usage();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "reelwick script: cannot read %s\n", file.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();

  // A fresh data folder per run unless the caller names one, so runs never share preferences.
  std::filesystem::path tempDir;
  if (dataDir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "reelwick-script-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "reelwick script: cannot make a temporary data folder\n");
      return 1;
    }
    tempDir = pattern;
    dataDir = pattern;
  }
  engine::Application::SetPersistentDataPath(dataDir);

  auto capture = std::make_shared<engine::CaptureSink>();
  engine::Log::AddSink(capture);
  int code = 1;
  {
    reelwick::SessionOptions options;
    options.dataDirectory = dataDir;
    reelwick::GameSession session(options);
    PlayerState state;
    state.session = &session;
    state.log = capture.get();
    try {
      // Held where the boot component keeps it, so components that read script globals find the file's tables.
      auto env = std::make_shared<Environment>();
      BootBehaviour::scriptEnv = env;
      InstallPlayer(env->state(), state);
      code = RunFile(*env, state, file, text.str(), args);
      BootBehaviour::scriptEnv.reset();
    } catch (const std::exception& e) {
      BootBehaviour::scriptEnv.reset();
      std::fprintf(stderr, "reelwick script: %s\n", e.what());
      code = 1;
    }
  }
  engine::Log::RemoveSink(capture);
  if (!tempDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir, ec);
  }
  return code;
}

int RunApiCommand(int argc, char**) {
  if (argc != 0) {
    std::fprintf(stderr, "usage: reelwick api\n");
    return 2;
  }
  // An environment made as for scripts, so the host's created hooks register what they add.
  Environment env;
  std::string listing = engine::script::ApiListing();
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return 0;
}
