// Multisampling as a surface setting: a rotated sprite's edges get partial
// coverage, the frame's total light stays the sprite's area, and the setting
// switches back to hard edges.
#include "RenderTestSupport.h"
#include "engine/render/Screen.h"

namespace render_test {
namespace {

class MultisampleTest : public RenderFixture {
 protected:
  ~MultisampleTest() override { Screen::setAntiAliasing(0); }

  struct Edges {
    int partial = 0;   // pixels neither black nor white
    double light = 0;  // sum of red over the frame, in whole pixels
  };
  static Edges Measure(const gles::Image& f) {
    Edges e;
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width(); ++x) {
        int r = f.GetPixel(x, y).r;
        if (r > 8 && r < 247) ++e.partial;
        e.light += r / 255.0;
      }
    return e;
  }
};

TEST_F(MultisampleTest, RotatedSpriteEdgesAreSmoothedAndKeepTheirArea) {
  SpriteRenderer* r = AddSprite("square", WhiteSquare(24), Vector3(0.3f, 0.2f, 0));
  r->transform()->setLocalEulerAngles(Vector3(0, 0, 30));

  gles::Image hard = Frame();
  Screen::setAntiAliasing(4);
  gles::Image smooth = Frame();
  Screen::setAntiAliasing(0);
  gles::Image hardAgain = Frame();

  Edges h = Measure(hard), s = Measure(smooth), h2 = Measure(hardAgain);
  EXPECT_EQ(h.partial, 0) << "without multisampling a pixel is in or out";
  // The rim of a 24-unit square crosses about 96 pixels; with 4 samples over half show partial coverage.
  EXPECT_GT(s.partial, 40);
  EXPECT_NEAR(s.light, 24 * 24, 24 * 24 * 0.02) << "coverage adds up to the square's area";
  EXPECT_TRUE(Near(At(smooth, 0.5f, 0.5f), Color32(255, 255, 255, 255))) << "the inside stays white";
  EXPECT_EQ(h2.partial, 0) << "turned off again";
  SaveToGallery(hard, "msaa-off.png");
  SaveToGallery(smooth, "msaa-4x.png");
}

TEST(ScreenTest, AntiAliasingTakesOnlySampleCountsADriverOffers) {
  for (int bad : {-1, 3, 16}) EXPECT_THROW(Screen::setAntiAliasing(bad), ArgumentException) << bad;
  EXPECT_EQ(Screen::antiAliasing(), 0);
}

}  // namespace
}  // namespace render_test
