// Curved band renderers: strip geometry, materials per preset and mask, the
// mask mapping, animated refreshes, script access and bad input.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "SlotsTestSupport.h"
#include "engine/anim/Animator.h"
#include "engine/anim/SkeletonAnimation.h"
#include "engine/anim/SkeletonDataAsset.h"
#include "engine/anim/SkeletonRenderSeparator.h"
#include "engine/core/Errors.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "host/BootBehaviour.h"
#include "slots/CurveAlphaMask.h"
#include "slots/CurveGroup.h"
#include "slots/CurveItem.h"
#include "slots/CurveMaskMapping.h"
#include "slots/CurveParticle.h"
#include "slots/CurveSpine.h"
#include "support/CountingAllocator.h"

namespace {

using namespace engine;
using slots_test::Child;
using slots_test::SlotsWorld;

// Opaque white, so tests tell textures apart by pointer and by size. The size matters where a
// sprite's pixel rectangle is turned into UVs.
Texture2D* Tex(int w, int h) { return Asset::New<Texture2D>(gles::Image(w, h, Color32(255, 255, 255, 255)), "tex"); }

// The root object and the CurveGroup on it. Tests parent items and skeletons under root, because a
// build that finds no group fails.
struct Drum {
  SceneObject* root;
  CurveGroup* group;
};

// Radius and band are set before anything under the drum is built, since a build takes both from
// the group. The radius decides how finely a strip is cut and how far behind the group the axis
// lies. A radius of 0 makes the build fail.
Drum MakeDrum(float radius, Vector2 area = {40, 30}) {
  SceneObject* root = Child(nullptr, "Drum");
  auto* group = root->AddComponent<CurveGroup>();
  group->m_curveRadius = radius;
  group->m_areaSize = area;
  return {root, group};
}

// An item object with its filter and renderer; the caller sets it up and builds.
CurveItem* AddItem(SceneObject* parent, const std::string& name, Vector2 size, Vector3 local = {}) {
  // The item comes back unbuilt. Either the test calls Build itself or the first world step runs
  // Start, which builds. Fields that a build reads, such as sprite, blend option, material and
  // sorting values, therefore have to be set before whichever comes first.
  SceneObject* go = Child(parent, name, local);
  go->AddComponent<MeshFilter>();
  go->AddComponent<MeshRenderer>();
  auto* item = go->AddComponent<CurveItem>();
  item->m_size = size;
  return item;
}

// Returns the renderer's shared mesh itself, so comparing two results shows whether an update kept
// the mesh or replaced it.
Mesh* MeshOf(CurveItem* item) { return item->m_meshFilter->sharedMesh(); }
// This is a reference to the renderer's own values, not a snapshot. A test that wants a before and
// an after copies the value out first.
const PropertySheet& Block(CurveItem* item) { return item->m_meshRenderer->propertyValues(); }
int Id(const char* name) { return PropertyToID(name); }

TEST(CurveItem, StripSegmentsVerticesTrianglesAndUvs) {
  SlotsWorld w;
  struct Case {
    Vector2 size;
    float radius;
    int segments;
  } cases[] = {{{1, 2}, 10, 4}, {{1, 1.01f}, 20, 2}, {{3, 0.5f}, 20, 1}};
  for (const Case& c : cases) {
    Drum drum = MakeDrum(c.radius);
    CurveItem* item = AddItem(drum.root, "Item", c.size);
    item->Build();
    Mesh* mesh = MeshOf(item);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(item->m_segmentCount, c.segments) << c.size.y << " / " << c.radius;
    // n segments need n + 1 rows of two vertices, and two triangles each. For n = 4 that is 10
    // vertices and 24 indices.
    ASSERT_EQ(mesh->vertexCount(), 2 * (c.segments + 1));
    EXPECT_EQ(mesh->triangles().size(), static_cast<size_t>(6 * c.segments));
    // A flat strip from the bottom edge to the top, two vertices a row.
    EXPECT_EQ(mesh->vertices()[0], Vector3(-c.size.x / 2, -c.size.y / 2, 0));
    EXPECT_EQ(mesh->vertices()[1], Vector3(c.size.x / 2, -c.size.y / 2, 0));
    EXPECT_NEAR(mesh->vertices().back().y, c.size.y / 2, 1e-5f);
    EXPECT_TRUE(mesh->uv().empty()) << "no sprite, no UVs";
    Object::DestroyImmediate(drum.root);
  }

  Drum drum = MakeDrum(10);
  CurveItem* item = AddItem(drum.root, "Item", {1, 2});
  // A sprite cut from the middle of a 64 x 32 texture.
  item->m_mainSprite = Sprite::Create(Tex(64, 32), Rect(16, 8, 32, 16), Vector2(0.5f, 0.5f), 1);
  item->Build();
  const std::vector<int> tris = MeshOf(item)->triangles();
  ASSERT_EQ(tris.size(), 24u);
  // Vertices 0 and 1 are the bottom row, 2 and 3 the row above. Both triangles of a segment wind
  // the same way, and each further segment adds 2 to the indices, so the fourth uses vertices 6 to
  // 9 and ends with 7, 8, 9.
  EXPECT_EQ(std::vector<int>(tris.begin(), tris.begin() + 6), (std::vector<int>{0, 2, 1, 1, 2, 3}));
  EXPECT_EQ(std::vector<int>(tris.end() - 3, tris.end()), (std::vector<int>{7, 8, 9}));
  const std::vector<Vector2>& uv = MeshOf(item)->uv();
  ASSERT_EQ(uv.size(), 10u);
  // The sprite covers x 16 to 48 of 64 and y 8 to 24 of 32, which is 0.25 to 0.75 both ways.
  // Vertex 4 starts the third of five rows, halfway up, so its v is 0.5. UVs that ignored the
  // rectangle would run from 0 to 1 instead.
  EXPECT_EQ(uv[0], Vector2(0.25f, 0.25f));
  EXPECT_EQ(uv[1], Vector2(0.75f, 0.25f));
  EXPECT_EQ(uv[4], Vector2(0.25f, 0.5f));
  EXPECT_EQ(uv[9], Vector2(0.75f, 0.75f));
  // The block carries the texture, tint, band and the axis a radius behind the group.
  drum.root->transform()->setPosition(Vector3(3, 4, 5));
  // The group moved after the first build, so the item is built again to take the new centre.
  item->Build();
  EXPECT_EQ(Block(item).GetTexture(Id("_MainTex")), item->m_mainSprite->texture());
  // The axis keeps the group's x and y, and its z is 5 + radius 10 = 15. The last component is 1
  // for items and 0 for particles, which have no x of their own on the drum.
  EXPECT_EQ(Block(item).GetVector(Id("_Center")), Vector4(3, 4, 15, 1));
  EXPECT_FLOAT_EQ(Block(item).GetFloat(Id("_AreaWidth")), 40);
  EXPECT_FLOAT_EQ(Block(item).GetFloat(Id("_AreaHeight")), 30);
  EXPECT_EQ(Block(item).GetColor(Id("_Color")), Color::white());
}

TEST(CurveItem, UnmaskedItemsShareTheThreeDefaultMaterials) {
  SlotsWorld w;
  Drum drum = MakeDrum(20);
  struct Want {
    const char* name;
    int src, dst;
  };
  // Keyed by the raw option value. 2 is no member of the enum and has to end up with the Normal
  // material, so four keys stand for three materials.
  const std::map<int, Want> wants = {{0, {"default normal materail", 1, 10}},
                                     {1, {"default addictive materail", 1, 1}},
                                     {2, {"default normal materail", 1, 10}},
                                     {3, {"default Lighten materail", 2, 1}}};
  std::set<Material*> used;
  // Twelve items go through the four option values three times. If a build made a material per
  // item, the set would hold twelve entries rather than three.
  for (int i = 0; i < 12; ++i) {
    CurveItem* item = AddItem(drum.root, "Item" + std::to_string(i), {1, 1});
    item->blendOption = static_cast<BlendOption>(i % 4);
    item->Build();
    Material* m = item->m_meshRenderer->sharedMaterial();
    ASSERT_NE(m, nullptr);
    const Want& want = wants.at(i % 4);
    EXPECT_EQ(m->name(), want.name);
    EXPECT_EQ(m->GetInt("_SrcBlend"), want.src);
    EXPECT_EQ(m->GetInt("_DstBlend"), want.dst);
    EXPECT_EQ(m->renderQueue(), 3000);
    EXPECT_FALSE(m->IsKeywordEnabled("HAS_ALPHAMASK"));
    EXPECT_EQ(m->shader()->name(), "Customer/CurveItem");
    used.insert(m);
  }
  EXPECT_EQ(used.size(), 3u);
  // The unknown value gives the very object held for Normal, not an equal copy.
  EXPECT_EQ(CurveItem::GetDefaultMaterial(static_cast<BlendOption>(2)), CurveItem::m_defaultNormalMaterial.get());

  // Particles have their own shader and straight-alpha presets.
  struct ParticleCase {
    BlendOption option;
    int src, dst;
  } particles[] = {{BlendOption::Normal, 5, 10}, {BlendOption::Addictive, 5, 1}, {BlendOption::Lighten, 2, 1}};
  // Lighten has the same factors here as for items, 2 and 1, yet the materials must still differ
  // because the shader does. The two classes therefore cannot share one table of default
  // materials.
  for (const ParticleCase& c : particles) {
    Material* m = CurveParticle::GetDefaultMaterial(c.option);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shader()->name(), "Customer/CurveParticle");
    EXPECT_EQ(m->GetInt("_SrcBlend"), c.src);
    EXPECT_EQ(m->GetInt("_DstBlend"), c.dst);
    EXPECT_NE(m, CurveItem::GetDefaultMaterial(c.option));
  }
}

