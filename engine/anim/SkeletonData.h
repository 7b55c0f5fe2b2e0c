#pragma once
// The setup of a skeleton as read from a ".skel.json" file (docs/skeletons.md):
// bones, slots in draw order, region attachments cut from atlas pages, and
// animations. It is shared by every skeleton made from it and never changes
// after loading, except that the atlas's page sizes fill in the texture
// coordinates of the attachments once their textures are known.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/Animation.h"
#include "engine/math/Vector.h"

namespace engine {

struct BoneData {
  int index = 0;
  std::string name;
  int parent = -1;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SlotData {
  int index = 0;
  std::string name;
  int bone = 0;
  Color color = Color::white();
  int attachment = -1;  // the setup attachment among the slot's, -1 for none
};

// A rectangle of an atlas page drawn as a quad on its slot's bone.
struct RegionAttachment {
  std::string name;
  std::string region;  // the region's name in the atlas
  int atlas = 0, page = 0;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
  Color color = Color::white();
  // Corners in bone space and their texture coordinates, bottom-left,
  // bottom-right, top-right, top-left.
  Vector2 corners[4];
  Vector2 uvs[4];

  void ComputeCorners();
};

struct AtlasRegionData {
  std::string name;
  Rect rect;  // texture pixels, y up from the bottom-left
};

struct AtlasPageData {
  std::string name;
  std::string texture;        // path relative to the skeleton file's folder
  std::string shader;         // shader of the page's material
  int width = 0, height = 0;  // 0: the texture's size
  std::vector<AtlasRegionData> regions;
};

struct AtlasData {
  std::string name;
  std::vector<AtlasPageData> pages;
};

class SkeletonData {
 public:
  // Parses a skeleton file; FormatException naming the file and the member
  // for malformed JSON, a missing or mistyped member, or a name that does
  // not resolve (a parent bone, a slot's bone, an attachment's region).
  static std::shared_ptr<SkeletonData> Parse(std::string_view json, std::string fileName);

  const std::string& name() const { return name_; }
  const std::string& fileName() const { return fileName_; }
  // Skeleton units to local units of the object drawing it.
  float scale() const { return scale_; }

  const std::vector<BoneData>& bones() const { return bones_; }
  const std::vector<SlotData>& slots() const { return slots_; }
  const std::vector<AtlasData>& atlases() const { return atlases_; }
  // The attachments of slot i.
  const std::vector<RegionAttachment>& attachments(int slot) const { return attachments_[static_cast<size_t>(slot)]; }
  const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }

  const BoneData* FindBone(std::string_view name) const;
  const SlotData* FindSlot(std::string_view name) const;
  int FindBoneIndex(std::string_view name) const;
  int FindSlotIndex(std::string_view name) const;
  int FindAttachmentIndex(int slot, std::string_view name) const;
  // Null when there is no animation of that name.
  std::shared_ptr<Animation> FindAnimation(std::string_view name) const;

  // Sets the texture coordinates of every attachment on `atlas`/`page` from
  // the page's size in pixels.
  void ResolvePage(int atlas, int page, int width, int height);

 private:
  std::string name_, fileName_;
  float scale_ = 1;
  std::vector<BoneData> bones_;
  std::vector<SlotData> slots_;
  std::vector<AtlasData> atlases_;
  std::vector<std::vector<RegionAttachment>> attachments_;
  std::vector<std::shared_ptr<Animation>> animations_;
};

}  // namespace engine
