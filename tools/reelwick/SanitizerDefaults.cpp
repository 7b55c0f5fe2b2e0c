// Under AddressSanitizer (the build/ tree), the program's leak check excuses what the
// GL driver, the window system and SDL keep until exit, so quitting a window ends with
// status 0 and no report. Elsewhere this file is empty.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REELWICK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REELWICK_ASAN 1
#endif

#ifdef REELWICK_ASAN
extern "C" {
// See tests/support/SanitizerDefaults.cpp for why TLS tracking is off.
const char* __asan_default_options() { return "detect_leaks=1:intercept_tls_get_addr=0"; }
// The excused leaks are expected: no table of them at exit.
const char* __lsan_default_options() { return "print_suppressions=0"; }
const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa\nleak:libgallium\nleak:libGLX_mesa\nleak:swrast_dri\nleak:libLLVM\nleak:dri_\n"
         "leak:libdbus\nleak:libX11\nleak:libSDL2\nleak:libxcb\n";
}
}
#endif