// A mask item of world size 2 x 2 at the origin with a sprite over its whole texture.
struct MaskFixture {
  // Members are initialised in the order they are declared, so the world exists before the drum
  // and the sprite are made, and all of them before the constructor body uses them. Keep the world
  // first. Nothing is built here: that happens on the first step or on an explicit Build.
  SlotsWorld w;
  Drum drum = MakeDrum(20);
  CurveItem* maskItem = nullptr;
  CurveAlphaMask* mask = nullptr;
  Sprite* maskSprite = Sprite::Create(Tex(8, 4), Rect(0, 0, 8, 4), Vector2(0.5f, 0.5f), 1);

  MaskFixture() {
    maskItem = AddItem(drum.root, "Mask", {2, 2});
    maskItem->m_mainSprite = maskSprite;
    mask = maskItem->sceneObject()->AddComponent<CurveAlphaMask>();
  }
  // The new item sits under the mask item, which is enough for the mask to pick it up without
  // AddCurveChild. Option and material are set before the build because the build chooses the
  // renderer's material from them.
  CurveItem* AddChild(const std::string& name, BlendOption option, Material* authored = nullptr) {
    CurveItem* item = AddItem(maskItem->sceneObject(), name, {1, 1});
    item->blendOption = option;
    item->m_material = authored;
    return item;
  }
};

