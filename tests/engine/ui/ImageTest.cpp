// Image geometry for the sliced, tiled and filled draw modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {

// A quad as AddQuad leaves it: position and uv extremes.
struct Quad {
  float x0, y0, x1, y1, u0, v0, u1, v1;
};

std::vector<Quad> Quads(const Image& image) {
  const auto& vs = image.canvasRenderer()->geometry().batch(0).vertices;
  std::vector<Quad> out;
  for (size_t i = 0; i + 3 < vs.size(); i += 4) {
    const RenderVertex& bl = vs[i];
    const RenderVertex& tr = vs[i + 2];
    out.push_back({bl.position.x, bl.position.y, tr.position.x, tr.position.y, bl.uv.x, bl.uv.y, tr.uv.x, tr.uv.y});
  }
  // Row by row from the bottom-left, whatever order they were made in.
  std::sort(out.begin(), out.end(),
            [](const Quad& a, const Quad& b) { return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0; });
  return out;
}

void ExpectQuad(const Quad& q, const Quad& want) {
  EXPECT_NEAR(q.x0, want.x0, 1e-4f);
  EXPECT_NEAR(q.y0, want.y0, 1e-4f);
  EXPECT_NEAR(q.x1, want.x1, 1e-4f);
  EXPECT_NEAR(q.y1, want.y1, 1e-4f);
  EXPECT_NEAR(q.u0, want.u0, 1e-5f);
  EXPECT_NEAR(q.v0, want.v0, 1e-5f);
  EXPECT_NEAR(q.u1, want.u1, 1e-5f);
  EXPECT_NEAR(q.v1, want.v1, 1e-5f);
}

// Area covered by the triangles, and whether a point is under one of them.
float Area(const Image& image) {
  const auto& b = image.canvasRenderer()->geometry().batch(0);
  float a = 0;
  for (size_t i = 0; i + 2 < b.indices.size(); i += 3) {
    Vector3 p = b.vertices[b.indices[i]].position, q = b.vertices[b.indices[i + 1]].position,
            r = b.vertices[b.indices[i + 2]].position;
    a += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5f;
  }
  return a;
}

bool Covers(const Image& image, Vector2 pt) {
  const auto& b = image.canvasRenderer()->geometry().batch(0);
  auto side = [](Vector3 a, Vector3 c, Vector2 p) { return (c.x - a.x) * (p.y - a.y) - (c.y - a.y) * (p.x - a.x); };
  for (size_t i = 0; i + 2 < b.indices.size(); i += 3) {
    Vector3 p = b.vertices[b.indices[i]].position, q = b.vertices[b.indices[i + 1]].position,
            r = b.vertices[b.indices[i + 2]].position;
    float d0 = side(p, q, pt), d1 = side(q, r, pt), d2 = side(r, p, pt);
    if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
  }
  return false;
}

class ImageTest : public ::testing::Test {
 protected:
  Image* MakeImage(Vector2 size, Sprite* sprite, ImageType type) {
    Image* image = SceneObject::Create("image")->AddComponent<Image>();
    image->rectTransform()->setSizeDelta(size);
    image->setSprite(sprite);
    image->setType(type);
    image->Rebuild();
    return image;
  }
  static Sprite* MakeSprite(int w, int h, Vector4 border) {
    auto* tex = Asset::New<Texture2D>(gles::Image(w, h, Color32(255, 255, 255, 255)), "sprite texture");
    // One pixel per unit, as the canvas's reference: one sprite pixel per canvas unit.
    return Sprite::Create(tex, Rect(0, 0, static_cast<float>(w), static_cast<float>(h)), Vector2(0.5f, 0.5f), 1,
                          border);
  }
  World world;
};

TEST_F(ImageTest, SlicedKeepsBordersAndStretchesTheMiddle) {
  // Borders left 16, bottom 8, right 16, top 8 of a 64 x 64 sprite, on a 200 x 100 rectangle.
  Image* image = MakeImage(Vector2(200, 100), MakeSprite(64, 64, Vector4(16, 8, 16, 8)), ImageType::Sliced);
  std::vector<Quad> q = Quads(*image);
  ASSERT_EQ(q.size(), 9u);
  ExpectQuad(q[0], {-100, -50, -84, -42, 0, 0, 0.25f, 0.125f});
  ExpectQuad(q[4], {-84, -42, 84, 42, 0.25f, 0.125f, 0.75f, 0.875f});
  ExpectQuad(q[8], {84, 42, 100, 50, 0.75f, 0.875f, 1, 1});
  // Without its centre.
  image->fillCenter = false;
  image->Rebuild();
  q = Quads(*image);
  ASSERT_EQ(q.size(), 8u);
  for (const Quad& k : q) EXPECT_FALSE(k.x0 == -84 && k.y0 == -42) << "the centre is drawn";
  // Narrower than both side borders: they shrink evenly and the middle column goes.
  image->fillCenter = true;
  image->rectTransform()->setSizeDelta(Vector2(16, 100));
  image->Rebuild();
  q = Quads(*image);
  ASSERT_EQ(q.size(), 6u);
  ExpectQuad(q[0], {-8, -50, 0, -42, 0, 0, 0.25f, 0.125f});
  ExpectQuad(q[1], {0, -50, 8, -42, 0.75f, 0, 1, 0.125f});
}

