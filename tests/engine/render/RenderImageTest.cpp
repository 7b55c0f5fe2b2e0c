// Frames drawn headless and compared pixel by pixel.
#include "RenderTestSupport.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"

namespace render_test {
namespace {

// Draws small scenes headless and checks the colour of chosen pixels. The tests build objects in
// the fixture's world, render with Frame() and read the image with At(), which takes world units:
// one unit is one pixel and the view runs from -32 to 32 on both axes. The last test goes through
// World::Step and reads the kept frame instead. Near() compares all four channels, so the alpha of
// the colours below counts too.
const Color32 kBlack(0, 0, 0, 255), kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255),
    kWhite(255, 255, 255, 255), kYellow(255, 255, 0, 255), kMagenta(255, 0, 255, 255);

using RenderImageTest = RenderFixture;

TEST_F(RenderImageTest, SpriteLandsAtItsPlaceInItsColour) {
  AddSprite("s", WhiteSquare(16), Vector3(10, 5, 0), Color(0, 1, 0));
  gles::Image f = Frame();
  // The square spans x 2..18, y -3..13.
  EXPECT_TRUE(Near(At(f, 10, 5), kGreen));
  // At floors the coordinate, so 2.5 reads the pixel covering 2..3, the first column inside the
  // left edge, and 1.5 reads the one before it. A shift of one pixel in any direction fails a
  // probe.
  EXPECT_TRUE(Near(At(f, 2.5f, -2.5f), kGreen));
  EXPECT_TRUE(Near(At(f, 17.5f, 12.5f), kGreen));
  EXPECT_TRUE(Near(At(f, 1.5f, 5), kBlack));
  EXPECT_TRUE(Near(At(f, 18.5f, 5), kBlack));
  EXPECT_TRUE(Near(At(f, 10, 13.5f), kBlack));
  EXPECT_TRUE(Near(At(f, -10, -10), kBlack));
}

TEST_F(RenderImageTest, SlicedSpriteKeepsItsCornersAtTwiceTheSize) {
  // 12x12 texture, 4-pixel border: red corners, green edges, blue centre.
  gles::Image img(12, 12, Color32(0, 255, 0, 255));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      // Columns and rows 0..3 and 8..11 are border. A pixel in just one of the two, such as (5,
      // 1), matches neither branch and keeps the green fill.
      bool edgeX = x < 4 || x >= 8, edgeY = y < 4 || y >= 8;
      if (edgeX && edgeY)
        img.SetPixel(x, y, kRed);
      else if (!edgeX && !edgeY)
        img.SetPixel(x, y, kBlue);
    }
  auto* tex = Asset::New<Texture2D>(img, "nine");
  tex->setFilterMode(FilterMode::Point);
  Sprite* s = Sprite::Create(tex, Rect(0, 0, 12, 12), Vector2(0.5f, 0.5f), 1, Vector4(4, 4, 4, 4));
  SpriteRenderer* r = AddSprite("sliced", s, Vector3(0, 0, 0));
  r->setDrawMode(SpriteDrawMode::Sliced);
  r->setSize(Vector2(24, 24));
  gles::Image f = Frame();
  // Spans -12..12; corners stay 4 wide: -12..-8 red, -8..8 edge or centre.
  for (float c : {-11.5f, -8.5f})
    for (float d : {-11.5f, -8.5f, 8.5f, 11.5f}) {
      // c takes the left corners and -c the right ones. Corners scaled with the sprite would be 8
      // wide, and the probe at -7.5 below would read red.
      EXPECT_TRUE(Near(At(f, c, d), kRed)) << c << ", " << d;
      EXPECT_TRUE(Near(At(f, -c, d), kRed)) << -c << ", " << d;
    }
  EXPECT_TRUE(Near(At(f, -7.5f, -11.5f), kGreen));  // just past a corner: the stretched edge
  EXPECT_TRUE(Near(At(f, 0, 11.5f), kGreen));
  EXPECT_TRUE(Near(At(f, -11.5f, 0), kGreen));
  EXPECT_TRUE(Near(At(f, -7.5f, -7.5f), kBlue));  // the centre stretches to 16x16
  EXPECT_TRUE(Near(At(f, 7.5f, 7.5f), kBlue));
  EXPECT_TRUE(Near(At(f, 12.5f, 0), kBlack));
}

