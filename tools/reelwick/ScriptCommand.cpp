/*
 * Runs a Lua file against a headless game session, and prints or writes annotations of the script
 * API. RunScriptCommand parses the words, reads the file, builds the session and a PlayerState,
 * then InstallPlayer binds a table of C functions to that state and RunFile executes the chunk.
 * Time moves only when the script steps frames; input, ads and screen calls act on the session or
 * on static engine settings in between. An exit request travels as a flag in PlayerState plus a
 * thrown error, which RunFile tells apart from a real failure. RunApiCommand is separate and
 * shares only the hand-written Player listing.
 */
#include "tools/reelwick/ScriptCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Lifetime.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/physics/Physics.h"
#include "engine/platform/AdsSdk.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Screen.h"
#include "host/BootBehaviour.h"
#include "runtime/GameSession.h"
#include "script/ApiListing.h"
#include "script/Environment.h"
#include "services/OddsManager.h"
#include "tools/reelwick/Cli.h"

namespace {

using engine::script::Environment;
using engine::script::ScriptError;

// What the Player functions share. It lives on RunScriptCommand's stack and owns nothing: session
// and log point at objects there that must outlive every Lua call, since the closures hold its
// bare address.
struct PlayerState {
  reelwick::GameSession* session = nullptr;
  engine::CaptureSink* log = nullptr;
  // Set by Player.exit and never cleared. A script that catches the exit error with pcall can
  // therefore run on, but its next Player.step raises again and RunFile still returns exitCode.
  bool exitRequested = false;
  int exitCode = 0;
};

// Works only inside closures made by InstallPlayer, which stores the PlayerState address as
// upvalue 1. In a function registered without it the lookup gives null and the dereference is
// undefined.
PlayerState& State(lua_State* L) { return *static_cast<PlayerState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Player.step([n [, dt]]): n frames of dt seconds (1 and 1/60 by default).
int StepImpl(lua_State* L) {
  PlayerState& s = State(L);
  lua_Integer n = 1;
  double dt = 1.0 / 60.0;
  if (!lua_isnoneornil(L, 1)) {
    // lua_isinteger looks at Lua's integer subtype, so 2 passes while 2.0 and "2" are refused.
    // Zero is valid and steps nothing.
    if (!lua_isinteger(L, 1) || lua_tointeger(L, 1) < 0) throw ScriptError("Player.step: a frame count >= 0 expected");
    n = lua_tointeger(L, 1);
  }
  if (!lua_isnoneornil(L, 2)) {
    // Written as !(x >= 0) rather than x < 0 so that NaN, for which every comparison is false, is
    // refused too.
    if (lua_type(L, 2) != LUA_TNUMBER || !(lua_tonumber(L, 2) >= 0))
      throw ScriptError("Player.step: a frame time >= 0 expected");
    dt = lua_tonumber(L, 2);
  }
  // Frames go one at a time, not as one Step(n, dt), so that ad events can be flushed and the exit
  // flag tested before each. If a callback calls Player.exit during the third frame of
  // Player.step(10), the loop ends after three frames, even when the callback's error was caught
  // on the way.
  for (lua_Integer i = 0; i < n && !s.exitRequested; ++i) {
    // Ad events already due reach this frame's dispatcher drain, as they would on a
    // device where frames take real time; the virtual clock does not wait for them.
    // Not from inside a dispatch (a callback stepping, which Step then refuses): the
    // dispatcher's drain may hold the queue the SDK thread is waiting to post to.
    if (engine::platform::AdsSdk::initialized() && !engine::DispatchScope::active()) engine::platform::AdsSdk::Flush();
    s.session->Step(1, dt);
  }
  // Raises again in the calling script so that it stops here too. The text is not shown to the
  // user: RunFile tests the flag before it looks at the error.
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
  // A false result becomes a script error, so a script cannot go on to compare a frame that was
  // not saved.
  if (!State(L).session->Screenshot(path))
    throw ScriptError("Player.screenshot: cannot write '" + path + "' (no renderer in this build, or see the log)");
  return 0;
}

// Player.compareScreenshot(path, goldenPath, tolerance[, allowed]): whether the frame saved
// at `path` matches the golden PNG, every channel of every pixel within `tolerance`
// (0..255) but for at most `allowed` pixels (0 by default). When pixels differ by more,
// PATH.diff.png shows where: those pixels red, the rest the golden, dimmed. Returns true
// (and how many pixels differed, when any did), or false and the reason.
int CompareScreenshotImpl(lua_State* L) {
  // lua_type is compared directly because lua_isstring would also let numbers through.
  if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING)
    throw ScriptError("Player.compareScreenshot: a frame path and a golden path expected");
  if (!lua_isinteger(L, 3) || lua_tointeger(L, 3) < 0 || lua_tointeger(L, 3) > 255)
    throw ScriptError("Player.compareScreenshot: a tolerance from 0 to 255 expected");
  const std::string path = lua_tostring(L, 1), goldenPath = lua_tostring(L, 2);
  const int tolerance = static_cast<int>(lua_tointeger(L, 3));
  // The sign is checked before the conversion to size_t below, where -1 would turn into a huge
  // allowance and let any image pass.
  if (!lua_isnoneornil(L, 4) && (!lua_isinteger(L, 4) || lua_tointeger(L, 4) < 0))
    throw ScriptError("Player.compareScreenshot: a count of pixels >= 0 expected as the allowance");
  const size_t allowed = static_cast<size_t>(luaL_optinteger(L, 4, 0));
  engine::gles::Image frame, golden;
  // Bad arguments raise an error, but a PNG that cannot be loaded returns false and the reason, so
  // the script decides whether a missing golden is fatal.
  try {
    frame = engine::gles::Image::LoadPng(path);
    golden = engine::gles::Image::LoadPng(goldenPath);
  } catch (const std::exception& e) {
    lua_pushboolean(L, 0);
    lua_pushstring(L, e.what());
    return 2;
  }
  // Must come before the pixel loop, which uses the golden's byte offsets to index the frame as
  // well; a smaller frame would be read past its end.
  if (frame.width() != golden.width() || frame.height() != golden.height()) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "%s is %dx%d, the golden %s is %dx%d", path.c_str(), frame.width(), frame.height(),
                    goldenPath.c_str(), golden.width(), golden.height());
    return 2;
  }
  engine::gles::Image diff(golden.width(), golden.height());
  size_t differing = 0;
  int worst = 0;
  // i is a byte offset and advances one four-byte pixel at a time. A pixel's difference is that of
  // its worst channel, alpha included: frame (10, 20, 30, 255) against golden (12, 20, 25, 255)
  // gives 5, which passes at tolerance 5 and counts as one differing pixel at tolerance 4.
  for (size_t i = 0; i < golden.pixels().size(); i += 4) {
    int d = 0;
    for (size_t k = 0; k < 4; ++k) d = std::max(d, std::abs(int{frame.pixels()[i + k]} - int{golden.pixels()[i + k]}));
    worst = std::max(worst, d);
    uint8_t* out = diff.data() + i;
    if (d > tolerance) {
      ++differing;
      out[0] = 255, out[1] = 0, out[2] = 0;
    } else {
      // A third of the golden's brightness caps a channel at 85, so the full red of the differing
      // pixels stands out. The diff's alpha is always 255, whatever the inputs hold.
      for (size_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(golden.pixels()[i + k] / 3);
    }
    out[3] = 255;
  }
  // Differences within the tolerance count as equal: the script gets a lone true, and no diff
  // image is written.
  if (differing == 0) {
    lua_pushboolean(L, 1);
    return 1;
  }
  // "out/menu.png" gives "out/menu.diff.png"; a path without that exact ending, such as "shot",
  // gives "shot.diff.png".
  std::string diffPath = path.ends_with(".png") ? path.substr(0, path.size() - 4) : path;
  diffPath += ".diff.png";
  try {
    diff.SavePng(diffPath);
  } catch (const std::exception& e) {
    // Failing to write the diff does not change the verdict. The reason takes the place of the
    // path at the end of the message.
    diffPath = std::string("(not written: ") + e.what() + ")";
  }
  // The image and the message are produced even when the allowance covers the difference: with 5
  // allowed, 3 differing pixels return true and the text, 6 return false and the text.
  lua_pushboolean(L, differing <= allowed);
  lua_pushfstring(L, "%s differs from %s in %d pixels (largest difference %d, tolerance %d, %d allowed); see %s",
                  path.c_str(), goldenPath.c_str(), static_cast<int>(differing), worst, tolerance,
                  static_cast<int>(allowed), diffPath.c_str());
  return 2;
}

