#include <cstdio>
#include <cstring>
#include <string>

#include "tools/reelwick/BundleCommand.h"
#include "tools/reelwick/PlayCommand.h"
#include "tools/reelwick/ScriptCommand.h"
#include "tools/reelwick/RunCommand.h"

static int usage() {
  std::fprintf(stderr, "usage: reelwick <run|play|script|bundle|api> ...\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (std::strcmp(argv[1], "run") == 0) return RunRunCommand(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "play") == 0) return RunPlayCommand(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "bundle") == 0) return RunBundleCommand(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "script") == 0) return RunScriptCommand(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "api") == 0) return RunApiCommand(argc - 2, argv + 2);
  return usage();
}
