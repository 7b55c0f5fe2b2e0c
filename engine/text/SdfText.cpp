/*
 * Turns a text and a distance-field font into textured quads, with one mesh for each material.
 * GenerateTextMesh measures the lines and picks a font asset per character, finds the first
 * baseline, then writes quads into the mesh records of textInfo_, which UpdateMesh copies into the
 * engine meshes. ForceMeshUpdate runs that, clears the dirty flags, lets the variant publish and
 * raises the change events last, so handlers see finished meshes. The world variant draws through
 * a renderer component that transforms the meshes as it emits them, while the canvas variant
 * copies the records into its graphic's batches. Both are registered for scripts at the end.
 */
#include "engine/text/SdfText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/core/Lifetime.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/ui/RectTransform.h"

namespace engine {

// ---- records ----

void SdfMeshInfo::ResizeMeshInfo(int quads) {
  // Capacity is counted in quads of four vertices and six indices, so 16 quads take 64 vertices
  // and 96 indices. Growing keeps what is there; shrinking cuts the tail.
  if (quads < 0) quads = 0;
  size_t n = static_cast<size_t>(quads) * 4;
  // Read before the arrays change, so that the index loop below knows which quads already have
  // their triangles.
  int oldQuads = quadCapacity();
  const size_t oldSize = vertices.size();
  vertices.resize(n);
  // Positions added by the resize are zero; those kept are as they were.
  zeroFrom = static_cast<int>(std::min({static_cast<size_t>(std::max(zeroFrom, 0)), oldSize, n}));
  normals.resize(n, Vector3(0, 0, -1));
  tangents.resize(n, Vector4(-1, 0, 0, 1));
  uvs0.resize(n);
  uvs2.resize(n);
  colors32.resize(n, Color32(255, 255, 255, 255));
  triangles.resize(static_cast<size_t>(quads) * 6);
  // A quad's indices depend only on its position, so only added quads need them: quad 2 starts at
  // vertex 8 and gets 8, 9, 10, 10, 11, 8.
  for (int q = std::min(oldQuads, quads); q < quads; ++q) {
    int v = q * 4;
    int* t = &triangles[static_cast<size_t>(q) * 6];
    t[0] = v;
    t[1] = v + 1;
    t[2] = v + 2;
    t[3] = v + 2;
    t[4] = v + 3;
    t[5] = v;
  }
  if (vertexCount > static_cast<int>(n)) vertexCount = static_cast<int>(n);
  // A negative count means the mesh does not hold these arrays yet. It stays so when there is no
  // mesh, and UpdateMesh then sends everything once there is one.
  publishedCount = -1;
  if (Mesh* m = mesh.get()) {
    publishedCount = static_cast<int>(n);
    // The array sizes may have changed, so the mesh is emptied and every channel set again.
    // UpdateMesh can afterwards copy in place into arrays of matching length.
    m->Clear();
    m->setVertices(vertices);
    m->setNormals(normals);
    m->setTangents(tangents);
    m->setUv(uvs0);
    m->setUv2(uvs2);
    m->setColors32(colors32);
    m->SetTriangles(triangles, 0);
  }
}

// Positions from zeroFrom on are already zero, so only those between vertexCount and zeroFrom are
// written. After 40 vertices in use, a text needing 24 clears 24 to 39 and sets zeroFrom to 24. A
// text growing to 60 clears nothing and moves zeroFrom up to 60. Whoever refills a record must
// call this before UpdateMesh, or the old quads stay in the mesh.
void SdfMeshInfo::ClearUnusedVertices() {
  const size_t from = std::min(static_cast<size_t>(std::max(vertexCount, 0)), vertices.size());
  const size_t upto = std::min(static_cast<size_t>(std::max(zeroFrom, 0)), vertices.size());
  for (size_t i = from; i < upto; ++i) vertices[i] = Vector3();
  zeroFrom = static_cast<int>(from);
}

void SdfMeshInfo::UpdateMesh() {
  Mesh* m = mesh.get();
  if (!m) return;
  const size_t size = vertices.size();
  // When the mesh and the record differ in size, or the record was never published, nothing can be
  // copied in place. Resizing to the present capacity sets every channel afresh instead.
  if (m->vertexCount() != static_cast<int>(size) || m->GetTriangles(0).size() != triangles.size() ||
      publishedCount < 0) {
    ResizeMeshInfo(quadCapacity());
    m = mesh.get();
    m->RecalculateBounds();
    return;
  }
  const size_t used = std::min(static_cast<size_t>(std::max(vertexCount, 0)), size);
  // The copy reaches the larger of the count in use now and the count published last, so that
  // quads cleared since then are overwritten in the mesh too. With 40 published and 24 in use it
  // copies 40, then remembers 24 for the next call.
  const size_t upto = std::min(std::max(used, static_cast<size_t>(publishedCount)), size);
  // Both sides must hold at least upto elements in every channel, which ResizeMeshInfo provides by
  // giving all of them the same length.
  auto copy = [upto](const auto& from, auto& to) { std::copy(from.begin(), from.begin() + upto, to.begin()); };
  copy(vertices, m->verticesForWrite());
  copy(uvs0, m->uvForWrite());
  copy(colors32, m->colors32ForWrite());
  // In place: a composed text rewrites these on every draw.
  copy(uvs2, m->uv2ForWrite());
  copy(normals, m->normalsForWrite());
  copy(tangents, m->tangentsForWrite());
  publishedCount = static_cast<int>(used);
  // The bounds of every position: those copied, and the origin for the zeroed rest.
  if (upto == 0) {
    m->RecalculateBounds();
    return;
  }
  Vector3 mn = vertices[0], mx = vertices[0];
  for (size_t i = 1; i < upto; ++i) {
    mn = Vector3::Min(mn, vertices[i]);
    mx = Vector3::Max(mx, vertices[i]);
  }
  if (upto < size) {
    mn = Vector3::Min(mn, Vector3());
    mx = Vector3::Max(mx, Vector3());
  }
  Bounds b;
  b.SetMinMax(mn, mx);
  m->setBounds(b);
}

// ---- event ----

int TextChangedEvent::Add(std::function<void(Object*)> handler) {
  // The id is the caller's handle for Remove. Zero marks a removed entry, so a live handler must
  // not have it.
  int id = nextId_++;
  handlers_.push_back({id, std::move(handler)});
  return id;
}

void TextChangedEvent::Remove(int id) {
  for (auto& e : handlers_)
    if (e.id == id) {
      // Erasing during a raise would shift the entries under Raise's index loop and skip a
      // handler, so the entry is only marked. An id that is not in the list is ignored.
      if (raising_) {
        e.id = 0;  // swept when the outermost call ends
        removed_ = true;
      } else {
        // The erase invalidates the iterators of the surrounding loop, so the return that follows
        // must stay.
        handlers_.erase(std::find_if(handlers_.begin(), handlers_.end(), [id](const Entry& x) { return x.id == id; }));
      }
      return;
    }
}

void TextChangedEvent::Raise(Object* text) {
  // A handler may cause another raise, so this counts the depth; only the outermost call sweeps
  // the removed entries, when no loop is running over the list.
  ++raising_;
  // The size is taken once, so a handler added during this call is not run by it.
  size_t n = handlers_.size();
  for (size_t i = 0; i < n; ++i)
    if (handlers_[i].id != 0 && handlers_[i].fn) handlers_[i].fn(text);
  if (--raising_ == 0 && removed_) {
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [](const Entry& e) { return e.id == 0; }),
                    handlers_.end());
    removed_ = false;
  }
}

