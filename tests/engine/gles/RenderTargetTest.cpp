/*
 * Exercises an OpenGL ES 3 context and the render targets drawn through it, comparing pixels read
 * back from GL with exact expected colours. The targets all work through one shared context, whose
 * cached viewport the tests read to see that it follows the target in use. A typical test clears a
 * target, reads it into an Image and compares that image on the CPU. The death test stands apart,
 * since it needs a process where the shared context has not been created yet.
 */
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "GlesTestSupport.h"
#include "engine/core/FileSystem.h"

namespace gles_test {
namespace {

// Allows no tolerance. ASSERT_TRUE returns only from this helper, so a mismatch stops the scan at
// its first bad pixel while the calling test runs on. An image with no pixels passes, so check the
// size separately where it matters.
void ExpectFilled(const Image& image, Color32 expected) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_TRUE(PixelNear(image, x, y, expected, 0));
    }
  }
}

TEST(ContextTest, IsAnEs3ContextOnLlvmpipe) {
  Context& context = Context::Shared();
  EXPECT_EQ(&context, &Context::Shared());
  EXPECT_NE(context.version().find("OpenGL ES 3"), std::string::npos) << context.version();
  EXPECT_NE(context.renderer().find("llvmpipe"), std::string::npos) << context.renderer();
  EXPECT_GE(context.maxTextureSize(), 2048);
}

// Run in a fresh process: EGL with no driver to load must fail with a clear
// error and its code instead of crashing.
TEST(ContextDeathTest, ReportsWhenEglIsUnavailable) {
  // The threadsafe style runs the test binary again for the child, so a shared context made by an
  // earlier test is not inherited and the variable set below can still take effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
        try {
          Context::Shared();
          std::fprintf(stderr, "created a context");
        } catch (const GraphicsException& e) {
          std::fprintf(stderr, "%s code=%d", e.what(), e.code());
          // The exit code tells the outcomes apart: 3 is an exception with a non-zero code, 4 an
          // exception with code 0, and 5 below means that no exception came.
          std::exit(e.code() != 0 ? 3 : 4);
        }
        std::exit(5);
      },
      ::testing::ExitedWithCode(3), "EGL unavailable: .*\\(EGL_[A-Z_]+, 0x3[0-9A-F]{3}\\) code=[1-9]");
}

TEST(RenderTargetTest, ClearsToAColourAndReadsItBack) {
  RenderTarget target(5, 3);  // odd sizes catch row-stride mistakes
  target.Clear({0.2f, 0.4f, 0.6f, 0.8f});
  Image image = target.ReadPixels();
  ASSERT_EQ(image.width(), 5);
  ASSERT_EQ(image.height(), 3);
  // Each channel is the float times 255, for example 0.2 * 255 = 51 and 0.8 * 255 = 204. These are
  // whole numbers, so rounding cannot blur the exact comparison.
  ExpectFilled(image, Color32(51, 102, 153, 204));
  EXPECT_EQ(Context::Shared().state().viewport(), (PixelRect{0, 0, 5, 3}));
}

TEST(RenderTargetTest, ResizeReallocatesAndTheViewportFollows) {
  RenderTarget target(8, 8);
  target.Clear({1, 0, 0, 1});
  target.Resize(13, 7);
  EXPECT_EQ(target.width(), 13);
  EXPECT_EQ(target.height(), 7);
  // Checked before the next Clear, so Resize itself has to bring the viewport up to date.
  EXPECT_EQ(Context::Shared().state().viewport(), (PixelRect{0, 0, 13, 7}));
  target.Clear({0, 1, 0, 1});
  ExpectFilled(target.ReadPixels(), Color32(0, 255, 0, 255));
  EXPECT_THROW(target.Resize(0, 7), ArgumentException);
  EXPECT_THROW(RenderTarget(-1, 4), ArgumentException);
}

TEST(RenderTargetTest, ManyTargetsComeAndGoWithoutStaleBindings) {
  // Churn: each target must clear and read back its own pixels, and nothing
  // GL-side may fail along the way.
  for (int i = 0; i < 120; ++i) {
    RenderTarget target(1 + i % 17, 1 + i % 5);
    // The casts wrap modulo 256, so blue jumps about between iterations: i = 36 gives 252 and i =
    // 37 gives 259 - 256 = 3. Neighbouring targets therefore differ in colour, and pixels left
    // from the previous one would show.
    Color32 colour(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 255);
    target.Clear(colour.ToColor());
    Image image = target.ReadPixels();
    ASSERT_TRUE(PixelNear(image, image.width() - 1, 0, colour, 0)) << "iteration " << i;
  }
  // Moves hand the GL objects over; the moved-from target destructs harmlessly.
  RenderTarget a(4, 4);
  RenderTarget b = std::move(a);
  b.Clear({0, 0, 1, 1});
  ExpectFilled(b.ReadPixels(), Color32(0, 0, 255, 255));
  RenderTarget c(2, 2);
  // Here the destination already owns a 2x2 target. Afterwards it must report b's width and still
  // hold b's blue pixels, as nothing clears it again before the read.
  c = std::move(b);
  EXPECT_EQ(c.width(), 4);
  ExpectFilled(c.ReadPixels(), Color32(0, 0, 255, 255));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(RenderTargetTest, ReadBackSavesAsPng) {
  RenderTarget target(3, 2);
  target.Clear({1, 0.5f, 0, 1});
  Image frame = target.ReadPixels();
  std::string dir = fs::MakeTempDirectory("gles-readback");
  std::string path = fs::JoinPath(dir, "frame.png");
  frame.SavePng(path);
  EXPECT_EQ(Image::LoadPng(path), frame);
  fs::Remove(path);
  fs::Remove(dir);
}

}  // namespace
}  // namespace gles_test
