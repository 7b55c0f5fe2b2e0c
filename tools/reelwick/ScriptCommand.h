#pragma once
// `reelwick script [OPTIONS] FILE.lua [ARGS...]` and `reelwick api`.

// Runs a Lua file in a script environment with a World on a virtual clock and
// the Player table. Exit 0 when it ran, 1 on a script error, 2 on bad usage.
int RunScriptCommand(int argc, char** argv);

// Prints the script surface as LuaLS annotations.
int RunApiCommand(int argc, char** argv);

// Full usage texts.
const char* ScriptUsage();
const char* ApiUsage();
