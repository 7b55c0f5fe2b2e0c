// Consecutive sprites that differ only in their block's _Color go out as one
// draw; everything else that differs (texture, other block values, material)
// splits the run. The frame must be the one drawn sprite by sprite.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "RenderTestSupport.h"
#include "engine/render/MeshRenderer.h"

namespace {

using namespace render_test;

class BatchingTest : public RenderFixture {
 protected:
  static int Differing(const gles::Image& a, const gles::Image& b) {
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        Color32 p = a.GetPixel(x, y), q = b.GetPixel(x, y);
        differing += std::memcmp(&p, &q, sizeof p) != 0;
      }
    return differing;
  }
};

TEST_F(BatchingTest, BatchedFrameEqualsTheFrameDrawnOneByOne) {
  if (!RenderSystem::available()) GTEST_SKIP() << "no GL";
  const int colorId = PropertyToID("_Color");
  Texture2D* stripes = Asset::New<Texture2D>(gles::Image(4, 4, Color32(200, 120, 40, 255)), "orange");
  stripes->SetPixel(1, 1, Color(0.04f, 0.98f, 0.35f, 0.5f));
  stripes->Apply();
  Sprite* square = Sprite::Create(stripes, Rect(0, 0, 4, 4), Vector2(0.5f, 0.5f), 0.25f);
  Sprite* other = WhiteSquare(12);
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  Material* additive = Material::Create(Shader::Find("Sprites/Default"));
  additive->SetInt("_SrcBlend", 1);
  additive->SetInt("_DstBlend", 1);

  std::mt19937 rng(4);
  auto coordinate = [&] { return static_cast<float>(static_cast<int>(rng() % 40) - 20) + 0.5f; };
  MaterialPropertyBlock block;
  int created = 0;
  auto add = [&](int order, Material* material, Sprite* sprite, bool withBlock) {
    SpriteRenderer* r = AddSprite("s", sprite, Vector3(coordinate(), coordinate(), 0),
                                  Color(1, 1, 1, 0.4f + static_cast<float>(created % 5) / 10));
    r->setSharedMaterial(material);
    r->setSortingOrder(order);
    r->setFlipX(created % 3 == 0);
    if (withBlock) {
      block.Clear();
      block.SetColor(colorId, Color(static_cast<float>(created % 7) / 6, 0.3f + static_cast<float>(created % 4) / 5,
                                    static_cast<float>(rng() % 100) / 99, 0.2f + static_cast<float>(rng() % 80) / 100));
      r->SetPropertyBlock(block);
    }
    ++created;
    return r;
  };
  // Order 0: twenty sprites, each its own colour (some without a block): one run.
  for (int i = 0; i < 20; ++i) add(0, shared, square, i % 6 != 0);
  // Order 1: another texture in the middle splits the run into three.
  for (int i = 0; i < 5; ++i) add(1, shared, square, true);
  add(1, shared, other, true);
  for (int i = 0; i < 5; ++i) add(1, shared, square, true);
  // Order 2: another material, additive: one run of its own.
  for (int i = 0; i < 5; ++i) add(2, additive, square, true);
  // Order 3: a block value the vertices do not carry splits the run.
  add(3, shared, square, true);
  SpriteRenderer* scaled = add(3, shared, square, false);
  block.Clear();
  block.SetVector(PropertyToID("_MainTex_ST"), Vector4(2, 2, 0, 0));
  scaled->SetPropertyBlock(block);
  add(3, shared, square, true);
  // Order 4: a sliced sprite in a run with simple ones.
  add(4, shared, square, true);
  SpriteRenderer* sliced = add(4, shared, square, true);
  sliced->setDrawMode(SpriteDrawMode::Sliced);
  sliced->setSize(Vector2(9, 5));

  system->setBatchingEnabled(false);
  gles::Image oneByOne = Frame();
  const int unbatchedDraws = system->lastStats().drawCalls;
  system->setBatchingEnabled(true);
  gles::Image batched = Frame();
  const int batchedDraws = system->lastStats().drawCalls;

  EXPECT_EQ(unbatchedDraws, created);
  // Runs follow the sorted order across sorting orders: order 0 and the first
  // five of order 1; the other texture; the last five of order 1; the
  // additive material; order 3's first; the scaled one; order 3's last with order 4.
  EXPECT_EQ(batchedDraws, 7);
  ASSERT_EQ(batched.width(), oneByOne.width());
  ASSERT_EQ(batched.height(), oneByOne.height());
  int lit = 0, differing = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      Color32 a = batched.GetPixel(x, y), b = oneByOne.GetPixel(x, y);
      differing += std::memcmp(&a, &b, sizeof a) != 0;
      lit += a.r + a.g + a.b > 0;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(lit, kSize * kSize / 4);  // the scene really drew

  // Frames alternate without drift: the unbatched one again is unchanged.
  system->setBatchingEnabled(false);
  gles::Image again = Frame();
  int changed = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      Color32 a = again.GetPixel(x, y), b = oneByOne.GetPixel(x, y);
      changed += std::memcmp(&a, &b, sizeof a) != 0;
    }
  EXPECT_EQ(changed, 0);
}

