// Blend presets and the class-wide default materials shared per preset.
#include <gtest/gtest.h>

#include "engine/core/Object.h"
#include "engine/render/Material.h"
#include "slots/BlendOption.h"

namespace {

TEST(BlendOption, PresetsAndSharedDefaultMaterials) {
  struct Case {
    int32_t option;
    BlendPair want;
    const char* name;
  };
  // 2 is no member and counts as Normal, as any unknown value does.
  const Case cases[] = {{0, {1, 10}, "default normal materail"},
                        {1, {1, 1}, "default addictive materail"},
                        {2, {1, 10}, "default normal materail"},
                        {3, {2, 1}, "default Lighten materail"},
                        {-7, {1, 10}, "default normal materail"}};
  for (const Case& c : cases) {
    const auto option = static_cast<BlendOption>(c.option);
    const BlendPair got = BlendFactors(option, kSpriteBlendPresets);
    EXPECT_EQ(got.src, c.want.src) << c.option;
    EXPECT_EQ(got.dst, c.want.dst) << c.option;
    engine::Material* m = SharedDefaultMaterial("Sprites/Default", option);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), c.name);
    EXPECT_EQ(m->GetInt("_SrcBlend"), c.want.src);
    EXPECT_EQ(m->GetInt("_DstBlend"), c.want.dst);
    EXPECT_EQ(m, SharedDefaultMaterial("Sprites/Default", NormalizeBlendOption(option)));
  }
  EXPECT_NE(SharedDefaultMaterial("Sprites/Default", BlendOption::Normal),
            SharedDefaultMaterial("Sprites/Default", BlendOption::Addictive));
  EXPECT_EQ(SharedDefaultMaterial("Customer/NoSuchShader", BlendOption::Normal), nullptr);

  // Destroyed by someone else, it is made again rather than handed out dangling.
  engine::Material* first = SharedDefaultMaterial("Sprites/Default", BlendOption::Lighten);
  engine::Object::DestroyImmediate(first);
  engine::Material* again = SharedDefaultMaterial("Sprites/Default", BlendOption::Lighten);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetInt("_SrcBlend"), 2);
}

}  // namespace
