// The browser's host of the runtime: the page (web/page.js) calls these on its
// frame clock. The runtime draws into its own target on the WebGL 2 context
// made here on the page's canvas and presents into the canvas; everything else
// (packages, data folder, sound, web requests) is the runtime's, as on a phone.
#include <EGL/egl.h>
#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "engine/core/World.h"
#include "reelwick/Runtime.h"
#include "runtime/GameSession.h"
#include "runtime/ProfileReport.h"

namespace {

std::unique_ptr<reelwick::Runtime> g_runtime;
std::string g_text;  // what the last call returning text returned; the page copies it at once

void Report(const std::exception& e) { std::fprintf(stderr, "[error] %s\n", e.what()); }

// A WebGL 2 context on the page's canvas, current for the runtime to adopt. The
// canvas keeps neither depth nor multisampling: the runtime draws into its own target.
bool MakeContext() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
  const EGLint configAttributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) return false;
  EGLSurface surface = eglCreateWindowSurface(display, config, 0, nullptr);
  if (surface == EGL_NO_SURFACE) return false;
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return false;
  return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
}

}  // namespace

extern "C" {

// Starts the runtime on a width x height screen, mixing sound for rw_read_audio
// when `audio`; `ads` is the ads stand-in's behaviour, `oddsServer` the odds
// server's address and `bundleKey` the publisher's public key that cached bundles
// are verified with (empty: the defaults). The log goes to the page through
// rw_take_log. Returns 0 on success.
EMSCRIPTEN_KEEPALIVE int rw_start(int width, int height, int batchMode, int audio, const char* ads,
                                  const char* oddsServer, const char* bundleKey, const char* dataFolder) {
  if (g_runtime) return 0;
  if (!MakeContext()) {
    std::fprintf(stderr, "[error] no WebGL 2 context on the canvas\n");
    return 1;
  }
  try {
    reelwick::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.surface = reelwick::Surface::HostContext;
    settings.batchMode = batchMode != 0;
    settings.audio = audio != 0;
    settings.logToStderr = false;
    settings.dataFolder = dataFolder;
    settings.deployment.ads = ads;
    settings.deployment.oddsServer = oddsServer;
    settings.deployment.bundlePublicKey = bundleKey;
    g_runtime = std::make_unique<reelwick::Runtime>(settings);
  } catch (const std::exception& e) {
    Report(e);
    return 1;
  }
  return 0;
}

// Opens the package at `path` (in the page's file system). Returns 0 on success.
EMSCRIPTEN_KEEPALIVE int rw_open(const char* path) {
  if (!g_runtime) return 1;
  try {
    g_runtime->Open(path);
  } catch (const std::exception& e) {
    Report(e);
    return 1;
  }
  return 0;
}

// One frame of `seconds`; with `present`, the frame goes to the canvas's
// drawing buffer of width x height pixels. Returns 0 unless the frame threw.
EMSCRIPTEN_KEEPALIVE int rw_step(double seconds, int present, int width, int height) {
  if (!g_runtime) return 1;
  try {
    g_runtime->Step(seconds);
    if (present) g_runtime->Present(0, width, height);
  } catch (const std::exception& e) {
    Report(e);
    return 1;
  }
  return 0;
}

EMSCRIPTEN_KEEPALIVE void rw_resize(int width, int height) {
  if (!g_runtime) return;
  try {
    g_runtime->Resize(width, height);
  } catch (const std::exception& e) {
    Report(e);
  }
}

// Calls before rw_start succeeded, or after rw_shutdown, do nothing.
EMSCRIPTEN_KEEPALIVE void rw_pointer(float x, float y, int pressed) {
  if (g_runtime) g_runtime->Pointer(x, y, pressed != 0);
}
EMSCRIPTEN_KEEPALIVE void rw_pause(int paused) {
  if (g_runtime) g_runtime->Pause(paused != 0);
}
EMSCRIPTEN_KEEPALIVE void rw_focus(int focused) {
  if (g_runtime) g_runtime->Focus(focused != 0);
}
EMSCRIPTEN_KEEPALIVE void rw_drawing(int on) {
  if (g_runtime) g_runtime->SetDrawing(on != 0);
}

// Up to `frames` stereo frames at 48 kHz into `out`; returns how many.
EMSCRIPTEN_KEEPALIVE int rw_read_audio(float* out, int frames) {
  if (!g_runtime || frames <= 0) return 0;
  return static_cast<int>(g_runtime->ReadAudio(out, static_cast<size_t>(frames)));
}

EMSCRIPTEN_KEEPALIVE int rw_save_frame(const char* path) { return g_runtime && g_runtime->SaveFrame(path) ? 0 : 1; }

// The lines logged since the last call, one a line, each led by I, W or E.
EMSCRIPTEN_KEEPALIVE const char* rw_take_log() {
  g_text.clear();
  if (!g_runtime) return g_text.c_str();
  for (const reelwick::LogLine& line : g_runtime->TakeLog()) {
    g_text += line.level == reelwick::LogLevel::Error ? 'E' : line.level == reelwick::LogLevel::Warning ? 'W' : 'I';
    g_text += line.text;
    g_text += '\n';
  }
  return g_text.c_str();
}

// Where the frames' CPU time went while profiling: "frames system=seconds ...".
EMSCRIPTEN_KEEPALIVE void rw_profiling(int on) {
  if (!g_runtime) return;
  engine::World& world = g_runtime->session().world();
  world.ResetProfile();
  world.SetProfiling(on != 0);
}
EMSCRIPTEN_KEEPALIVE const char* rw_profile() {
  g_text.clear();
  if (!g_runtime) return g_text.c_str();
  const engine::World::Profile& profile = g_runtime->session().world().profile();
  g_text = std::to_string(profile.frames);
  for (const auto& [system, seconds] : reelwick::ProfileBySystem(profile)) {
    g_text += ' ';
    for (char c : system) g_text += c == ' ' ? '_' : c;
    g_text += '=' + std::to_string(seconds);
  }
  return g_text.c_str();
}

EMSCRIPTEN_KEEPALIVE void rw_shutdown() { g_runtime.reset(); }

}  // extern "C"