// Geometry that is not whole quads (a mesh's pentagon of five vertices) is
// batched over indices of its own; quad runs after it start on a multiple of
// four. Every kind of run in one frame, twice, must match the frame drawn one
// by one.
TEST_F(BatchingTest, TriangleRunsAndQuadRunsShareAFrame) {
  if (!RenderSystem::available()) GTEST_SKIP() << "no GL";
  const int colorId = PropertyToID("_Color");
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  Sprite* square = WhiteSquare(6);
  Sprite* other = Sprite::Create(SolidTexture(6, 6, Color32(90, 200, 255, 255)), Rect(0, 0, 6, 6),
                                 Vector2(0.5f, 0.5f), 1);
  MaterialPropertyBlock block;
  int created = 0;
  auto tint = [&](Renderer* r) {
    block.Clear();
    block.SetColor(colorId, Color(static_cast<float>(created % 5) / 4, static_cast<float>(created % 3) / 2, 0.6f,
                                  0.35f + static_cast<float>(created % 4) / 6));
    r->SetPropertyBlock(block);
    ++created;
  };
  auto addPentagon = [&](int order, Vector3 at) {
    SceneObject* go = SceneObject::Create("pentagon");
    go->transform()->setPosition(at);
    Mesh* mesh = go->AddComponent<MeshFilter>()->mesh();
    std::vector<Vector3> corners;
    for (int k = 0; k < 5; ++k) {
      const float a = static_cast<float>(k) * 1.2566371f;
      corners.emplace_back(9 * std::cos(a), 9 * std::sin(a), 0);
    }
    mesh->setVertices(corners);
    mesh->setTriangles({0, 1, 2, 0, 2, 3, 0, 3, 4});
    mesh->RecalculateBounds();
    auto* r = go->AddComponent<MeshRenderer>();
    r->setSharedMaterial(shared);
    r->setSortingOrder(order);
    tint(r);
  };
  auto addSprite = [&](int order, Sprite* sprite, Vector3 at) {
    SpriteRenderer* r = AddSprite("s", sprite, at, Color(1, 0.8f, 1, 0.9f));
    r->setSharedMaterial(shared);
    r->setSortingOrder(order);
    tint(r);
  };
  for (int i = 0; i < 3; ++i) addPentagon(0, Vector3(-20.5f + 9 * static_cast<float>(i), 14.5f, 0));
  addSprite(1, other, Vector3(0.5f, 0.5f, 0));
  for (int i = 0; i < 6; ++i) addSprite(2, square, Vector3(-18.5f + 5 * static_cast<float>(i), -2.5f, 0));
  for (int i = 0; i < 3; ++i) addPentagon(3, Vector3(-12.5f + 11 * static_cast<float>(i), -18.5f, 0));
  for (int i = 0; i < 4; ++i) addSprite(4, square, Vector3(-9.5f + 4 * static_cast<float>(i), 20.5f, 0));

  system->setBatchingEnabled(false);
  gles::Image oneByOne = Frame();
  EXPECT_EQ(system->lastStats().drawCalls, created);
  system->setBatchingEnabled(true);
  for (int frame = 0; frame < 2; ++frame) {
    gles::Image batched = Frame();
    // Pentagons; the other texture alone; squares; pentagons; squares.
    EXPECT_EQ(system->lastStats().drawCalls, 5);
    EXPECT_EQ(Differing(batched, oneByOne), 0) << "frame " << frame;
  }
  int lit = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) lit += oneByOne.GetPixel(x, y).b > 0;
  EXPECT_GT(lit, kSize * kSize / 8);
}

