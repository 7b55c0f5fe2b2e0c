#pragma once
#include <string>
#include <vector>

// `reelwick script [OPTIONS] FILE.lua [ARGS...]` and `reelwick api`.

// Runs a Lua file in a script environment with a World on a virtual clock and
// the Player table. Exit 0 when it ran, 1 on a script error, 2 on bad usage.
int RunScriptCommand(int argc, char** argv);

// Prints the script surface as LuaLS annotations.
int RunApiCommand(int argc, char** argv);
// Writes the annotation files of `reelwick api --dir DIR` (and the .luarc.json beside DIR);
// false with `error` set when a file cannot be written.
bool WriteApiFiles(const std::string& dir, std::string& error, std::vector<std::string>* written = nullptr);

// Full usage texts.
const char* ScriptUsage();
const char* ApiUsage();