// Builds a new table from a local copy of the captured lines, so a script may keep or change the
// result without touching the log. Entries run from 1 in logged order.
int LogImpl(lua_State* L) {
  PlayerState& s = State(L);
  std::vector<engine::LogLine> lines = s.log->lines();
  lua_createtable(L, static_cast<int>(lines.size()), 0);
  lua_Integer i = 0;
  for (const engine::LogLine& line : lines) {
    lua_createtable(L, 0, 2);
    lua_pushstring(L, engine::LogLevelName(line.level));
    lua_setfield(L, -2, "level");
    // Pushed with its length, so a zero byte inside a message does not cut it short.
    lua_pushlstring(L, line.text.data(), line.text.size());
    lua_setfield(L, -2, "text");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

// Empties only the capture sink that Player.log reads. The tally behind --strict is a separate
// object in RunScriptCommand that this function has no access to.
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
  // Flag and code have to be stored before the throw, which is only the means to unwind the
  // script. A non-integer code is refused above, before anything is stored, and then counts as an
  // ordinary script error.
  s.exitRequested = true;
  s.exitCode = static_cast<int>(code);
  throw ScriptError("Player.exit");
}

// Checks the exact type because lua_tonumber alone would turn "12" into 12 and a missing argument
// into 0. The `what` text is the Lua name of the caller and starts the error message.
lua_Number NumberArg(lua_State* L, int idx, const char* what) {
  if (lua_type(L, idx) != LUA_TNUMBER) throw ScriptError(std::string(what) + ": a number expected");
  return lua_tonumber(L, idx);
}

// Refuses everything but a real boolean: by Lua's truth rules 0 would count as true and a
// forgotten argument as false.
bool BoolArg(lua_State* L, int idx, const char* what) {
  if (lua_type(L, idx) != LUA_TBOOLEAN) throw ScriptError(std::string(what) + ": true or false expected");
  return lua_toboolean(L, idx);
}

// Numbers are refused, since lua_tostring would convert them silently. The returned copy stays
// valid after the value leaves the Lua stack.
std::string TextArg(lua_State* L, int idx, const char* what) {
  if (lua_type(L, idx) != LUA_TSTRING) throw ScriptError(std::string(what) + ": a string expected");
  return lua_tostring(L, idx);
}

// The pointer goes through the World's pointer input, as a window's mouse or touch
// events do; the press, move or release takes effect in the next step.
int PointerImpl(lua_State* L, const char* what, int pressed) {
  const engine::Vector2 point(static_cast<float>(NumberArg(L, 1, what)), static_cast<float>(NumberArg(L, 2, what)));
  auto& input = State(L).session->world().GetOrAddSystem<engine::PointerInput>();
  // `pressed` is 1 for down, 0 for up and negative for "as it was", so Player.move drags after a
  // press and merely moves after a release.
  input.SetPointer(point, pressed < 0 ? input.pressed() : pressed > 0);
  return 0;
}
// Player.press(x, y), Player.move(x, y), Player.release(x, y): screen pixels, origin bottom left.
int PressImpl(lua_State* L) { return PointerImpl(L, "Player.press", 1); }
int MoveImpl(lua_State* L) { return PointerImpl(L, "Player.move", -1); }
int ReleaseImpl(lua_State* L) { return PointerImpl(L, "Player.release", 0); }

// Player.pause(b), Player.focus(b): the application's pause and focus events.
int PauseImpl(lua_State* L) {
  State(L).session->world().SetApplicationPause(BoolArg(L, 1, "Player.pause"));
  return 0;
}
int FocusImpl(lua_State* L) {
  State(L).session->world().SetApplicationFocus(BoolArg(L, 1, "Player.focus"));
  return 0;
}

// Player.screenSize([w, h]): sets the screen size when given; returns the current width and height.
int ScreenSizeImpl(lua_State* L) {
  // The first argument alone decides between reading and setting. Once it is given the height is
  // required too, so Player.screenSize(800) is an error.
  if (!lua_isnoneornil(L, 1)) {
    const lua_Number w = NumberArg(L, 1, "Player.screenSize"), h = NumberArg(L, 2, "Player.screenSize");
    // The negated form also refuses NaN. Fractions pass and are cut off by the casts: 800.9
    // becomes 800.
    if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384))
      throw ScriptError("Player.screenSize: a width and height from 1 to 16384 expected");
    // The render target is the screen, as a window's resize would set it.
    State(L).session->world().GetOrAddSystem<engine::RenderSystem>().SetTargetSize(static_cast<int>(w),
                                                                                   static_cast<int>(h));
  }
  // Read back from Screen after the change, so the script sees the size in force rather than its
  // own arguments.
  lua_pushinteger(L, engine::Screen::width());
  lua_pushinteger(L, engine::Screen::height());
  return 2;
}