TEST(CurveAlphaMask, MaskedChildGetsItsOwnMaterialAndTheMappingEveryFrame) {
  MaskFixture f;
  CurveItem* lighten = f.AddChild("Lighten", BlendOption::Lighten);
  Material* authored = Material::Create(Shader::Find("Sprites/Default"));
  CurveItem* authoredItem = f.AddChild("Authored", BlendOption::Normal, authored);
  f.w.world.Step(1.0 / 60);

  Material* own = lighten->m_meshRenderer->sharedMaterial();
  ASSERT_NE(own, nullptr);
  // The mask keyword belongs to the material. Switched on in the shared default, it would also
  // mask the unmasked items drawing with it, so a masked child needs a material of its own that
  // repeats the preset's factors, queue and shader settings.
  EXPECT_NE(own, CurveItem::GetDefaultMaterial(BlendOption::Lighten));
  EXPECT_EQ(own->GetInt("_SrcBlend"), 2);
  EXPECT_EQ(own->GetInt("_DstBlend"), 1);
  EXPECT_EQ(own->renderQueue(), 3000);
  EXPECT_TRUE(own->IsKeywordEnabled("HAS_ALPHAMASK"));
  // The authored material is copied, not masked, and the item is not fed.
  Material* copy = authoredItem->m_meshRenderer->sharedMaterial();
  EXPECT_NE(copy, authored);
  EXPECT_EQ(copy->shader(), authored->shader());
  EXPECT_EQ(copy->renderQueue(), 3000);
  ASSERT_EQ(f.mask->m_curveItemChildrenList.size(), 1u);
  EXPECT_EQ(f.mask->m_curveItemChildrenList[0].get(), lighten);
  EXPECT_FALSE(Block(authoredItem).Has(Id("_AlphaMask_ST")));
  // The mask item is not drawn unless showMask.
  EXPECT_FALSE(f.maskItem->m_meshRenderer->enabled());

  // Mask 2 x 2 centred on the child: half the texture per unit, the centre mapping to the middle.
  EXPECT_EQ(Block(lighten).GetVector(Id("_AlphaMask_ST")), Vector4(0.5f, 0.5f, 0.5f, 0.5f));
  // The area is the sprite's rectangle within its texture as minimum u, v and maximum u, v. This
  // sprite fills its texture, hence 0, 0, 1, 1. A sprite in the top-right quarter gives 0.5, 0.5,
  // 1, 1.
  EXPECT_EQ(Block(lighten).GetVector(Id("_AlphaArea")), Vector4(0, 0, 1, 1));
  EXPECT_EQ(Block(lighten).GetTexture(Id("_AlphaMask")), f.maskSprite->texture());

  // Every frame follows the mask: moved one unit right, its left edge is the child's centre.
  f.maskItem->transform()->setPosition(Vector3(1, 0, 0));
  // The child hangs under the mask item and has just moved with it, so it is put back at the world
  // origin afterwards. In the reverse order both would end up shifted and the mapping would not
  // change. Now the mask spans local x 0 to 2, so u = 0.5 x + 0 and the third component is 0.
  lighten->transform()->setPosition(Vector3(0, 0, 0));
  f.w.world.Step(1.0 / 60);
  EXPECT_EQ(Block(lighten).GetVector(Id("_AlphaMask_ST")), Vector4(0.5f, 0.5f, 0, 0.5f));

  // Rebuilding registers nothing twice; a colour written since is sent along with the mask.
  lighten->Build();
  // Writing the field alone does not touch the block. The next update of the mask has to notice
  // the new colour and send it, even though the mapping itself is the same.
  lighten->m_color = Color(1, 0, 0, 0.5f);
  f.w.world.Step(1.0 / 60);
  EXPECT_EQ(f.mask->m_curveItemChildrenList.size(), 1u);
  EXPECT_EQ(Block(lighten).GetColor(Id("_Color")), Color(1, 0, 0, 0.5f));
  EXPECT_TRUE(Block(lighten).Has(Id("_AlphaMask_ST")));
}

TEST(CurveAlphaMask, SpriteRectangleScaledChildAndSkeletonChild) {
  MaskFixture f;
  // The mask shows the top-right quarter of its texture.
  f.maskItem->m_mainSprite = Sprite::Create(Tex(8, 4), Rect(4, 2, 4, 2), Vector2(0.5f, 0.5f), 1);
  CurveItem* child = f.AddChild("Child", BlendOption::Normal);
  child->transform()->setLocalScale(Vector3(2, 2, 1));

  // There is no skeleton renderer on this object. The band material is still made and takes the
  // mask, which is all that is checked below.
  SceneObject* skeletonGo = Child(f.maskItem->sceneObject(), "Skeleton");
  auto* spine = skeletonGo->AddComponent<CurveSpine>();
  f.w.world.Step(1.0 / 60);

  // In the doubled child's space the mask spans -0.5 .. 0.5.
  const Vector4 st = Block(child).GetVector(Id("_AlphaMask_ST"));
  EXPECT_NEAR(st.x, 0.5f, 1e-6f);   // (4 / 8) / 1
  EXPECT_NEAR(st.y, 0.5f, 1e-6f);   // (2 / 4) / 1
  // The child's centre is halfway across the mask, so its u is half of the sprite's 0.5 width plus
  // the 0.5 at which the sprite starts. The child's scale changes the factor but not this offset.
  EXPECT_NEAR(st.z, 0.75f, 1e-6f);  // 0.5 x 0.5 + 0.5
  EXPECT_NEAR(st.w, 0.75f, 1e-6f);
  EXPECT_EQ(Block(child).GetVector(Id("_AlphaArea")), Vector4(0.5f, 0.5f, 1, 1));

  // The skeleton takes the same mapping on its material, as texture scale and offset.
  ASSERT_NE(spine->m_material.get(), nullptr);
  EXPECT_TRUE(spine->m_material->IsKeywordEnabled("HAS_ALPHAMASK"));
  ASSERT_EQ(f.mask->m_curveSpineChildrenList.size(), 1u);
  // The skeleton is not scaled, so the mask spans 2 of its units rather than 1: 0.5 / 2 = 0.25.
  // Its centre coincides with the mask's, so the offset is 0.75 as for the item.
  EXPECT_EQ(spine->m_material->GetTextureScale("_AlphaMask"), Vector2(0.25f, 0.25f));
  EXPECT_EQ(spine->m_material->GetTextureOffset("_AlphaMask"), Vector2(0.75f, 0.75f));
  EXPECT_EQ(spine->m_material->GetVector("_AlphaArea"), Vector4(0.5f, 0.5f, 1, 1));
  EXPECT_EQ(spine->m_material->GetTexture("_AlphaMask"), f.maskItem->m_mainSprite->texture());
}

