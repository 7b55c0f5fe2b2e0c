// The render model without pixels: sprite bounds, cameras, materials and
// blocks, shader headers, sprite sheets, particles and the render hooks.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <span>

#include "RenderTestSupport.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Time.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Screen.h"
#include "engine/render/SpriteSheet.h"

namespace render_test {
namespace {

// Takes the two corners, not a centre and size, and compares each axis with a tolerance of 1e-4.
// The checks are non-fatal, so one call reports every axis that is off.
void ExpectBounds(const Bounds& b, Vector3 min, Vector3 max) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b.min()[i], min[i], 1e-4) << "min axis " << i;
    EXPECT_NEAR(b.max()[i], max[i], 1e-4) << "max axis " << i;
  }
}

// Fixture for a sprite whose pivot is off centre, so left and right extents differ and a mix-up
// between them shows in the bounds.
class SpriteBoundsTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so the world is already built when the initialiser of
  // renderer creates its scene object.
  World world;
  // 40x20 pixels at 10 pixels per unit: 4 x 2 units, pivot a quarter in from the left.
  Sprite* sprite = Sprite::Create(SolidTexture(64, 32, Color32(255, 255, 255, 255)), Rect(8, 4, 40, 20),
                                  Vector2(0.25f, 0.5f), 10, Vector4(5, 5, 5, 5));
  // The lambda is called on the spot. The object sits away from the origin so that local bounds
  // cannot pass for world bounds, and no sprite is set here: each test assigns its own.
  SpriteRenderer* renderer = [] {
    SceneObject* go = SceneObject::Create("s");
    go->transform()->setPosition(Vector3(100, 50, 3));
    return go->AddComponent<SpriteRenderer>();
  }();
};

TEST_F(SpriteBoundsTest, EachDrawModeHasItsOwnWorldBounds) {
  // The width is 40 / 10 = 4 units with a quarter of it left of the pivot, so x runs from 100 - 1
  // to 100 + 3. The height is 20 / 10 = 2 units, half on each side of 50.
  renderer->setSprite(sprite);
  // Simple: the sprite's own rect about its pivot.
  ExpectBounds(renderer->bounds(), {99, 49, 3}, {103, 51, 3});
  EXPECT_EQ(renderer->size(), Vector2(4, 2));  // the size follows the sprite in simple mode
  // Sliced and tiled: the size, about the same pivot.
  for (SpriteDrawMode mode : {SpriteDrawMode::Sliced, SpriteDrawMode::Tiled}) {
    renderer->setDrawMode(mode);
    renderer->setSize(Vector2(8, 6));
    // The pivot fraction now applies to the set size: 8 * 0.25 = 2 units to the left and 6 to the
    // right, 3 units up and 3 down.
    ExpectBounds(renderer->bounds(), {98, 47, 3}, {106, 53, 3});
  }
  // A new sprite keeps the size outside simple mode.
  renderer->setSprite(sprite);
  // In simple mode the sprite would have put the size back to 4 x 2; here the explicit 8 x 6 has
  // to survive the assignment.
  EXPECT_EQ(renderer->size(), Vector2(8, 6));
  // Scale and flip go through the transform and the pivot.
  renderer->setDrawMode(SpriteDrawMode::Simple);
  renderer->transform()->setLocalScale(Vector3(2, 3, 1));
  // Scaling is about the pivot: 1 and 3 units become 2 and 6 in x, and 1 becomes 3 in y. The box
  // equals the sliced one, but it now comes from the transform.
  ExpectBounds(renderer->bounds(), {98, 47, 3}, {106, 53, 3});
  renderer->setFlipX(true);
  // Flipping mirrors about the pivot, not about the middle of the sprite, so the 6 units move to
  // the left and the 2 to the right: 100 - 6 to 100 + 2.
  ExpectBounds(renderer->bounds(), {94, 47, 3}, {102, 53, 3});
  // Rotation by 90 degrees about z turns width into height.
  renderer->setFlipX(false);
  renderer->transform()->setLocalScale(Vector3(1, 1, 1));
  renderer->transform()->setLocalEulerAngles(Vector3(0, 0, 90));
  // Flip and scale were reset first, so only the rotation acts. The local x range -1..3 becomes y
  // 49..53, and the local y range -1..1 becomes x 99..101.
  ExpectBounds(renderer->bounds(), {99, 49, 3}, {101, 53, 3});
}

TEST_F(SpriteBoundsTest, PackedSpriteBoundsCoverOnlyItsPixels) {
  // Full rect 40x20; only 20x10 pixels kept, 10 from the left and 5 from the bottom.
  Sprite* packed = Sprite::CreatePacked(sprite->texture(), Rect(0, 0, 40, 20), Rect(30, 2, 20, 10), Vector2(10, 5),
                                        Vector2(0.5f, 0.5f), 10, {});
  EXPECT_TRUE(packed->packed());
  // The pivot is taken on the full rect, at pixel (20, 10). The kept pixels span 10..30 by 5..15,
  // which is 10 and 5 pixels to each side of it, or 1 and 0.5 units.
  ExpectBounds(packed->bounds(), {-1, -0.5f, 0}, {1, 0.5f, 0});
  renderer->setSprite(packed);
  ExpectBounds(renderer->bounds(), {99, 49.5f, 3}, {101, 50.5f, 3});
  EXPECT_FALSE(sprite->packed());
  // The UV rect holds two corners, not a corner and a size: pixels 30..50 across the 64-wide
  // texture and 2..12 up the 32-high one.
  EXPECT_EQ(renderer->sprite()->uvRect(), Vector4(30.0f / 64, 2.0f / 32, 50.0f / 64, 12.0f / 32));
}