// The drawing order is worked out again each frame: orders swapped, or one
// renderer traded for another (the same count), draw in the new order.
TEST_F(BatchingTest, DrawingOrderFollowsChangesBetweenFrames) {
  if (!RenderSystem::available()) GTEST_SKIP() << "no GL";
  Sprite* square = WhiteSquare(8);
  SpriteRenderer* red = AddSprite("red", square, Vector3(0, 0, 0), Color(1, 0, 0, 1));
  SpriteRenderer* blue = AddSprite("blue", square, Vector3(0, 0, 0), Color(0, 0, 1, 1));
  SpriteRenderer* green = AddSprite("green", square, Vector3(0, 0, 0), Color(0, 1, 0, 1));
  red->setSortingOrder(0);
  blue->setSortingOrder(1);
  green->setEnabled(false);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Near(At(Frame(), 0, 0), Color32(0, 0, 255, 255)));
  red->setSortingOrder(2);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), Color32(255, 0, 0, 255)));
  red->setEnabled(false);
  green->setEnabled(true);
  green->setSortingOrder(-1);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), Color32(0, 0, 255, 255)));
  green->setSortingOrder(5);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), Color32(0, 255, 0, 255)));
}

// A renderer whose place is not a number sorts as if at the camera, so it
// cannot unsettle the order of the others: the far square stays under the
// near one.
TEST_F(BatchingTest, ANotANumberPlaceKeepsTheOthersInDistanceOrder) {
  if (!RenderSystem::available()) GTEST_SKIP() << "no GL";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Sprite* square = WhiteSquare(8);
  AddSprite("farthest", square, Vector3(24, 24, 8), Color(0, 1, 0, 1));
  AddSprite("near", square, Vector3(0, 0, 3), Color(0, 0, 1, 1));
  AddSprite("lost", square, Vector3(nan, nan, nan), Color(1, 1, 1, 1));
  AddSprite("far", square, Vector3(0, 0, 5), Color(1, 0, 0, 1));
  gles::Image f = Frame();
  EXPECT_TRUE(Near(At(f, 0, 0), Color32(0, 0, 255, 255)));
  EXPECT_TRUE(Near(At(f, 24, 24), Color32(0, 255, 0, 255)));
}

TEST_F(BatchingTest, BatchDirectiveNeedsADeclaredColourOrVector) {
  const char* header = "@property _Color color 1 1 1 1\n@property _Scale float 1\n";
  const char* body = "@vertex\nvoid main() { gl_Position = vec4(0.0); }\n@fragment\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  EXPECT_THROW(Shader::Parse("Test/BatchMissing", std::string(header) + "@batch _Tint\n" + body), FormatException);
  EXPECT_THROW(Shader::Parse("Test/BatchFloat", std::string(header) + "@batch _Scale\n" + body), FormatException);
  Shader* ok = Shader::Parse("Test/BatchColor", std::string(header) + "@batch _Color\n" + body);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->batchPropertyIndex(), ok->FindPropertyIndex(PropertyToID("_Color")));
}

}  // namespace