// Drum symbols are not the mask's children: scripts register them, and the
// drum theme tilts them out of the mask's plane.
TEST(CurveAlphaMask, RegisteredItemsTakeTheMaskAndTiltedOnesMapWhatTheCameraSees) {
  MaskFixture f;
  SceneObject* elsewhere = Child(f.drum.root, "Symbols");
  CurveItem* built = AddItem(elsewhere, "Built", {1, 1});
  // Not built before it is registered, unlike the one above. It has to remember the mask until its
  // own Start builds it in the coming step, while the built one must exchange the shared material
  // it already has.
  CurveItem* later = AddItem(elsewhere, "Later", {1, 1});
  CurveItem* authored = AddItem(elsewhere, "Authored", {1, 1});
  authored->m_material = Material::Create(Shader::Find("Sprites/Default"));
  // The item also lies 3 units in front of the mask. Carried straight into the turned frame, that
  // depth would shift the mask by 3 sin 60, about 2.6 units, along local y. The offset of 0.5
  // expected below holds only if depth is left out of the mapping.
  CurveItem* tilted = AddItem(elsewhere, "Tilted", {1, 1}, {0, 0, -3});
  // Turned 60 degrees about x, the child's plane is seen foreshortened by half.
  tilted->transform()->setLocalRotation(Quaternion::AngleAxis(60, Vector3::right()));
  SceneObject* skeletonGo = Child(elsewhere, "Skeleton");
  auto* spine = skeletonGo->AddComponent<CurveSpine>();
  built->Build();
  tilted->Build();
  spine->Build();
  // Both start out unmasked, so the keyword found later can come only from the registration and
  // not from the first build.
  ASSERT_FALSE(built->m_meshRenderer->sharedMaterial()->IsKeywordEnabled("HAS_ALPHAMASK"));
  ASSERT_FALSE(spine->m_material->IsKeywordEnabled("HAS_ALPHAMASK"));
  for (CurveItem* item : {built, later, authored, tilted}) f.mask->AddCurveChild(item);
  f.mask->AddCurveSpineChild(spine);
  // Fed on registration, before the mask's next update: a symbol registered in
  // the frame it first shows is not drawn as outside the mask.
  EXPECT_EQ(Block(built).GetVector(Id("_AlphaMask_ST")), Vector4(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(spine->m_material->GetTextureScale("_AlphaMask"), Vector2(0.5f, 0.5f));
  f.w.world.Step(1.0 / 60);

  for (CurveItem* item : {built, later, tilted}) {
    Material* own = item->m_meshRenderer->sharedMaterial();
    EXPECT_TRUE(own->IsKeywordEnabled("HAS_ALPHAMASK")) << item->sceneObject()->name();
    EXPECT_NE(own, CurveItem::GetDefaultMaterial(BlendOption::Normal)) << item->sceneObject()->name();
  }
  EXPECT_TRUE(spine->m_material->IsKeywordEnabled("HAS_ALPHAMASK"));
  // An authored material stays as authored.
  EXPECT_EQ(authored->m_meshRenderer->sharedMaterial()->shader()->name(), "Sprites/Default");
  // The untilted child maps as usual; the tilted one, whose local y shows at half
  // length, takes the mask's 2 units of height over 4 of its own.
  EXPECT_EQ(Block(built).GetVector(Id("_AlphaMask_ST")), Vector4(0.5f, 0.5f, 0.5f, 0.5f));
  const Vector4 st = Block(tilted).GetVector(Id("_AlphaMask_ST"));
  EXPECT_NEAR(st.x, 0.5f, 1e-5f);
  // Local y shows at cos 60 = 0.5 of its length, so the mask's 2 units cover 4 local ones and the
  // scale is 1 / 4. Local x is the axis of the turn and keeps 1 / 2.
  EXPECT_NEAR(st.y, 0.25f, 1e-5f);
  EXPECT_NEAR(st.z, 0.5f, 1e-5f);
  EXPECT_NEAR(st.w, 0.5f, 1e-5f);
  // A rebuild keeps the mask it joined.
  built->Build();
  EXPECT_TRUE(built->m_meshRenderer->sharedMaterial()->IsKeywordEnabled("HAS_ALPHAMASK"));
}

TEST(CurveAlphaMask, PerFrameUpdateOfFiveHundredChildrenAllocatesNothing) {
  MaskFixture f;
  std::vector<CurveItem*> children;
  for (int i = 0; i < 500; ++i) children.push_back(f.AddChild("C" + std::to_string(i), BlendOption::Normal));
  // Two steps build the children, register them and let containers reach their size before
  // counting starts. The claim is about steady frames, not about the first one.
  f.w.world.Step(1.0 / 60);
  f.w.world.Step(1.0 / 60);
  ASSERT_EQ(f.mask->m_curveItemChildrenList.size(), 500u);
  testing_support::AllocationScope scope;
  for (int frame = 0; frame < 10; ++frame) {
    // The children move with the mask; a mask that grows changes what they get.
    f.maskItem->m_size.x = 2 + 0.1f * static_cast<float>(frame);
    // Called directly instead of stepping the world, so that the count covers the mask's work
    // alone. The width differs from the previous pass from the second pass on, so the children are
    // really written and not skipped as unchanged.
    f.mask->UpdateChildren();
  }
  // Read before the block is looked at, so that the checks themselves do not enter the count.
  EXPECT_EQ(scope.count(), 0u);
  // The last pass has frame 9 and width 2 + 0.9 = 2.9, so one unit covers 1 / 2.9 of the texture.
  // Checking the last child shows that the updates ran through to the end of the list.
  EXPECT_NEAR(Block(children[499]).GetVector(Id("_AlphaMask_ST")).x, 1 / 2.9f, 1e-5f);
}

// The mask skips a child whose inputs are as they were last frame. Any one of
// them changed must still reach the child, with the values a fresh mapping
// gives; a frame in which none changed writes nothing.
TEST(CurveAlphaMask, EachChangedInputReachesTheChildAndAStillFrameWritesNothing) {
  Sprite* otherSprite = Sprite::Create(Tex(16, 8), Rect(4, 2, 8, 4), Vector2(0.5f, 0.5f), 1);
  struct Case {
    const char* what;
    std::function<void(MaskFixture&, CurveItem& item, CurveSpine& spine)> change;
    // These say whether the scale and offset are expected to differ from those before the change.
    // False does not mean that the child needs no write: a new tint or a rebuild leaves the
    // mapping alone, but the block must still come out complete.
    bool itemMapChanges, spineMapChanges;
  } cases[] = {
      {"the item moved",
       [](MaskFixture&, CurveItem& i, CurveSpine&) {
         // The mask now spans local x -1.5 to 0.5, so the offset goes from 0.5 to 1.5 / 2 = 0.75.
         // The skeleton is a sibling and stays as it was.
         i.transform()->setLocalPosition({0.5f, 0, 0});
       },
       true, false},
      {"the item's parent moved",
       [](MaskFixture&, CurveItem& i, CurveSpine&) {
         // The parent is the holder shared by item and skeleton, so both mappings change while
         // neither local position does. A comparison of local positions alone would miss this. In
         // y the mask spans -1.25 to 0.75, and the offset becomes 0.625.
         i.transform()->parent()->setLocalPosition({0, 0.25f, 0});
       },
       true, true},
      {"the skeleton was scaled",
       [](MaskFixture&, CurveItem&, CurveSpine& s) {
         // At twice the width the mask spans just -0.5 to 0.5 of the skeleton's own x, so that
         // scale goes from 0.5 to 1. The centre, and with it the offset, stays.
         s.transform()->setLocalScale({2, 1, 1});
       },
       false, true},
      {"the mask moved",
       [](MaskFixture& f, CurveItem&, CurveSpine&) {
         // Neither child hangs under the mask, so this moves the mask against both. It spans their
         // local x from -0.75 to 1.25, which gives an offset of 0.75 / 2 = 0.375.
         f.maskItem->transform()->setLocalPosition({0.25f, 0, 0});
       },
       true, true},
      {"the mask grew", [](MaskFixture& f, CurveItem&, CurveSpine&) { f.maskItem->m_size = Vector2(3, 2); }, true,
       true},
      {"the mask sprite changed",
       [otherSprite](MaskFixture& f, CurveItem&, CurveSpine&) { f.maskItem->m_mainSprite = otherSprite; }, true, true},
      {"the tint was written", [](MaskFixture&, CurveItem& i, CurveSpine&) { i.m_color = Color(1, 0, 0, 0.5f); }, false,
       false},
      {"the item was rebuilt", [](MaskFixture&, CurveItem& i, CurveSpine&) { i.Build(); }, false, false},
      {"the skeleton was rebuilt", [](MaskFixture&, CurveItem&, CurveSpine& s) { s.Build(); }, false, false},
  };
  const int st = Id("_AlphaMask_ST"), area = Id("_AlphaArea"), tex = Id("_AlphaMask"), color = Id("_Color");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaskFixture f;
    // Registered from elsewhere, so that moving either side leaves the other in place.
    SceneObject* holder = Child(f.drum.root, "Symbols");
    CurveItem* item = AddItem(holder, "Item", {1, 1});
    auto* spine = Child(holder, "Skeleton")->AddComponent<CurveSpine>();
    item->Build();
    spine->Build();
    f.mask->AddCurveChild(item);
    f.mask->AddCurveSpineChild(spine);
    // The first step feeds the children, and the second is one in which nothing changed. The
    // change below therefore meets a mask that already has last frame's inputs to compare with.
    f.w.world.Step(1.0 / 60);
    f.w.world.Step(1.0 / 60);
    // Copied by value, because the block and the material are written in place by the next step.
    const Vector4 itemBefore = Block(item).GetVector(st), spineBefore = spine->m_material->GetVector(st);

    c.change(f, *item, *spine);
    f.w.world.Step(1.0 / 60);
    // The corners are taken after the change, so they describe the mask as it now is. Entry 0 is
    // the lower left corner and entry 1 the upper right. Both are copied out before the array goes
    // back to the pool, since a recycled array may be handed out again.
    ArrayGCPool<Vector3>::Array corners = f.maskItem->worldCorners();
    const Vector3 lo = (*corners)[0], hi = (*corners)[1];
    f.maskItem->mVector3Pool->recycle(corners);
    // The expected values come from the same Compute that defines a fresh mapping, so this test is
    // about when the mask writes. Whether the mapping itself is right is settled by the fixed
    // numbers in the other mask tests.
    const CurveMaskMapping itemMap =
        CurveMaskMapping::Compute(*item->transform(), lo, hi, f.maskItem->m_mainSprite.get());
    const Vector4 itemST(itemMap.scale.x, itemMap.scale.y, itemMap.offset.x, itemMap.offset.y);
    EXPECT_EQ(Block(item).GetVector(st), itemST);
    EXPECT_EQ(Block(item).GetVector(area), itemMap.area);
    EXPECT_EQ(Block(item).GetTexture(tex), itemMap.texture);
    EXPECT_EQ(Block(item).GetMatrix(CurveMaskMapping::WorldToLocalId()), itemMap.worldToLocal);
    // Holds in every case, not just for the tint: a write triggered by movement must not drop the
    // colour, and a new colour must count as a changed input.
    EXPECT_EQ(Block(item).GetColor(color), item->m_color);
    // Keeps the table honest. Without it, a change that did not affect the mapping would let stale
    // values pass the comparisons above.
    EXPECT_EQ(itemBefore != itemST, c.itemMapChanges);
    const CurveMaskMapping spineMap =
        CurveMaskMapping::Compute(*spine->transform(), lo, hi, f.maskItem->m_mainSprite.get());
    const Vector4 spineST(spineMap.scale.x, spineMap.scale.y, spineMap.offset.x, spineMap.offset.y);
    EXPECT_EQ(spine->m_material->GetVector(st), spineST);
    EXPECT_EQ(spine->m_material->GetVector(area), spineMap.area);
    EXPECT_EQ(spine->m_material->GetTexture(tex), spineMap.texture);
    EXPECT_EQ(spine->m_material->values().GetMatrix(CurveMaskMapping::WorldToLocalId()), spineMap.worldToLocal);
    EXPECT_EQ(spineBefore != spineST, c.spineMapChanges);

    // Nothing moved since: what another writer left in the blocks stays.
    MaterialPropertyBlock foreign;
    // No case yields 9 for scale or offset, so a 9 still there after the next step shows that the
    // mask wrote to neither the item's block nor the skeleton's material.
    foreign.SetVector(st, Vector4(9, 9, 9, 9));
    item->m_meshRenderer->SetPropertyBlock(foreign);
    spine->m_material->SetVector(st, Vector4(9, 9, 9, 9));
    f.w.world.Step(1.0 / 60);
    EXPECT_EQ(Block(item).GetVector(st), Vector4(9, 9, 9, 9));
    EXPECT_EQ(spine->m_material->GetVector(st), Vector4(9, 9, 9, 9));
  }
}

TEST(CurveItem, AnimatedSpriteSwapAndColour) {
  SlotsWorld w;
  Drum drum = MakeDrum(10);
  CurveItem* item = AddItem(drum.root, "Item", {1, 2});
  Sprite* first = Sprite::Create(Tex(64, 32), Rect(0, 0, 64, 32), Vector2(0.5f, 0.5f), 1);
  Sprite* second = Sprite::Create(Tex(16, 16), Rect(8, 0, 8, 16), Vector2(0.5f, 0.5f), 1);
  item->m_mainSprite = first;
  // An animator whose clip fades the item out over a second and swaps its sprite at 0.875 s.
  auto* clip = Asset::New<AnimationClip>("fade", 1.0f, true);
  clip->SetCurve("", "CurveItem", "m_color.a", AnimationCurve::Linear(0, 1, 1, 0));
  // The first key holds until 0.875 s, so the fade can be observed for a while with the sprite
  // unchanged.
  clip->SetObjectCurve("", "CurveItem", "m_mainSprite", {{0, Ref<Object>(first)}, {0.875f, Ref<Object>(second)}});
  auto* controller = Asset::New<AnimatorController>("c");
  controller->AddState("fade", clip);
  item->sceneObject()->AddComponent<Animator>()->setRuntimeAnimatorController(controller);
  w.world.Step(0.5);

  // Colour only: the block follows, the mesh is left alone.
  Mesh* mesh = MeshOf(item);
  // A copy, since the mesh is kept and updated in place. A reference would compare the mesh's UVs
  // with themselves.
  const std::vector<Vector2> uvBefore = mesh->uv();
  EXPECT_NEAR(Block(item).GetColor(Id("_Color")).a, 0.5f, 1e-4f);
  w.world.Step(0.25);
  EXPECT_NEAR(Block(item).GetColor(Id("_Color")).a, 0.25f, 1e-4f);
  EXPECT_EQ(MeshOf(item), mesh);
  EXPECT_EQ(mesh->uv(), uvBefore);
  EXPECT_EQ(Block(item).GetTexture(Id("_MainTex")), first->texture());

  // The frame the animation swaps the sprite, texture and UVs follow.
  EXPECT_EQ(item->m_mainSprite.get(), first);
  // The clip reaches 0.5 + 0.25 + 0.125 = 0.875 s. These fractions are exact in binary, so the
  // time lands on the key itself and not just short of it.
  w.world.Step(0.125);
  EXPECT_EQ(item->m_mainSprite.get(), second);
  EXPECT_EQ(MeshOf(item), mesh);
  EXPECT_EQ(Block(item).GetTexture(Id("_MainTex")), second->texture());
  // The new sprite is the right half of its texture, x 8 to 16 of 16, so u runs from 0.5 to 1 over
  // the full height. The vertices stay, because size and radius did not change.
  EXPECT_EQ(mesh->uv()[0], Vector2(0.5f, 0));
  EXPECT_EQ(mesh->uv()[9], Vector2(1, 1));
  EXPECT_EQ(item->m_lastFrameSprite.get(), second);
}

TEST(CurveItem, BuiltWithoutASpriteGetsUvsWhenOneArrives) {
  SlotsWorld w;
  Drum drum = MakeDrum(10);
  CurveItem* item = AddItem(drum.root, "Item", {1, 2});
  item->Build();
  ASSERT_TRUE(MeshOf(item)->uv().empty());
  item->OnDidApplyAnimationProperties();  // nothing new: still none
  EXPECT_TRUE(MeshOf(item)->uv().empty());
  item->m_mainSprite = Sprite::Create(Tex(4, 4), Rect(0, 0, 4, 4), Vector2(0.5f, 0.5f), 1);
  // Called by hand in place of an animator. The mesh was built with vertices but no UVs, so the
  // full set of 10 has to be created here, not just rewritten.
  item->OnDidApplyAnimationProperties();
  ASSERT_EQ(MeshOf(item)->uv().size(), 10u);
  EXPECT_EQ(MeshOf(item)->uv()[9], Vector2(1, 1));
  EXPECT_EQ(Block(item).GetTexture(Id("_MainTex")), item->m_mainSprite->texture());
}

TEST(CurveBand, WithoutAGroupTheBuildFailsAndTheFrameGoesOn) {
  SlotsWorld w;
  SceneObject* loose = Child(nullptr, "LooseItem");
  loose->AddComponent<MeshFilter>();
  loose->AddComponent<MeshRenderer>();
  loose->AddComponent<CurveItem>();
  Child(nullptr, "LooseSpine")->AddComponent<CurveSpine>();
  SceneObject* particles = Child(nullptr, "LooseParticles");
  particles->AddComponent<ParticleSystem>();
  particles->AddComponent<ParticleSystemRenderer>();
  particles->AddComponent<CurveParticle>();
  // A drum with a zero radius cannot be cut into segments.
  Drum flat = MakeDrum(0);
  AddItem(flat.root, "FlatItem", {1, 1});
  // Built in the same frame, after the failures.
  Drum drum = MakeDrum(10);
  CurveItem* fine = AddItem(drum.root, "Fine", {1, 1});
  w.world.Step(1.0 / 60);

  // Each message names the object, and three also name the component and the Start call that
  // failed, so a scene with many items can be searched for the culprit. The exceptions end in the
  // log, one per component.
  for (const char* want : {"'LooseItem' (CurveItem) Start: CurveItem.Build: 'LooseItem' has no CurveGroup",
                           "'LooseSpine' (CurveSpine) Start: CurveSpine.Build: 'LooseSpine' has no CurveGroup",
                           "'LooseParticles' (CurveParticle) Start: CurveParticle.Build: 'LooseParticles' has no "
                           "CurveGroup",
                           "CurveItem.Build: 'FlatItem' cannot be cut into segments"})
    EXPECT_TRUE(w.log->contains(want, LogLevel::Error)) << want;
  EXPECT_TRUE(fine->built());
  // Height 1 on radius 10 is 0.1 rad, hence 2 segments. The failures earlier in the frame did not
  // stop this item from being built normally.
  EXPECT_EQ(fine->m_segmentCount, 2);
  // Called directly, the same failure reaches the caller as an exception. It is turned into a log
  // entry only when Start runs as part of a step.
  EXPECT_THROW(Child(nullptr, "Direct")->AddComponent<CurveSpine>()->Build(), NullReferenceException);
}

TEST(CurveSpine, RedirectsAtlasMaterialsAndIgnoresWritesBeforeBuild) {
  SlotsWorld w;
  Drum drum = MakeDrum(10, {6, 8});
  drum.root->transform()->setPosition(Vector3(1, 2, 3));
  SceneObject* go = Child(drum.root, "Skeleton");
  auto* spine = go->AddComponent<CurveSpine>();
  // There is no band material yet, so these three writes have nowhere to go. They are dropped, not
  // kept for the build: the getters go on reporting white and 0.
  spine->setColor(Color(1, 0, 0, 1));
  spine->setAlpha(0.25f);
  spine->setSortingOrder(9);
  EXPECT_EQ(spine->color(), Color::white());
  EXPECT_EQ(spine->sortingOrder(), 0);
  // The field, unlike the setter, can be written before the build, which passes it on to the
  // renderer. Filter and renderer are added after the component and are still found, so the build
  // does not depend on their order.
  spine->m_sortingOrder = 3;
  go->AddComponent<MeshFilter>();
  auto* renderer = go->AddComponent<MeshRenderer>();
  spine->Build();
  Material* m = spine->m_material.get();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shader()->name(), "Customer/CurveSpine");
  EXPECT_FALSE(m->IsKeywordEnabled("HAS_ALPHAMASK"));
  EXPECT_EQ(m->GetVector("_Center"), Vector4(1, 2, 13, 1));
  EXPECT_FLOAT_EQ(m->GetFloat("_AreaWidth"), 6);
  EXPECT_FLOAT_EQ(m->GetFloat("_AreaHeight"), 8);
  EXPECT_EQ(renderer->sortingOrder(), 3);
  spine->setAlpha(0.5f);
  spine->setSortingOrder(4);
  spine->setCenter(Vector3(7, 8, 9));
  // White with alpha 0.5 shows that the red and the 0.25 written before the build did not come
  // back with it. Setting alpha leaves the other channels alone.
  EXPECT_EQ(m->GetColor("_Color"), Color(1, 1, 1, 0.5f));
  EXPECT_EQ(renderer->sortingOrder(), 4);
  // The centre is taken as given. Here no radius is added to z, as the build did to get from 3 to
  // 13, so a caller passes the axis and not the group's position.
  EXPECT_EQ(m->GetVector("_Center"), Vector4(7, 8, 9, 1));
}