TEST_F(RenderImageTest, BlendOneOneAddsTwoSprites) {
  Material* add = Material::Create(Shader::Find("Sprites/Default"));
  add->SetInt("_SrcBlend", 1);
  add->SetInt("_DstBlend", 1);
  // The squares span x -15..5 and -5..15. In the overlap (255, 0, 0) and (0, 255, 0) sum to
  // yellow; at -12 and 12 one square lies over black, where adding changes nothing.
  SpriteRenderer* a = AddSprite("red", WhiteSquare(20), Vector3(-5, 0, 0), Color(1, 0, 0));
  SpriteRenderer* b = AddSprite("green", WhiteSquare(20), Vector3(5, 0, 0), Color(0, 1, 0));
  a->setSharedMaterial(add);
  b->setSharedMaterial(add);
  gles::Image f = Frame();
  EXPECT_TRUE(Near(At(f, 0, 0), kYellow));
  EXPECT_TRUE(Near(At(f, -12, 0), kRed));
  EXPECT_TRUE(Near(At(f, 12, 0), kGreen));
  // The same pair with the normal preset (1, 10): the later one covers.
  add->SetInt("_DstBlend", 10);
  // Both renderers share the material, so one change reaches both in the next frame. Order and
  // depth are equal here, so the check rules out a sum without saying which colour wins.
  gles::Image g = Frame();
  EXPECT_FALSE(Near(At(g, 0, 0), kYellow));
}

TEST_F(RenderImageTest, PropertyBlockOverridesTheSharedMaterialForOneRenderer) {
  Material* shared = Material::Create(Shader::Find("Sprites/Default"));
  shared->SetColor("_Color", Color(1, 1, 1, 1));
  SpriteRenderer* a = AddSprite("a", WhiteSquare(10), Vector3(-10, 0, 0));
  SpriteRenderer* b = AddSprite("b", WhiteSquare(10), Vector3(10, 0, 0));
  a->setSharedMaterial(shared);
  b->setSharedMaterial(shared);
  MaterialPropertyBlock block;
  block.SetColor("_Color", Color(0, 0, 1, 1));
  b->SetPropertyBlock(block);
  gles::Image f = Frame();
  EXPECT_TRUE(Near(At(f, -10, 0), kWhite));
  EXPECT_TRUE(Near(At(f, 10, 0), kBlue));
  // The block must neither write into the shared material nor give the renderer an instance of its
  // own, which would break the equality below.
  EXPECT_EQ(shared->GetColor("_Color"), Color(1, 1, 1, 1));
  EXPECT_EQ(a->sharedMaterial(), b->sharedMaterial());
  // Clearing the block gives the material's value back.
  b->SetPropertyBlock(nullptr);
  EXPECT_TRUE(Near(At(Frame(), 10, 0), kWhite));
}

TEST_F(RenderImageTest, SortingDecidesOverlap) {
  SpriteRenderer* red = AddSprite("red", WhiteSquare(20), Vector3(0, 0, 0), Color(1, 0, 0));
  SpriteRenderer* green = AddSprite("green", WhiteSquare(20), Vector3(0, 0, 0), Color(0, 1, 0));
  red->setSortingOrder(1);  // created first, but sorted last
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kRed));
  green->setSortingOrder(2);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kGreen));
  // A later sorting layer beats any order.
  SortingLayer::SetLayers({"Back", "Default", "Front"});
  // The layer's place in the list is compared before the order, so Front with -100 still covers
  // Default with 2.
  red->setSortingLayerName("Front");
  red->setSortingOrder(-100);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kRed));
  // Same layer and order: the farther one is drawn first.
  red->setSortingLayerName("Default");
  red->setSortingOrder(2);
  // Layer and order now tie at Default and 2, leaving distance to decide. The camera stands at z
  // -10, so red is 15 away and green 10; red goes first and green covers it.
  red->transform()->setPosition(Vector3(0, 0, 5));
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kGreen));
  SortingLayer::SetLayers({"Default"});
}

