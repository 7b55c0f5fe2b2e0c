// Defaults every test program starts with, whoever runs it (ctest, a shell, a debugger).
#include <cstdlib>

extern "C" {
// Leaks fail a test. The dynamic-TLS tracking of this toolchain's LeakSanitizer
// keeps a range of a thread that has exited (llvmpipe starts and ends one) and
// then crashes scanning it, depending on the process's memory layout. Without
// that tracking a leak check can only report more, never less.
const char* __asan_default_options() { return "detect_leaks=1:intercept_tls_get_addr=0"; }
// The GL driver keeps process-wide allocations until exit; nothing else is excused.
const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa\nleak:libgallium\nleak:libGLX_mesa\nleak:swrast_dri\nleak:libLLVM\nleak:dri_\n";
}
}

namespace {
// llvmpipe rasterizes on the drawing thread: its worker threads can crash
// LeakSanitizer's exit-time scan on a machine of two cores. Programs the tests
// start inherit it.
const bool kSingleThreadedRasterizer = [] { return ::setenv("LP_NUM_THREADS", "0", 0) == 0; }();
}  // namespace
