#pragma once
// One line of text as a mesh of its own, straight from a bitmap font's glyph
// table: a quad per character the font has, side by side by advance, one
// colour. The vertex arrays are public and only grow, and every rebuild is
// announced, so a number-beating component can take the vertices over and a
// masked-text component can set values on the renderer (meshRenderer()).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/text/Font.h"
#include "engine/text/TextMesh.h"
#include "engine/text/TextSource.h"

namespace engine {
class Mesh;
class MeshFilter;
class MeshRenderer;
}  // namespace engine

namespace TextBeat {
// Callbacks without arguments, added and removed by id; one removed while the
// list runs is skipped from then on.
class CallbackList {
 public:
  int Add(std::function<void()> callback);
  void Remove(int id);
  // Drops every callback; ids already handed out are never reused, so a
  // holder's later Remove of its own id touches nothing else.
  void Clear();
  void Invoke();
  int count() const;

 private:
  std::vector<std::pair<int, std::function<void()>>> callbacks_;
  int nextId_ = 1;
  int running_ = 0;
};
}  // namespace TextBeat

class CustomerTextMesh : public engine::Behaviour {
 public:
  ~CustomerTextMesh() override;

  engine::Color32 m_Color = engine::Color32(255, 255, 255, 255);
  engine::Ref<engine::Font> m_Font;
  engine::TextAlignment mTextAlignment = engine::TextAlignment::Center;
  float m_OffsetY = 0;
  float m_CharacterSize = 1;
  bool m_AutoSize = false;
  float m_AutoSizeMaxWidth = 0;
  float m_AutoSizeMaxSize = 0;
  int vertexCount = 0;
  std::vector<engine::Vector3> vertices;
  std::vector<engine::Vector2> uvs0;
  std::vector<engine::Color32> colors32;
  std::vector<int> triangles;
  std::shared_ptr<TextBeat::CallbackList> mProperityChangedEvent = std::make_shared<TextBeat::CallbackList>();

  // The text object: an owned copy or a caller's whole buffer, NUL tail included.
  std::u16string_view text() const { return m_Text.view(); }
  // Rebuilds when the content differs; the same content changes nothing.
  void setText(std::u16string_view t);
  // Shows a caller's buffer without copying; the caller rebuilds with ForceUpdateMesh.
  void setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity);
  // The field itself, set without a rebuild (as scripts write m_Text).
  void setTextField(std::u16string_view t) { m_Text.SetOwned(t); }
  engine::Font* font() const { return m_Font.get(); }
  engine::Mesh* mesh() const { return m_Mesh.get(); }
  float characterSize() const { return m_CharacterSize; }
  void setCharacterSize(float s) { m_CharacterSize = s; }
  engine::TextAlignment alignment() const { return mTextAlignment; }
  engine::Color color() const { return m_Color.ToColor(); }
  void setColor(const engine::Color& c);
  engine::MeshRenderer* meshRenderer() const { return mMeshRenderer.get(); }

  void ForceUpdateMesh() { UpdateMesh(); }
  void ResetMeshSize(int fSize);
  void ClearUnusedVertices();

  // Sum of the advances of the text's glyphs, font pixels.
  float GetWidth() const;
  // Characters of the text that have a glyph.
  int GetValidLength() const;
  // Hands the arrays to the mesh (no allocation once its arrays are as long).
  void UploadMesh();

  void Awake() override { Init(); }
  void OnEnable() override { UpdateMesh(); }

 private:
  bool Glyph(char16_t c, engine::CharacterInfo& info) const;
  void UpdateMesh();
  void UpdateAutoSize();
  void ResetVertexs();
  void AddVertexs(const engine::Vector3& pos, const engine::Vector2& uv);
  void Init();

  engine::TextSource m_Text;
  engine::Ref<engine::MeshFilter> mMeshFilter;
  engine::Ref<engine::MeshRenderer> mMeshRenderer;
  engine::Ref<engine::Mesh> m_Mesh;
};