// Two slots on two atlas pages.
const char* kTwoPageSkeleton = R"({
  "name": "two",
  "atlases": [ { "name": "two", "pages": [
      { "name": "p0.png", "texture": "p0.png", "regions": [ { "name": "r0", "rect": [0, 0, 2, 2] } ] },
      { "name": "p1.png", "texture": "p1.png", "regions": [ { "name": "r1", "rect": [0, 0, 2, 2] } ] } ] } ],
  "bones": [ { "name": "root" } ],
  "slots": [ { "name": "a", "bone": "root", "attachment": "r0" }, { "name": "b", "bone": "root", "attachment": "r1" } ],
  "attachments": { "a": { "r0": { "width": 4, "height": 4 } }, "b": { "r1": { "width": 4, "height": 4 } } },
  "animations": { "animation": { "duration": 1 } } })";

TEST(CurveSpine, EveryAtlasMaterialAndWithASeparatorEverySlotGoesToTheBandMaterial) {
  SlotsWorld w;
  Drum drum = MakeDrum(10);
  std::map<std::string, Texture2D*> pages = {{"p0.png", Tex(2, 2)}, {"p1.png", Tex(2, 2)}};
  // The lookup uses at, so a page path that is not in the map throws instead of quietly giving a
  // null texture.
  SkeletonDataAsset* data = SkeletonDataAsset::Load(kTwoPageSkeleton, "two.skel.json",
                                                    [&](const std::string& path) { return pages.at(path); });
  SceneObject* go = Child(drum.root, "Skeleton");
  auto* skeleton = go->AddComponent<SkeletonAnimation>();
  skeleton->setSkeletonDataAsset(data);
  // Added before the step that builds the band component, since the build decides then whether
  // slots need overrides besides the page materials.
  go->AddComponent<SkeletonRenderSeparator>()->separatorSlotNames = {"a"};
  auto* spine = go->AddComponent<CurveSpine>();
  w.world.Step(1.0 / 60);
  Material* band = spine->m_material.get();
  ASSERT_NE(band, nullptr);
  for (Material* page : data->AllMaterials()) EXPECT_EQ(skeleton->CustomMaterialOverride().Find(page), band);
  // The last page visited gives the band material its texture.
  EXPECT_EQ(band->mainTexture(), pages.at("p1.png"));
  // With a separator both slots are overridden one by one, including the one that is not named as
  // a separator. Together with the page overrides above, either way of resolving a material leads
  // to the band.
  EXPECT_EQ(skeleton->CustomSlotMaterials().count(), 2u);
  for (const auto& slot : skeleton->skeleton()->slots()) EXPECT_EQ(skeleton->ResolveMaterial(*slot), band);
  // A further step lets the separator draw its parts. One separator slot splits the skeleton in
  // two, and each part must show the band material too, or that piece would not be bent and cut.
  w.world.Step(1.0 / 60);
  auto* separator = go->GetComponent<SkeletonRenderSeparator>();
  ASSERT_EQ(separator->partsRenderers().size(), 2u);
  for (auto& part : separator->partsRenderers()) EXPECT_EQ(part->GetMaterial(0), band);
}