TEST(SpriteTest, RefusesRectsOutsideTheTexture) {
  Texture2D* t = SolidTexture(16, 16, Color32());
  // The rect starts inside the texture but reaches x = 8 + 16 = 24 on a texture 16 wide, so
  // checking the origin alone would not catch it.
  EXPECT_THROW(Sprite::Create(t, Rect(8, 8, 16, 4), Vector2(), 1), ArgumentException);
  EXPECT_THROW(Sprite::Create(nullptr, Rect(0, 0, 1, 1), Vector2(), 1), ArgumentException);
  // Zero pixels per unit is refused as well, since sizes in units come from dividing by it.
  EXPECT_THROW(Sprite::Create(t, Rect(0, 0, 4, 4), Vector2(), 0), ArgumentException);
}

TEST(CameraTest, WorldToScreenAndBack) {
  World world;
  // With 1080 pixels of height and a half-height of 540 units, one unit is exactly one pixel,
  // which keeps the expected values below simple.
  Screen::SetSize(1920, 1080);
  SceneObject* go = SceneObject::Create("cam");
  go->transform()->setPosition(Vector3(100, -50, -10));
  auto* cam = go->AddComponent<Camera>();  // the default design: orthographic, half-height 540
  // Screen x is world x - 100 + 960, screen y is world y + 50 + 540, and screen z is the distance
  // in front of the camera at z = -10. So (200, 0, 0) gives (1060, 590, 10). The second and third
  // cases are opposite corners of the screen.
  struct Case {
    Vector3 world, screen;
  } cases[] = {
      {{100, -50, 0}, {960, 540, 10}},
      {{100 - 960, -50 - 540, 0}, {0, 0, 10}},
      {{100 + 960, -50 + 540, 5}, {1920, 1080, 15}},
      {{200, 0, 0}, {1060, 590, 10}},
  };
  for (const Case& c : cases) {
    Vector3 s = cam->WorldToScreenPoint(c.world);
    EXPECT_NEAR(s.x, c.screen.x, 1e-2);
    EXPECT_NEAR(s.y, c.screen.y, 1e-2);
    EXPECT_NEAR(s.z, c.screen.z, 1e-3);
    // The way back needs the screen point's z as its depth: in the third case a depth of 15 gives
    // world z = 5.
    Vector3 w = cam->ScreenToWorldPoint(c.screen);
    EXPECT_NEAR(w.x, c.world.x, 1e-2);
    EXPECT_NEAR(w.y, c.world.y, 1e-2);
    EXPECT_NEAR(w.z, c.world.z, 1e-3);
  }
  // In an orthographic view the pixel moves the ray's origin and leaves its direction straight
  // ahead: x = 1060 - 960 + 100 = 200.
  Ray ortho = cam->ScreenPointToRay(Vector3(1060, 590, 0));
  EXPECT_NEAR(ortho.origin.x, 200, 1e-2);
  EXPECT_NEAR(ortho.direction.z, 1, 1e-5);

  // Perspective, 90 degrees vertical: at distance 10 the half-height is 10.
  cam->setOrthographic(false);
  cam->setFieldOfView(90);
  // The point is 10 units above the camera and 10 in front of it. At 90 degrees that is exactly
  // the top edge, so y is 1080 while x stays in the middle.
  Vector3 top = cam->WorldToScreenPoint(Vector3(100, -40, 0));
  EXPECT_NEAR(top.x, 960, 1e-2);
  EXPECT_NEAR(top.y, 1080, 1e-1);
  // An arbitrary off-centre pixel at a depth of 25. No world position is written down; going there
  // and back has to return the same pixel and depth.
  Vector3 back = cam->ScreenToWorldPoint(Vector3(1500, 200, 25));
  Vector3 again = cam->WorldToScreenPoint(back);
  EXPECT_NEAR(again.x, 1500, 1e-1);
  EXPECT_NEAR(again.y, 200, 1e-1);
  EXPECT_NEAR(again.z, 25, 1e-3);
  // The pixel is on the right edge at mid-height, so x / z is tan(45) times the aspect. Comparing
  // the ratio avoids depending on the length of the direction.
  Ray ray = cam->ScreenPointToRay(Vector3(1920, 540, 0));
  EXPECT_NEAR(ray.direction.x, ray.direction.z * (1920.0f / 1080), 1e-4);  // 45 degrees up-scaled by the aspect
  EXPECT_GT(ray.direction.x, 0);

  // The main camera needs both the tag and an enabled component. The three checks change one of
  // these at a time, so a result remembered from an earlier lookup would fail.
  EXPECT_EQ(Camera::main(), nullptr);  // not tagged yet
  go->setTag("MainCamera");
  EXPECT_EQ(Camera::main(), cam);
  cam->setEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST(MaterialTest, ValuesFallBackToTheShaderAndCopiesAreDeep) {
  Shader* shader = Shader::Find("Sprites/Default");
  ASSERT_NE(shader, nullptr);
  Material* m = Material::Create(shader);
  // Nothing has been set on the material yet, so this and the checks down to the main texture read
  // the shader's own defaults.
  EXPECT_EQ(m->renderQueue(), 3000);
  EXPECT_EQ(m->GetInt("_SrcBlend"), 1);
  EXPECT_EQ(m->GetInt("_DstBlend"), 10);
  EXPECT_EQ(m->color(), Color::white());
  EXPECT_EQ(m->mainTexture(), Texture2D::whiteTexture());
  EXPECT_TRUE(m->HasProperty("_MainTex_ST"));
  EXPECT_FALSE(m->HasProperty("_Nothing"));
  // Setting a value under a name the shader does not declare is accepted, and from then on the
  // material reports having it.
  m->SetFloat("_Nothing", 2);
  EXPECT_TRUE(m->HasProperty("_Nothing"));
  m->SetTextureOffset("_MainTex", Vector2(0.5f, 0.25f));
  m->SetTextureScale("_MainTex", Vector2(2, 3));
  // Scale is stored in x and y, offset in z and w. The offset was set first, so the scale setter
  // must write its own half and keep the other.
  EXPECT_EQ(m->GetVector("_MainTex_ST"), Vector4(2, 3, 0.5f, 0.25f));
  m->EnableKeyword("PIXELSNAP_ON");
  m->EnableKeyword("UNKNOWN_TO_SHADER");
  // The mask has bits only for keywords the shader declares. The unknown keyword is enabled
  // without error but adds no bit.
  EXPECT_EQ(m->keywordMask(), 1u);
  m->setRenderQueue(2500);
  m->setName("mine");

  // Name, queue, keywords and values must all come across. The copy is then changed and the
  // original read again, which would fail if the two shared any of that state.
  Material* copy = Material::Create(*m);
  EXPECT_EQ(copy->name(), "mine");
  EXPECT_EQ(copy->renderQueue(), 2500);
  EXPECT_TRUE(copy->IsKeywordEnabled("PIXELSNAP_ON"));
  EXPECT_EQ(copy->GetVector("_MainTex_ST"), Vector4(2, 3, 0.5f, 0.25f));
  copy->SetInt("_DstBlend", 1);
  copy->DisableKeyword("PIXELSNAP_ON");
  EXPECT_EQ(m->GetInt("_DstBlend"), 10);
  EXPECT_TRUE(m->IsKeywordEnabled("PIXELSNAP_ON"));
  EXPECT_EQ(copy->keywordMask(), 0u);

  // A renderer's own material is a copy made once, named as an instance.
  World world;
  auto* r = SceneObject::Create("r")->AddComponent<SpriteRenderer>();
  r->setSharedMaterial(m);
  // The first call makes the copy and puts it in the renderer's shared slot, so later calls return
  // the same object and sharedMaterial() no longer returns m.
  Material* own = r->material();
  EXPECT_NE(own, m);
  EXPECT_EQ(own->name(), "mine (Instance)");
  EXPECT_EQ(r->material(), own);
  EXPECT_EQ(r->sharedMaterial(), own);

  // Destroyed materials read as null through every Ref.
  Ref<Material> held(copy);
  Object::DestroyImmediate(copy);
  EXPECT_FALSE(held);
}

TEST(MaterialPropertyBlockTest, VectorArrayKeepsItsFirstLengthAndRenderersCopy) {
  MaterialPropertyBlock block;
  EXPECT_TRUE(block.isEmpty());
  std::vector<Vector4> nine(9, Vector4(1, 1, 1, 1));
  // The first call for a name fixes the array's length, here 9. Later calls change the contents
  // but not the length.
  block.SetVectorArray("_ClipRect", nine);
  std::vector<Vector4> twelve(12, Vector4(2, 2, 2, 2));
  block.SetVectorArray("_ClipRect", twelve);
  std::vector<Vector4> got = block.GetVectorArray(PropertyToID("_ClipRect"));
  // The twelve values were cut to nine: element 8 is already new and the last three were dropped.
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[8], Vector4(2, 2, 2, 2));
  std::vector<Vector4> three(3, Vector4(3, 3, 3, 3));
  block.SetVectorArray("_ClipRect", three);
  got = block.GetVectorArray(PropertyToID("_ClipRect"));
  // A shorter array overwrites only the front. Elements 0 to 2 become 3, and from element 3 on the
  // values of the previous call remain, so a caller must not expect the tail to be cleared.
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[2], Vector4(3, 3, 3, 3));
  EXPECT_EQ(got[3], Vector4(2, 2, 2, 2));

  block.SetFloat("bUseSoftMask", 1);
  block.SetInt("nSliceCount", 4);
  EXPECT_EQ(block.GetInt("bUseSoftMask"), 1);  // floats and ints read each other
  EXPECT_FLOAT_EQ(block.GetFloat("nSliceCount"), 4);

  World world;
  auto* r = SceneObject::Create("r")->AddComponent<SpriteRenderer>();
  EXPECT_FALSE(r->HasPropertyBlock());
  r->SetPropertyBlock(block);
  block.SetFloat("bUseSoftMask", 0);  // the renderer holds a copy
  MaterialPropertyBlock out;
  // The output block starts with an entry of its own to show that reading a renderer's block
  // replaces the contents and does not merge into them.
  out.SetColor("_Other", Color());
  r->GetPropertyBlock(out);
  EXPECT_FLOAT_EQ(out.GetFloat("bUseSoftMask"), 1);
  EXPECT_FALSE(out.HasProperty("_Other"));
  EXPECT_EQ(out.GetVectorArray(PropertyToID("_ClipRect")).size(), 9u);
  // Setting an empty block is how a renderer gets rid of its block; afterwards it reports having
  // none.
  r->SetPropertyBlock(MaterialPropertyBlock());
  EXPECT_FALSE(r->HasPropertyBlock());
}