int TextChangedEvent::count() const {
  int c = 0;
  // Entries removed during a raise stay in the list until the sweep and must not be counted.
  for (const auto& e : handlers_) c += e.id != 0;
  return c;
}

// ---- shared text ----

SdfTextBase::~SdfTextBase() {
  // The meshes come from EnsureMeshes and the instance material from fontMaterial, so this text
  // destroys them. References that read null by now are skipped, and a shared material set from
  // outside is left alone.
  for (auto& m : ownedMeshes_)
    if (Mesh* mesh = m.get()) Object::DestroyImmediate(mesh);
  if (Material* m = instanceMaterial_.get()) Object::DestroyImmediate(m);
}

TextChangedEvent& SdfTextBase::textChanged() {
  // One event serves every text, next to each text's own changed_; ForceMeshUpdate raises both,
  // this one second.
  static TextChangedEvent e;
  return e;
}

SdfTextBase* SdfTextBase::Find(const SceneObject* object) {
  if (!object) return nullptr;
  // The first text in component order wins; one already asked to be destroyed is passed over.
  for (const auto& c : object->components())
    if (auto* t = dynamic_cast<SdfTextBase*>(c.get()); t && !c->destroyRequested()) return t;
  return nullptr;
}

void SdfTextBase::setText(std::u16string_view text) {
  if (text_.SetOwned(text)) SetAllDirty();
}

void SdfTextBase::setTextBuffer(std::shared_ptr<const char16_t[]> buffer, size_t capacity) {
  if (text_.SetBuffer(std::move(buffer), capacity)) SetAllDirty();
}

// A text that names no font asset draws with the default one.
SdfFontAsset* SdfTextBase::activeFont() const {
  SdfFontAsset* f = font_.get();
  return f ? f : SdfFontAsset::Default();
}

void SdfTextBase::setFont(SdfFontAsset* f) {
  if (font_.get() == f) return;
  font_ = f;
  SetAllDirty();
}

void SdfTextBase::setFontSize(float s) {
  if (s == fontSize_) return;
  fontSize_ = s;
  SetAllDirty();
}

void SdfTextBase::setColor(const Color& c) {
  if (c == color_) return;
  color_ = c;
  // A colour moves no glyph, so the layout is not marked, unlike in the other setters.
  havePropertiesChanged = true;
  SetVerticesDirty();
}

void SdfTextBase::setAlignment(TextAlignmentOptions a) {
  if (a == alignment_) return;
  alignment_ = a;
  SetAllDirty();
}

void SdfTextBase::setLineSpacing(float s) {
  lineSpacing_ = s;
  SetAllDirty();
}

Material* SdfTextBase::fontSharedMaterial() const {
  // A material assigned to this text wins over the font asset's own; without either a material or
  // a font asset the result is null.
  if (Material* m = sharedMaterial_.get()) return m;
  SdfFontAsset* f = activeFont();
  return f ? f->material() : nullptr;
}

void SdfTextBase::setFontSharedMaterial(Material* m) {
  sharedMaterial_ = m;
  SetAllDirty();
}

Material* SdfTextBase::fontMaterial() {
  // The copy is reused only while it is still the material in use. Once another one has been set,
  // the next call copies that one.
  if (Material* m = instanceMaterial_.get(); m && sharedMaterial_.get() == m) return m;
  Material* source = fontSharedMaterial();
  if (!source) return nullptr;
  Material* copy = Material::Create(*source);
  copy->setName(source->name() + " (Instance)");
  instanceMaterial_ = copy;
  // Reading the property therefore changes the text: the copy becomes its first material and
  // everything is marked dirty. Edits to it then leave the font asset's material as it was.
  setFontSharedMaterial(copy);
  return copy;
}