// Player.authoring(b): the authoring (not playing) mode that editor-only components check.
int AuthoringImpl(lua_State* L) {
  // The sense is inverted: Player.authoring(true) sets playing to false. This is a static engine
  // setting, not one kept in PlayerState.
  engine::Application::SetPlaying(!BoolArg(L, 1, "Player.authoring"));
  return 0;
}

// Player.setOddsServer(url), Player.setBundlePublicKey(hex): deployment settings.
int SetOddsServerImpl(lua_State* L) {
  // A static setting. With --game the usage text says the game wakes on the first Player.step, so
  // a value set before that step is in place when the game starts.
  OddsManager::SetServerBaseUrl(TextArg(L, 1, "Player.setOddsServer"));
  return 0;
}
int SetBundlePublicKeyImpl(lua_State* L) {
  BootBehaviour::SetBundlePublicKey(TextArg(L, 1, "Player.setBundlePublicKey"));
  return 0;
}

// One kind's ad behaviour from a table: {fill=, latency=, failFirst=, show=, reward=, rewardType=,
// showFail=, leave=}; times in milliseconds. Keys left out keep the defaults.
engine::platform::AdBehaviour AdBehaviourFrom(lua_State* L, int idx, const std::string& kind) {
  using engine::platform::AdBehaviour;
  // Starts from the default behaviour, and the loop below overwrites only the keys the table
  // names.
  AdBehaviour b;
  const std::string what = "Player.setAds: " + kind;
  // This helper and `flag` read the value on top of the stack, so they work only inside the
  // lua_next loop, before anything else is pushed. The key serves only for the message, as in
  // "Player.setAds: rewarded.latency: ...".
  const auto milliseconds = [&](const char* key) {
    const lua_Number ms = lua_tonumber(L, -1);
    // lua_isnumber also accepts numeric text such as "500". The upper bound is 24 * 60 * 60 *
    // 1000, and NaN fails the range test; checking first keeps the cast to int64_t below well
    // defined.
    if (!lua_isnumber(L, -1) || !(ms >= 0 && ms <= 86400000.0))
      throw ScriptError(what + "." + key + ": milliseconds from 0 to a day expected");
    return std::chrono::milliseconds(static_cast<int64_t>(ms));
  };
  const auto flag = [&](const char* key) {
    if (lua_type(L, -1) != LUA_TBOOLEAN) throw ScriptError(what + "." + key + ": true or false expected");
    return static_cast<bool>(lua_toboolean(L, -1));
  };
  // SetAdsImpl passes -1, which would point at the nil pushed on the next line instead of the
  // table. The absolute index stays right while the stack grows.
  idx = lua_absindex(L, idx);
  lua_pushnil(L);
  // lua_next takes a key from the top and leaves the next key and its value. The guard in the body
  // drops the value on each turn and also on a throw, leaving the key for the next call.
  while (lua_next(L, idx)) {
    engine::script::detail::PopOnExit pop{L, 1};
    // The type test has to precede lua_tostring, which would convert a numeric key in place and so
    // confuse the next lua_next.
    if (lua_type(L, -2) != LUA_TSTRING) throw ScriptError(what + ": keys are names such as fill or latency");
    const std::string key = lua_tostring(L, -2);
    if (key == "fill") {
      b.fill = flag("fill");
    } else if (key == "latency") {
      b.loadLatency = milliseconds("latency");
    } else if (key == "failFirst") {
      // The upper limit keeps the value well inside int for the cast below.
      if (!lua_isinteger(L, -1) || lua_tointeger(L, -1) < 0 || lua_tointeger(L, -1) > 1000000)
        throw ScriptError(what + ".failFirst: a count from 0 expected");
      b.failFirst = static_cast<int>(lua_tointeger(L, -1));
    } else if (key == "show") {
      b.showDuration = milliseconds("show");
    } else if (key == "reward" && kind == "rewarded") {
      // A number means "grant a reward of this amount", so reward = 5 sets both fields, and 0
      // still grants one. A boolean only switches the reward on or off and leaves the default
      // amount.
      if (lua_type(L, -1) == LUA_TNUMBER) {
        b.reward = true;
        b.rewardValue.amount = lua_tonumber(L, -1);
      } else {
        b.reward = flag("reward");
      }
    } else if (key == "rewardType" && kind == "rewarded") {
      if (lua_type(L, -1) != LUA_TSTRING) throw ScriptError(what + ".rewardType: a string expected");
      b.rewardValue.type = lua_tostring(L, -1);
    } else if (key == "showFail" && kind == "rewarded") {
      b.failToShow = flag("showFail");
    } else if (key == "leave" && kind == "interstitial") {
      b.leaveApplication = flag("leave");
    } else {
      // Also reached by a known key under the wrong kind, such as reward for an interstitial or
      // leave for a rewarded ad, since those branches test the kind too.
      throw ScriptError(what + ": unknown setting '" + key + "'");
    }
  }
  return b;
}