TEST(ShaderTest, PropertyIdsAreOneTableAndHeadersAreChecked) {
  // Both functions must hand out the same number for a name, because blocks, materials and shaders
  // look values up by that number.
  EXPECT_EQ(PropertyToID("_AlphaMask"), Shader::PropertyToID("_AlphaMask"));
  EXPECT_NE(PropertyToID("_AlphaMask"), PropertyToID("_AlphaMask_ST"));
  EXPECT_EQ(PropertyName(PropertyToID("_AlphaMask")), "_AlphaMask");

  // The text opens with a comment line, which the parser has to skip. Blend and cull name a
  // property in place of a number, so their values are found only when resolved.
  Shader* s = Shader::Parse("Test/Header", R"(// comment
@queue 2450
@property _Arr vector[9] 1 2 3 4
@property _Tex texture black
@property _Mode float 2
@keywords A B
@blend 1 _Mode
@cull _Mode
@vertex
void main() {}
@fragment
void main() {}
)");
  EXPECT_EQ(s->renderQueue(), 2450);
  ASSERT_NE(s->FindProperty(PropertyToID("_Arr")), nullptr);
  EXPECT_EQ(s->FindProperty(PropertyToID("_Arr"))->arraySize, 9);
  // The four default numbers are one vector repeated over the whole array; reading the last of the
  // nine elements shows that the fill reaches the end.
  EXPECT_EQ(s->FindProperty(PropertyToID("_Arr"))->defaultValue.array[8], Vector4(1, 2, 3, 4));
  EXPECT_EQ(s->FindProperty(PropertyToID("_Tex"))->defaultValue.texture.get(), Texture2D::blackTexture());
  // The header declares only _Tex. Its _ST companion is added by the parser for a texture
  // property.
  EXPECT_NE(s->FindProperty(PropertyToID("_Tex_ST")), nullptr);
  EXPECT_EQ(s->KeywordIndex("B"), 1);
  // Without a property sheet the value comes from the shader's default for _Mode, which is 2. With
  // a sheet holding 0, as below, the sheet wins.
  EXPECT_EQ(s->dstBlend().Resolve(*s, nullptr), 2);
  PropertySheet values;
  values.SetFloat(PropertyToID("_Mode"), 0);
  EXPECT_EQ(s->cull().Resolve(*s, &values), 0);

  // Each entry pairs a faulty header with a piece of the message it must produce, so the wording
  // and the line number are part of what is tested.
  struct Bad {
    const char* text;
    const char* fragment;
  } bad[] = {
      {"@property _X wobble\n@vertex\n@fragment\n", "line 1: unknown property type 'wobble'"},
      {"@blend 1 12\n@vertex\nx\n@fragment\nx\n", "line 1: blend factors are 0..10"},
      {"@blend 1 _Undeclared\n@vertex\nx\n@fragment\nx\n", "undeclared property '_Undeclared'"},
      {"hello\n@vertex\nx\n@fragment\nx\n", "line 1: expected an @ line"},
      {"@queue 3000\n", "needs @vertex and @fragment"},
  };
  // A try block is used because the message matters as well as the type. An accepted header fails
  // explicitly, and every message must also name the shader.
  for (const Bad& b : bad) {
    try {
      Shader::Parse("Test/Bad", b.text);
      ADD_FAILURE() << "accepted: " << b.text;
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find("shader 'Test/Bad'"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.fragment), std::string::npos) << e.what();
    }
  }
  // Names that would leave the shader folder are refused as missing.
  ScopedLogCapture log;
  // Each refused name returns null and logs one error, hence exactly two in the capture.
  EXPECT_EQ(Shader::Find("../shaders/Sprites/Default"), nullptr);
  EXPECT_EQ(Shader::Find("/etc/passwd"), nullptr);
  EXPECT_EQ(log->count(LogLevel::Error), 2u);
}

