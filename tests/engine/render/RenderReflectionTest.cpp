// The render classes as scripts and scene files reach them: by registered
// name, with a description on every member.
#include <gtest/gtest.h>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/render/Material.h"
#include "engine/render/SpriteRenderer.h"

namespace {

using namespace engine;
using namespace engine::reflect;

// Looks up the render classes in the reflection registry by name, the way code without their C++
// types would. The first test walks a list of names and asks for a description on each class and
// its members. The second writes properties and calls a static method through the registry, then
// checks the effect on the real objects.
TEST(RenderReflectionTest, EveryClassIsRegisteredWithDescribedMembers) {
  Registry& registry = Registry::instance();
  for (const char* name : {"Engine.Texture",
                           "Engine.Texture2D",
                           "Engine.Sprite",
                           "Engine.Mesh",
                           "Engine.Shader",
                           "Engine.Material",
                           "Engine.MaterialPropertyBlock",
                           "Engine.Renderer",
                           "Engine.SpriteRenderer",
                           "Engine.MeshFilter",
                           "Engine.MeshRenderer",
                           "Engine.SkinnedMeshRenderer",
                           "Engine.LineRenderer",
                           "Engine.SortingGroup",
                           "Engine.SortingLayer",
                           "Engine.ParticleSystem",
                           "Engine.ParticleSystemRenderer",
                           "Engine.Particle",
                           "Engine.Camera",
                           "Engine.Ray",
                           "Engine.Screen"}) {
    const ClassInfo* cls = registry.findClass(name);
    // A missing class ends the test here, because the lines below read through the pointer.
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_FALSE(cls->description.empty()) << name;
    for (const Member& m : cls->members) EXPECT_FALSE(m.description.empty()) << name << "." << m.name;
  }
  EXPECT_NE(registry.findEnum("Engine.SpriteDrawMode"), nullptr);
  EXPECT_TRUE(registry.findClass("Engine.SpriteRenderer")->isComponent);
}

TEST(RenderReflectionTest, MembersReachTheObjects) {
  World world;
  auto* r = SceneObject::Create("s")->AddComponent<SpriteRenderer>();
  const ClassInfo* cls = Registry::instance().findClass("Engine.SpriteRenderer");
  const Member* drawMode = cls->findMemberInHierarchy("drawMode");
  ASSERT_NE(drawMode, nullptr);
  // The setter takes a plain Object pointer and a generic Value, so the enum travels as an
  // integer: 1 must arrive as Sliced.
  drawMode->set(static_cast<Object*>(r), Value(int64_t{1}));
  EXPECT_EQ(r->drawMode(), SpriteDrawMode::Sliced);
  const Member* order = cls->findMemberInHierarchy("sortingOrder");
  ASSERT_NE(order, nullptr);
  order->set(static_cast<Object*>(r), Value(int64_t{7}));
  EXPECT_EQ(r->sortingOrder(), 7);

  const Member* find = Registry::instance().findClass("Engine.Shader")->findMember("Find");
  ASSERT_NE(find, nullptr);
  // Find is static, so the target is null and the arguments are passed as a list of values.
  Value shader = find->overloads.at(0).invoke(nullptr, std::vector<Value>{Value(std::string("Sprites/Default"))});
  auto* object = shader.tryAs<ObjectValue>();
  // The result must hold an object at all, and that object must not be null, before its name can
  // be read.
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->object, nullptr);
  EXPECT_EQ(object->object->name(), "Sprites/Default");
}

}  // namespace