RectTransform* SdfTextBase::rectTransformOfText() const { return dynamic_cast<RectTransform*>(textTransform()); }

Rect SdfTextBase::textRect() const {
  RectTransform* rt = rectTransformOfText();
  return rt ? rt->rect() : Rect();
}

int SdfTextBase::MaterialIndexFor(const SdfFontAsset* asset) {
  // The index found here is used alike for materialAssets_, meshInfo and the renderer's material
  // slots. GenerateTextMesh puts the main font in first, so it has index 0, and fallbacks follow
  // in order of their first visible glyph.
  for (size_t i = 0; i < materialAssets_.size(); ++i)
    if (materialAssets_[i] == asset) return static_cast<int>(i);
  materialAssets_.push_back(asset);
  return static_cast<int>(materialAssets_.size() - 1);
}

void SdfTextBase::EnsureMeshes() {
  auto& infos = textInfo_.meshInfo;
  // The list only grows, so a record that the present text does not need keeps its mesh for a
  // later one. Growing may move the records, so references to them must not be held across this
  // call.
  if (infos.size() < static_cast<size_t>(textInfo_.materialCount)) infos.resize(textInfo_.materialCount);
  for (int i = 0; i < textInfo_.materialCount; ++i) {
    SdfMeshInfo& mi = infos[i];
    if (!mi.mesh.get()) {
      Mesh* m = Asset::New<Mesh>();
      m->setName("SdfText Mesh");
      mi.mesh = m;
      ownedMeshes_.push_back(m);
    }
  }
}

void SdfTextBase::CollectTextMaterials(std::vector<Material*>& out) const {
  for (int i = 0; i < textInfo_.materialCount; ++i) {
    // A missing material is passed on as null rather than dropped, so that positions in the list
    // still match the material indices.
    Material* m = i < static_cast<int>(textInfo_.meshInfo.size()) ? textInfo_.meshInfo[i].material.get() : nullptr;
    out.push_back(m);
  }
  if (out.empty()) out.push_back(fontSharedMaterial());
}

void SdfTextBase::ForceMeshUpdate() {
  GenerateTextMesh();
  // The flags are cleared before the handlers run, so a change made by a handler marks the text
  // again and is not lost.
  havePropertiesChanged = false;
  verticesDirty_ = layoutDirty_ = false;
  PublishMeshes();
  // A handler may destroy this text: the scope keeps its memory (and so the
  // event being raised) until both raises are done.
  DispatchScope scope;
  Object* self = textObject();
  changed_.Raise(self);
  textChanged().Raise(self);
}

// Serves callers that have edited the mesh records themselves: the arrays are uploaded without a
// new layout and without raising events. The next GenerateTextMesh overwrites such edits.
void SdfTextBase::UpdateVertexData() { PublishMeshes(); }

