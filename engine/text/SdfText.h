#pragma once
// Signed-distance-field text. SdfTextBase holds what both variants share: the
// UTF-16 text, font asset and fallbacks, size, colour, alignment, and the
// generated text info (per character: code unit, material, visibility; per
// material: vertex arrays and the mesh). Text is laid out in the object's
// rect transform rectangle, one local unit per point of font size; only the
// code units before the first NUL are laid out. A regeneration fires the
// text's own changed event, then the global text-changed event, with the
// component; a listener of one text subscribes to its own event, so a change
// costs the same however many texts listen.
//
// SdfText draws in the world through its own renderer; SdfTextUI is a UI
// graphic on a canvas. Both regenerate after all frame updates when marked
// dirty, again just before they are drawn if something marked them since,
// and at once on ForceMeshUpdate.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AlphaTarget.h"
#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/Renderer.h"
#include "engine/text/TextSource.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Material;
class Mesh;
class RectTransform;
class SdfFontAsset;

// Horizontal bits: 1 left, 2 center, 4 right, 8 justified, 16 flush, 32 geometry-centred.
// Vertical bits: 256 top, 512 middle, 1024 bottom, 2048 baseline, 4096 midline, 8192 capline.
enum class TextAlignmentOptions {
  TopLeft = 257,
  Top = 258,
  TopRight = 260,
  TopJustified = 264,
  TopFlush = 272,
  TopGeoAligned = 288,
  Left = 513,
  Center = 514,
  Right = 516,
  Justified = 520,
  Flush = 528,
  CenterGeoAligned = 544,
  BottomLeft = 1025,
  Bottom = 1026,
  BottomRight = 1028,
  BottomJustified = 1032,
  BottomFlush = 1040,
  BottomGeoAligned = 1056,
  BaselineLeft = 2049,
  Baseline = 2050,
  BaselineRight = 2052,
  BaselineJustified = 2056,
  BaselineFlush = 2064,
  BaselineGeoAligned = 2080,
  MidlineLeft = 4097,
  Midline = 4098,
  MidlineRight = 4100,
  MidlineJustified = 4104,
  MidlineFlush = 4112,
  MidlineGeoAligned = 4128,
  CaplineLeft = 8193,
  Capline = 8194,
  CaplineRight = 8196,
  CaplineJustified = 8200,
  CaplineFlush = 8208,
  CaplineGeoAligned = 8224,
};

struct SdfCharacterInfo {
  char16_t character = 0;
  int materialReferenceIndex = 0;
  bool isVisible = false;
  int lineNumber = 0;
  int vertexIndex = 0;             // first vertex of its quad in its material's record
  float origin = 0, xAdvance = 0;  // pen position before and after, local units
  Vector3 bottomLeft, topRight;
};

// The vertex arrays of one material. Arrays hold four entries per quad of
// capacity; vertexCount says how many are in use.
struct SdfMeshInfo {
  std::vector<Vector3> vertices, normals;
  std::vector<Vector4> tangents;
  std::vector<Vector2> uvs0, uvs2;
  std::vector<Color32> colors32;
  std::vector<int> triangles;
  int vertexCount = 0;
  Ref<Mesh> mesh;
  Ref<Material> material;

  // Grows or shrinks the capacity to `quads` and gives the mesh its arrays and indices.
  void ResizeMeshInfo(int quads);
  // Zeroes the positions from vertexCount on. Positions are written only
  // below vertexCount, so those past the count of the last call (or of a
  // resize) are zero already and are not touched again: a record sized for a
  // long text costs a short one only what it used.
  void ClearUnusedVertices();
  // Copies the arrays into the mesh (no allocation once sizes match) and recomputes its bounds.
  // Past vertexCount only positions count (zero, after ClearUnusedVertices): a
  // copy stops at the larger of this count and the last one, so a short text
  // in a record sized for a long one copies only what it uses.
  void UpdateMesh();
  int publishedCount = -1;  // vertexCount at the last copy; -1: the mesh is not known to match
  int zeroFrom = 0;         // positions from here on are zero
  int quadCapacity() const { return static_cast<int>(vertices.size() / 4); }
};

struct SdfTextInfo {
  int characterCount = 0;
  int materialCount = 0;
  int lineCount = 0;
  std::vector<SdfCharacterInfo> characterInfo;  // at least characterCount entries
  std::vector<SdfMeshInfo> meshInfo;            // at least materialCount entries
};

// Raised with the component after each regeneration. Handlers are added and
// removed by id; handlers added during a call start with the next one.
class TextChangedEvent {
 public:
  int Add(std::function<void(Object*)> handler);
  void Remove(int id);
  void Raise(Object* text);
  int count() const;

 private:
  struct Entry {
    int id;
    std::function<void(Object*)> fn;
  };
  std::vector<Entry> handlers_;
  int nextId_ = 1;
  int raising_ = 0;
  bool removed_ = false;
};

class SdfTextBase {
 public:
  virtual ~SdfTextBase();

  // The package's global text-changed event.
  static TextChangedEvent& textChanged();
  // This text's own changed event, raised before the global one.
  TextChangedEvent& changed() { return changed_; }
  // The text component on an object, either variant.
  static SdfTextBase* Find(const SceneObject* object);

