#pragma once
// The posed instance of a SkeletonData: bones with local and world
// transforms, slots with a colour and the attachment shown. World transforms
// are in skeleton space (the drawing object's local space before the data's
// scale), refreshed by UpdateWorldTransform after the pose changes.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/SkeletonData.h"

namespace engine {

class Bone {
 public:
  Bone(const BoneData& data, Bone* parent) : data_(&data), parent_(parent) { SetToSetupPose(); }

  const BoneData& data() const { return *data_; }
  const std::string& name() const { return data_->name; }
  Bone* parent() const { return parent_; }

  // Local pose, relative to the parent bone.
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;

  void SetToSetupPose();
  // From the parent's world transform (which must be current) and the local pose.
  void UpdateWorldTransform();
  // A point of bone space in skeleton space.
  Vector2 LocalToWorld(Vector2 p) const { return {a * p.x + b * p.y + worldX, c * p.x + d * p.y + worldY}; }

  // World transform: x' = a x + b y + worldX, y' = c x + d y + worldY.
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

 private:
  const BoneData* data_;
  Bone* parent_;
};

class Slot {
 public:
  Slot(const SlotData& data, Bone& bone, const SkeletonData& skeletonData)
      : data_(&data), bone_(&bone), skeletonData_(&skeletonData) {
    SetToSetupPose();
  }

  const SlotData& data() const { return *data_; }
  const std::string& name() const { return data_->name; }
  int index() const { return data_->index; }
  Bone& bone() const { return *bone_; }

  Color color = Color::white();
  // Index among the slot's attachments, -1 when nothing is shown.
  int attachmentIndex = -1;
  // The attachment shown, or null.
  const RegionAttachment* attachment() const;
  // Shows the attachment of that name; an empty name or an unknown one shows nothing.
  void SetAttachment(std::string_view name);
  std::string attachmentName() const;

  void SetToSetupPose();

 private:
  const SlotData* data_;
  Bone* bone_;
  const SkeletonData* skeletonData_;
};

class Skeleton {
 public:
  explicit Skeleton(std::shared_ptr<const SkeletonData> data);

  const SkeletonData& data() const { return *data_; }
  const std::shared_ptr<const SkeletonData>& dataShared() const { return data_; }
  const std::vector<std::shared_ptr<Bone>>& bones() const { return bones_; }
  // Slots in draw order (first drawn first).
  const std::vector<std::shared_ptr<Slot>>& slots() const { return slots_; }
  Bone* rootBone() const { return bones_.front().get(); }

  // Null when there is none of that name.
  std::shared_ptr<Bone> FindBone(std::string_view name) const;
  std::shared_ptr<Slot> FindSlot(std::string_view name) const;
  int FindSlotIndex(std::string_view name) const { return data_->FindSlotIndex(name); }
  // Shows an attachment on a slot by names; an empty attachment name hides
  // the slot. ArgumentException for an unknown slot or attachment.
  void SetAttachment(std::string_view slotName, std::string_view attachmentName);

  // Tints every slot.
  Color color = Color::white();

  void SetToSetupPose();
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  void UpdateWorldTransform();

 private:
  std::shared_ptr<const SkeletonData> data_;
  std::vector<std::shared_ptr<Bone>> bones_;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace engine