// Lays the text out: characters and their materials, lines, then quads.
void SdfTextBase::GenerateTextMesh() {
  SdfFontAsset* font = activeFont();
  // A buffer may be longer than its text, so the layout ends at the first NUL or at the end of the
  // view.
  const std::u16string_view shown = text_.view();
  int n = 0;
  while (n < static_cast<int>(shown.size()) && shown[n] != 0) ++n;
  // The records never shrink here, so entries past characterCount are left over from longer texts.
  // Readers must stop at the count, not at the vector's size.
  if (textInfo_.characterInfo.size() < static_cast<size_t>(n)) textInfo_.characterInfo.resize(n);
  textInfo_.characterCount = n;
  materialAssets_.clear();
  if (font) materialAssets_.push_back(font);
  lines_.clear();
  preferredWidth_ = 0;
  // Without a font asset all counts become zero, so loops over characters, lines and materials do
  // nothing.
  if (!font) {
    textInfo_.characterCount = 0;
    textInfo_.materialCount = 0;
    textInfo_.lineCount = 0;
    return;
  }
  const float scale = fontSize_ / static_cast<float>(font->samplingPointSize());
  const float pad = static_cast<float>(font->padding());
  // Pass 1: glyphs, materials, pen positions per line.
  Line line;
  // Positions in this pass are relative to the start of their line; the third pass adds the
  // alignment offset.
  float pen = 0;
  // The glyph before, for kerning: pairs kern only within one line and one font asset.
  char16_t prev = 0;
  const SdfFontAsset* prevSource = nullptr;
  for (int i = 0; i < n; ++i) {
    char16_t c = shown[i];
    SdfCharacterInfo& ci = textInfo_.characterInfo[i];
    ci.character = c;
    ci.materialReferenceIndex = 0;
    ci.isVisible = false;
    ci.lineNumber = static_cast<int>(lines_.size());
    ci.origin = pen;
    // A newline gets a record but no quad, and belongs to the line it ends. "ab\ncd" gives
    // characters 0 to 2 and 3 to 4; a trailing newline leaves an empty last line whose first index
    // is greater than its last.
    if (c == u'\n') {
      ci.xAdvance = pen;
      line.last = i;
      line.width = pen;
      lines_.push_back(line);
      line = Line();
      line.first = i + 1;
      pen = 0;
      prevSource = nullptr;
      continue;
    }
    const SdfGlyph* g = font->FindGlyph(c);
    const SdfFontAsset* source = font;
    // Fallbacks are searched one level deep, in list order: the first that has the glyph wins, and
    // their own fallbacks are not consulted.
    if (!g)
      for (const auto& fb : font->fallbackFontAssets)
        if (const SdfFontAsset* a = fb.get())
          if ((g = a->FindGlyph(c))) {
            source = a;
            break;
          }
    float advance = 0;
    if (g) {
      // A fallback's glyphs are scaled by its own sampling size.
      float s = fontSize_ / static_cast<float>(source->samplingPointSize());
      // Kerning moves the pen before the glyph is placed, so the origin stored above has to be set
      // again. At size 64 with a 128 px font, a pair value of -6 shifts the glyph by -3. The
      // previous character's xAdvance stays unkerned.
      if (prevSource == source) {
        pen += source->GetKerning(prev, c) * s;
        ci.origin = pen;
      }
      prev = c;
      prevSource = source;
      advance = g->advance * s;
      bool whitespace = c == u' ' || c == u'\t' || c == 0x3000 || c == 0xA0;
      ci.isVisible = g->visible && !whitespace;
      // Only visible glyphs ask for a material, so a fallback that supplies nothing but spaces
      // adds no mesh.
      ci.materialReferenceIndex = ci.isVisible ? MaterialIndexFor(source) : 0;
      if (ci.isVisible) {
        float left = pen + g->bearingX * s, right = left + g->width * s;
        // These two track the outlines' extent, from the left edge of the first visible glyph to
        // the right edge of the last, for the alignment that centres on ink instead of advances.
        if (line.visible == 0) line.geoMin = left;
        line.geoMax = right;
        ++line.visible;
      }
      if (c == u' ') ++line.spaces;
    } else {
      // A character that no asset has takes no width and draws nothing, and it breaks the kerning
      // pair across it.
      prevSource = nullptr;
    }
    pen += advance;
    ci.xAdvance = pen;
  }
  // The last line has no newline to close it, so it is added here. Even an empty text therefore
  // has one line.
  line.last = n - 1;
  line.width = pen;
  lines_.push_back(line);
  for (const Line& l : lines_) preferredWidth_ = std::max(preferredWidth_, l.width);
  textInfo_.lineCount = static_cast<int>(lines_.size());
  textInfo_.materialCount = static_cast<int>(materialAssets_.size());
  EnsureMeshes();
  for (int m = 0; m < textInfo_.materialCount; ++m) {
    SdfMeshInfo& mi = textInfo_.meshInfo[m];
    SdfFontAsset* asset = const_cast<SdfFontAsset*>(materialAssets_[m]);
    // Only slot 0 follows this text's own material; fallbacks use their asset's. The const_cast
    // above is needed because material() creates the material on first use and so is not const.
    mi.material = m == 0 ? fontSharedMaterial() : asset->material();
  }

  // Pass 2: vertical placement of the first baseline.
  Rect r = textRect();
  const float ascender = font->ascender() * scale, descender = font->descender() * scale;
  const float lineHeight = (font->lineHeight() + lineSpacing_) * scale;
  const int lineCount = static_cast<int>(lines_.size());
  const int align = static_cast<int>(alignment_);
  // The low byte holds the horizontal choice and the next byte the vertical one: 520 splits into 8
  // (justified) and 512 (middle).
  const int h = align & 0xff, v = align & 0xff00;
  // The descender is negative below the baseline, so subtracting it adds height. With ascender
  // 100, descender -25, line height 130 and scale 0.25, two lines make 25 + 6.25 + 32.5 = 63.75.
  // Centred on 0, the first baseline is at 31.875 - 25 = 6.875.
  float blockHeight = ascender - descender + (lineCount - 1) * lineHeight;
  float baseline;
  switch (v) {
    case 512:  // middle: the line box block centred
      baseline = r.center().y + blockHeight * 0.5f - ascender;
      break;
    case 1024:  // bottom: the last line's descender on the bottom edge
      baseline = r.yMin() - descender + (lineCount - 1) * lineHeight;
      break;
    case 2048:  // baseline: the first baseline through the centre
      baseline = r.center().y;
      break;
    case 4096:  // midline: the visible glyphs' vertical middle on the centre
    case 8192:  // capline: the cap line through the centre
    {
      if (v == 8192) {
        baseline = r.center().y - font->capLine() * scale;
        break;
      }
      // The range starts inverted, so a text without a measured glyph fails the lo <= hi test and
      // puts its baseline on the centre. Only glyphs of the main font are measured. One line
      // spanning 0 to 15 above its baseline gets a baseline 7.5 below the centre.
      float lo = FLT_MAX, hi = -FLT_MAX;
      float y = 0;
      for (int li = 0; li < lineCount; ++li, y -= lineHeight)
        for (int i = lines_[li].first; i <= lines_[li].last; ++i) {
          const SdfCharacterInfo& ci = textInfo_.characterInfo[i];
          if (!ci.isVisible) continue;
          const SdfGlyph* g = font->FindGlyph(ci.character);
          if (!g) continue;
          lo = std::min(lo, y + (g->bearingY - g->height) * scale);
          hi = std::max(hi, y + g->bearingY * scale);
        }
      baseline = lo <= hi ? r.center().y - (lo + hi) * 0.5f : r.center().y;
      break;
    }
    case 256:
    default:  // top
      baseline = r.yMax() - ascender;
      break;
  }

  // Pass 3: quads.
  visiblePerMaterial_.assign(textInfo_.materialCount, 0);
  for (int i = 0; i < n; ++i)
    if (textInfo_.characterInfo[i].isVisible) ++visiblePerMaterial_[textInfo_.characterInfo[i].materialReferenceIndex];
  for (int m = 0; m < textInfo_.materialCount; ++m) {
    SdfMeshInfo& mi = textInfo_.meshInfo[m];
    if (mi.quadCapacity() < visiblePerMaterial_[m]) {
      // Capacity starts at 8 quads and doubles, so 20 visible glyphs give 32. It is not reduced
      // for shorter texts, which keeps a text of changing length from resizing often.
      int cap = std::max(8, mi.quadCapacity());
      while (cap < visiblePerMaterial_[m]) cap *= 2;
      mi.ResizeMeshInfo(cap);
    }
    // From here on vertexCount is the write position; the quad loop advances it by four for each
    // visible glyph.
    mi.vertexCount = 0;
  }
  Transform* t = textTransform();
  // The scale is read now and stored in the vertices; the absolute value keeps it positive for a
  // mirrored text.
  const float worldScaleY = t ? std::fabs(t->lossyScale().y) : 1;
  const Color32 color = Color32::FromColor(color_);
  for (int li = 0; li < lineCount; ++li, baseline -= lineHeight) {
    const Line& l = lines_[li];
    float x0 = r.xMin(), gap = 0, spaceGap = 0;
    int hb = h;
    bool lastLine = li == lineCount - 1;
    if (hb == 8 && lastLine) hb = 1;  // justified: the last line stays left
    switch (hb) {
      case 2:
        x0 = r.center().x - l.width * 0.5f;
        break;
      case 4:
        x0 = r.xMax() - l.width;
        break;
      case 32:
        // With ink from 2 to 42 and the centre at 0, the line starts at -22, so the ink runs from
        // -20 to 20. A line without visible glyphs is centred by its width.
        x0 = l.visible ? r.center().x - (l.geoMin + l.geoMax) * 0.5f : r.center().x - l.width * 0.5f;
        break;
      case 8:
        // The spare width is shared among the spaces: 100 units for a line of 80 with four spaces
        // adds 5 to each. A line too wide for the rectangle is not squeezed.
        if (l.spaces > 0) spaceGap = std::max(0.0f, r.width - l.width) / l.spaces;
        break;
      case 16: {
        int count = l.last - l.first + 1;
        if (count > 1) gap = std::max(0.0f, r.width - l.width) / (count - 1);
        break;
      }
      default:
        break;
    }
    float extra = 0;
    for (int i = l.first; i <= l.last && i < n; ++i) {
      SdfCharacterInfo& ci = textInfo_.characterInfo[i];
      float originX = x0 + ci.origin + extra;
      // The origin changes here from line-relative to the rectangle's space, which works once per
      // layout because the first pass sets it anew. The extra is increased only after the
      // character is placed, so stretching moves the characters behind it.
      ci.origin = originX;
      ci.xAdvance = x0 + ci.xAdvance + extra;
      if (ci.character == u' ') extra += spaceGap;
      extra += gap;
      // A character without a quad keeps this empty box on the baseline at its origin.
      ci.bottomLeft = Vector3(originX, baseline, 0);
      ci.topRight = Vector3(originX, baseline, 0);
      if (!ci.isVisible) continue;
      const SdfFontAsset* source = materialAssets_[ci.materialReferenceIndex];
      // Not null here: isVisible was set only after this same asset returned the glyph.
      const SdfGlyph* g = source->FindGlyph(ci.character);
      float s = fontSize_ / static_cast<float>(source->samplingPointSize());
      float p = static_cast<float>(source->padding());
      // The quad covers the padding so that the shader gets the whole field, while the character's
      // box excludes it. With s = 0.25, padding 8, bearing 4 and width 60, the quad runs from -1
      // to 18 about the origin and the box from 1 to 16.
      float left = originX + (g->bearingX - p) * s, right = left + (g->width + 2 * p) * s;
      float top = baseline + (g->bearingY + p) * s, bottom = top - (g->height + 2 * p) * s;
      ci.bottomLeft = Vector3(left + p * s, bottom + p * s, 0);
      ci.topRight = Vector3(right - p * s, top - p * s, 0);
      SdfMeshInfo& mi = textInfo_.meshInfo[ci.materialReferenceIndex];
      int k = mi.vertexCount;
      // Set only for characters with a quad; for the others the field may still hold a value from
      // an earlier text.
      ci.vertexIndex = k;
      const GlyphAtlas::Placement& pl = g->placement;
      float aw = static_cast<float>(source->atlasWidth()), ah = static_cast<float>(source->atlasHeight());
      float u0 = pl.x / aw, v0 = pl.y / ah, u1 = (pl.x + pl.width) / aw, v1 = (pl.y + pl.height) / ah;
      // The corners go bottom left, top left, top right, bottom right, the order that the
      // triangles of ResizeMeshInfo and the texture coordinates below rely on.
      mi.vertices[k] = Vector3(left, bottom, 0);
      mi.vertices[k + 1] = Vector3(left, top, 0);
      mi.vertices[k + 2] = Vector3(right, top, 0);
      mi.vertices[k + 3] = Vector3(right, bottom, 0);
      mi.uvs0[k] = Vector2(u0, v0);
      mi.uvs0[k + 1] = Vector2(u0, v1);
      mi.uvs0[k + 2] = Vector2(u1, v1);
      mi.uvs0[k + 3] = Vector2(u1, v0);
      // uv2.y: font-pixel scale times the world scale, which the shader needs for its edge width.
      for (int j = 0; j < 4; ++j) {
        mi.uvs2[k + j] = Vector2(0, s * worldScaleY);
        mi.colors32[k + j] = color;
        mi.normals[k + j] = Vector3(0, 0, -1);
        mi.tangents[k + j] = Vector4(-1, 0, 0, 1);
      }
      mi.vertexCount = k + 4;
    }
  }
  (void)pad;
  for (int m = 0; m < textInfo_.materialCount; ++m) {
    SdfMeshInfo& mi = textInfo_.meshInfo[m];
    // Must come before the upload, or quads of a longer earlier text would still be drawn behind
    // the new ones.
    mi.ClearUnusedVertices();
    mi.UpdateMesh();
  }
}