  // The text object: an owned copy, or a caller's whole buffer with its NUL tail.
  std::u16string_view text() const { return text_.view(); }
  // Stores the text when its content differs (reusing the storage) and marks the text dirty.
  void setText(std::u16string_view text);
  // Shows a caller-owned buffer of `capacity` code units up to its first NUL;
  // the same buffer again is no change. TextBufferChanged after writing into it.
  void setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity);
  void TextBufferChanged() { SetAllDirty(); }
  SdfFontAsset* font() const { return font_.get(); }
  // Its own font asset, or the default one when it names none.
  SdfFontAsset* activeFont() const;
  void setFont(SdfFontAsset* f);
  float fontSize() const { return fontSize_; }
  void setFontSize(float s);
  const Color& color() const { return color_; }
  void setColor(const Color& c);
  TextAlignmentOptions alignment() const { return alignment_; }
  void setAlignment(TextAlignmentOptions a);
  float lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(float s);

  // The first material (the font asset's unless one was set); fontMaterial is
  // this object's own copy, made on first read.
  Material* fontSharedMaterial() const;
  void setFontSharedMaterial(Material* m);
  Material* fontMaterial();
  void setFontMaterial(Material* m) { setFontSharedMaterial(m); }

  SdfTextInfo& textInfo() { return textInfo_; }
  const SdfTextInfo& textInfo() const { return textInfo_; }

  bool havePropertiesChanged = false;
  void SetVerticesDirty() { verticesDirty_ = true; }
  void SetLayoutDirty() { layoutDirty_ = true; }
  void SetAllDirty() {
    havePropertiesChanged = true;
    verticesDirty_ = layoutDirty_ = true;
  }
  bool isDirty() const { return havePropertiesChanged || verticesDirty_ || layoutDirty_; }
  // Regenerates now, dirty or not, and fires the text-changed event.
  void ForceMeshUpdate();
  // Gives every material's mesh its record's arrays (after a caller wrote them).
  void UpdateVertexData();

  // The layout rectangle (the rect transform's rectangle, or a zero one).
  Rect textRect() const;
  RectTransform* rectTransformOfText() const;
  // Total advance of the laid-out text's widest line, local units.
  float preferredWidth() const { return preferredWidth_; }

 protected:
  virtual Object* textObject() = 0;
  virtual Transform* textTransform() const = 0;
  // Puts the regenerated records on screen.
  virtual void PublishMeshes() = 0;
  void RegenerateIfDirty() {
    if (isDirty()) ForceMeshUpdate();
  }
  void GenerateTextMesh();
  int MaterialIndexFor(const SdfFontAsset* asset);
  void EnsureMeshes();
  void CollectTextMaterials(std::vector<Material*>& out) const;

  TextSource text_;
  Ref<SdfFontAsset> font_;
  float fontSize_ = 36;
  Color color_ = Color::white();
  TextAlignmentOptions alignment_ = TextAlignmentOptions::TopLeft;
  float lineSpacing_ = 0;
  Ref<Material> sharedMaterial_;
  Ref<Material> instanceMaterial_;
  bool verticesDirty_ = true, layoutDirty_ = true;
  SdfTextInfo textInfo_;
  std::vector<const SdfFontAsset*> materialAssets_;  // asset of each material index
  std::vector<int> visiblePerMaterial_;
  struct Line {
    int first = 0, last = -1;  // character range
    float width = 0, geoMin = 0, geoMax = 0;
    int visible = 0, spaces = 0;
  };
  std::vector<Line> lines_;
  float preferredWidth_ = 0;
  std::vector<Ref<Mesh>> ownedMeshes_;
  TextChangedEvent changed_;
};

// Draws an SdfText's per-material meshes (slot i with material i).
class SdfTextRenderer : public Renderer {
 public:
  Bounds bounds() const override;
  void Emit(const RenderView& view, RenderGeometry& out) override;

 private:
  friend class SdfText;
  class SdfText* text_ = nullptr;
};

class SdfText : public Behaviour, public SdfTextBase, public AlphaTarget {
 public:
  ~SdfText() override;
  SdfTextRenderer* renderer() const { return renderer_.get(); }
  RectTransform* rectTransform() const { return rectTransformOfText(); }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override { RegenerateIfDirty(); }
  void OnWillRenderObject() override { RegenerateIfDirty(); }
  float GetAlpha() const override { return color().a; }
  void SetAlpha(float alpha) override {
    Color c = color();
    c.a = alpha;
    setColor(c);
  }

 protected:
  Object* textObject() override { return this; }
  Transform* textTransform() const override { return transform(); }
  void PublishMeshes() override;

 private:
  void EnsureRenderer();
  Ref<SdfTextRenderer> renderer_;
  std::vector<Material*> materialScratch_;
};

class SdfTextUI : public Graphic, public SdfTextBase {
 public:
  // The text's own colour and dirty marks; the graphic's are driven by them.
  using SdfTextBase::color;
  using SdfTextBase::SetAllDirty;
  using SdfTextBase::setColor;
  using SdfTextBase::SetLayoutDirty;
  using SdfTextBase::SetVerticesDirty;
  ~SdfTextUI() override;
  Texture* mainTexture() const override { return nullptr; }
  void LateUpdate() override;
  void OnWillRenderObject() override;
  void OnEnable() override;
  // The text's own colour, not the graphic's.
  float GetAlpha() const override { return color().a; }
  void SetAlpha(float alpha) override {
    Color c = color();
    c.a = alpha;
    setColor(c);
  }

 protected:
  Object* textObject() override { return this; }
  Transform* textTransform() const override { return transform(); }
  void PublishMeshes() override;
  void OnPopulateMesh(VertexHelper& vh) override;
  void CollectMaterials(std::vector<Material*>& out) const override;

 private:
  bool publishing_ = false;
  Rect lastLayoutRect_{0, 0, -1, -1};
};

}  // namespace engine
