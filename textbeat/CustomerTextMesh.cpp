/*
 * Lays a line of text out as glyph quads in public arrays and copies them to a mesh that
 * components on the same scene object draw. A rebuild goes through UpdateMesh: fit the size, grow
 * the arrays, place the glyphs, flatten the leftover quads, upload, then call the change handlers.
 * Init has to create the mesh first, and without a mesh or a font a rebuild does nothing.
 * vertexCount marks how much of the arrays is in use, for the layout, for the clearing and for a
 * handler that writes vertices itself.
 */
#include "textbeat/CustomerTextMesh.h"

#include <algorithm>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"

namespace TextBeat {

// Ids start at 1, which leaves 0 free to mark an entry removed during a run.
int CallbackList::Add(std::function<void()> callback) {
  const int id = nextId_++;
  callbacks_.emplace_back(id, std::move(callback));
  return id;
}

void CallbackList::Remove(int id) {
  for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it)
    if (it->first == id) {
      // Erasing now would shift the entries Invoke is indexing and destroy a function that may be
      // the one executing, so the entry is marked instead.
      if (running_)
        it->first = 0;  // swept once the outermost Invoke ends
      else
        callbacks_.erase(it);
      return;
    }
}

void CallbackList::Clear() {
  if (running_)
    for (auto& c : callbacks_) c.first = 0;
  else
    callbacks_.clear();
}

void CallbackList::Invoke() {
  // A depth, not a flag: a callback may call Invoke again, and the inner call must not sweep
  // entries while the outer one still walks them.
  ++running_;
  // The length is taken once, so a callback added during the run waits for the next one. With two
  // callbacks, where the first adds a third, n stays 2.
  const size_t n = callbacks_.size();
  for (size_t i = 0; i < n; ++i)
    if (callbacks_[i].first != 0 && callbacks_[i].second) callbacks_[i].second();
  if (--running_ == 0)
    callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(), [](const auto& c) { return c.first == 0; }),
                     callbacks_.end());
}

// Leaves out entries marked 0, so a callback removed during a run stops counting at once, before
// the sweep.
int CallbackList::count() const {
  return static_cast<int>(std::count_if(callbacks_.begin(), callbacks_.end(), [](const auto& c) { return c.first; }));
}

}  // namespace TextBeat

using engine::CharacterInfo;
using engine::Vector2;
using engine::Vector3;

// The mesh was made by Init for this component alone, so it goes with it; the filter and renderer
// belong to the scene object and stay.
CustomerTextMesh::~CustomerTextMesh() {
  if (engine::Mesh* m = m_Mesh.get()) engine::Object::DestroyImmediate(m);
}

// Uses the object's own filter and renderer if it has them and adds them otherwise. A second call
// returns early while the mesh and filter are alive. The filter gets the mesh later, in
// UploadMesh.
void CustomerTextMesh::Init() {
  if (m_Mesh.get() && mMeshFilter.get()) return;
  engine::SceneObject* so = sceneObject();
  engine::MeshFilter* filter = so->GetComponent<engine::MeshFilter>();
  if (!filter) filter = so->AddComponent<engine::MeshFilter>();
  engine::MeshRenderer* renderer = so->GetComponent<engine::MeshRenderer>();
  if (!renderer) renderer = so->AddComponent<engine::MeshRenderer>();
  mMeshFilter = filter;
  mMeshRenderer = renderer;
  engine::Mesh* mesh = engine::Asset::New<engine::Mesh>();
  mesh->setName("CustomerTextMesh");
  m_Mesh = mesh;
  if (engine::Font* f = m_Font.get()) renderer->setSharedMaterial(f->material());
}

void CustomerTextMesh::setText(std::u16string_view t) {
  if (m_Text.view() == t) return;
  m_Text.SetOwned(t);
  UpdateMesh();
}

