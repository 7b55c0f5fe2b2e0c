/*
 * Picks the subcommand named by the first argument and hands it the rest of the command line. Help
 * and version requests are answered here, before a command runs. The exit code is 2 when the
 * command is missing or unknown, 0 after help or version, and otherwise whatever the command
 * returns.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "reelwick/Version.h"
#include "tools/reelwick/BundleCommand.h"
#include "tools/reelwick/NewCommand.h"
#include "tools/reelwick/PlayCommand.h"
#include "tools/reelwick/RunCommand.h"
#include "tools/reelwick/ScriptCommand.h"
#include "tools/reelwick/SimulateCommand.h"

namespace {

constexpr const char* kOverview =
    "usage: reelwick COMMAND [ARGS...]\n"
    "       reelwick --help | -h | --version\n"
    "       reelwick COMMAND --help\n"
    "\n"
    "commands:\n"
    "  run      boot a game package headless and step its frames\n"
    "  play     play a game package in a desktop window\n"
    "  script   run a Lua file with every binding and the Player table\n"
    "  simulate run a machine's own maths headless for many spins and report RTP\n"
    "  bundle   script cipher, bundle packing and bundle signatures\n"
    "  api      print the script surface as LuaLS annotations\n"
    "  new      write a starter game package to grow from\n"
    "\n";

// run gets only the arguments after the command word, so its argv[0] is the first of them and not
// a program name.
struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* (*usage)();
};

// Full usage follows this order. A new command needs an entry here and its own line in kOverview,
// which is separate text.
const Command kCommands[] = {
    {"run", &RunRunCommand, &RunUsage},          {"play", &RunPlayCommand, &PlayUsage},
    {"script", &RunScriptCommand, &ScriptUsage}, {"simulate", &RunSimulateCommand, &SimulateUsage},
    {"bundle", &RunBundleCommand, &BundleUsage}, {"api", &RunApiCommand, &ApiUsage},
    {"new", &RunNewCommand, &NewUsage}};

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// The caller picks the stream: stdout when help was asked for, stderr when the command is missing.
void PrintFullUsage(std::FILE* to) {
  std::fputs(kOverview, to);
  for (const Command& c : kCommands) {
    std::fputs(c.usage(), to);
    std::fputc('\n', to);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintFullUsage(stderr);
    return 2;
  }
  if (IsHelp(argv[1]) || std::strcmp(argv[1], "help") == 0) {
    PrintFullUsage(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("reelwick %s (runtime library %s)\n", REELWICK_VERSION_STRING, reelwick::VersionString());
    return 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    // A script's own arguments are its own: only the word right after "script" asks for help.
    const int last = std::strcmp(c.name, "script") == 0 ? std::min(argc, 3) : argc;
    // In "script a.lua --help" argc is 4 but last is 3, so only a.lua is looked at and --help
    // reaches the script. For other commands a help flag counts in any position.
    for (int i = 2; i < last; ++i) {
      if (IsHelp(argv[i])) {
        std::fputs(c.usage(), stdout);
        return 0;
      }
    }
    // For "run a b" argc is 4, so the command receives 2 arguments starting at a.
    return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "reelwick: unknown command '%s' (try reelwick --help)\n", argv[1]);
  std::fputs(kOverview, stderr);
  return 2;
}