// Player.setAds(settings): the ads stand-in's settings, as REELWICK_ADS text
// ("rewarded=fail-first=2,load:500ms,reward") or as a table
// {interstitial = {...}, rewarded = {...}}; a kind left out keeps the defaults.
// They apply to loads and shows from now on.
int SetAdsImpl(lua_State* L) {
  using engine::platform::AdsSdk;
  // Filled from the defaults on each call, not from the settings in force. Setting only `rewarded`
  // therefore passes default interstitial behaviour, even if an earlier call had changed it.
  AdsSdk::Settings settings;
  if (lua_type(L, 1) == LUA_TSTRING) {
    try {
      settings = AdsSdk::Settings::Parse(lua_tostring(L, 1));
    } catch (const std::invalid_argument& e) {
      // Turned into a ScriptError so that the message names the Lua function the script called.
      throw ScriptError(std::string("Player.setAds: ") + e.what());
    }
  } else if (lua_type(L, 1) == LUA_TTABLE) {
    lua_pushnil(L);
    while (lua_next(L, 1)) {
      engine::script::detail::PopOnExit pop{L, 1};
      // The key's type is tested first for the same reason as in AdBehaviourFrom: converting a
      // numeric key in place would upset lua_next.
      const std::string kind = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
      if (kind != "interstitial" && kind != "rewarded")
        throw ScriptError("Player.setAds: the kinds are interstitial and rewarded");
      if (lua_type(L, -1) != LUA_TTABLE) throw ScriptError("Player.setAds: " + kind + ": a table expected");
      (kind == "interstitial" ? settings.interstitial : settings.rewarded) = AdBehaviourFrom(L, -1, kind);
    }
  } else {
    throw ScriptError("Player.setAds: REELWICK_ADS text or a table expected");
  }
  // Reached only when the whole argument was accepted, so a mistake in one key leaves the earlier
  // settings as they were.
  AdsSdk::Configure(settings);
  return 0;
}