// Shares ownership of the buffer, so it outlives the caller's own pointer. The view spans the
// whole capacity; NULs in the tail draw nothing because Glyph rejects them.
void CustomerTextMesh::setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity) {
  m_Text.SetBuffer(std::move(buffer), capacity);
}

// The colour is stored per vertex, so changing it takes a whole rebuild, which also calls the
// change handlers.
void CustomerTextMesh::setColor(const engine::Color& c) {
  m_Color = engine::Color32::FromColor(c);
  UpdateMesh();
}

// The one test of whether a character is drawn. Width, quad count and layout all go through it and
// therefore agree. Asking at the font's own size gives metrics in font pixels, which
// m_CharacterSize scales later.
bool CustomerTextMesh::Glyph(char16_t c, CharacterInfo& info) const {
  const engine::Font* f = m_Font.get();
  return f && c != 0 && f->GetCharacterInfo(c, info, f->fontSize(), engine::FontStyle::Normal);
}

float CustomerTextMesh::GetWidth() const {
  float w = 0;
  CharacterInfo ci;
  for (char16_t c : m_Text.view())
    if (Glyph(c, ci)) w += static_cast<float>(ci.advance);
  return w;
}

int CustomerTextMesh::GetValidLength() const {
  int n = 0;
  CharacterInfo ci;
  for (char16_t c : m_Text.view())
    if (Glyph(c, ci)) ++n;
  return n;
}

void CustomerTextMesh::UpdateAutoSize() {
  if (!m_AutoSize || !m_Font.get()) return;
  const float w = GetWidth();
  // With a width of 200, a limit of 10 and a maximum size of 0.1, the result is 10 / 200 = 0.05; a
  // width of 50 would give 0.2 and is capped at 0.1. A zero width keeps the previous size and
  // avoids the division.
  if (w > 0) m_CharacterSize = std::min(m_AutoSizeMaxSize, m_AutoSizeMaxWidth / w);
}

// Takes a number of quads, not vertices, and never shrinks. Going from 3 to 5 quads makes 20
// vertices and 30 indices; what the first 3 hold is kept.
void CustomerTextMesh::ResetMeshSize(int fSize) {
  const int quads = static_cast<int>(vertices.size() / 4);
  if (quads >= fSize) return;
  const size_t n = static_cast<size_t>(fSize);
  vertices.resize(n * 4);
  colors32.resize(n * 4);
  uvs0.resize(n * 4);
  triangles.resize(n * 6);
  for (int j = quads; j < fSize; ++j) {
    int* t = &triangles[static_cast<size_t>(j) * 6];
    const int v = 4 * j;
    // Corners are stored bottom left, top left, top right, bottom right, as ResetVertexs adds
    // them, so the two triangles share the diagonal. Quad 3 gets 12, 13, 14 and 14, 15, 12.
    t[0] = v;
    t[1] = v + 1;
    t[2] = v + 2;
    t[3] = v + 2;
    t[4] = v + 3;
    t[5] = v;
  }
  if (engine::Mesh* m = m_Mesh.get()) {
    m->Clear();
    m->setVertices(vertices);
    m->setUv(uvs0);
    m->setColors32(colors32);
    m->SetTriangles(triangles, 0);
  }
}

// The index list covers the whole capacity, so quads left from a longer text would still be drawn.
// Putting their corners on one point leaves them no area.
void CustomerTextMesh::ClearUnusedVertices() {
  for (size_t i = static_cast<size_t>(std::max(vertexCount, 0)); i < vertices.size(); ++i) vertices[i] = Vector3();
}

void CustomerTextMesh::AddVertexs(const Vector3& pos, const Vector2& uv) {
  const size_t k = static_cast<size_t>(vertexCount);
  // Vertices beyond the capacity are dropped; UpdateMesh therefore sizes the arrays before the
  // layout.
  if (k >= vertices.size()) return;
  vertices[k] = Vector3(pos.x, pos.y, 0) * m_CharacterSize;
  uvs0[k] = uv;
  colors32[k] = m_Color;
  ++vertexCount;
}