TEST(TextureTest, UndecodablePngIsRefusedWithTheFileName) {
  try {
    Texture2D::LoadPng("definitely not a png", "Assets/Art/broken.png");
    ADD_FAILURE() << "accepted";
  } catch (const FormatException& e) {
    EXPECT_NE(std::string(e.what()).find("Assets/Art/broken.png"), std::string::npos) << e.what();
  }
  std::string dir = fs::MakeTempDirectory("render-test");
  std::string path = dir + "/bad.png";
  // The file begins with a valid PNG signature, so a check of the first bytes would let it
  // through; the failure has to come from the decoding itself.
  fs::WriteFileAtomic(path, "\x89PNG\r\n\x1a\n truncated");
  try {
    Texture2D::LoadFile(path);
    ADD_FAILURE() << "accepted";
  } catch (const FormatException& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  Texture2D* t = SolidTexture(2, 2, Color32(10, 20, 30, 255));
  // Loading into an existing texture reports failure by returning false, where the static loaders
  // above throw.
  EXPECT_FALSE(t->LoadImage("nope"));
  EXPECT_EQ(t->width(), 2);  // the old pixels stay
  // A successful load takes on the new image's size as well as its pixels, so the width goes from
  // 2 to 3.
  EXPECT_TRUE(t->LoadImage(gles::Image(3, 1, Color32(1, 2, 3, 4)).EncodePng()));
  EXPECT_EQ(t->width(), 3);
  t->SetPixel(0, 0, Color(1, 0, 0, 1));  // bottom row, texture space
  EXPECT_EQ(t->image().GetPixel(0, 0), Color32(255, 0, 0, 255));
  fs::Remove(dir);
}

TEST(SpriteSheetTest, SheetsMakeSpritesAndBadSheetsNameTheirFault) {
  std::string dir = fs::MakeTempDirectory("render-sheet");
  fs::WriteFileAtomic(dir + "/atlas.png", gles::Image(64, 32, Color32(255, 255, 255, 255)).EncodePng());
  fs::WriteFileAtomic(dir + "/atlas.sprites.json", R"({"texture": "atlas.png", "pixelsPerUnit": 2, "sprites": [
    {"name": "seven", "rect": [0, 0, 32, 32], "pivot": [0, 0], "border": [4, 4, 4, 4]},
    {"name": "bar", "rect": [0, 0, 20, 10], "textureRect": [40, 0, 10, 10], "offset": [5, 0], "pixelsPerUnit": 10}]})");
  SpriteSheet sheet = SpriteSheet::LoadFile(dir + "/atlas.sprites.json");
  ASSERT_EQ(sheet.sprites().size(), 2u);
  Sprite* seven = sheet.Find("seven");
  ASSERT_NE(seven, nullptr);
  // The sheet's default of 2 pixels per unit applies: 32 / 2 = 16. With the pivot at the corner,
  // the bounds start at zero.
  EXPECT_EQ(seven->unitSize(), Vector2(16, 16));
  EXPECT_EQ(seven->border(), Vector4(4, 4, 4, 4));
  ExpectBounds(seven->bounds(), {0, 0, 0}, {16, 16, 0});
  Sprite* bar = sheet.Find("bar");
  EXPECT_TRUE(bar->packed());
  // This sprite overrides the scale with 10 and gives no pivot, so the centre is used. Kept pixels
  // 5..15 of the full 20 lie 5 to each side of 10, which is 0.5 units; the height of 10 gives the
  // same.
  ExpectBounds(bar->bounds(), {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0});

  struct Bad {
    const char* json;
    const char* fragment;
  } bad[] = {
      {"{", "sheet 'x.sprites.json'"},
      {R"({"sprites": []})", "\"texture\""},
      {R"({"texture": "a.png", "sprites": [{"name": "n", "rect": [0, 0, 1]}]})", "sprite 'n': \"rect\""},
      {R"({"texture": "a.png", "sprites": [{"rect": [0, 0, 1, 1]}]})", "sprite 0: \"name\""},
  };
  // The messages must lead to the faulty entry: by file when the JSON is broken, by name when the
  // sprite has one, and by index when the name itself is missing.
  for (const Bad& b : bad) {
    try {
      SpriteSheet::Parse(b.json, "x.sprites.json");
      ADD_FAILURE() << "accepted: " << b.json;
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find(b.fragment), std::string::npos) << e.what();
    }
  }
  // A rect outside the texture is named with its sprite, and nothing is kept.
  SpriteSheet outside = SpriteSheet::Parse(R"({"texture": "a.png", "sprites": [
      {"name": "ok", "rect": [0, 0, 4, 4]}, {"name": "big", "rect": [0, 0, 400, 4]}]})",
                                           "y.sprites.json");
  // The inner catch checks the message and throws again, so that the outer macro can still check
  // the exception's type.
  EXPECT_THROW(
      {
        try {
          // The first sprite fits the 8 x 8 texture and the second does not. The list must end up
          // empty even though one sprite was valid.
          outside.CreateSprites(SolidTexture(8, 8, Color32()));
        } catch (const FormatException& e) {
          EXPECT_NE(std::string(e.what()).find("sprite 'big'"), std::string::npos) << e.what();
          throw;
        }
      },
      FormatException);
  EXPECT_TRUE(outside.sprites().empty());
  fs::Remove(dir);
}