TEST_F(RenderImageTest, SortingGroupSortsItsChildrenAsOne) {
  SceneObject* groupObject = SceneObject::Create("group");
  auto* group = groupObject->AddComponent<SortingGroup>();
  SpriteRenderer* inside = AddSprite("inside", WhiteSquare(20), Vector3(0, 0, 0), Color(1, 0, 0));
  inside->transform()->SetParent(groupObject->transform());
  // 50 would beat the outside sprite's 1 if the two were compared directly; inside a group it
  // ranks only against the group's other members.
  inside->setSortingOrder(50);
  SpriteRenderer* outside = AddSprite("outside", WhiteSquare(20), Vector3(0, 0, 0), Color(0, 1, 0));
  outside->setSortingOrder(1);
  group->setSortingOrder(0);  // the group sorts at 0, below the outside sprite's 1
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kGreen));
  group->setSortingOrder(2);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kRed));
}

TEST_F(RenderImageTest, KeywordSelectsAVariant) {
  Shader::RegisterSource("Test/Keyword", R"(@property _Color color 1 1 1 1
@keywords MAKE_RED
@vertex
uniform mat4 u_MatrixVP;
in vec3 a_position;
void main() { gl_Position = u_MatrixVP * vec4(a_position, 1.0); }
@fragment
precision mediump float;
out vec4 fragColor;
void main() {
#ifdef MAKE_RED
  fragColor = vec4(1.0, 0.0, 0.0, 1.0);
#else
  fragColor = vec4(0.0, 1.0, 0.0, 1.0);
#endif
}
)");
  Shader* shader = Shader::Find("Test/Keyword");
  ASSERT_NE(shader, nullptr);
  Material* m = Material::Create(shader);
  AddSprite("s", WhiteSquare(10), Vector3(0, 0, 0))->setSharedMaterial(m);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kGreen));
  m->EnableKeyword("MAKE_RED");
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kRed));
  // This returns to the empty keyword set of the first frame, so the count below stays at 2 after
  // three frames.
  m->DisableKeyword("MAKE_RED");
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kGreen));
  EXPECT_EQ(shader->variantCount(), 2u);  // each set compiled once, then cached
}

TEST_F(RenderImageTest, MissingShaderLogsOnceAndDrawsMagenta) {
  ScopedLogCapture log;
  // The capture is opened before this line because the error comes with the first lookup; the
  // second returns null without logging again.
  EXPECT_EQ(Shader::Find("Customer/DoesNotExist"), nullptr);
  EXPECT_EQ(Shader::Find("Customer/DoesNotExist"), nullptr);
  EXPECT_EQ(log->count(LogLevel::Error), 1u);
  EXPECT_TRUE(log->contains("Customer/DoesNotExist", LogLevel::Error));
  Material* m = Material::Create(Shader::Find("Customer/DoesNotExist"));
  AddSprite("s", WhiteSquare(10), Vector3(0, 0, 0))->setSharedMaterial(m);
  EXPECT_TRUE(Near(At(Frame(), 0, 0), kMagenta));
  EXPECT_EQ(log->count(LogLevel::Error), 1u);
}

TEST_F(RenderImageTest, ShaderThatFailsToCompileReportsItsNameAndLog) {
  Shader::RegisterSource("Test/Broken", R"(@vertex
uniform mat4 u_MatrixVP;
in vec3 a_position;
void main() { gl_Position = u_MatrixVP * vec4(a_position, 1.0); }
@fragment
precision mediump float;
out vec4 fragColor;
void main() { fragColor = undeclaredThing; }
)");
  Shader* shader = Shader::Find("Test/Broken");
  ASSERT_NE(shader, nullptr);
  AddSprite("s", WhiteSquare(10), Vector3(0, 0, 0))->setSharedMaterial(Material::Create(shader));
  // The capture opens after Find and still sees the error, so a compile failure is reported at the
  // first draw, not at lookup.
  ScopedLogCapture log;
  gles::Image f = Frame();
  EXPECT_TRUE(Near(At(f, 0, 0), kMagenta));
  ASSERT_EQ(log->count(LogLevel::Error), 1u);
  EXPECT_TRUE(log->contains("Test/Broken", LogLevel::Error));
  EXPECT_TRUE(log->contains("undeclaredThing", LogLevel::Error));  // the driver's own log
  Frame();
  EXPECT_EQ(log->count(LogLevel::Error), 1u);  // reported once, not per frame
  EXPECT_FALSE(shader->isSupported());
}