// Walks a pen along the line in font pixels. For advances of 10 and 20, centred text starts at -15
// and its second glyph at -5; right-aligned text starts at -30.
void CustomerTextMesh::ResetVertexs() {
  const float w = GetWidth();
  float x = mTextAlignment == engine::TextAlignment::Center  ? -w / 2
            : mTextAlignment == engine::TextAlignment::Right ? -w
                                                             : 0;
  vertexCount = 0;
  CharacterInfo ci;
  for (char16_t c : m_Text.view()) {
    if (!Glyph(c, ci)) continue;
    const float minX = static_cast<float>(ci.minX), maxX = static_cast<float>(ci.maxX);
    const float minY = static_cast<float>(ci.minY) + m_OffsetY, maxY = static_cast<float>(ci.maxY) + m_OffsetY;
    AddVertexs(Vector3(x + minX, minY, 0), ci.uvBottomLeft);
    AddVertexs(Vector3(x + minX, maxY, 0), ci.uvTopLeft);
    AddVertexs(Vector3(x + maxX, maxY, 0), ci.uvTopRight);
    AddVertexs(Vector3(x + maxX, minY, 0), ci.uvBottomRight);
    x += static_cast<float>(ci.advance);
  }
}

void CustomerTextMesh::UploadMesh() {
  engine::Mesh* m = m_Mesh.get();
  if (!m) return;
  // Different sizes need a full reset of the mesh. With equal sizes the data is copied in place
  // and the indices are not sent, so editing triangles without changing their number does not
  // reach the mesh here.
  if (m->vertexCount() != static_cast<int>(vertices.size()) || m->GetTriangles(0).size() != triangles.size()) {
    m->Clear();
    m->setVertices(vertices);
    m->setUv(uvs0);
    m->setColors32(colors32);
    m->SetTriangles(triangles, 0);
  } else {
    m->verticesForWrite().assign(vertices.begin(), vertices.end());
    m->uvForWrite().assign(uvs0.begin(), uvs0.end());
    m->colors32ForWrite().assign(colors32.begin(), colors32.end());
  }
  m->RecalculateBounds();
  if (engine::MeshFilter* f = mMeshFilter.get(); f && f->sharedMesh() != m) f->setSharedMesh(m);
}

// The order matters: the layout multiplies by the size UpdateAutoSize sets and needs the room
// ResetMeshSize makes, and the clearing needs the final vertexCount.
void CustomerTextMesh::UpdateMesh() {
  if (!m_Font.get() || !m_Mesh.get()) return;
  // A font set after creation (as scene loading and scripts do) still gets drawn with its material.
  if (engine::MeshRenderer* r = mMeshRenderer.get(); r && !r->sharedMaterial())
    r->setSharedMaterial(m_Font->material());
  UpdateAutoSize();
  ResetMeshSize(GetValidLength());
  ResetVertexs();
  ClearUnusedVertices();
  UploadMesh();
  // Comes last so that a handler finds the finished quads and can replace them and upload again. A
  // handler that rebuilds this same mesh would end up here again.
  if (mProperityChangedEvent && mProperityChangedEvent->count() > 0) mProperityChangedEvent->Invoke();
}

// ---- registration ----

using namespace engine::reflect;

