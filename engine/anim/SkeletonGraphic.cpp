/*
 * Runs a skeleton as a canvas graphic. Initialize builds the skeleton and its animation state from
 * the data asset, UpdateAnimation moves the pose on, and the graphic's rebuild turns that pose
 * into batches through CollectMaterials and OnPopulateMesh, which must walk the same quads.
 * Enabling and disabling add and remove the component in the world's AnimationSystem. The last
 * part exposes it to scripts, with slots addressed by name.
 */
#include "engine/anim/SkeletonGraphic.h"

#include "engine/anim/AnimationSystem.h"
#include "engine/core/Scene.h"

namespace engine {

// Null while the object is in no scene or the scene has no world, so callers test it before use.
World* SkeletonGraphic::world() const {
  Scene* scene = sceneObject() ? sceneObject()->scene() : nullptr;
  return scene ? scene->world() : nullptr;
}

// The forced Initialize discards the running state, so tracks set earlier are lost and the
// starting animation begins again. A null asset leaves no skeleton. The material maps live in
// builder_ and survive the change.
void SkeletonGraphic::setSkeletonDataAsset(SkeletonDataAsset* asset) {
  dataAsset_ = asset;
  Initialize(true);
}

void SkeletonGraphic::Initialize(bool overwrite) {
  // Awake depends on this early return: a skeleton assigned beforehand keeps its state and tracks.
  if (skeleton_ && !overwrite) return;
  state_.reset();
  skeleton_.reset();
  SkeletonDataAsset* asset = dataAsset_.get();
  if (asset && asset->skeletonData()) {
    skeleton_ = std::make_shared<Skeleton>(asset->skeletonData());
    state_ = std::make_shared<AnimationState>(skeleton_->dataShared());
    // Track 0 is filled before the zero-length update below, so the first pose already comes from
    // the starting animation. That update can also raise UpdateComplete from inside Initialize.
    if (!startingAnimation.empty()) state_->SetAnimation(0, startingAnimation, startingLoop);
    // Show the first frame before any update.
    UpdateAnimation(0);
  }
  // Runs without a skeleton too, so geometry left from earlier data is replaced by an empty mesh.
  UpdateMesh();
}

void SkeletonGraphic::UpdateAnimation(float deltaTime) {
  // With timeScale 0.5, a frame of 0.02 seconds passes 0.01 on. UpdateComplete is raised only when
  // UpdateAndPose returns true.
  if (UpdateAndPose(*this, state_, skeleton_, deltaTime * timeScale)) UpdateComplete.Invoke(this);
}

void SkeletonGraphic::OnDestroy() {
  // state() hands out a shared pointer, so the state can outlive this component; its events are
  // dropped before the base class tears down.
  if (state_) state_->DropEvents();
  Graphic::OnDestroy();
}

void SkeletonGraphic::UpdateMesh() {
  SetAllDirty();
  // Before Awake there is no renderer to fill; the first rebuild catches up.
  if (canvasRenderer()) Rebuild();
}

void SkeletonGraphic::Awake() {
  Graphic::Awake();
  Initialize(false);
}

void SkeletonGraphic::OnEnable() {
  Graphic::OnEnable();
  // The flag prevents a second Add, and it stays false when there is no world to register with.
  if (World* w = world(); w && !registered_) {
    w->GetOrAddSystem<AnimationSystem>().Add(this);
    registered_ = true;
  }
}

void SkeletonGraphic::OnDisable() {
  Graphic::OnDisable();
  // The flag is cleared below even when no world is found, so the next enable can register again.
  if (World* w = world(); w && registered_) w->GetOrAddSystem<AnimationSystem>().Remove(this);
  registered_ = false;
}

// The vertices are marked before the base call so that a rebuild made there uses this frame's
// pose.
void SkeletonGraphic::LateUpdate() {
  // The pose moves every frame.
  if (skeleton_) SetVerticesDirty();
  Graphic::LateUpdate();
}

// Adds one material per run of slots, not per distinct material: slots using A, A, B, A give A, B,
// A. Merging the two A runs would break the draw order. A tint with alpha 0 skips every slot and
// leaves the single fallback entry.
void SkeletonGraphic::CollectMaterials(std::vector<Material*>& out) const {
  if (skeleton_)
    builder_.ForEachQuad(*skeleton_, dataAsset_.get(), 0, skeleton_->slots().size(), color_,
                         [&](int, Material* m, bool starts, const Vector3*, const Vector2*, Color32) {
                           if (starts) out.push_back(m);
                         });
  // Nothing shown still draws one (empty) batch.
  if (out.empty()) out.push_back(material());
}

// Passes the same skeleton, range and tint as CollectMaterials, so batch n here belongs to the nth
// material collected there. A change to one walk has to be made in the other.
void SkeletonGraphic::OnPopulateMesh(VertexHelper& vh) {
  if (!skeleton_) return;
  // Batches follow the runs CollectMaterials found in the same rebuild.
  builder_.ForEachQuad(*skeleton_, dataAsset_.get(), 0, skeleton_->slots().size(), color_,
                       [&](int batch, Material*, bool, const Vector3* pos, const Vector2* uv, Color32 c) {
                         // Quads of a run beyond the allotted batches are left out: with two
                         // batches, only runs 0 and 1 are added.
                         if (batch < vh.batchCount()) vh.AddQuad(pos, uv, c, batch);
                       });
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;

namespace {
// A missing skeleton and an unknown name both end as -1 and throw, so no map entry is made under a
// negative index.
int SlotIndexOf(SkeletonGraphic& g, const std::string& slotName) {
  int i = g.valid() ? g.skeleton()->FindSlotIndex(slotName) : -1;
  if (i < 0) throw ArgumentException("the skeleton has no slot \"" + slotName + "\"");
  return i;
}
}  // namespace

// "AnimationState" and "state" read the same getter, as do "Skeleton" and "skeleton", so each pair
// has to change together.
REELWICK_REFLECT(SkeletonGraphic) {
  Class<SkeletonGraphic>("Engine.SkeletonGraphic", "A skeleton among UI elements playing its own animation state")
      .base<Graphic>()
      .field("startingAnimation", &SkeletonGraphic::startingAnimation, "Played on track 0 when the skeleton is made")
      .field("startingLoop", &SkeletonGraphic::startingLoop, "Whether the starting animation loops")
      .field("unscaledTime", &SkeletonGraphic::unscaledTime, "Advance by unscaled frame time")
      .property("color", &Graphic::color, &Graphic::setColor, "Tints the whole skeleton")
      .field("timeScale", &SkeletonGraphic::timeScale, "Multiplies the frame time before the state's time scale")
      .readonly("AnimationState", &SkeletonGraphic::state, "The animation state, nil without data")
      .readonly("state", &SkeletonGraphic::state, "The animation state, nil without data")
      .method("UpdateAnimation", &SkeletonGraphic::UpdateAnimation,
              "Advances, applies and poses by seconds of frame time now")
      .names({"deltaTime"})
      .property("skeletonDataAsset", &SkeletonGraphic::skeletonDataAsset, &SkeletonGraphic::setSkeletonDataAsset,
                "The skeleton file drawn; setting it makes a new skeleton")
      .readonly("skeleton", &SkeletonGraphic::skeleton, "The posed skeleton, nil without data")
      .readonly("Skeleton", &SkeletonGraphic::skeleton, "The posed skeleton, nil without data")
      .readonly("valid", &SkeletonGraphic::valid, "Has a skeleton")
      .method("Initialize", &SkeletonGraphic::Initialize, "Makes the skeleton from the data (again when overwrite)")
      .names({"overwrite"})
      .method("UpdateMesh", &SkeletonGraphic::UpdateMesh, "Rebuilds the geometry from the current pose now")
      .method(
          "SetMaterialOverride",
          [](SkeletonGraphic& g, Material* original, Material* replacement) {
            // Overrides apply after the slot map: if a slot is mapped to M and M is overridden by
            // N, the slot draws with N.
            g.CustomMaterialOverride().Set(original, replacement);
          },
          "Draws with replacement wherever the atlas material original would be used")
      .names({"original", "replacement"})
      .method(
          "RemoveMaterialOverride",
          [](SkeletonGraphic& g, Material* original) { return g.CustomMaterialOverride().Remove(original); },
          "Draws with the atlas material original again")
      .names({"original"})
      .method(
          "ClearMaterialOverrides", [](SkeletonGraphic& g) { g.CustomMaterialOverride().Clear(); },
          "Removes every material override")
      .method(
          "SetSlotMaterial",
          [](SkeletonGraphic& g, const std::string& slot, Material* m) {
            // The name is resolved once and the entry is stored by index, so after a data change
            // it applies to whichever slot has that index. Mapping to null keeps the entry and
            // draws without a material, unlike removing it.
            g.CustomSlotMaterials().Set(SlotIndexOf(g, slot), m);
          },
          "Draws the named slot with the material")
      .names({"slotName", "material"})
      .method(
          "RemoveSlotMaterial",
          [](SkeletonGraphic& g, const std::string& slot) {
            // An unknown slot name throws here; the returned flag comes from the map's own Remove.
            return g.CustomSlotMaterials().Remove(SlotIndexOf(g, slot));
          },
          "Draws the named slot with its page material again")
      .names({"slotName"});
}

}  // namespace engine