// ---- world variant ----

Bounds SdfTextRenderer::bounds() const {
  Bounds local;
  bool any = false;
  if (text_)
    for (int i = 0; i < text_->textInfo().materialCount; ++i)
      if (const Mesh* m = text_->textInfo().meshInfo[i].mesh.get(); m && m->vertexCount() > 0) {
        // The first mesh's bounds are taken over whole; growing a default box instead would mix in
        // its own extent. If no mesh has vertices, the result is a box at the transform's
        // position.
        if (!any)
          local = m->bounds();
        else {
          local.Encapsulate(m->bounds().min());
          local.Encapsulate(m->bounds().max());
        }
        any = true;
      }
  if (!any) {
    Bounds b;
    b.center = transform()->position();
    return b;
  }
  return TransformBounds(local);
}

void SdfTextRenderer::Emit(const RenderView&, RenderGeometry& out) {
  if (!text_) return;
  const Matrix4x4& w = transform()->localToWorldMatrix();
  const SdfTextInfo& info = text_->textInfo();
  for (int s = 0; s < info.materialCount; ++s) {
    const SdfMeshInfo& mi = info.meshInfo[s];
    const Mesh* m = mi.mesh.get();
    if (!m) continue;
    const auto& pos = m->vertices();
    const auto& uv = m->uv();
    const auto& uv2 = m->uv2();
    const auto& col = m->colors32();
    const auto& nrm = m->normals();
    // The whole capacity is emitted, not just the part in use. The unused quads have all corners
    // on one point and so cover no pixels.
    size_t count = pos.size();
    // Taken before this mesh's vertices are added, as its indices count from its own first vertex.
    uint32_t base = out.vertexBase();
    for (size_t i = 0; i < count; ++i) {
      RenderVertex v;
      v.position = w.MultiplyPoint3x4(pos[i]);
      v.uv = i < uv.size() ? uv[i] : Vector2();
      v.uv2 = i < uv2.size() ? uv2[i] : Vector2();
      v.color = i < col.size() ? col[i] : Color32(255, 255, 255, 255);
      v.normal = i < nrm.size() ? nrm[i] : Vector3(0, 0, -1);
      // The shader clips in the text's local space, which it reads from the tangent.
      v.tangent = Vector4(pos[i].x, pos[i].y, 0, 1);
      out.vertices.push_back(v);
    }
    for (int idx : m->GetTriangles(0))
      if (static_cast<size_t>(idx) < count) out.indices.push_back(base + static_cast<uint32_t>(idx));
    out.EndSlot(s);
  }
}

