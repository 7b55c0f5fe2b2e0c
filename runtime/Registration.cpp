#include "reelwick/Runtime.h"

// Each library's entry point (made by reelwick_library() in cmake/Reelwick.cmake):
// calling them references every library, so a linker that drops unreferenced
// ones (--as-needed) keeps them, and their classes reach the registry.
#define REELWICK_LIBRARY(name) extern "C" void reelwick_register_##name();
#include "runtime/RegisteringLibraries.inc"
#undef REELWICK_LIBRARY

namespace reelwick {

void RegisterAllClasses() {
#define REELWICK_LIBRARY(name) reelwick_register_##name();
#include "runtime/RegisteringLibraries.inc"
#undef REELWICK_LIBRARY
}

}  // namespace reelwick