TEST_F(ImageTest, TiledRepeatsAtTheSpritesSizeAndCutsTheLastTile) {
  // A 32 x 32 sprite on 80 x 40: columns of 32, 32 and 16, rows of 32 and 8.
  Image* image = MakeImage(Vector2(80, 40), MakeSprite(32, 32, Vector4()), ImageType::Tiled);
  std::vector<Quad> q = Quads(*image);
  ASSERT_EQ(q.size(), 6u);
  ExpectQuad(q[0], {-40, -20, -8, 12, 0, 0, 1, 1});
  ExpectQuad(q[2], {24, -20, 40, 12, 0, 0, 0.5f, 1});
  ExpectQuad(q[5], {24, 12, 40, 20, 0, 0, 0.5f, 0.25f});
  // With borders the corners keep their size and only the middle repeats (16 wide here).
  image->setSprite(MakeSprite(32, 32, Vector4(8, 8, 8, 8)));
  image->Rebuild();
  q = Quads(*image);
  // Rows: bottom border, two middle (16 and a cut 8), top border; columns: border, four of 16, border.
  ASSERT_EQ(q.size(), 4u * 6u);
  ExpectQuad(q[0], {-40, -20, -32, -12, 0, 0, 0.25f, 0.25f});
  ExpectQuad(q[1], {-32, -20, -16, -12, 0.25f, 0, 0.75f, 0.25f});
  ExpectQuad(q[12], {-40, 4, -32, 12, 0, 0.25f, 0.25f, 0.5f});  // the middle row cut to half a tile
  ExpectQuad(q[23], {32, 12, 40, 20, 0.75f, 0.75f, 1, 1});
}

TEST_F(ImageTest, FilledBarsAndSweeps) {
  Image* image = MakeImage(Vector2(100, 100), nullptr, ImageType::Filled);
  struct Case {
    FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    Vector2 in, out;
  } cases[] = {
      {FillMethod::Horizontal, 0, true, 0.25f, {-40, 0}, {-20, 0}},
      {FillMethod::Horizontal, 1, true, 0.25f, {40, 0}, {20, 0}},
      {FillMethod::Vertical, 1, true, 0.5f, {0, 10}, {0, -10}},
      // From six o'clock: clockwise takes the bottom-left quarter, counter-clockwise the bottom-right.
      {FillMethod::Radial360, 0, true, 0.25f, {-25, -25}, {25, -25}},
      {FillMethod::Radial360, 0, false, 0.25f, {25, -25}, {-25, -25}},
      // From twelve o'clock clockwise all but the eighth just left of the top.
      {FillMethod::Radial360, 2, true, 0.875f, {5, 40}, {-5, 40}},
      // About the bottom-left corner, clockwise from straight up: the half above the diagonal.
      {FillMethod::Radial90, 0, true, 0.5f, {-40, 40}, {40, -40}},
      {FillMethod::Radial90, 2, false, 0.5f, {-40, 40}, {40, -40}},
      // About the bottom edge's midpoint, counter-clockwise from the right: the right half.
      {FillMethod::Radial180, 0, false, 0.5f, {30, 0}, {-30, 0}},
      // About the left edge's midpoint, clockwise from straight up: the top-left to top-right diagonal.
      {FillMethod::Radial180, 1, true, 0.25f, {10, 45}, {45, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << static_cast<int>(c.method) << " origin " << c.origin
                                    << (c.clockwise ? " cw " : " ccw ") << c.amount);
    image->setFillMethod(c.method);
    image->setFillOrigin(c.origin);
    image->setFillClockwise(c.clockwise);
    image->setFillAmount(c.amount);
    image->Rebuild();
    // At multiples of an eighth a sweep's area is exactly its share.
    EXPECT_NEAR(Area(*image), 10000 * c.amount, 1e-1f);
    EXPECT_TRUE(Covers(*image, c.in));
    EXPECT_FALSE(Covers(*image, c.out));
    // Texture coordinates follow position across the rectangle.
    for (const RenderVertex& v : image->canvasRenderer()->geometry().batch(0).vertices) {
      EXPECT_NEAR(v.uv.x, (v.position.x + 50) / 100, 1e-5f);
      EXPECT_NEAR(v.uv.y, (v.position.y + 50) / 100, 1e-5f);
    }
  }
  // The sweep is worked out across the rectangle, so on a wide one it splits along its own diagonal.
  image->rectTransform()->setSizeDelta(Vector2(200, 100));
  image->setFillMethod(FillMethod::Radial90);
  image->setFillOrigin(0);
  image->setFillClockwise(true);
  image->setFillAmount(0.5f);
  image->Rebuild();
  EXPECT_TRUE(Covers(*image, Vector2(-90, 40)));
  EXPECT_FALSE(Covers(*image, Vector2(90, -40)));
  EXPECT_TRUE(Covers(*image, Vector2(0, 10)));  // above the diagonal, below a 45-degree line
  // Nothing at zero; the whole rectangle at one.
  image->setFillAmount(0);
  image->Rebuild();
  EXPECT_EQ(Area(*image), 0);
  image->setFillAmount(1);
  image->Rebuild();
  EXPECT_NEAR(Area(*image), 20000, 1e-1f);
}

}  // namespace