// Player.adCounts(): what was asked of the ads stand-in so far.
int AdCountsImpl(lua_State* L) {
  const engine::platform::AdsSdk::Counts c = engine::platform::AdsSdk::counts();
  lua_createtable(L, 0, 6);
  // These names are the Lua field names. kPlayerListing spells them out again by hand, so a change
  // here needs one there.
  const std::pair<const char*, int> fields[] = {
      {"interstitialsCreated", c.interstitialsCreated}, {"rewardedCreated", c.rewardedCreated},
      {"interstitialLoads", c.interstitialLoads},       {"rewardedLoads", c.rewardedLoads},
      {"interstitialShows", c.interstitialShows},       {"rewardedShows", c.rewardedShows}};
  for (const auto& [name, value] : fields) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
  }
  return 1;
}

// Creates the global Player table, each function a closure over the address of `state`, which must
// stay valid for as long as scripts can call them. A new function needs an entry here and its
// annotation in kPlayerListing; nothing ties the two together.
void InstallPlayer(lua_State* L, PlayerState& state) {
  using engine::script::SafeCFunction;
  struct Fn {
    const char* name;
    lua_CFunction fn;
  };
  // The Impl functions report bad input by throwing, so they are registered through SafeCFunction
  // and not as bare Lua functions.
  const Fn functions[] = {{"step", &SafeCFunction<&StepImpl>},
                          {"time", &SafeCFunction<&TimeImpl>},
                          {"screenshot", &SafeCFunction<&ScreenshotImpl>},
                          {"compareScreenshot", &SafeCFunction<&CompareScreenshotImpl>},
                          {"log", &SafeCFunction<&LogImpl>},
                          {"clearLog", &SafeCFunction<&ClearLogImpl>},
                          {"exit", &SafeCFunction<&ExitImpl>},
                          {"press", &SafeCFunction<&PressImpl>},
                          {"move", &SafeCFunction<&MoveImpl>},
                          {"release", &SafeCFunction<&ReleaseImpl>},
                          {"pause", &SafeCFunction<&PauseImpl>},
                          {"focus", &SafeCFunction<&FocusImpl>},
                          {"screenSize", &SafeCFunction<&ScreenSizeImpl>},
                          {"authoring", &SafeCFunction<&AuthoringImpl>},
                          {"setOddsServer", &SafeCFunction<&SetOddsServerImpl>},
                          {"setBundlePublicKey", &SafeCFunction<&SetBundlePublicKeyImpl>},
                          {"setAds", &SafeCFunction<&SetAdsImpl>},
                          {"adCounts", &SafeCFunction<&AdCountsImpl>}};
  lua_newtable(L);
  for (const Fn& f : functions) {
    // Light userdata is just a pointer: Lua neither owns nor collects the PlayerState.
    lua_pushlightuserdata(L, &state);
    lua_pushcclosure(L, f.fn, 1);
    lua_setfield(L, -2, f.name);
  }
  lua_setglobal(L, "Player");
}

// Printed by Usage after a bad command line and handed out by ScriptUsage. The options themselves
// are parsed by hand in RunScriptCommand, so both places change together.
constexpr const char* kScriptUsage =
    "usage: reelwick script [--game PACKAGE] [--data DIR] [--alpha] [--audio-out FILE.wav] [--strict[=warnings]]\n"
    "                       [--] FILE.lua [ARGS...]\n"
    "  Runs FILE.lua with every binding, a World on a virtual clock (1920x1080) and the Player table;\n"
    "  ARGS reach the script as ... and as arg[1..n] (arg[0] is FILE.lua).\n"
    "  --game PACKAGE     first boots a game package (zip or folder) as `run` does: its start scene,\n"
    "                     its bundles and its assets by path; the game wakes on the first Player.step\n"
    "                     and runs in its own script environment beside the file's\n"
    "  --data DIR         persistent data folder (default: a fresh temporary folder, removed afterwards)\n"
    "  --alpha            Player.screenshot keeps the camera's alpha (screenshots are opaque otherwise)\n"
    "  --audio-out FILE   mix the sound of the stepped frames into a 48 kHz stereo WAV file\n"
    "  --strict           exit 1 when an error was logged; --strict=warnings: also when a warning was\n"
    "  The options above are taken wherever they stand; after -- every word is the script's.\n"
    "Exit: 0 ran, 1 script error (or --strict and the log said so), 2 bad usage; Player.exit(n) exits n.\n";

constexpr const char* kApiUsage =
    "usage: reelwick api [--player] [--dir DIR]\n"
    "  Prints the script surface a game sees as LuaLS annotations (classes, fields, methods).\n"
    "  --player   prints the Player table of `reelwick script` instead\n"
    "  --dir DIR  writes the annotations instead: DIR/game/reelwick.lua and DIR/game/rapidjson.lua\n"
    "             (so that require \"rapidjson\" resolves), DIR/player/player.lua (the Player table,\n"
    "             which only `reelwick script` has) and, beside DIR, a .luarc.json that points LuaLS\n"
    "             at DIR/game (an existing .luarc.json is left as it is)\n";

