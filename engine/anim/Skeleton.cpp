/*
 * Poses a skeleton from shared, constant skeleton data. The constructor creates bones and then
 * slots in the data's order, so an index found in the data also addresses the lists here. Callers
 * change local bone values or slot attachments, then call UpdateWorldTransform, which turns local
 * poses into skeleton-space matrices from parent to child. Bones and slots hold raw pointers into
 * the data and to bones, kept valid by the shared pointers the Skeleton owns. The last part
 * registers the classes for scripts.
 */
#include "engine/anim/Skeleton.h"

#include <cmath>

#include "engine/core/Errors.h"
#include "engine/math/Mathf.h"

namespace engine {

// Touches the local pose only; the world transform keeps its old values until the next
// UpdateWorldTransform.
void Bone::SetToSetupPose() {
  x = data_->x;
  y = data_->y;
  rotation = data_->rotation;
  scaleX = data_->scaleX;
  scaleY = data_->scaleY;
}

// Composes the parent's matrix with the local one. With a parent at (10, 0) rotated by 90 degrees
// and unscaled, a child at local x = 5, y = 0 lands at (10, 5).
void Bone::UpdateWorldTransform() {
  float rad = rotation * Mathf::Deg2Rad;
  float cs = std::cos(rad), sn = std::sin(rad);
  // Local matrix: rotation after scale, then the translation.
  float la = cs * scaleX, lb = -sn * scaleY, lc = sn * scaleX, ld = cs * scaleY;
  // Without a parent, the local transform already is in skeleton space.
  if (!parent_) {
    a = la, b = lb, c = lc, d = ld, worldX = x, worldY = y;
    return;
  }
  const Bone& p = *parent_;
  // The local offset goes through the parent's full matrix, so the parent's rotation and scale
  // move the child as well as turning and sizing it.
  worldX = p.a * x + p.b * y + p.worldX;
  worldY = p.c * x + p.d * y + p.worldY;
  a = p.a * la + p.b * lc;
  b = p.a * lb + p.b * ld;
  c = p.c * la + p.d * lc;
  d = p.c * lb + p.d * ld;
}

// attachmentIndex is a public field, so the upper bound is tested too: an index past the slot's
// list yields null, just as -1 does.
const RegionAttachment* Slot::attachment() const {
  if (attachmentIndex < 0) return nullptr;
  const auto& list = skeletonData_->attachments(data_->index);
  return static_cast<size_t>(attachmentIndex) < list.size() ? &list[static_cast<size_t>(attachmentIndex)] : nullptr;
}

// Never reports an unknown name, unlike Skeleton::SetAttachment, which throws.
void Slot::SetAttachment(std::string_view name) {
  attachmentIndex = name.empty() ? -1 : skeletonData_->FindAttachmentIndex(data_->index, name);
}

std::string Slot::attachmentName() const {
  const RegionAttachment* a = attachment();
  return a ? a->name : std::string();
}

// The setup attachment is stored as an index, so no name lookup is needed.
void Slot::SetToSetupPose() {
  color = data_->color;
  attachmentIndex = data_->attachment;
}

// Throws before anything is built when the data is null or has no bones; rootBone relies on there
// being at least one.
Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : data_(std::move(data)) {
  if (!data_ || data_->bones().empty()) throw ArgumentException("a skeleton needs skeleton data with a bone");
  bones_.reserve(data_->bones().size());
  // A parent must come earlier in the data than its children, because its Bone is looked up in the
  // list while that list is still being filled. A negative parent index marks a bone without one.
  // Each Bone has its own allocation, so parent pointers do not depend on where the vector keeps
  // its elements.
  for (const BoneData& b : data_->bones())
    bones_.push_back(std::make_shared<Bone>(b, b.parent >= 0 ? bones_[static_cast<size_t>(b.parent)].get() : nullptr));
  slots_.reserve(data_->slots().size());
  // Slots come second because each one takes a reference to a finished bone; s.bone must be a
  // valid index into the bone list.
  for (const SlotData& s : data_->slots())
    slots_.push_back(std::make_shared<Slot>(s, *bones_[static_cast<size_t>(s.bone)], *data_));
  // Bone's constructor sets just the local pose, so this makes the world transforms match it from
  // the start.
  UpdateWorldTransform();
}

// Returns the live bone, not a copy: changes to it alter this skeleton's pose.
std::shared_ptr<Bone> Skeleton::FindBone(std::string_view name) const {
  int i = data_->FindBoneIndex(name);
  return i < 0 ? nullptr : bones_[static_cast<size_t>(i)];
}

std::shared_ptr<Slot> Skeleton::FindSlot(std::string_view name) const {
  int i = data_->FindSlotIndex(name);
  return i < 0 ? nullptr : slots_[static_cast<size_t>(i)];
}

// Both names are resolved before the slot is changed, so a throw leaves the pose as it was. The
// slot is looked up first, so an unknown slot throws even when the attachment name is empty.
void Skeleton::SetAttachment(std::string_view slotName, std::string_view attachmentName) {
  int s = data_->FindSlotIndex(slotName);
  if (s < 0) throw ArgumentException("the skeleton has no slot \"" + std::string(slotName) + "\"");
  if (attachmentName.empty()) {
    slots_[static_cast<size_t>(s)]->attachmentIndex = -1;
    return;
  }
  int a = data_->FindAttachmentIndex(s, attachmentName);
  if (a < 0)
    throw ArgumentException("slot \"" + std::string(slotName) + "\" has no attachment \"" +
                            std::string(attachmentName) + "\"");
  slots_[static_cast<size_t>(s)]->attachmentIndex = a;
}

// World transforms are not recomputed here; call UpdateWorldTransform afterwards.
void Skeleton::SetToSetupPose() {
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
  for (auto& b : bones_) b->SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
  for (auto& s : slots_) s->SetToSetupPose();
}

// One pass is enough: in a chain 0, 1, 2, bone 1 reads the fresh result of bone 0, and bone 2 that
// of bone 1.
void Skeleton::UpdateWorldTransform() {
  // Parents precede their children in the bone list.
  for (auto& b : bones_) b->UpdateWorldTransform();
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;

// Scripts that write x, y, rotation or scale see worldX and worldY change only after
// UpdateWorldTransform.
REELWICK_REFLECT(Skeleton) {
  Class<Bone>("Engine.Bone", "A bone of a posed skeleton")
      .readonly("name", &Bone::name, "The bone's name")
      .field("x", &Bone::x, "Local x, relative to the parent bone")
      .field("y", &Bone::y, "Local y, relative to the parent bone")
      .field("rotation", &Bone::rotation, "Local rotation in degrees")
      .field("scaleX", &Bone::scaleX, "Local x scale")
      .field("scaleY", &Bone::scaleY, "Local y scale")
      .readonly(
          "worldX", [](Bone& b) { return b.worldX; }, "x in skeleton space after the last world update")
      .readonly(
          "worldY", [](Bone& b) { return b.worldY; }, "y in skeleton space after the last world update")
      .method("SetToSetupPose", &Bone::SetToSetupPose, "Puts back the bone's setup pose");

  // Assigning attachmentName goes through Slot::SetAttachment, so an unknown name hides the
  // attachment, while the SetAttachment method of Engine.Skeleton throws.
  Class<Slot>("Engine.Slot", "A slot of a posed skeleton: a colour and the attachment shown")
      .readonly("name", &Slot::name, "The slot's name")
      .readonly("index", &Slot::index, "Place in the draw order")
      .field("color", &Slot::color, "Tints the slot's attachment")
      .property(
          "attachmentName", &Slot::attachmentName, [](Slot& s, const std::string& n) { s.SetAttachment(n); },
          "The attachment shown (\"\" for none)")
      .method("SetToSetupPose", &Slot::SetToSetupPose, "Puts back the setup colour and attachment");

  Class<Skeleton>("Engine.Skeleton", "The posed bones and slots of a skeleton's data")
      .field("color", &Skeleton::color, "Tints every slot")
      .readonly("bones", &Skeleton::bones, "The bones, parents first")
      .readonly("slots", &Skeleton::slots, "The slots in draw order")
      .method(
          "FindBone", [](Skeleton& s, const std::string& n) { return s.FindBone(n); }, "The bone of that name, or nil")
      .names({"boneName"})
      .method(
          "FindSlot", [](Skeleton& s, const std::string& n) { return s.FindSlot(n); }, "The slot of that name, or nil")
      .names({"slotName"})
      .method(
          "SetAttachment", [](Skeleton& s, const std::string& slot, const std::string& a) { s.SetAttachment(slot, a); },
          "Shows an attachment on a slot by names (\"\" hides the slot)")
      .names({"slotName", "attachmentName"})
      .method("SetToSetupPose", &Skeleton::SetToSetupPose, "Puts back the setup pose of every bone and slot")
      .method("SetBonesToSetupPose", &Skeleton::SetBonesToSetupPose, "Puts back every bone's setup pose")
      .method("SetSlotsToSetupPose", &Skeleton::SetSlotsToSetupPose,
              "Puts back every slot's setup colour and attachment")
      .method("UpdateWorldTransform", &Skeleton::UpdateWorldTransform, "Recomputes the bones' world transforms");
}

}  // namespace engine