TEST(ParticleSystemTest, EmitsMovesAgesAndKeepsCustomData) {
  World world;
  SceneObject* go = SceneObject::Create("ps");
  auto* ps = go->AddComponent<ParticleSystem>();
  EXPECT_TRUE(ps->isPlaying());  // playOnAwake
  // The system started playing by itself, so it is emptied before the settings below to start the
  // count at zero.
  ps->Clear();
  ps->emissionRate = 10;
  ps->startLifetime = 1;
  // With no starting speed, any downward movement seen later comes from gravity alone.
  ps->startSpeed = 0;
  ps->gravityModifier = 1;
  // Seven particles at 0.5 seconds. At a rate of 10 and steps of 0.1 each step adds one, so six
  // steps and the burst make 6 + 7 = 13.
  ps->bursts.push_back({0.5f, 7});
  for (int i = 0; i < 3; ++i) ps->Simulate(0.1f);  // 3 by rate
  EXPECT_EQ(ps->particleCount(), 3);
  for (int i = 0; i < 3; ++i) ps->Simulate(0.1f);  // 3 more and the burst at 0.5
  EXPECT_EQ(ps->particleCount(), 13);
  std::vector<Particle> all(64);
  // The buffer is larger than needed; the return value says how many entries are real, and it is
  // passed back to SetParticles later.
  int n = ps->GetParticles(all);
  ASSERT_EQ(n, 13);
  EXPECT_LT(all[0].velocity.y, 0);  // gravity pulls down
  EXPECT_LT(all[0].position.y, 0);

  // Custom data travels with each particle.
  std::vector<Vector4> custom;
  ASSERT_EQ(ps->GetCustomParticleData(custom, ParticleSystemCustomData::Custom1), 13);
  // Numbers the particles from 1 to 13, so that the survivors can be identified after one of them
  // dies.
  for (int i = 0; i < 13; ++i) custom[static_cast<size_t>(i)] = Vector4(static_cast<float>(i + 1), 0, 0, 0);
  ps->SetCustomParticleData(custom, ParticleSystemCustomData::Custom1);

  // Remaining lifetime set to zero kills on the next step; the rest keep their data.
  all[0].remainingLifetime = 0;
  ps->SetParticles(all, n);
  // Stopping ends emission, but the living particles still age. Without it the next step could add
  // new particles to the count.
  ps->Stop();
  ps->Simulate(0.01f);
  EXPECT_EQ(ps->particleCount(), 12);
  ps->GetCustomParticleData(custom, ParticleSystemCustomData::Custom1);
  // Sorted because the check does not rely on the order left after a removal. The smallest number
  // is now 2, as the particle that was killed carried 1.
  std::sort(custom.begin(), custom.end(), [](auto& a, auto& b) { return a.x < b.x; });
  EXPECT_EQ(custom.front().x, 2);
  EXPECT_EQ(custom.back().x, 13);
  EXPECT_FALSE(ps->isPlaying());

  // Everything dies at the end of its lifetime; the cap holds.
  ps->Simulate(1.0f);
  EXPECT_EQ(ps->particleCount(), 0);
  ps->setMaxParticles(5);
  // Emitting directly works on a stopped system too, but only five of the fifty fit under the cap.
  ps->Emit(50);
  EXPECT_EQ(ps->particleCount(), 5);
}