// The Player table of `reelwick script`, as installed by InstallPlayer.
constexpr const char* kPlayerListing =
    "---The player of `reelwick script`: drives the World's virtual clock and reads the log.\n"
    "---@class Player\n"
    "Player = {}\n"
    "---Steps `frames` frames (1 by default) of `dt` seconds each (1/60 by default).\n"
    "---@param frames? integer\n---@param dt? number\nfunction Player.step(frames, dt) end\n"
    "---The virtual clock's time in seconds (Engine.Time.time).\n"
    "---@return number\nfunction Player.time() end\n"
    "---Draws the current scene now and writes it as PNG (opaque unless the script runs with --alpha).\n"
    "---@param path string\nfunction Player.screenshot(path) end\n"
    "---Every line logged so far: { level = \"info\"|\"warning\"|\"error\", text = string }.\n"
    "---@return { level: string, text: string }[]\nfunction Player.log() end\n"
    "---Forgets the lines logged so far.\nfunction Player.clearLog() end\n"
    "---Ends the script at once; the process exits with `code` (0 by default).\n"
    "---@param code? integer\nfunction Player.exit(code) end\n"
    "---Compares a saved frame with a stored PNG, allowing `allowed` pixels (0) beyond the tolerance; writes\n"
    "---PATH.diff.png where they differ beyond it.\n"
    "---@param path string\n---@param goldenPath string\n---@param tolerance integer\n---@param allowed? integer\n"
    "---@return boolean same\n---@return string? reason\n"
    "function Player.compareScreenshot(path, goldenPath, tolerance, allowed) end\n"
    "---Presses the pointer at a screen point (pixels from the bottom left); it takes effect in the next step.\n"
    "---@param x number\n---@param y number\nfunction Player.press(x, y) end\n"
    "---Moves the pointer to a screen point.\n---@param x number\n---@param y number\nfunction Player.move(x, y) end\n"
    "---Releases the pointer at a screen point.\n---@param x number\n---@param y number\n"
    "function Player.release(x, y) end\n"
    "---Sends the application's pause event.\n---@param paused boolean\nfunction Player.pause(paused) end\n"
    "---Sends the application's focus event.\n---@param focused boolean\nfunction Player.focus(focused) end\n"
    "---Sets the screen size when given; returns the width and height.\n"
    "---@param width? integer\n---@param height? integer\n---@return integer width\n---@return integer height\n"
    "function Player.screenSize(width, height) end\n"
    "---Authoring mode on (Engine.Application.isPlaying false) or off.\n---@param on boolean\n"
    "function Player.authoring(on) end\n"
    "---The odds server's base address (a deployment setting).\n---@param url string\n"
    "function Player.setOddsServer(url) end\n"
    "---The public key cached bundles are verified with.\n---@param hex string\n"
    "function Player.setBundlePublicKey(hex) end\n"
    "---The ads stand-in's settings: REELWICK_ADS text or {interstitial = {...}, rewarded = {...}} with\n"
    "---fill, latency (ms), failFirst, show (ms), reward (true or an amount), rewardType, showFail, leave.\n"
    "---@param settings string|table\nfunction Player.setAds(settings) end\n"
    "---What was asked of the ads stand-in so far: created, loads and shows of each kind.\n"
    "---@return { interstitialsCreated: integer, rewardedCreated: integer, interstitialLoads: integer, "
    "rewardedLoads: integer, interstitialShows: integer, rewardedShows: integer }\n"
    "function Player.adCounts() end\n\n";

// Returns the bad-usage exit code so that callers can write `return Usage(...)`.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "reelwick script: %s\n", problem.c_str());
  std::fputs(kScriptUsage, stderr);
  return 2;
}

// Runs the file's chunk with the arguments (also as the global `arg`); returns the process exit code.
int RunFile(Environment& env, PlayerState& state, const std::string& file, const std::string& code,
            const std::vector<std::string>& args) {
  lua_State* L = env.state();
  // For `script t.lua a b` this gives arg[0] = "t.lua", arg[1] = "a" and arg[2] = "b".
  lua_newtable(L);
  lua_pushstring(L, file.c_str());
  lua_rawseti(L, -2, 0);
  for (size_t i = 0; i < args.size(); ++i) {
    lua_pushstring(L, args[i].c_str());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setglobal(L, "arg");

  // The handler sits below the chunk and its arguments because lua_pcall needs its stack index.
  // handler - 1 is the stack height on entry, which each return path restores.
  lua_pushcfunction(L, &engine::script::detail::MessageHandler);
  const int handler = lua_gettop(L);
  // The leading "@" tells Lua that the name is a file, so messages and tracebacks read as file and
  // line instead of quoting the source.
  const std::string chunkName = "@" + file;
  // Mode "t" accepts source text only and refuses precompiled chunks. A syntax error ends here
  // with code 1 before any of the script has run.
  if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_settop(L, handler - 1);
    return 1;
  }
  // lua_pcall expects the function first and then its arguments in order; the chunk sees them as
  // `...`.
  for (const std::string& a : args) lua_pushstring(L, a.c_str());
  const int status = lua_pcall(L, static_cast<int>(args.size()), 0, handler);
  // Tested before the status because Player.exit normally arrives as an error. It also covers a
  // script that caught that error and then ended normally.
  if (state.exitRequested) {
    lua_settop(L, handler - 1);
    return state.exitCode;
  }
  if (status != LUA_OK) {
    // An error value that is neither text nor a number, such as a table, makes lua_tostring return
    // null.
    const char* msg = lua_tostring(L, -1);
    std::fprintf(stderr, "script error: %s\n", msg ? msg : "(no message)");
    lua_settop(L, handler - 1);
    return 1;
  }
  lua_settop(L, handler - 1);
  return 0;
}

}  // namespace