SdfText::~SdfText() = default;

void SdfText::EnsureRenderer() {
  // An existing renderer on the object is adopted before a new one is added. Callers may come here
  // before Awake has run, as ForceMeshUpdate does through PublishMeshes.
  if (renderer_.get()) return;
  SdfTextRenderer* r = sceneObject()->GetComponent<SdfTextRenderer>();
  if (!r) r = sceneObject()->AddComponent<SdfTextRenderer>();
  r->text_ = this;
  renderer_ = r;
}

void SdfText::Awake() {
  RectTransform* rt = RectTransform::Ensure(sceneObject());
  (void)rt;
  EnsureRenderer();
}

void SdfText::OnEnable() {
  EnsureRenderer();
  renderer_->setEnabled(true);
  SetAllDirty();
}

void SdfText::OnDisable() {
  // Uses the renderer only if there is one; disabling must not create it.
  if (SdfTextRenderer* r = renderer_.get()) r->setEnabled(false);
}

void SdfText::PublishMeshes() {
  EnsureRenderer();
  // After a layout the records are already uploaded, but UpdateVertexData reaches this point
  // without one, so they are copied here again.
  for (int m = 0; m < textInfo_.materialCount; ++m) textInfo_.meshInfo[m].UpdateMesh();
  materialScratch_.clear();
  CollectTextMaterials(materialScratch_);
  SdfTextRenderer* r = renderer_.get();
  // The renderer's materials are replaced only if their number or one of them differs, so a plain
  // vertex update leaves them untouched.
  bool same = r->materialCount() == static_cast<int>(materialScratch_.size());
  for (int i = 0; same && i < r->materialCount(); ++i) same = r->GetMaterial(i) == materialScratch_[i];
  if (!same) r->setSharedMaterials(materialScratch_);
}

// ---- UI variant ----

SdfTextUI::~SdfTextUI() = default;

void SdfTextUI::OnEnable() {
  Graphic::OnEnable();
  SdfTextBase::SetAllDirty();
}

void SdfTextUI::LateUpdate() {
  // Alignment depends on the rectangle, so a resize or a shifted pivot calls for a new layout.
  // Regeneration comes before the graphic's rebuild because OnPopulateMesh reads the records it
  // fills.
  if (textRect() != lastLayoutRect_) SetLayoutDirty();
  RegenerateIfDirty();
  Graphic::RebuildIfNeeded();
}