// The in-place views: a write through them is what SetParticles and
// SetCustomParticleData of a changed copy would do, and a stream's entries
// stay with their particles as others die.
TEST(ParticleSystemTest, InPlaceParticlesAndCustomDataActAsTheCopies) {
  World world;
  auto* ps = SceneObject::Create("ps")->AddComponent<ParticleSystem>();
  // Stopped and emptied so that only the six particles emitted by hand exist, however the system
  // began.
  ps->Stop();
  ps->Clear();
  ps->startLifetime = 10;
  ps->startSpeed = 0;
  ps->Emit(6);
  std::span<Particle> live = ps->mutableParticles();
  std::span<Vector4> ids = ps->customParticleData(ParticleSystemCustomData::Custom2);
  ASSERT_EQ(live.size(), 6u);
  ASSERT_EQ(ids.size(), 6u);
  // The same address shows that the span is the live storage and not a copy.
  EXPECT_EQ(live.data(), ps->particles().data());
  EXPECT_TRUE(ps->customParticleData(ParticleSystemCustomData::Custom1)[0] == Vector4());
  // Writes the same number into the custom data and the position. With no speed x does not change,
  // so the two can be compared after the removal to see whether they stayed together.
  for (size_t i = 0; i < live.size(); ++i) {
    ids[i] = Vector4(static_cast<float>(i + 1), 0, 0, 0);
    live[i].position = Vector3(static_cast<float>(i + 1), 0, 0);
  }
  live[1].remainingLifetime = 0;  // dies on the next step, as through SetParticles
  live[4].remainingLifetime = 0;
  // The step removes two particles, so the spans taken earlier are not used again; everything
  // after this is fetched anew.
  ps->Simulate(0.01f);
  ASSERT_EQ(ps->particleCount(), 4);
  std::vector<Vector4> copy;
  ps->GetCustomParticleData(copy, ParticleSystemCustomData::Custom2);
  std::vector<Vector4> custom1;
  ps->GetCustomParticleData(custom1, ParticleSystemCustomData::Custom1);
  std::vector<float> seen;
  for (size_t i = 0; i < copy.size(); ++i) {
    EXPECT_EQ(copy[i].x, ps->particles()[i].position.x) << i;  // each identifier still beside its particle
    EXPECT_TRUE(custom1[i] == Vector4()) << i;                 // the other stream untouched
    seen.push_back(copy[i].x);
  }
  std::sort(seen.begin(), seen.end());
  // Indices 1 and 4 were killed, which carried the numbers 2 and 5.
  EXPECT_EQ(seen, (std::vector<float>{1, 3, 4, 6}));
}