const char* ScriptUsage() { return kScriptUsage; }
const char* ApiUsage() { return kApiUsage; }

// Returns the process exit code. argv begins after the command name, as the loop starts at 0. The
// order below matters: the file is read before anything is built, the session lives in an inner
// block, and the log sink and temporary folder go only after that block has ended.
int RunScriptCommand(int argc, char** argv) {
  std::string file;
  std::string dataDir, game, audioOut;
  std::vector<std::string> args;
  reelwick::Strictness strict = reelwick::Strictness::Off;
  bool alpha = false;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    // After -- nothing is an option any more, but the first word still becomes the file if none
    // was given: `-- -odd.lua --data x` runs "-odd.lua" with the arguments "--data" and "x".
    if (optionsEnded) {
      if (file.empty())
        file = word;
      else
        args.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--data") {
      // The next word is taken as the value whatever it looks like, even if it starts with a dash;
      // only a missing or empty one is refused.
      if (i + 1 >= argc || !*argv[i + 1]) return Usage("--data needs a folder");
      dataDir = argv[++i];
    } else if (word == "--alpha") {
      alpha = true;
    } else if (word == "--audio-out") {
      if (i + 1 >= argc || !*argv[i + 1]) return Usage("--audio-out needs a WAV file");
      audioOut = argv[++i];
    } else if (word == "--game" && file.empty()) {
      if (i + 1 >= argc || !*argv[i + 1]) return Usage("--game needs a game package");
      game = argv[++i];
    } else if (auto s = reelwick::ParseStrict(word)) {
      // The optional is empty for any word that is not a strictness option, and the word then
      // falls through to the tests below.
      strict = *s;
    } else if (file.empty() && word.size() > 1 && word[0] == '-') {
      return Usage("unknown option " + word);
    } else if (file.empty()) {
      // A lone "-" also ends up here as a file name, because the option test above asks for more
      // than one character.
      file = word;
    } else {
      args.push_back(word);
    }
  }
  if (file.empty()) return Usage("no Lua file given");
  // Tested separately because on Linux a stream can open a folder and fail only when it is read,
  // which would look like an empty script.
  if (std::filesystem::is_directory(file)) return Usage("'" + file + "' is a folder, not a Lua file");
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "reelwick script: cannot read %s\n", file.c_str());
    return 2;
  }
  // The whole text is in memory before the session exists, and binary mode hands Lua the bytes
  // unchanged.
  std::stringstream text;
  text << in.rdbuf();

  // A fresh data folder per run unless the caller names one, so runs never share preferences.
  std::filesystem::path tempDir;
  if (dataDir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "reelwick-script-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X characters in the string itself, so `pattern`
    // holds the real name afterwards.
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "reelwick script: cannot make a temporary data folder\n");
      return 1;
    }
    // A non-empty tempDir marks the folder as this run's own to delete; one given with --data is
    // left alone.
    tempDir = pattern;
    dataDir = pattern;
  }
  engine::Application::SetPersistentDataPath(dataDir);

  // Created outside the block below so that it outlives the session and the raw pointer in
  // PlayerState.
  auto capture = std::make_shared<engine::CaptureSink>();
  engine::Log::AddSink(capture);
  // Stays 1 unless RunFile returns a code, so an exception during setup counts as a failure.
  int code = 1;
  bool failsStrict = false;
  {
    reelwick::LogTally tally;
    reelwick::ApplyStrictness(strict);
    reelwick::SessionOptions options;
    options.dataDirectory = dataDir;
    options.alpha = alpha;
    reelwick::GameSession session(options);
    PlayerState state;
    state.session = &session;
    state.log = capture.get();
    try {
      // Held where the boot component keeps it, so components that read script globals find the file's tables.
      auto env = std::make_shared<Environment>();
      // Static, so it would keep the environment alive beyond this function. It is reset on both
      // ways out, before `state` and `session` are destroyed, because the Player closures hold the
      // address of `state`.
      BootBehaviour::scriptEnv = env;
      InstallPlayer(env->state(), state);
      if (!audioOut.empty())
        session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(
            std::make_unique<engine::WavFileSink>(audioOut, engine::AudioMixer::kRate));
      // Opened after the Player table and the sound sink are in place and before the file runs, so
      // the script finds the start scene loaded. A package that throws here ends the run with code
      // 1.
      if (!game.empty()) {
        session.OpenPackage(game);
        session.LoadStartScene();
      }
      // Script errors come back as a code, not as an exception, so the sound file below is closed
      // after a failed script as well.
      code = RunFile(*env, state, file, text.str(), args);
      // Closing the sound file here, so a failed write is reported.
      if (!audioOut.empty()) session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(nullptr);
      BootBehaviour::scriptEnv.reset();
    } catch (const std::exception& e) {
      // Unwinding has already released the local `env`, so the static reference must be dropped
      // here too.
      BootBehaviour::scriptEnv.reset();
      std::fprintf(stderr, "reelwick script: %s\n", e.what());
      code = 1;
    }
    // Copied out because the tally ends with this block. At this point the environment has been
    // let go but the session still exists.
    failsStrict = tally.Fails(strict);
  }
  engine::Log::RemoveSink(capture);
  if (!tempDir.empty()) {
    std::error_code ec;
    // Done after the session is gone, so nothing of it still uses the folder. The error_code
    // overload keeps a failed removal from throwing or changing the exit code.
    std::filesystem::remove_all(tempDir, ec);
  }
  // Player.exit's own code stands; otherwise the log's errors (and warnings) fail a strict run.
  if (code == 0 && failsStrict) return 1;
  // A nonzero code is returned as it is: Player.exit(3) gives 3 whatever was logged.
  return code;
}