// Scripts see two ways to set the same data: text and color rebuild, while m_Text, m_Color and the
// other plain fields need ForceUpdateMesh afterwards.
REELWICK_REFLECT(CustomerTextMesh) {
  Class<TextBeat::CallbackList>("TextBeat.CallbackList", "Callbacks without arguments")
      .method("Add", &TextBeat::CallbackList::Add, "Adds a callback; returns its id")
      .names({"callback"})
      .method("Remove", &TextBeat::CallbackList::Remove, "Removes the callback with that id")
      .names({"id"})
      .method("Invoke", &TextBeat::CallbackList::Invoke, "Calls every callback")
      .readonly("Count", &TextBeat::CallbackList::count, "Callbacks held");
  Class<CustomerTextMesh>("CustomerTextMesh", "One line of text, a quad per glyph from a font's glyph table")
      .base<engine::Behaviour>()
      .method("ForceUpdateMesh", &CustomerTextMesh::ForceUpdateMesh, "Rebuilds now")
      .method("ClearUnusedVertices", &CustomerTextMesh::ClearUnusedVertices, "Zeroes the positions beyond vertexCount")
      .method("ResetMeshSize", &CustomerTextMesh::ResetMeshSize, "Grows the quad capacity to at least the size")
      .names({"size"})
      .property(
          "text", [](CustomerTextMesh& t) { return std::u16string(t.text()); },
          [](CustomerTextMesh& t, const std::u16string& s) { t.setText(s); }, "The text; a new content rebuilds")
      .property("characterSize", &CustomerTextMesh::characterSize, &CustomerTextMesh::setCharacterSize,
                "Local units per font pixel; no rebuild")
      .property("color", &CustomerTextMesh::color, &CustomerTextMesh::setColor, "Colour of every vertex; rebuilds")
      .readonly("font", &CustomerTextMesh::font, "The font")
      .readonly("mesh", &CustomerTextMesh::mesh, "The mesh drawn")
      .readonly("alignment", &CustomerTextMesh::alignment, "Left 0, center 1, right 2")
      .property(
          "m_Text", [](CustomerTextMesh& t) { return std::u16string(t.text()); },
          [](CustomerTextMesh& t, const std::u16string& s) { t.setTextField(s); }, "The text field (no rebuild)")
      .field("m_Color", &CustomerTextMesh::m_Color, "Colour of every vertex")
      .field("m_Font", &CustomerTextMesh::m_Font, "Glyph table and material")
      .field("mTextAlignment", &CustomerTextMesh::mTextAlignment, "Left 0, center 1, right 2")
      .field("m_OffsetY", &CustomerTextMesh::m_OffsetY, "Added to every glyph's y, font pixels")
      .field("m_CharacterSize", &CustomerTextMesh::m_CharacterSize, "Scale from font pixels to local units")
      .field("m_AutoSize", &CustomerTextMesh::m_AutoSize, "Fit m_AutoSizeMaxWidth by the character size")
      .field("m_AutoSizeMaxWidth", &CustomerTextMesh::m_AutoSizeMaxWidth, "Width to fit, local units")
      .field("m_AutoSizeMaxSize", &CustomerTextMesh::m_AutoSizeMaxSize, "Largest character size auto size sets")
      .field("vertexCount", &CustomerTextMesh::vertexCount, "Vertices in use")
      .field("vertices", &CustomerTextMesh::vertices, "Positions, four per quad of capacity")
      .field("uvs0", &CustomerTextMesh::uvs0, "Texture coordinates")
      .field("colors32", &CustomerTextMesh::colors32, "Vertex colours")
      .field("triangles", &CustomerTextMesh::triangles, "Six indices per quad of capacity")
      .property(
          "mProperityChangedEvent",
          [](CustomerTextMesh& t) {
            return Convert<std::shared_ptr<TextBeat::CallbackList>>::to(t.mProperityChangedEvent);
          },
          [](CustomerTextMesh& t, const Value& v) {
            // Assigning replaces every handler, a number text's own included;
            // nil leaves none, the list itself changes nothing.
            if (v.tryAs<RecordValue>() &&
                Convert<std::shared_ptr<TextBeat::CallbackList>>::from(v) == t.mProperityChangedEvent)
              return;
            std::function<void()> callback = Convert<std::function<void()>>::from(v);
            t.mProperityChangedEvent->Clear();
            if (callback) t.mProperityChangedEvent->Add(std::move(callback));
          },
          "The callback list called at the end of every rebuild; assigning a function (or nil) replaces every "
          "handler");
}
