// The runtime as an app drives it, through <reelwick/Runtime.h> alone.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <reelwick/Runtime.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The macro has to expand to a string literal, because it joins the path by literal concatenation.
// The demo package must exist there before these tests run.
const std::string kDemo = REELWICK_BINARY_DIR "/examples/demo.pkg";

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. Tests
    // within one process share the path, so each relies on TearDown to leave it empty for the
    // next.
    data_ = std::filesystem::temp_directory_path() / ("runtime_test_" + std::to_string(::getpid()));
    settings_.dataFolder = data_.string();
    settings_.width = 192;
    settings_.height = 108;
    settings_.logToStderr = false;
  }
  // Runs after the test body's locals are destroyed, so a runtime declared there is gone before
  // its folder is. A folder that was never created is no error for remove_all.
  void TearDown() override { std::filesystem::remove_all(data_); }

  static bool Logged(const std::vector<reelwick::LogLine>& lines, const std::string& fragment) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const reelwick::LogLine& l) { return l.text.find(fragment) != std::string::npos; });
  }

  std::filesystem::path data_;
  reelwick::Settings settings_;
};

TEST_F(RuntimeTest, OpensAPackageStepsItAndHandsOverFramesSoundAndTheLog) {
  reelwick::Runtime runtime(settings_);
  runtime.Open(kDemo);
  for (int frame = 1; frame <= 30; ++frame) {
    // Drawing is off for steps 1 to 29 and on for step 30, just before ReadFrame needs a picture.
    // The log and sound checked below must build up regardless.
    runtime.SetDrawing(frame == 30);
    runtime.Step(1.0 / 60);
  }
  reelwick::Frame frame = runtime.ReadFrame();
  ASSERT_EQ(frame.width, 192);
  ASSERT_EQ(frame.height, 108);
  ASSERT_EQ(frame.rgba.size(), 192u * 108 * 4);
  // The lobby draws something other than one colour.
  EXPECT_NE(std::count(frame.rgba.begin(), frame.rgba.end(), frame.rgba[0]), static_cast<long>(frame.rgba.size()));

  std::vector<reelwick::LogLine> log = runtime.TakeLog();
  EXPECT_TRUE(Logged(log, "demo: Main.init built the lobby")) << log.size() << " lines";
  EXPECT_FALSE(Logged(runtime.TakeLog(), "demo: Main.init built the lobby"));  // taken once

  // 30 frames of 1/60 s mixed at 48 kHz: 24000 stereo frames wait for the audio callback, then none.
  std::vector<float> sound(2 * reelwick::Runtime::kAudioRate);
  // The count is in stereo frames but the buffer is in floats, hence its factor of two. Asking for
  // a full second when half is waiting (30 steps of 800 frames) shows that the return value is
  // what was delivered, not what was requested.
  EXPECT_EQ(runtime.ReadAudio(sound.data(), reelwick::Runtime::kAudioRate), 24000u);
  EXPECT_EQ(runtime.ReadAudio(sound.data(), reelwick::Runtime::kAudioRate), 0u);
}

TEST_F(RuntimeTest, RefusesBadSettingsASecondRuntimeAndPackagesThatAreNot) {
  reelwick::Settings tiny = settings_;
  tiny.width = 0;
  EXPECT_THROW(reelwick::Runtime{tiny}, reelwick::Error);
  reelwick::Settings badKey = settings_;
  badKey.deployment.bundlePublicKey = "not a key";
  EXPECT_THROW(reelwick::Runtime{badKey}, reelwick::Error);
  {
    reelwick::Runtime runtime(settings_);
    EXPECT_THROW(reelwick::Runtime{settings_}, reelwick::Error);
    // Caught by hand rather than with EXPECT_THROW because the message matters too: it must name
    // the file that failed to open.
    try {
      runtime.Open(data_.string() + "/missing.pkg");
      ADD_FAILURE() << "a missing package opened";
    } catch (const reelwick::Error& e) {
      EXPECT_NE(std::string(e.what()).find("missing.pkg"), std::string::npos) << e.what();
    }
    EXPECT_THROW(runtime.Step(0), reelwick::Error);
    EXPECT_THROW(runtime.Present(0, 10, 10), reelwick::Error);  // headless
    runtime.Shutdown();
    // The object is still alive here, so this checks the state after an explicit Shutdown; the
    // destructor then runs on a runtime already shut down.
    EXPECT_THROW(runtime.Step(1.0 / 60), reelwick::Error);
  }
  // Once the first is gone, another starts.
  reelwick::Runtime again(settings_);
  again.Open(kDemo);
  again.Step(1.0 / 60);
}

// The app's own context: an ES 3 context and framebuffer of the test's, current
// when the runtime starts; Present copies the frame into it.
TEST_F(RuntimeTest, DrawsWithTheAppsContextIntoTheAppsFramebuffer) {
  // The final 0 keeps a value already set in the environment. Both variables must be in place
  // before EGL is initialized below.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  ASSERT_NE(getDisplay, nullptr);
  EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
  ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  ASSERT_NE(context, EGL_NO_CONTEXT);
  // With no surface bound there is no default framebuffer to draw to, so the test builds its own
  // from a renderbuffer.
  ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
  GLuint framebuffer = 0, color = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  // The same size as the runtime's frame, so the comparison below can match pixels one to one
  // without scaling.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 192, 108);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  settings_.surface = reelwick::Surface::HostContext;
  {
    reelwick::Runtime runtime(settings_);
    runtime.Open(kDemo);
    for (int i = 0; i < 30; ++i) runtime.Step(1.0 / 60);
    // The app draws in between; the runtime must not trust its cached state.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Magenta marks the target: a pixel that Present failed to cover would keep it and show up as
    // a difference. The changed clear colour and binding are also the foreign state the next Step
    // has to cope with.
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    runtime.Step(1.0 / 60);
    runtime.Present(framebuffer, 192, 108);
    EXPECT_EQ(eglGetCurrentContext(), context);

    std::vector<uint8_t> shown(192 * 108 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // A row is 192 * 4 = 768 bytes, a multiple of GL's default pack alignment of 4, so the rows
    // arrive without padding.
    glReadPixels(0, 0, 192, 108, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    reelwick::Frame frame = runtime.ReadFrame();
    ASSERT_EQ(frame.rgba.size(), shown.size());
    // GL's rows are bottom up, the frame's top down; the same pixels otherwise.
    int differing = 0;
    // Row y = 0 of the read pixels pairs with row 107 of the frame. Each channel byte is compared
    // separately: a difference of 2 passes as rounding, 3 counts.
    for (int y = 0; y < 108; ++y)
      for (int x = 0; x < 192 * 4; ++x)
        differing += std::abs(int{shown[y * 192 * 4 + x]} - int{frame.rgba[(107 - y) * 192 * 4 + x]}) > 2;
    EXPECT_EQ(differing, 0);
  }
  // The app's context outlives the runtime.
  EXPECT_EQ(eglGetCurrentContext(), context);
  // Deleting GL objects needs their context current, so this comes before it is released;
  // releasing it first also lets eglDestroyContext free it at once rather than defer.
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &color);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
}

}  // namespace