TEST(CurveParticle, BandValuesSpriteAndAnimatedTint) {
  SlotsWorld w;
  Drum drum = MakeDrum(10, {6, 8});
  drum.root->transform()->setPosition(Vector3(2, 3, 4));
  SceneObject* go = Child(drum.root, "Sparks");
  go->AddComponent<ParticleSystem>()->playOnAwake = false;
  auto* renderer = go->AddComponent<ParticleSystemRenderer>();
  auto* particle = go->AddComponent<CurveParticle>();
  particle->blendOption = BlendOption::Addictive;
  particle->m_sprite = Sprite::Create(Tex(64, 32), Rect(16, 8, 32, 16), Vector2(0.5f, 0.5f), 1);
  particle->m_color = Color(1, 0.5f, 0, 1);
  w.world.Step(1.0 / 60);
  EXPECT_EQ(particle->m_curveGroup.get(), drum.group);
  EXPECT_EQ(renderer->sharedMaterial(), CurveParticle::GetDefaultMaterial(BlendOption::Addictive));
  const PropertySheet& block = renderer->propertyValues();
  // x and w are 0 for particles: no x of their own on the drum.
  EXPECT_EQ(block.GetVector(Id("_Center")), Vector4(0, 3, 14, 0));
  EXPECT_EQ(block.GetTexture(Id("_MainTex")), particle->m_sprite->texture());
  // The sprite's rectangle goes into the block as scale 32 / 64 and 16 / 32 with offset 16 / 64
  // and 8 / 32. An item writes it into its mesh's UVs instead, but particle quads are made by the
  // particle system.
  EXPECT_EQ(block.GetVector(Id("_MainTex_ST")), Vector4(0.5f, 0.5f, 0.25f, 0.25f));
  EXPECT_EQ(block.GetColor(Id("_TintColor")), Color(1, 0.5f, 0, 1));
  EXPECT_FLOAT_EQ(block.GetFloat(Id("_AreaWidth")), 6);
  EXPECT_FLOAT_EQ(block.GetFloat(Id("_AreaHeight")), 8);

  // An animated tint reaches the block in the frame it is written.
  auto* clip = Asset::New<AnimationClip>("tint", 1.0f, true);
  clip->SetCurve("", "CurveParticle", "m_color.a", AnimationCurve::Linear(0, 1, 1, 0));
  auto* controller = Asset::New<AnimatorController>("c");
  controller->AddState("tint", clip);
  go->AddComponent<Animator>()->setRuntimeAnimatorController(controller);
  // A quarter of the way along the fade alpha is 0.75. No build happens in between, so the value
  // arrives through the animation callback or not at all.
  w.world.Step(0.25);
  EXPECT_NEAR(renderer->propertyValues().GetColor(Id("_TintColor")).a, 0.75f, 1e-4f);

  // An authored material wins over the preset.
  Material* authored = Material::Create(Shader::Find("Customer/CurveParticle"));
  particle->m_material = authored;
  particle->Build();
  // The renderer gets the authored material itself, not a copy, unlike an item under a mask. The
  // choice is made in Build, which is why it is called again after the field was set.
  EXPECT_EQ(renderer->sharedMaterial(), authored);
}