// Runs the same steps again, so a change made since LateUpdate is still picked up.
void SdfTextUI::OnWillRenderObject() { LateUpdate(); }

void SdfTextUI::PublishMeshes() {
  lastLayoutRect_ = textRect();
  for (int m = 0; m < textInfo_.materialCount; ++m) textInfo_.meshInfo[m].UpdateMesh();
  // The qualified name matters: the text base has its own SetAllDirty, which would ask for another
  // layout, whereas this one only has the graphic take the new records.
  Graphic::SetAllDirty();
  Graphic::Rebuild();
}

void SdfTextUI::CollectMaterials(std::vector<Material*>& out) const { CollectTextMaterials(out); }

void SdfTextUI::OnPopulateMesh(VertexHelper& vh) {
  for (int m = 0; m < textInfo_.materialCount && m < vh.batchCount(); ++m) {
    const SdfMeshInfo& mi = textInfo_.meshInfo[m];
    VertexHelper::Batch& b = vh.batch(m);
    // Only vertices in use are copied, in whole quads: a vertexCount of 10 yields the quads at 0
    // and 4 and leaves out the last two vertices.
    for (int i = 0; i + 3 < mi.vertexCount; i += 4) {
      uint32_t base = static_cast<uint32_t>(b.vertices.size());
      for (int j = 0; j < 4; ++j) {
        RenderVertex v;
        v.position = mi.vertices[i + j];
        v.uv = mi.uvs0[i + j];
        v.uv2 = mi.uvs2[i + j];
        v.color = mi.colors32[i + j];
        v.normal = mi.normals[i + j];
        v.tangent = Vector4(v.position.x, v.position.y, 0, 1);  // local position, for clipping
        b.vertices.push_back(v);
      }
      for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) b.indices.push_back(base + k);
    }
  }
}

// ---- registration ----

using namespace reflect;

namespace {
// Scripts see what is laid out, not a buffer's NUL tail.
std::u16string ShownText(std::u16string_view all) { return std::u16string(all.substr(0, std::min(all.find(u'\0'), all.size()))); }

const SdfCharacterInfo& CharacterAt(const SdfTextBase& t, int i) {
  // Checked against the count, not the vector's size, because the vector keeps entries of longer
  // earlier texts.
  if (i < 0 || i >= t.textInfo().characterCount)
    throw IndexOutOfRangeException("character " + std::to_string(i) + " of " +
                                   std::to_string(t.textInfo().characterCount));
  return t.textInfo().characterInfo[static_cast<size_t>(i)];
}
const SdfMeshInfo& MeshAt(const SdfTextBase& t, int m) {
  if (m < 0 || m >= t.textInfo().materialCount)
    throw IndexOutOfRangeException("material " + std::to_string(m) + " of " +
                                   std::to_string(t.textInfo().materialCount));
  return t.textInfo().meshInfo[static_cast<size_t>(m)];
}
template <class V>
V InUse(const SdfMeshInfo& mi, const V& all) {
  // The count is clamped to the array, so a record whose vertexCount exceeds its vertices yields
  // all of them and a negative count yields none.
  return V(all.begin(), all.begin() + std::clamp(mi.vertexCount, 0, static_cast<int>(all.size())));
}

template <class T>
void RegisterText(Class<T>& c) {
  // A template, because the world and canvas texts are registered under different bases and each
  // needs the same members on its own class. The font getter returns the font in effect, so it
  // reports the default asset when none was set.
  c.property(
       "text", [](T& t) { return ShownText(t.text()); }, [](T& t, const std::u16string& s) { t.setText(s); }, "The text")
      .property(
          "font", [](T& t) { return t.activeFont(); }, [](T& t, SdfFontAsset* f) { t.setFont(f); },
          "The font asset (the default one when it names none)")
      .property(
          "fontSize", [](T& t) { return t.fontSize(); }, [](T& t, float s) { t.setFontSize(s); },
          "Size in points (local units)")
      .property(
          "color", [](T& t) { return t.color(); }, [](T& t, const Color& col) { t.setColor(col); }, "Vertex colour")
      .property(
          "alignment", [](T& t) { return t.alignment(); }, [](T& t, TextAlignmentOptions a) { t.setAlignment(a); },
          "Alignment in the rectangle")
      .property(
          "fontSharedMaterial", [](T& t) { return t.fontSharedMaterial(); },
          [](T& t, Material* m) { t.setFontSharedMaterial(m); }, "The first material, shared")
      .property(
          "fontMaterial", [](T& t) { return t.fontMaterial(); }, [](T& t, Material* m) { t.setFontMaterial(m); },
          "This text's own copy of its first material")
      .property(
          "havePropertiesChanged", [](T& t) { return t.havePropertiesChanged; },
          [](T& t, bool b) { t.havePropertiesChanged = b; }, "Marks the properties changed")
      .property(
          "preferredWidth", [](T& t) { return t.preferredWidth(); }, nullptr, "Width of the widest line")
      .method(
          "ForceMeshUpdate", [](T& t) { t.ForceMeshUpdate(); }, "Regenerates the mesh now")
      .method(
          "SetVerticesDirty", [](T& t) { t.SetVerticesDirty(); }, "Marks the vertices for regeneration")
      .method(
          "SetLayoutDirty", [](T& t) { t.SetLayoutDirty(); }, "Marks the layout for regeneration")
      .method(
          "SetAllDirty", [](T& t) { t.SetAllDirty(); }, "Marks everything for regeneration")
      .method(
          "UpdateVertexData", [](T& t) { t.UpdateVertexData(); }, "Uploads the mesh records' arrays")
      .property(
          "characterCount", [](T& t) { return t.textInfo().characterCount; }, nullptr,
          "Characters of the last generated text")
      .property(
          "materialCount", [](T& t) { return t.textInfo().materialCount; }, nullptr,
          "Materials of the last generated text")
      // Copies of the text info and the mesh records, so scripts see what was generated or composed.
      .method(
          "GetCharacter", [](T& t, int i) { return static_cast<int>(CharacterAt(t, i).character); },
          "Code unit of character i")
      .names({"index"})
      .method(
          "GetCharacterMaterial", [](T& t, int i) { return CharacterAt(t, i).materialReferenceIndex; },
          "Material index of character i")
      .names({"index"})
      .method(
          "IsCharacterVisible", [](T& t, int i) { return CharacterAt(t, i).isVisible; }, "Character i has a quad")
      .names({"index"})
      .method(
          "GetMeshVertexCount", [](T& t, int m) { return MeshAt(t, m).vertexCount; },
          "Vertices in use in material m's record")
      .names({"materialIndex"})
      .method(
          "GetMeshVertices", [](T& t, int m) { return InUse(MeshAt(t, m), MeshAt(t, m).vertices); },
          "Positions in use of material m")
      .names({"materialIndex"})
      .method(
          "GetMeshUVs", [](T& t, int m) { return InUse(MeshAt(t, m), MeshAt(t, m).uvs0); },
          "Texture coordinates in use of material m")
      .names({"materialIndex"})
      .method(
          "GetMeshUV2s", [](T& t, int m) { return InUse(MeshAt(t, m), MeshAt(t, m).uvs2); },
          "Second texture coordinates in use of material m")
      .names({"materialIndex"})
      .method(
          "GetMeshColors", [](T& t, int m) { return InUse(MeshAt(t, m), MeshAt(t, m).colors32); },
          "Vertex colours in use of material m")
      .names({"materialIndex"});
}
}  // namespace

