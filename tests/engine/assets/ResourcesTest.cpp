// The built-in resources: templates by path, built once per World, copied with Instantiate.
#include <gtest/gtest.h>

#include "engine/assets/Resources.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace {
using namespace engine;

TEST(Resources, TemplatesByPathAreBuiltOnceInactiveAndCopiedIntoTheActiveScene) {
  int asked = 0;
  int source = Resources::AddSource([&](std::string_view path) -> std::optional<std::string> {
    // Counted before the path is looked at, so misses count too; a count of 1 after two loads
    // shows that the second came from the stored template.
    ++asked;
    if (path != "Symbols/Seven") return std::nullopt;
    return R"({"objects": [{"name": "Seven", "children": [{"name": "Art"}]}]})";
  });
  ScopedLogCapture log;
  World world;
  SceneObject* seven = Resources::Load("Symbols/Seven");
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(Resources::Load("Symbols/Seven"), seven);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(seven->activeInHierarchy());  // a template never runs
  EXPECT_EQ(world.activeScene().Find("Seven", true), nullptr);

  SceneObject* copy = Instantiate(seven);
  EXPECT_EQ(copy->scene(), &world.activeScene());
  EXPECT_TRUE(copy->activeInHierarchy());
  EXPECT_NE(copy->transform()->Find("Art"), nullptr);

  // A missing template is a quiet null, counted; strict runs may ask for the warning.
  const size_t missingBefore = Resources::MissingCount();
  EXPECT_EQ(Resources::Load("Symbols/Missing"), nullptr);
  EXPECT_EQ(Resources::MissingCount(), missingBefore + 1);
  EXPECT_FALSE(log->contains("no resource", LogLevel::Warning));
  Resources::SetReportMissing(true);
  EXPECT_EQ(Resources::Load("Symbols/AlsoMissing"), nullptr);
  // The switch is global as well and is turned off at once, so that later loads stay quiet.
  Resources::SetReportMissing(false);
  EXPECT_TRUE(log->contains("no resource 'Symbols/AlsoMissing'", LogLevel::Warning));
  // A path that climbs out is logged as an error even with reporting off, unlike a template that
  // is merely missing.
  EXPECT_EQ(Resources::Load("../outside"), nullptr);
  EXPECT_TRUE(log->contains("'../outside' is not a resource path", LogLevel::Error));
  // The source captures a local variable by reference, so it must be gone before this test
  // returns.
  Resources::RemoveSource(source);
}

}  // namespace