TEST_F(RenderImageTest, MeshSubmeshesDrawWithTheirOwnMaterials) {
  SceneObject* go = SceneObject::Create("mesh");
  auto* filter = go->AddComponent<MeshFilter>();
  auto* renderer = go->AddComponent<MeshRenderer>();
  Mesh* mesh = filter->mesh();
  mesh->setVertices({{-20, -10, 0}, {0, -10, 0}, {-20, 10, 0}, {0, 10, 0}, {20, -10, 0}, {20, 10, 0}});
  // The count comes before the triangles, which name their submesh by index. The two quads share
  // vertices 1 and 3 along x = 0: submesh 0 covers x -20..0 and submesh 1 covers 0..20.
  mesh->setSubMeshCount(2);
  mesh->SetTriangles({0, 2, 1, 1, 2, 3}, 0);
  mesh->SetTriangles({1, 3, 4, 4, 3, 5}, 1);
  mesh->RecalculateBounds();
  Material* red = Material::Create(Shader::Find("Unlit/Texture"));
  red->SetColor("_Color", Color(1, 0, 0));
  red->SetInt("_Cull", 0);
  Material* blue = Material::Create(*red);
  blue->SetColor("_Color", Color(0, 0, 1));
  renderer->setSharedMaterials({red, blue});
  gles::Image f = Frame();
  EXPECT_TRUE(Near(At(f, -10, 0), kRed));
  EXPECT_TRUE(Near(At(f, 10, 0), kBlue));
  EXPECT_TRUE(Near(At(f, 25, 0), kBlack));
}

TEST_F(RenderImageTest, LinesAndParticlesDraw) {
  SceneObject* lineObject = SceneObject::Create("line");
  auto* line = lineObject->AddComponent<LineRenderer>();
  line->SetPositions({{-30, 20, 0}, {30, 20, 0}});
  line->setStartWidth(4);
  line->setEndWidth(4);
  line->setStartColor(Color(1, 0, 0));
  line->setEndColor(Color(1, 0, 0));

  SceneObject* psObject = SceneObject::Create("particles");
  psObject->transform()->setPosition(Vector3(0, -10, 0));
  auto* ps = psObject->AddComponent<ParticleSystem>();
  psObject->AddComponent<ParticleSystemRenderer>();
  ps->Stop();
  ps->Clear();
  // Without speed or shape radius the particle stays at the object's place, (0, -10), where size
  // 12 gives a square over x -6..6 and y -16..-4. These are start values, so they are set before
  // Emit.
  ps->startSpeed = 0;
  ps->shapeRadius = 0;
  ps->startSize = 12;
  ps->startColor = Color(0, 1, 0);
  ps->Emit(1);

  gles::Image f = Frame();
  EXPECT_TRUE(Near(At(f, 0, 20), kRed));
  EXPECT_TRUE(Near(At(f, 0, 23.5f), kBlack));
  // The default particle is a soft disc: full at its centre, gone at its square's corners.
  EXPECT_TRUE(Near(At(f, 0, -10), kGreen, 20));
  // This point is about 6.4 from the centre, beyond the disc's radius of 6 yet still inside the
  // square, so a plain untextured quad would fail here.
  EXPECT_TRUE(Near(At(f, 4.5f, -14.5f), kBlack, 8));
  EXPECT_TRUE(Near(At(f, 7, -10), kBlack));
}

TEST_F(RenderImageTest, TheRenderPhaseDrawsEachFrame) {
  AddSprite("s", WhiteSquare(10), Vector3(0, 0, 0), Color(0, 0, 1));
  // There is no frame to read until World::Step has run; unlike the other tests, this one does not
  // render on request.
  EXPECT_FALSE(system->ReadLastFrame().has_value());
  world.Step(1.0 / 60);
  std::optional<gles::Image> f = system->ReadLastFrame();
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(Near(At(*f, 0, 0), kBlue));
  EXPECT_EQ(system->lastStats().drawCalls, 1);
}

}  // namespace
}  // namespace render_test
