// A symbol's template comes from the built-in resources by its path.
#include <gtest/gtest.h>

#include "engine/assets/Resources.h"
#include "engine/core/World.h"
#include "slots/Symbol.h"

namespace {
using namespace Reelwick;

// The source answers for one path and returns nullopt for others. Constructing the Symbol is
// enough to load its template, and a later Load of the same path yields the same object. The
// source is removed by its id.
TEST(SymbolResource, TheTemplateIsLoadedFromTheBuiltInResources) {
  int source = engine::Resources::AddSource([](std::string_view path) -> std::optional<std::string> {
    if (path != "Symbols/Cherry") return std::nullopt;
    return R"({"objects": [{"name": "Cherry"}]})";
  });
  engine::World world;
  Symbol cherry("Symbols/Cherry", SymbolType::Normal, 5, "1,2,3");
  ASSERT_TRUE(cherry.prfab);
  EXPECT_EQ(cherry.prfab->name(), "Cherry");
  EXPECT_EQ(cherry.prfab.get(), engine::Resources::Load("Symbols/Cherry"));
  engine::Resources::RemoveSource(source);
}

}  // namespace
