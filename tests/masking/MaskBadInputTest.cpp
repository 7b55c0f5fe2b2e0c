// Each mask component on an object without the renderer it drives: the
// frames go on, nothing is drawn magenta, and one warning names the object.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "MaskTestSupport.h"
#include "masking/BaseSoftSliceMasked.h"
#include "masking/CustomerSpineMasked.h"
#include "masking/CustomerSpriteMasked.h"
#include "masking/SpriteSoftMasked.h"

namespace {
using namespace mask_test;

// Pairs a component's class name with a function that adds it. The name is used twice: in the
// object's name and in the warning text expected for that object.
struct MissingRenderer {
  const char* className;
  std::function<void(SceneObject*)> attach;
};

TEST_F(MaskFixture, MissingRendererIsSkippedWithOneWarningEach) {
  const MissingRenderer cases[] = {
      {"SpriteSoftSliceMasked", [](SceneObject* go) { go->AddComponent<SpriteSoftSliceMasked>(); }},
      {"CustomerParticleForSliceMask", [](SceneObject* go) { go->AddComponent<CustomerParticleForSliceMask>(); }},
      {"SpriteSoftMasked", [](SceneObject* go) { go->AddComponent<SpriteSoftMasked>(); }},
      {"UISoftMasked", [](SceneObject* go) { go->AddComponent<UISoftMasked>(); }},
      {"CustomerSpriteMasked", [](SceneObject* go) { go->AddComponent<CustomerSpriteMasked>(); }},
      {"CustomerParticleMasked", [](SceneObject* go) { go->AddComponent<CustomerParticleMasked>(); }},
  };
  SpriteRenderer* group = AddSprite("Group", WhiteSquare(10), Vector3());
  group->sceneObject()->AddComponent<CustomerRectMaskGroup>();
  for (const MissingRenderer& c : cases) {
    SceneObject* go = SceneObject::Create((std::string("Bare") + c.className).c_str(), group->transform());
    c.attach(go);
  }
  // A 4-unit square with no mask component, well clear of the group. It spans x 18 to 22, so a
  // white pixel at 20.5 shows that the scene still renders.
  AddSprite("Plain", WhiteSquare(4), Vector3(20, 0, 0));
  // Three frames plus the direct group update below give each component several chances to warn,
  // so the exact warning count catches one that repeats every frame.
  Step(3);
  group->sceneObject()->GetComponent<CustomerRectMaskGroup>()->UpdateAllMaskChild();
  EXPECT_EQ(log->count(LogLevel::Error), 0u);
  EXPECT_EQ(log->count(LogLevel::Warning), std::size(cases));
  for (const MissingRenderer& c : cases)
    EXPECT_TRUE(log->contains(std::string(c.className) + " on 'Group/Bare" + c.className + "'", LogLevel::Warning))
        << c.className;
  gles::Image frame = Frame();
  EXPECT_TRUE(render_test::Near(At(frame, 20.5f, 0.5f), Color32(255, 255, 255, 255)));
  // The group's own square spans -5 to 5 but is hidden while the game runs, so black here means
  // neither it nor a bare child was drawn.
  EXPECT_TRUE(render_test::Near(At(frame, 0.5f, 0.5f), Color32(0, 0, 0, 255)));
}

}  // namespace
