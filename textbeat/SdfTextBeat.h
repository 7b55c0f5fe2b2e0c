#pragma once
// A coin value on a world distance-field text whose changed digits roll: the
// old glyph rises and fades out while the new one rises into place and fades
// in. After each regeneration of the text the component snapshots its glyph
// quads; from then on it composes the text's mesh itself, on every text change
// and each time a camera is about to draw the object.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/text/SdfText.h"
#include "textbeat/NumberStringNoGC.h"
#include "textbeat/ObjectPool.h"

namespace TextBeat {

// The glyph quads of a generated text: per material the vertex lists, per
// position its character. The k-th visible character of a material owns
// vertices 4k to 4k + 3 of that material's record.
class SdfTextMeshInfo : public InterfaceCanRecycleObj {
 public:
  class MeshInfo : public InterfaceCanRecycleObj {
   public:
    std::vector<engine::Vector3> vertices, normals;
    std::vector<engine::Vector4> tangents;
    std::vector<engine::Vector2> uvs0, uvs2;
    std::vector<engine::Color32> colors32;
    std::vector<int> triangles;
    std::vector<float> uvs2ScaleY;

    int vertexCount() const { return static_cast<int>(vertices.size()); }
    void ReplaceQuad(int nBeginVertex, const MeshInfo& OtherMeshInfo, int nOhterBeginVertex);
    void AddQuad(const MeshInfo& OtherMeshInfo, int nOhterBeginVertex);
    void InsertQuadAt(int nBeginVertex, const MeshInfo& OtherMeshInfo, int nOhterBeginVertex);
    void RemoveQuadAt(int nBeginVertex);
    // Room for n vertices in every list a snapshot fills.
    void Reserve(size_t n);
    // Empties every list and keeps their capacity.
    void Clear() override;
  };
  class CharacterInfo : public InterfaceCanRecycleObj {
   public:
    char16_t character = 0;
    int32_t materialReferenceIndex = 0;
    bool isVisible = false;
    void ReplaceCharacter(const CharacterInfo& OtherCharacterInfo) {
      character = OtherCharacterInfo.character;
      materialReferenceIndex = OtherCharacterInfo.materialReferenceIndex;
      isVisible = OtherCharacterInfo.isVisible;
    }
    void Clear() override {}
  };

  std::vector<std::shared_ptr<MeshInfo>> mListMeshInfo;
  std::vector<std::shared_ptr<CharacterInfo>> mListCharacterInfo;

  int characterCount() const { return static_cast<int>(mListCharacterInfo.size()); }
  // Gives every record back to its pool.
  void Clear() override;
  void RemoveCharacter(int index);
  // True when a material's vertex count is not four per visible character.
  bool Check() const;
};

class SdfTextBeat : public engine::Behaviour {
 public:
  static constexpr int UInt64Length = 20;
  static constexpr int oneSize = 4;

  bool bUseNoGCStringBuilder = true;
  float fAlphaTime = 0.5f;
  float fAniHeight = 100;
  std::u16string prefix;
  std::shared_ptr<SdfTextMeshInfo> lastInput = std::make_shared<SdfTextMeshInfo>();
  std::shared_ptr<SdfTextMeshInfo> Input = std::make_shared<SdfTextMeshInfo>();
  std::shared_ptr<SdfTextMeshInfo> mWillFillInput = std::make_shared<SdfTextMeshInfo>();
  std::vector<double> mWorldAniBeginTimeList;
  std::vector<bool> mWorldisPlayingAniList;
  std::vector<int> mVisibleCharacterList1, mVisibleCharacterList2;
  uint64_t lastValue = UINT64_MAX;

  engine::SdfText* text() const { return mText.get(); }
  const NoGCStringBuilder* stringBuilder() const { return mStringBuilder.get(); }

  void UpdateText(uint64_t value);
  void UpdateText(std::u16string_view text);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void OnWillRenderObject() override { PlayAni(); }
  void OnDestroy() override;

  // The pass: composes the text's mesh from the snapshots at the current time.
  void PlayAni();

 private:
  void InitNoGCStringBuilder(int capacity);
  void ON_TEXT_CHANGED(engine::Object* text);
  void UpdateMaxMeshSize();
  void InitUV2ScaleY(SdfTextMeshInfo& info);
  void FillLastInput();
  void FillInput();
  void ForceChangeLastInputOffsetXMeshInfo();
  void ResetVisibleCharacterList();
  void ReSizeWorldAniBeginTimeList(const SdfTextMeshInfo& a, const SdfTextMeshInfo& b);
  bool orOneWoldFinishAni(int p) const;
  // Takes position p of `from` into `to` (cursors a of `to`, b of `from`).
  void TakePosition(SdfTextMeshInfo& to, const SdfTextMeshInfo& from, int p, int a, int b);
  void RemoveTrailing(SdfTextMeshInfo& to, int fromCount, bool onlyEnded);
  void EmitQuad(const SdfTextMeshInfo& from, int p, int cursor, float dy, int alpha);
  void AddVertexInfo(int materialIndex, const engine::Vector3& pos, engine::Color32 color, const engine::Vector2& uv0,
                     const engine::Vector2& uv1, float storedScaleY, const engine::Vector3& normal,
                     const engine::Vector4& tangent);
  bool Ready() const;

  engine::Ref<engine::SdfText> mText;
  std::unique_ptr<NoGCStringBuilder> mStringBuilder;
  NoGCString mString;
  int handlerId_ = 0;
  double now_ = 0;
  float scaleY_ = 1;
};

}  // namespace TextBeat