// Returns false with `error` set when something throws; files written before that stay. `written`
// may be null, otherwise it receives the path of each file actually written, in order.
bool WriteApiFiles(const std::string& dir, std::string& error, std::vector<std::string>* written) {
  // An environment made as for scripts, so the host's created hooks register what they add.
  Environment env;
  try {
    namespace stdfs = std::filesystem;
    // Two folders keep Player out of the game's completions: the .luarc.json below points only at
    // "game".
    const std::string game = engine::fs::JoinPath(dir, "game"), player = engine::fs::JoinPath(dir, "player");
    engine::fs::CreateDirectories(game);
    engine::fs::CreateDirectories(player);
    // All the texts are generated before the first write, so a failing listing leaves existing
    // files untouched.
    const std::vector<std::pair<std::string, std::string>> files = {
        {engine::fs::JoinPath(game, "reelwick.lua"), engine::script::ApiListing(false)},
        {engine::fs::JoinPath(game, "rapidjson.lua"),
         "---@meta rapidjson\n" + engine::script::RapidjsonListing() + "\nreturn rapidjson\n"},
        {engine::fs::JoinPath(player, "player.lua"), std::string("---@meta\n") + kPlayerListing}};
    for (const auto& [path, text] : files) {
      engine::fs::WriteFileAtomic(path, text);
      if (written) written->push_back(path);
    }
    // The editor's settings belong to the folder DIR sits in, the game's workspace.
    const stdfs::path at = stdfs::absolute(stdfs::path(dir)).lexically_normal();
    // A trailing slash leaves the path without a filename, and its first parent is then DIR
    // itself. Both "/w/api" and "/w/api/" thus give "/w".
    const stdfs::path workspace = at.has_filename() ? at.parent_path() : at.parent_path().parent_path();
    const std::string luarc = (workspace / ".luarc.json").string();
    if (!engine::fs::Exists(luarc)) {
      // Relative to the workspace, "api/game" for the example above, so the setting still holds
      // when the whole folder is moved. generic_string writes forward slashes on any platform.
      const std::string library = (stdfs::relative(at, workspace) / "game").generic_string();
      engine::fs::WriteFileAtomic(luarc, "{\n  \"runtime.version\": \"Lua 5.3\",\n  \"workspace.library\": [\"" +
                                             library + "\"],\n  \"workspace.checkThirdParty\": false\n}\n");
      if (written) written->push_back(luarc);
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

// Has three outcomes: the Player listing on stdout, the game's listing on stdout, or files under
// DIR with their paths printed. Returns 2 for a bad command line and 1 when writing fails.
int RunApiCommand(int argc, char** argv) {
  std::string dir;
  bool player = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    const char* problem = nullptr;
    if (a == "--player") {
      player = true;
    } else if (a == "--dir") {
      if (i + 1 >= argc || !*argv[i + 1])
        problem = "--dir needs a folder";
      else
        dir = argv[++i];
    } else {
      std::fprintf(stderr, "reelwick api: unknown argument '%s'\n", argv[i]);
      std::fputs(kApiUsage, stderr);
      return 2;
    }
    if (problem) {
      std::fprintf(stderr, "reelwick api: %s\n", problem);
      std::fputs(kApiUsage, stderr);
      return 2;
    }
  }
  // Checked after the loop so that the order of the two options does not matter.
  if (player && !dir.empty()) {
    std::fputs("reelwick api: --player prints, --dir writes; give one\n", stderr);
    return 2;
  }
  if (player) {
    // Printed without the "---@meta" line, which WriteApiFiles adds for the file version.
    std::fputs(kPlayerListing, stdout);
    return 0;
  }
  if (dir.empty()) {
    // Never read, yet needed: constructing it lets the host's hooks register their additions, as
    // in WriteApiFiles, and it must happen before ApiListing is called.
    Environment env;
    std::string listing = engine::script::ApiListing();
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
  }
  std::string error;
  std::vector<std::string> written;
  if (!WriteApiFiles(dir, error, &written)) {
    std::fprintf(stderr, "reelwick api: %s\n", error.c_str());
    return 1;
  }
  // Reached only when every write succeeded, so stdout never carries a partial list; an existing
  // .luarc.json that was kept is not in it.
  for (const std::string& path : written) std::printf("%s\n", path.c_str());
  return 0;
}