TEST(CurveBandScripts, MembersReachableByTheirNames) {
  SlotsWorld w;
  Reelwick::ScriptEnvironment::SetCurrent(nullptr);
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  // A plain reference into the shared pointer's object. It is valid until the reset at the end of
  // the test, so the results have to be read before that.
  auto& env = *BootBehaviour::scriptEnv;
  // No world step takes place, so Start does not run and the script calls Build itself. Names
  // without local are globals, and those are how results get back to the checks below.
  env.DoString(R"(
    local drum = Engine.SceneObject("Drum")
    local group = drum:AddComponent(CurveGroup)
    group.m_curveRadius = 10
    group.m_areaSize = Engine.Vector2(4, 4)
    local go = Engine.SceneObject("Item")
    go.transform:SetParent(drum.transform, false)
    go.transform.localPosition = Engine.Vector3(1, 2, 0)
    go.transform.localScale = Engine.Vector3(2, 1, 1)
    go:AddComponent(Engine.MeshFilter)
    go:AddComponent(Engine.MeshRenderer)
    item = go:AddComponent(CurveItem)
    item.m_size = Engine.Vector2(2, 4)
    item.m_sortingLayerName = "Default"
    item.blendOption = BlendOption.Addictive
    item.sortingOrder = 5
    orderBefore = item.sortingOrder
    item.alpha = 0.5
    item:Build()
    item.sortingOrder = 7
    orderAfter = item.sortingOrder
    local r = item.worldRect
    rect = string.format("%g %g %g %g", r.x, r.y, r.width, r.height)
    local c = item.worldCorners
    corners = string.format("%g %g %g %g", c[0].x, c[0].y, c[1].x, c[1].y)
    item.mVector3Pool:recycle(c)
    pooled = #item.mVector3Pool.mPoolQueue[2]
    item.color = Engine.Color(0, 1, 0, 1)
    item.center = Engine.Vector3(0, 0, 9)
    material = CurveItem.GetDefaultMaterial(BlendOption.Lighten).name

    local mask = go:AddComponent(CurveAlphaMask)
    mask.showMask = true
    local sgo = Engine.SceneObject("Spine")
    sgo.transform:SetParent(drum.transform, false)
    spine = sgo:AddComponent(CurveSpine)
    spine:Build()
    spine.color = Engine.Color(1, 0, 0, 1)
    spine.alpha = 0.25
    spine.sortingOrder = 2
    spine.center = Engine.Vector3(1, 1, 1)
    spineAlpha, spineOrder = spine.alpha, spine.sortingOrder
    mask:AddCurveSpineChild(spine)
    mask:AddCurveSpineChild(spine)
    spineChildren = #mask.m_curveSpineChildrenList
    mask:AddCurveChild(item)
    itemChildren = #mask.m_curveItemChildrenList
    spine:SetMaskArea(Engine.Vector3(-1, -1, 0), Engine.Vector3(1, 1, 0), nil)
    item:SetMaskArea(Engine.Vector3(0, 0, 0), Engine.Vector3(4, 4, 0), nil)
  )");
  // The order 5 was set through the property before the build and did not stick. The 7 set after
  // it did.
  EXPECT_EQ(env.Get<int>("orderBefore"), 0);
  EXPECT_EQ(env.Get<int>("orderAfter"), 7);
  // The size 2 x 4 under a scale of 2 x 1 covers 4 x 4 world units. Centred on (1, 2), it starts
  // at (-1, 0), and the opposite corner is (3, 4).
  EXPECT_EQ(env.Get<std::string>("rect"), "-1 0 4 4");
  EXPECT_EQ(env.Get<std::string>("corners"), "-1 0 3 4");
  EXPECT_EQ(env.Get<int>("pooled"), 1);
  EXPECT_EQ(env.Get<std::string>("material"), "default Lighten materail");
  // The fallback of -1 makes a global that was never set fail the comparison, rather than pass as
  // some default.
  EXPECT_FLOAT_EQ(env.Get<float>("spineAlpha").value_or(-1), 0.25f);
  EXPECT_EQ(env.Get<int>("spineOrder"), 2);
  // The script registers the skeleton twice, and the list must hold it once, or it would be fed
  // twice a frame.
  EXPECT_EQ(env.Get<int>("spineChildren"), 1);
  EXPECT_EQ(env.Get<int>("itemChildren"), 1);
  // Without a mask sprite the rectangle maps onto the whole white texture: the mask only clips.
  auto* spine = env.Get<CurveSpine*>("spine").value_or(nullptr);
  ASSERT_NE(spine, nullptr);
  EXPECT_EQ(spine->m_material->GetTexture("_AlphaMask"), Texture2D::whiteTexture());
  // The script's last call sets an area from -1 to 1, replacing what registration wrote. One unit
  // covers half of the white texture.
  EXPECT_EQ(spine->m_material->GetTextureScale("_AlphaMask"), Vector2(0.5f, 0.5f));
  auto* item = env.Get<CurveItem*>("item").value_or(nullptr);
  ASSERT_NE(item, nullptr);
  // Registered by the script, the additive item draws with a masked material of its own.
  Material* own = item->m_meshRenderer->sharedMaterial();
  EXPECT_NE(own, CurveItem::GetDefaultMaterial(BlendOption::Addictive));
  EXPECT_TRUE(own->IsKeywordEnabled("HAS_ALPHAMASK"));
  // Moving to a masked material keeps the blend factors of the item's own preset instead of
  // falling back to Normal.
  EXPECT_EQ(own->GetInt("_SrcBlend"), 1);
  EXPECT_EQ(own->GetInt("_DstBlend"), 1);
  EXPECT_EQ(Block(item).GetColor(Id("_Color")), Color(0, 1, 0, 1));
  EXPECT_EQ(Block(item).GetVector(Id("_Center")), Vector4(0, 0, 9, 1));
  // The item at (1, 2) scaled 2 x 1: the mask (0, 0)-(4, 4) spans local x -0.5 .. 1.5, y -2 .. 2.
  EXPECT_EQ(Block(item).GetVector(Id("_AlphaMask_ST")), Vector4(0.5f, 0.25f, 0.25f, 0.5f));
  // The environment is a static member and would outlive this test's world, so it is let go here
  // while the world still exists.
  BootBehaviour::scriptEnv.reset();
}

}  // namespace