REELWICK_REFLECT(EngineSdfText) {
  auto e = Enum<TextAlignmentOptions>("Engine.TextAlignmentOptions");
  const std::pair<const char*, TextAlignmentOptions> names[] = {
      {"TopLeft", TextAlignmentOptions::TopLeft},
      {"Top", TextAlignmentOptions::Top},
      {"TopRight", TextAlignmentOptions::TopRight},
      {"TopJustified", TextAlignmentOptions::TopJustified},
      {"TopFlush", TextAlignmentOptions::TopFlush},
      {"TopGeoAligned", TextAlignmentOptions::TopGeoAligned},
      {"Left", TextAlignmentOptions::Left},
      {"Center", TextAlignmentOptions::Center},
      {"Right", TextAlignmentOptions::Right},
      {"Justified", TextAlignmentOptions::Justified},
      {"Flush", TextAlignmentOptions::Flush},
      {"CenterGeoAligned", TextAlignmentOptions::CenterGeoAligned},
      {"BottomLeft", TextAlignmentOptions::BottomLeft},
      {"Bottom", TextAlignmentOptions::Bottom},
      {"BottomRight", TextAlignmentOptions::BottomRight},
      {"BottomJustified", TextAlignmentOptions::BottomJustified},
      {"BottomFlush", TextAlignmentOptions::BottomFlush},
      {"BottomGeoAligned", TextAlignmentOptions::BottomGeoAligned},
      {"BaselineLeft", TextAlignmentOptions::BaselineLeft},
      {"Baseline", TextAlignmentOptions::Baseline},
      {"BaselineRight", TextAlignmentOptions::BaselineRight},
      {"BaselineJustified", TextAlignmentOptions::BaselineJustified},
      {"BaselineFlush", TextAlignmentOptions::BaselineFlush},
      {"BaselineGeoAligned", TextAlignmentOptions::BaselineGeoAligned},
      {"MidlineLeft", TextAlignmentOptions::MidlineLeft},
      {"Midline", TextAlignmentOptions::Midline},
      {"MidlineRight", TextAlignmentOptions::MidlineRight},
      {"MidlineJustified", TextAlignmentOptions::MidlineJustified},
      {"MidlineFlush", TextAlignmentOptions::MidlineFlush},
      {"MidlineGeoAligned", TextAlignmentOptions::MidlineGeoAligned},
      {"CaplineLeft", TextAlignmentOptions::CaplineLeft},
      {"Capline", TextAlignmentOptions::Capline},
      {"CaplineRight", TextAlignmentOptions::CaplineRight},
      {"CaplineJustified", TextAlignmentOptions::CaplineJustified},
      {"CaplineFlush", TextAlignmentOptions::CaplineFlush},
      {"CaplineGeoAligned", TextAlignmentOptions::CaplineGeoAligned},
  };
  // Scripts know only the alignments listed in this table, so a new enum value needs a row there
  // too.
  for (const auto& [name, value] : names) e.value(name, value);

  Class<SdfTextRenderer>("Engine.SdfTextRenderer", "Draws a world signed-distance-field text").base<Renderer>();
  auto world = Class<SdfText>("Engine.SdfText", "Signed-distance-field text drawn in the world");
  world.base<Behaviour>();
  RegisterText(world);
  world.property("renderer", &SdfText::renderer, nullptr, "Its renderer")
      .property("rectTransform", &SdfText::rectTransform, nullptr, "Its rect transform");
  auto ui = Class<SdfTextUI>("Engine.SdfTextUI", "Signed-distance-field text on a canvas");
  ui.base<Graphic>();
  RegisterText(ui);
}

}  // namespace engine
