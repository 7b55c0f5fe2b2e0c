// Soft masks cut into regions: the uploaded region tables for every draw
// mode, the shared default materials, the rendered nine-slice, and a missing
// or texture-less mask.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MaskTestSupport.h"
#include "masking/BaseSoftSliceMasked.h"

namespace {
using namespace mask_test;

// One row of the region table: how the mask sprite is set up, then the counts and arrays the
// masked sprite's property block must hold after one frame. Every row runs as a test of its own
// through RegionTable.
struct RegionCase {
  const char* name;
  SpriteDrawMode mode;
  int textureSide;
  // In texture pixels. A rectangle smaller than the texture shifts and shrinks the expected mask
  // scale and offset: (16, 0, 16, 16) of a 32-pixel texture gives scale 16/32 = .5 on both axes
  // and offset (.5, 0).
  Rect spriteRect;
  float ppu;
  Vector4 border;  // left, bottom, right, top
  // Ignored for Simple masks, whose size comes from the sprite rectangle, ppu and scale.
  Vector2 size;    // drawn size for sliced and tiled
  // The simple row shows both at work: 16 units scaled by 2 around x = 4 give -12..20, and 16
  // unscaled units around y = 2 give -6..10.
  Vector3 position, scale;
  // Sliced and simple regions count in the first, tiled ones in the second. In each row one of the
  // two is zero, so the larger is the number of packed regions.
  int slices, tiled;
  // May list just the leading regions; those left out are not compared. The two-pixels-per-unit
  // row gives two of its nine, enough to show borders of 4 / 2 = 2 units.
  std::vector<Vector4> rects;   // (x min, y min, x max, y max) per packed region
  std::vector<Vector4> st;      // mask scale and offset; unchecked when empty
  // Drawn length over the length of the texture part repeated. Without borders 40 x 24 over 16 x
  // 16 gives 2.5 and 1.5; with 4-pixel borders the 32 x 16 centre repeats an 8 x 8 middle 4 times
  // across and 2 times up.
  std::vector<Vector4> tiles;   // repetitions; must be zero when empty
};

// GoogleTest finds this by overload and prints the row's name in a failure rather than its raw
// bytes.
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

// The order of regions is part of what is checked: centre, top left, top, top right, left, right,
// bottom left, bottom, bottom right. A border of zero drops its regions and the later ones move
// up, so a zero left border leaves six. In the first row a 32-unit box with 4-unit borders has its
// centre at -12..12, and that centre samples the middle 8 of 16 texels: scale .5, offset .25.
const RegionCase kRegionCases[] = {
    {"sliced, all borders: nine in order",
     SpriteDrawMode::Sliced, 16, Rect(0, 0, 16, 16), 1, Vector4(4, 4, 4, 4), Vector2(32, 32), Vector3(0, 0, 0),
     Vector3(1, 1, 1), 9, 0,
     {{-12, -12, 12, 12}, {-16, 12, -12, 16}, {-12, 12, 12, 16}, {12, 12, 16, 16}, {-16, -12, -12, 12},
      {12, -12, 16, 12}, {-16, -16, -12, -12}, {-12, -16, 12, -12}, {12, -16, 16, -12}},
     {{.5f, .5f, .25f, .25f}, {.25f, .25f, 0, .75f}, {.5f, .25f, .25f, .75f}, {.25f, .25f, .75f, .75f},
      {.25f, .5f, 0, .25f}, {.25f, .5f, .75f, .25f}, {.25f, .25f, 0, 0}, {.5f, .25f, .25f, 0},
      {.25f, .25f, .75f, 0}},
     {}},
    {"sliced, left border zero: six packed",
     SpriteDrawMode::Sliced, 16, Rect(0, 0, 16, 16), 1, Vector4(0, 4, 4, 4), Vector2(32, 32), Vector3(0, 0, 0),
     Vector3(1, 1, 1), 6, 0,
     {{-16, -12, 12, 12}, {-16, 12, 12, 16}, {12, 12, 16, 16}, {12, -12, 16, 12}, {-16, -16, 12, -12},
      {12, -16, 16, -12}},
     {{.75f, .5f, 0, .25f}, {.75f, .25f, 0, .75f}, {.25f, .25f, .75f, .75f}, {.25f, .5f, .75f, .25f},
      {.75f, .25f, 0, 0}, {.25f, .25f, .75f, 0}},
     {}},
    {"sliced, borders fill the width: zero-wide centre still written",
     SpriteDrawMode::Sliced, 16, Rect(0, 0, 16, 16), 1, Vector4(8, 0, 8, 0), Vector2(16, 16), Vector3(0, 0, 0),
     Vector3(1, 1, 1), 3, 0, {{0, -8, 0, 8}, {-8, -8, 0, 8}, {0, -8, 8, 8}}, {}, {}},
    {"sliced without border: one region from the world bounds",
     SpriteDrawMode::Sliced, 16, Rect(0, 0, 16, 16), 1, Vector4(), Vector2(32, 24), Vector3(2, 0, 0),
     Vector3(1, 1, 1), 1, 0, {{-14, -12, 18, 12}}, {{1, 1, 0, 0}}, {}},
    {"simple, part of a texture, moved and scaled",
     SpriteDrawMode::Simple, 32, Rect(16, 0, 16, 16), 1, Vector4(), Vector2(), Vector3(4, 2, 0), Vector3(2, 1, 1),
     1, 0, {{-12, -6, 20, 10}}, {{.5f, .5f, .5f, 0}}, {}},
    {"tiled without border: one region, repeated by the sprite's size",
     SpriteDrawMode::Tiled, 16, Rect(0, 0, 16, 16), 1, Vector4(), Vector2(40, 24), Vector3(0, 0, 0),
     Vector3(1, 1, 1), 0, 1, {{-20, -12, 20, 12}}, {{1, 1, 0, 0}}, {{2.5f, 1.5f, 0, 0}}},
    {"tiled with borders: corners once, edges and centre by the middle",
     SpriteDrawMode::Tiled, 16, Rect(0, 0, 16, 16), 1, Vector4(4, 4, 4, 4), Vector2(40, 24), Vector3(0, 0, 0),
     Vector3(1, 1, 1), 0, 9,
     {{-16, -8, 16, 8}, {-20, 8, -16, 12}, {-16, 8, 16, 12}, {16, 8, 20, 12}, {-20, -8, -16, 8}, {16, -8, 20, 8},
      {-20, -12, -16, -8}, {-16, -12, 16, -8}, {16, -12, 20, -8}},
     {},
     {{4, 2, 0, 0}, {1, 1, 0, 0}, {4, 1, 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}, {1, 1, 0, 0},
      {4, 1, 0, 0}, {1, 1, 0, 0}}},
    // Borders are pixels: at 2 pixels per unit a 4-pixel border is 2 units wide, as the renderer draws it.
    {"sliced at two pixels per unit: borders in units",
     SpriteDrawMode::Sliced, 16, Rect(0, 0, 16, 16), 2, Vector4(4, 4, 4, 4), Vector2(16, 16), Vector3(0, 0, 0),
     Vector3(1, 1, 1), 9, 0, {{-6, -6, 6, 6}, {-8, 6, -6, 8}}, {}, {}},
};

// The parameter interface is what lets TEST_P read a row with GetParam, while MaskFixture supplies
// the scene helpers.
class RegionTable : public MaskFixture, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionTable, UploadsPackedRegions) {
  const RegionCase& c = GetParam();
  Texture2D* texture = SolidTexture(c.textureSide, c.textureSide, Color32(255, 255, 255, 255));
  // The centred pivot puts the mask evenly around c.position, which the expected rectangles count
  // on.
  Sprite* maskSprite = Sprite::Create(texture, c.spriteRect, Vector2(0.5f, 0.5f), c.ppu, c.border);
  SpriteRenderer* mask = AddMask("Mask", maskSprite, c.position);
  mask->transform()->setLocalScale(c.scale);
  mask->setDrawMode(c.mode);
  if (c.mode != SpriteDrawMode::Simple) mask->setSize(c.size);

