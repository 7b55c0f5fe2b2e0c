// The mask components as the game's scripts reach them: every member the
// scripts use, by its name, through the binding layer.
#include <gtest/gtest.h>

#include "MaskTestSupport.h"
#include "host/BootBehaviour.h"
#include "masking/BaseSoftSliceMasked.h"
#include "masking/CustomerSpineMasked.h"
#include "masking/CustomerSpriteMasked.h"
#include "script/Environment.h"

namespace {
using namespace mask_test;

// Runs one script that sets fields, calls methods and reads values back through the binding layer,
// then collects what it read in a global table for C++ to check. The script turns
// ValidParentMaskGroup off before SetGroupMask because a child in automatic mode refuses an
// explicit group and logs an error, which would fail the checks below.
TEST_F(MaskFixture, ScriptsReachTheMaskMembersByName) {
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  BootBehaviour::scriptEnv->DoString(R"(
    local groupObject = Engine.SceneObject("Group")
    local groupMask = groupObject:AddComponent(Engine.SpriteRenderer)
    local group = groupObject:AddComponent(CustomerRectMaskGroup)
    group.m_SpriteMask = groupMask

    local spriteObject = Engine.SceneObject("Sprite")
    spriteObject:AddComponent(Engine.SpriteRenderer)
    local sprite = spriteObject:AddComponent(CustomerSpriteMasked)
    sprite.m_blendOption = BlendOption.Addictive
    sprite.m_SelfSoftMask = groupMask
    sprite.ValidParentMaskGroup = false
    sprite:SetGroupMask(group)
    sprite:UpdateMaskGroupClipRect()
    group:AddMaskChild(sprite)
    group:UpdateAllMaskChild()
    local rect = group:GetWorldRect()
    group:RemoveMaskChild(sprite)

    local particleObject = Engine.SceneObject("Particles")
    particleObject:AddComponent(Engine.ParticleSystemRenderer)
    local particles = particleObject:AddComponent(CustomerParticleMasked)
    particles.m_SelfSoftMask = groupMask
    particles.m_Texture = nil
    particles:UpdateMaskGroupClipRect()

    local slice = Engine.SceneObject("Slice"):AddComponent(SpriteSoftSliceMasked)
    slice.m_blendOption = BlendOption.Lighten
    local sliceParticles = Engine.SceneObject("SliceParticles"):AddComponent(CustomerParticleForSliceMask)
    sliceParticles.m_OriginalMmaterial = nil

    Engine.SceneObject("Spine"):AddComponent(CustomerSpineMasked):UpdateMaskGroupClipRect()
    Engine.SceneObject("SpineAnimator"):AddComponent(CustomerSpineAnimatorMasked):UpdateMaskGroupClipRect()

    results = { blend = sprite.m_blendOption, valid = sprite.ValidParentMaskGroup, width = rect.width,
                slice = slice.m_blendOption, sameGroup = sprite.m_RectMaskGroup == group }
  )");
  EXPECT_EQ(log->count(LogLevel::Error), 0u);
  auto& env = *BootBehaviour::scriptEnv;
  // Each fallback differs from the expected value, so a result the script never stored fails the
  // check: a missing blend reads as -1, not 1.
  EXPECT_EQ(env.Get<int>("results.blend").value_or(-1), 1);
  EXPECT_EQ(env.Get<bool>("results.valid").value_or(true), false);
  EXPECT_EQ(env.Get<int>("results.slice").value_or(-1), 3);
  // The script has already called RemoveMaskChild by the time it compares, so this also shows that
  // leaving the group's list does not clear the child's own reference to the group.
  EXPECT_EQ(env.Get<bool>("results.sameGroup").value_or(false), true);
  // Only the presence of a number is checked, which shows that the returned rectangle's width is
  // readable from a script; its value is left open.
  EXPECT_TRUE(env.Get<float>("results.width").has_value());
  // The environment is held in a static member, so it would outlive this test if it were not
  // dropped here.
  BootBehaviour::scriptEnv.reset();
}

// The soft-masked UI image and skeleton show scripts what they drive and the
// materials they made.
TEST_F(MaskFixture, ScriptsReachTheSoftMaskedMaterialsAndTargets) {
  BootBehaviour::scriptEnv = std::make_shared<engine::script::Environment>();
  // The names image, ui and spine are deliberately not local: as globals they outlast this chunk,
  // and the second DoString below needs spine. Build is called by hand so that the image's
  // material can be read in the same chunk, before any frame has run.
  BootBehaviour::scriptEnv->DoString(R"(
    local canvas = Engine.SceneObject("Canvas")
    canvas:AddComponent(Engine.Canvas)
    local maskObject = Engine.SceneObject("Mask")
    maskObject.transform:SetParent(canvas.transform)
    local maskImage = maskObject:AddComponent(Engine.Image)
    local imageObject = Engine.SceneObject("Image")
    imageObject.transform:SetParent(canvas.transform)
    image = imageObject:AddComponent(Engine.Image)
    ui = imageObject:AddComponent(UISoftMasked)
    ui.m_maskGraphic = maskImage
    ui:Build()
    uiGraphicIsImage = ui.m_graphic == image
    uiMaterialIsImages = ui.mat ~= nil and ui.mat == image.material
    uiShader = ui.mat.shader.name

    local spineObject = Engine.SceneObject("Spine")
    spine = spineObject:AddComponent(SpineSoftMasked)
    spineHasNoSkeleton = spine.m_skeletonAnimation == nil
  )");
  EXPECT_EQ(log->count(LogLevel::Error), 0u);
  // The skeleton component gets no explicit Build call, so a frame runs before its material is
  // read.
  Step();
  auto& env = *BootBehaviour::scriptEnv;
  // The 'none' fallback turns a missing material into a plain mismatch below rather than a script
  // error on a nil index.
  env.DoString("spineShader = spine.m_material and spine.m_material.shader.name or 'none'");
  // Get returns an optional, and an empty one never equals a plain value, so a global that was not
  // set fails here without a fallback.
  EXPECT_EQ(env.Get<bool>("uiGraphicIsImage"), true);
  EXPECT_EQ(env.Get<bool>("uiMaterialIsImages"), true);
  EXPECT_EQ(env.Get<std::string>("uiShader"), "Customer/UISoftMasked");
  EXPECT_EQ(env.Get<bool>("spineHasNoSkeleton"), true);
  // The object has no skeleton animation, yet the component is still expected to have made its
  // material.
  EXPECT_EQ(env.Get<std::string>("spineShader"), "Customer/SpineMaskElem");
  BootBehaviour::scriptEnv.reset();
}

}  // namespace
