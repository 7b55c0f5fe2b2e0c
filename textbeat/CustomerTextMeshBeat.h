#pragma once
// The rolling coin value of SdfTextBeat for CustomerTextMesh: one mesh, every
// listed character visible, so position p owns quad p. The pass runs after
// all frame updates and writes straight into the text mesh's arrays.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "textbeat/CustomerTextMesh.h"
#include "textbeat/NumberStringNoGC.h"
#include "textbeat/ObjectPool.h"

namespace TextBeat {

class CustomerTextMeshMeshInfo {
 public:
  class CharacterInfo : public InterfaceCanRecycleObj {
   public:
    char16_t character = 0;
    bool isVisible = true;
    float characterSize = 0;
    void Clear() override {}
  };

  std::vector<std::shared_ptr<CharacterInfo>> mCharacterList;
  std::vector<engine::Vector3> vertices;
  std::vector<engine::Vector2> uvs0;
  std::vector<engine::Color32> colors32;
  std::vector<int> triangles;

  int count() const { return static_cast<int>(mCharacterList.size()); }
  void ReplaceQuad(int nBeginVertex, const CustomerTextMeshMeshInfo& OtherMeshInfo, int nOhterBeginVertex);
  void AddQuad(const CustomerTextMeshMeshInfo& OtherMeshInfo, int nOhterBeginVertex);
  void InsertQuadAt(int nBeginVertex, const CustomerTextMeshMeshInfo& OtherMeshInfo, int nOhterBeginVertex);
  void RemoveQuadAt(int nBeginVertex);
  void ReplaceCharacter(int nIndex, const CharacterInfo& OtherCharacterInfo);
  void AddCharacter(const CharacterInfo& OtherCharacterInfo);
  void RemoveCharacter(int nIndex);
  void Clear();
  // Room for this many characters, so a text up to that long fills the snapshot without allocating.
  void Reserve(size_t characters);
};

class CustomerTextMeshBeat : public engine::Behaviour {
 public:
  static constexpr int UInt64Length = 20;
  // The longest text the snapshots make room for at start: the prefix, then the
  // number with its separators and decimals.
  size_t MaxCharacters() const { return prefix.size() + 2 * UInt64Length; }

  bool bUseNoGCStringBuilder = true;
  std::u16string prefix;
  float fAlphaTime = 0.5f;
  float fAniHeightScale = 1;
  std::shared_ptr<CustomerTextMeshMeshInfo> lastInput = std::make_shared<CustomerTextMeshMeshInfo>();
  std::shared_ptr<CustomerTextMeshMeshInfo> Input = std::make_shared<CustomerTextMeshMeshInfo>();
  std::shared_ptr<CustomerTextMeshMeshInfo> mWillFillInput = std::make_shared<CustomerTextMeshMeshInfo>();
  std::vector<double> mWorldAniBeginTimeList;
  std::vector<bool> mWorldisPlayingAniList;
  uint64_t lastValue = UINT64_MAX;
  float lastCharacterSize = 0;
  bool bRefreshAllCharacter = false;
  bool bWillRefreshAllCharacter = false;
  bool bForceChangeOffsetXMeshInfo = false;

  CustomerTextMesh* text() const { return mText.get(); }

  void UpdateText(uint64_t value);
  void UpdateText(std::u16string_view text);

  void Awake() override;
  void Start() override;
  void LateUpdate() override { PlayAni(); }
  void OnDestroy() override;

  void PlayAni();

 private:
  void InitNoGCStringBuilder(int capacity);
  void ON_TEXT_CHANGED();
  void CheckRefreshAllCharacter();
  void FillLastInput();
  void FillInput();
  void ReSizeWorldAniBeginTimeList(const CustomerTextMeshMeshInfo& a, const CustomerTextMeshMeshInfo& b);
  bool orOneWoldFinishAni(int p) const;
  void EmitQuad(const CustomerTextMeshMeshInfo& from, int p, float dy, int alpha);

  engine::Ref<CustomerTextMesh> mText;
  std::unique_ptr<NoGCStringBuilder> mStringBuilder;
  NoGCString mString;
  int handlerId_ = 0;
  bool started_ = false;
  double now_ = 0;
};

}  // namespace TextBeat