  SpriteRenderer* sprite = AddSprite("Masked", WhiteSquare(8), Vector3());
  auto* masked = sprite->sceneObject()->AddComponent<SpriteSoftSliceMasked>();
  // Set before the first Step, so the values read below already come from this mask.
  masked->m_mask = Ref<SpriteRenderer>(mask);
  Step();

  MaterialPropertyBlock block = BlockOf(sprite);
  EXPECT_EQ(block.GetFloat("nSliceCount"), c.slices);
  EXPECT_EQ(block.GetFloat("nTiledSliceCount"), c.tiled);
  EXPECT_EQ(block.GetTexture("_AlphaMask"), texture);
  EXPECT_EQ(block.GetTexture("_MainTex"), sprite->sprite()->texture());
  const std::vector<Vector4> rects = block.GetVectorArray(PropertyToID("_ClipRect"));
  const std::vector<Vector4> st = block.GetVectorArray(PropertyToID("_AlphaMask_ST"));
  const std::vector<Vector4> tiles = block.GetVectorArray(PropertyToID("_TiledCount"));
  // These stop the test on a wrong length, since the loops below index up to entry 8. The arrays
  // have nine entries however few regions are packed.
  ASSERT_EQ(rects.size(), 9u);
  ASSERT_EQ(st.size(), 9u);
  ASSERT_EQ(tiles.size(), 9u);
  for (size_t i = 0; i < c.rects.size(); ++i) EXPECT_TRUE(NearVector(rects[i], c.rects[i])) << "rect " << i;
  for (size_t i = 0; i < c.st.size(); ++i) EXPECT_TRUE(NearVector(st[i], c.st[i])) << "st " << i;
  // Runs over all nine, not just the listed ones, so a sliced or simple row also proves that no
  // repetition count was written.
  for (size_t i = 0; i < 9; ++i)
    EXPECT_TRUE(NearVector(tiles[i], i < c.tiles.size() ? c.tiles[i] : Vector4())) << "tiles " << i;
  // Entries past the packed regions are cleared.
  for (size_t i = static_cast<size_t>(std::max(c.slices, c.tiled)); i < 9; ++i) {
    // With six regions packed this looks at entries 6, 7 and 8.
    EXPECT_TRUE(NearVector(rects[i], Vector4())) << "stale rect " << i;
    EXPECT_TRUE(NearVector(st[i], Vector4())) << "stale st " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, RegionTable, ::testing::ValuesIn(kRegionCases),
                         [](const ::testing::TestParamInfo<RegionCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so spaces and punctuation are dropped. Row names must still
                           // differ after that, because duplicate test names are rejected.
                           std::string name;
                           // The cast below matters because isalnum is undefined for a negative
                           // char.
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

using SoftSliceMasked = MaskFixture;

// The mask follows live: a move and a swap to another draw mode show at the next frame.
TEST_F(SoftSliceMasked, FollowsTheMaskEachFrame) {
  SpriteRenderer* mask = AddMask("Mask", WholeSprite(SolidTexture(16, 16, Color32(255, 255, 255, 255)), 1,
                                                     Vector4(4, 4, 4, 4)),
                                 Vector3());
  SpriteRenderer* sprite = AddSprite("Masked", WhiteSquare(8), Vector3());
  sprite->sceneObject()->AddComponent<SpriteSoftSliceMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  Step();
  // The sprite has borders, but they cut the mask only in Sliced mode; until then it is a single
  // region.
  EXPECT_EQ(BlockOf(sprite).GetFloat("nSliceCount"), 1);
  mask->transform()->setPosition(Vector3(10, 0, 0));
  mask->setDrawMode(SpriteDrawMode::Sliced);
  mask->setSize(Vector2(32, 32));
  Step();
  MaterialPropertyBlock block = BlockOf(sprite);
  EXPECT_EQ(block.GetFloat("nSliceCount"), 9);
  // Entry 0 is the centre: 32 units around x = 10 span -6..26, and 4-unit borders leave -2..22.
  EXPECT_TRUE(NearVector(block.GetVectorArray(PropertyToID("_ClipRect"))[0], Vector4(-2, -12, 22, 12)));
}

TEST_F(SoftSliceMasked, SpritesShareOneDefaultMaterialPerBlendOption) {
  // The last entry is a value outside the three named options, to pin down what an unknown one
  // falls back to.
  const BlendOption options[] = {BlendOption::Normal, BlendOption::Addictive, BlendOption::Lighten,
                                 static_cast<BlendOption>(2)};
  std::vector<SpriteRenderer*> sprites;
  for (int i = 0; i < 40; ++i) {
    SpriteRenderer* r = AddSprite("Masked", WhiteSquare(4), Vector3());
    // Ten sprites get each option, chosen before the first Step in which the materials are read.
    r->sceneObject()->AddComponent<SpriteSoftSliceMasked>()->m_blendOption = options[i % 4];
    sprites.push_back(r);
  }
  Step();
  std::set<Material*> distinct;
  for (SpriteRenderer* r : sprites) distinct.insert(r->sharedMaterial());
  // Three rather than four, because the unnamed option shares the Normal material.
  ASSERT_EQ(distinct.size(), 3u);
  std::set<std::string> names;
  for (Material* m : distinct) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shader()->name(), "Customer/SpriteSoftSliceMasked");
    names.insert(m->name());
  }
  // Compared letter for letter, so the spelling here must match the names the materials are given.
  EXPECT_EQ(names, (std::set<std::string>{"default normal materail", "default addictive materail",
                                          "default Lighten materail"}));
  Material* lighten = sprites[2]->sharedMaterial();
  EXPECT_EQ(lighten->GetInt("_SrcBlend"), 2);
  EXPECT_EQ(lighten->GetInt("_DstBlend"), 1);
  EXPECT_EQ(sprites[3]->sharedMaterial(), sprites[0]->sharedMaterial());  // 2 counts as Normal
}

// A nine-slice mask with transparent 4x4 corners: as the mask grows the
// corners stay 4 pixels, where a stretched mask would widen them.
TEST_F(SoftSliceMasked, NineSliceMaskKeepsCornersUnscaled) {
  Texture2D* texture = AlphaTexture(16, 16, [](int x, int y) {
    const bool cornerX = x < 4 || x >= 12, cornerY = y < 4 || y >= 12;
    return static_cast<uint8_t>(cornerX && cornerY ? 0 : 255);
  });
  // At one pixel per unit the 4-pixel borders line up exactly with the texture's clear corners.
  SpriteRenderer* mask = AddMask("Mask", WholeSprite(texture, 1, Vector4(4, 4, 4, 4)), Vector3());
  mask->setDrawMode(SpriteDrawMode::Sliced);
  SpriteRenderer* sprite = AddSprite("Masked", WhiteSquare(64), Vector3());
  sprite->sceneObject()->AddComponent<SpriteSoftSliceMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  // Two sizes, because a single one could not show that the corners stay the same while the mask
  // grows.
  for (float half : {12.0f, 20.0f}) {
    mask->setSize(Vector2(half * 2, half * 2));
    Step();
    gles::Image frame = Frame();
    const Color32 white(255, 255, 255, 255), black(0, 0, 0, 255);
    for (float sx : {-1.0f, 1.0f})
      for (float sy : {-1.0f, 1.0f}) {
        // Samples lie at half a unit, on pixel centres. For half = 20 a corner spans 16..20, so
        // 18.5 here and 16.5 on the next line are both inside it.
        EXPECT_TRUE(render_test::Near(At(frame, sx * (half - 1.5f), sy * (half - 1.5f)), black)) << half;
        EXPECT_TRUE(render_test::Near(At(frame, sx * (half - 3.5f), sy * (half - 3.5f)), black)) << half;
        // Just past the corner along one axis: 15.5 for half = 20. A stretched mask would have
        // corners of 40 * 4/16 = 10 units, reaching in to 10, and this point would be black.
        EXPECT_TRUE(render_test::Near(At(frame, sx * (half - 4.5f), sy * (half - 1.5f)), white)) << half;
        EXPECT_TRUE(render_test::Near(At(frame, sx * (half - 1.5f), sy * (half - 4.5f)), white)) << half;
        EXPECT_TRUE(render_test::Near(At(frame, sx * (half + 0.5f), 0), black)) << half;  // outside the mask
      }
    EXPECT_TRUE(render_test::Near(At(frame, 0.5f, 0.5f), white)) << half;
  }
}

// A tiled mask repeats its texture: a mask half opaque (left) half clear,
// tiled three times across, shows three stripes.
TEST_F(SoftSliceMasked, TiledMaskRepeatsTheTexture) {
  Texture2D* texture = AlphaTexture(8, 8, [](int x, int) { return static_cast<uint8_t>(x < 4 ? 255 : 0); });
  SpriteRenderer* mask = AddMask("Mask", WholeSprite(texture), Vector3());
  mask->setDrawMode(SpriteDrawMode::Tiled);
  // Three times the 8-unit sprite across and once up, so the repeats are whole.
  mask->setSize(Vector2(24, 8));
  SpriteRenderer* sprite = AddSprite("Masked", WhiteSquare(64), Vector3());
  sprite->sceneObject()->AddComponent<SpriteSoftSliceMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  Step();
  gles::Image frame = Frame();
  for (int tile = 0; tile < 3; ++tile) {
    // Tiles start at -12, -4 and 4. In the first, -10.5 falls in the opaque half and -6.5 in the
    // clear half; a single stretched copy would still be opaque at -6.5.
    const float left = -12.0f + 8.0f * static_cast<float>(tile);
    EXPECT_TRUE(render_test::Near(At(frame, left + 1.5f, 0.5f), Color32(255, 255, 255, 255))) << tile;
    EXPECT_TRUE(render_test::Near(At(frame, left + 5.5f, 0.5f), Color32(0, 0, 0, 255))) << tile;
  }
}

// No mask renderer, or a mask sprite whose texture is gone: drawn unmasked.
// The first is the plain unmasked state; the second a mistake, said once
// however many frames pass.
TEST_F(SoftSliceMasked, WithoutUsableMaskDrawsUnmaskedAndSaysSoOnce) {
  SpriteRenderer* plain = AddSprite("NoMask", WhiteSquare(8), Vector3(-16, 0, 0));
  plain->sceneObject()->AddComponent<SpriteSoftSliceMasked>();
  Texture2D* doomed = SolidTexture(8, 8, Color32(255, 255, 255, 255));
  SpriteRenderer* mask = AddMask("Mask", WholeSprite(doomed), Vector3(16, 0, 0));
  SpriteRenderer* other = AddSprite("LostTexture", WhiteSquare(8), Vector3(16, 0, 0));
  other->sceneObject()->AddComponent<SpriteSoftSliceMasked>()->m_mask = Ref<SpriteRenderer>(mask);
  // Only the texture goes; the mask renderer and its sprite remain, so this differs from having no
  // mask at all.
  Object::DestroyImmediate(doomed);
  // Several frames, so that a warning repeated per frame would break the count below.
  Step(3);
  for (SpriteRenderer* r : {plain, other}) {
    MaterialPropertyBlock block = BlockOf(r);
    // Both counts at zero together with the white texture are the unmasked state, the same for
    // either cause.
    EXPECT_EQ(block.GetFloat("nSliceCount"), 0);
    EXPECT_EQ(block.GetFloat("nTiledSliceCount"), 0);
    EXPECT_EQ(block.GetTexture("_AlphaMask"), Texture2D::whiteTexture());
  }
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
  // The count alone would not tell which object warned; these two lines do.
  EXPECT_FALSE(log->contains("SpriteSoftSliceMasked on 'NoMask'", LogLevel::Warning));
  EXPECT_TRUE(log->contains("SpriteSoftSliceMasked on 'LostTexture'", LogLevel::Warning));
  gles::Image frame = Frame();
  EXPECT_TRUE(render_test::Near(At(frame, -16.5f, 0.5f), Color32(255, 255, 255, 255)));
  EXPECT_TRUE(render_test::Near(At(frame, 16.5f, 0.5f), Color32(255, 255, 255, 255)));
}

// The particle variant keeps its own material and masks through the same values.
TEST_F(SoftSliceMasked, ParticlesKeepTheirMaterialAndGetTheRegions) {
  SpriteRenderer* mask = AddMask("Mask", WholeSprite(SolidTexture(16, 16, Color32(255, 255, 255, 255))), Vector3());
  SceneObject* go = SceneObject::Create("Particles");
  auto* ps = go->AddComponent<ParticleSystem>();
  // No particles are needed, as the checks read only the renderer's material and block.
  ps->playOnAwake = false;
  auto* renderer = go->AddComponent<ParticleSystemRenderer>();
  auto* masked = go->AddComponent<CustomerParticleForSliceMask>();
  Material* own = Material::Create(Shader::Find("Customer/SpriteSoftSliceMasked"));
  masked->m_OriginalMmaterial = Ref<Material>(own);
  masked->m_mask = Ref<SpriteRenderer>(mask);
  Step();
  EXPECT_EQ(renderer->sharedMaterial(), own);
  MaterialPropertyBlock block = BlockOf(renderer);
  EXPECT_EQ(block.GetFloat("nSliceCount"), 1);
  EXPECT_TRUE(NearVector(block.GetVectorArray(PropertyToID("_ClipRect"))[0], Vector4(-8, -8, 8, 8)));
  // Unlike the sprite variant, which writes its sprite's texture here, the particle variant leaves
  // the main texture to the material.
  EXPECT_FALSE(block.HasProperty("_MainTex"));

  // Without m_OriginalMmaterial the particles keep theirs rather than draw magenta.
  SceneObject* bare = SceneObject::Create("NoMaterial");
  bare->AddComponent<ParticleSystem>()->playOnAwake = false;
  auto* bareRenderer = bare->AddComponent<ParticleSystemRenderer>();
  bare->AddComponent<CustomerParticleForSliceMask>()->m_mask = Ref<SpriteRenderer>(mask);
  Step(2);
  EXPECT_EQ(bareRenderer->sharedMaterial(), ParticleSystemRenderer::defaultMaterial());
  // Counted over the whole test, so the first object, which has its material, stayed silent, and
  // the second spoke once in two frames.
  EXPECT_EQ(log->count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log->contains("CustomerParticleForSliceMask on 'NoMaterial'", LogLevel::Warning));
}

}  // namespace