// Counts add up over cameras and frames and are not reset, so the test using it compares running
// totals.
class HookCounter : public Behaviour {
 public:
  int calls = 0;
  int64_t frame = -1;
  void OnWillRenderObject() override {
    ++calls;
    frame = Time::frameCount;
  }
};

TEST_F(RenderFixture, OnWillRenderObjectRunsPerCameraForVisibleRenderersOnly) {
  SpriteRenderer* seen = AddSprite("seen", WhiteSquare(4), Vector3(0, 0, 0));
  SpriteRenderer* away = AddSprite("away", WhiteSquare(4), Vector3(500, 0, 0));
  auto* seenHook = seen->sceneObject()->AddComponent<HookCounter>();
  auto* awayHook = away->sceneObject()->AddComponent<HookCounter>();
  world.Step(1.0 / 60);
  EXPECT_EQ(seenHook->calls, 1);
  EXPECT_EQ(awayHook->calls, 0);
  // A second camera sees it too; with drawing off the hooks still run.
  SceneObject* second = SceneObject::Create("second");
  second->transform()->setPosition(Vector3(0, 0, -10));
  second->AddComponent<Camera>()->setOrthographicSize(32);
  system->setDrawingEnabled(false);
  world.Step(1.0 / 60);
  // One call from the first frame plus one for each of the two cameras in this frame: 1 + 2 = 3.
  EXPECT_EQ(seenHook->calls, 3);
  EXPECT_EQ(system->lastStats().cameras, 2);
  EXPECT_EQ(system->lastStats().drawCalls, 0);
  // Disabled renderers and inactive objects are skipped.
  seen->setEnabled(false);
  world.Step(1.0 / 60);
  EXPECT_EQ(seenHook->calls, 3);
  // Enabled again first, so that the inactive object is the only reason left for skipping it.
  seen->setEnabled(true);
  seen->sceneObject()->SetActive(false);
  world.Step(1.0 / 60);
  EXPECT_EQ(seenHook->calls, 3);
}

// The cull keeps a still sprite's bounds beside its list: every change that
// moves them must reach it. Each case starts with a sprite in view and makes a
// change that takes it out of view, a frame after the bounds were kept.
TEST_F(RenderFixture, KeptBoundsFollowEveryChangeTheyComeFrom) {
  // Only the cull's count is examined, and that is kept with drawing off.
  system->setDrawingEnabled(false);
  struct Case {
    const char* what;
    std::function<SpriteRenderer*(SceneObject* parent)> make;
    std::function<void(SpriteRenderer*, SceneObject* parent)> change;
  };
  // Places the probe under the given parent by local position, so that a case can move or
  // deactivate the parent without touching the probe.
  auto sprite = [&](SceneObject* parent, Sprite* s, Vector3 position) {
    SceneObject* go = SceneObject::Create("probe", parent->transform());
    go->transform()->setLocalPosition(position);
    auto* r = go->AddComponent<SpriteRenderer>();
    r->setSprite(s);
    return r;
  };
  const Case cases[] = {
      {"moved",
       [&](SceneObject* p) {
         return sprite(p, WhiteSquare(4), {0, 0, 0});
       },
       [](SpriteRenderer* r, SceneObject*) { r->transform()->setPosition(Vector3(500, 0, 0)); }},
      {"parent moved",
       [&](SceneObject* p) {
         return sprite(p, WhiteSquare(4), {0, 0, 0});
       },
       [](SpriteRenderer*, SceneObject* p) { p->transform()->setPosition(Vector3(500, 0, 0)); }},
      {"smaller sprite",
       [&](SceneObject* p) {
         // A centred square of 100 at x = 60 reaches in to x = 10 and is visible. The square of 4
         // that replaces it starts at 58, outside the view, though the transform has not changed.
         return sprite(p, WhiteSquare(100), {60, 0, 0});
       },
       [&](SpriteRenderer* r, SceneObject*) { r->setSprite(WhiteSquare(4)); }},
      {"sliced size",
       [&](SceneObject* p) {
         // The same geometry as the case before, but made by the sliced size: the sprite stays the
         // same and only setSize changes the bounds.
         SpriteRenderer* r = sprite(p, WhiteSquare(4), {60, 0, 0});
         r->setDrawMode(SpriteDrawMode::Sliced);
         r->setSize(Vector2(100, 100));
         return r;
       },
       [](SpriteRenderer* r, SceneObject*) { r->setSize(Vector2(4, 4)); }},
      {"flipped",
       [&](SceneObject* p) {
         // 40 units right of its pivot at x = -50: flipped it lies left of it.
         Sprite* s =
             Sprite::Create(SolidTexture(40, 4, Color32(255, 255, 255, 255)), Rect(0, 0, 40, 4), Vector2(0, 0.5f), 1);
         // With the pivot on its left edge the sprite covers x from -50 to -10; after the flip it
         // covers -90 to -50.
         return sprite(p, s, {-50, 0, 0});
       },
       [](SpriteRenderer* r, SceneObject*) { r->setFlipX(true); }},
      {"sprite destroyed",
       [&](SceneObject* p) {
         return sprite(p, WhiteSquare(100), {60, 0, 0});
       },
       [](SpriteRenderer* r, SceneObject*) { Object::DestroyImmediate(r->sprite()); }},
      // What the cull notes of the renderer and its object.
      {"disabled",
       [&](SceneObject* p) {
         return sprite(p, WhiteSquare(4), {0, 0, 0});
       },
       [](SpriteRenderer* r, SceneObject*) { r->setEnabled(false); }},
      {"parent deactivated",
       [&](SceneObject* p) {
         return sprite(p, WhiteSquare(4), {0, 0, 0});
       },
       [](SpriteRenderer*, SceneObject* p) { p->SetActive(false); }},
      {"layer left the mask",
       [&](SceneObject* p) {
         return sprite(p, WhiteSquare(4), {0, 0, 0});
       },
       [](SpriteRenderer* r, SceneObject*) { r->sceneObject()->setLayer(5); }},
      {"destroy requested",
       [&](SceneObject* p) {
         return sprite(p, WhiteSquare(4), {0, 0, 0});
       },
       [](SpriteRenderer* r, SceneObject*) { Object::Destroy(r); }},
  };
  // Every layer except 5 stays visible, so the layer case hides its sprite by moving to 5 while
  // the other cases are unaffected.
  camera->setCullingMask(~(1 << 5));
  for (const Case& c : cases) {
    SceneObject* parent = SceneObject::Create("parent");
    SpriteRenderer* r = c.make(parent);
    world.Step(1.0 / 60);
    // The second step finds the sprite unchanged, so the kept bounds are in use before the change
    // is made.
    world.Step(1.0 / 60);
    EXPECT_EQ(system->lastStats().visibleRenderers, 1) << c.what;
    c.change(r, parent);
    world.Step(1.0 / 60);
    EXPECT_EQ(system->lastStats().visibleRenderers, 0) << c.what;
    // Each case expects a count of exactly 1 at first, so whatever the previous one left has to be
    // gone.
    Object::DestroyImmediate(parent);
  }
}

// Renderers destroyed and made by a hook while the pass runs: the cull's list
// keeps its holes until the pass ends, and the next frames see exactly the
// renderers that live.
class Culler : public Behaviour {
 public:
  // Objects to destroy from inside the hook. The list is cleared right after use because the
  // pointers are dead by then and the hook runs again on later frames.
  std::vector<SceneObject*> victims;
  // Run once, after the victims are gone; the hook resets it so that later frames add nothing
  // more.
  std::function<void()> make;
  void OnWillRenderObject() override {
    for (SceneObject* v : victims) Object::DestroyImmediate(v);
    victims.clear();
    if (make) make();
    make = nullptr;
  }
};

TEST_F(RenderFixture, RenderersDestroyedAndMadeDuringThePassLeaveTheCullSound) {
  system->setDrawingEnabled(false);
  Sprite* square = WhiteSquare(2);
  // The renderer carrying the hook must itself be in view, or the hook would not run and nothing
  // would be destroyed.
  Culler* culler = AddSprite("culler", square, Vector3(0, 0, 0))->sceneObject()->AddComponent<Culler>();
  for (int i = 0; i < 40; ++i)
    culler->victims.push_back(AddSprite("victim", square, Vector3(static_cast<float>(i % 8) - 4, 0, 0))->sceneObject());
  // Captures by reference, which works because the hook calls it within the first Step, while
  // square is still in scope.
  culler->make = [&] {
    for (int i = 0; i < 5; ++i) AddSprite("made", square, Vector3(0, 5, 0));
  };
  world.Step(1.0 / 60);
  EXPECT_EQ(system->lastStats().visibleRenderers, 1);  // the victims went before their geometry was taken
  world.Step(1.0 / 60);
  // The five made during the previous pass are counted only now: the culler plus 5 gives 6.
  EXPECT_EQ(system->lastStats().visibleRenderers, 6);
  world.Step(1.0 / 60);
  // One more frame with no changes must give the same count, so no leftover of the destroyed
  // renderers and no doubled entry is counted.
  EXPECT_EQ(system->lastStats().visibleRenderers, 6);
}

}  // namespace
}  // namespace render_test
