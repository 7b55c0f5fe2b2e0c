/*
 * Rolls the changed glyphs of a distance-field text by rebuilding its mesh from three snapshots of
 * glyph quads. A text change copies the generated quads into mWillFillInput; PlayAni then moves
 * finished glyphs from Input to lastInput, takes waiting ones from mWillFillInput into Input, and
 * writes the blend of both back into the text's own mesh records. The same pass runs before
 * rendering, so a roll advances without new text changes. Per-position start times and playing
 * flags decide what may move, and per-material cursors turn a position into a quad.
 */
#include "textbeat/SdfTextBeat.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Mesh.h"

namespace TextBeat {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// ---- snapshot records ----

namespace {
// The three quad helpers check no bounds; callers test with HasQuad first.
template <class V>
void CopyQuad(V& to, size_t at, const V& from, size_t src) {
  std::copy(from.begin() + src, from.begin() + src + 4, to.begin() + at);
}
// The two vectors must be different ones, since inserting a vector's own range into itself is
// undefined.
template <class V>
void InsertQuad(V& to, size_t at, const V& from, size_t src) {
  to.insert(to.begin() + at, from.begin() + src, from.begin() + src + 4);
}
template <class V>
void EraseQuad(V& v, size_t at) {
  v.erase(v.begin() + at, v.begin() + at + 4);
}
// Only the vertices list is measured, so the other per-vertex lists must have the same length.
// With 8 vertices, begin 4 passes and begin 5 fails, as 9 exceeds 8.
bool HasQuad(const SdfTextMeshInfo::MeshInfo& m, int begin) { return begin >= 0 && begin + 4 <= m.vertexCount(); }
}  // namespace

// Out-of-range quads are ignored: a text whose characters moved between
// materials must not write past a record.
void SdfTextMeshInfo::MeshInfo::ReplaceQuad(int nBeginVertex, const MeshInfo& o, int nOhterBeginVertex) {
  if (!HasQuad(*this, nBeginVertex) || !HasQuad(o, nOhterBeginVertex)) return;
  const size_t a = static_cast<size_t>(nBeginVertex), b = static_cast<size_t>(nOhterBeginVertex);
  CopyQuad(vertices, a, o.vertices, b);
  CopyQuad(normals, a, o.normals, b);
  CopyQuad(tangents, a, o.tangents, b);
  CopyQuad(uvs0, a, o.uvs0, b);
  CopyQuad(uvs2, a, o.uvs2, b);
  CopyQuad(colors32, a, o.colors32, b);
  CopyQuad(uvs2ScaleY, a, o.uvs2ScaleY, b);
}

void SdfTextMeshInfo::MeshInfo::AddQuad(const MeshInfo& o, int nOhterBeginVertex) {
  InsertQuadAt(vertexCount(), o, nOhterBeginVertex);
}

// Later quads move up by four vertices, which keeps the k-th visible character at vertex 4k as
// long as the caller also marks the character visible.
void SdfTextMeshInfo::MeshInfo::InsertQuadAt(int nBeginVertex, const MeshInfo& o, int nOhterBeginVertex) {
  if (!HasQuad(o, nOhterBeginVertex)) return;
  // A begin past the end becomes an append, which AddQuad relies on.
  const size_t a = static_cast<size_t>(std::clamp(nBeginVertex, 0, vertexCount()));
  const size_t b = static_cast<size_t>(nOhterBeginVertex);
  InsertQuad(vertices, a, o.vertices, b);
  InsertQuad(normals, a, o.normals, b);
  InsertQuad(tangents, a, o.tangents, b);
  InsertQuad(uvs0, a, o.uvs0, b);
  InsertQuad(uvs2, a, o.uvs2, b);
  InsertQuad(colors32, a, o.colors32, b);
  InsertQuad(uvs2ScaleY, a, o.uvs2ScaleY, b);
}

// Closes the gap, so cursors counted for later quads of this material are one too high until the
// character record changes too.
void SdfTextMeshInfo::MeshInfo::RemoveQuadAt(int nBeginVertex) {
  if (!HasQuad(*this, nBeginVertex)) return;
  const size_t a = static_cast<size_t>(nBeginVertex);
  EraseQuad(vertices, a);
  EraseQuad(normals, a);
  EraseQuad(tangents, a);
  EraseQuad(uvs0, a);
  EraseQuad(uvs2, a);
  EraseQuad(colors32, a);
  EraseQuad(uvs2ScaleY, a);
}

void SdfTextMeshInfo::MeshInfo::Reserve(size_t n) {
  vertices.reserve(n);
  normals.reserve(n);
  tangents.reserve(n);
  uvs0.reserve(n);
  uvs2.reserve(n);
  colors32.reserve(n);
  uvs2ScaleY.reserve(n);
}

void SdfTextMeshInfo::MeshInfo::Clear() {
  vertices.clear();
  normals.clear();
  tangents.clear();
  uvs0.clear();
  uvs2.clear();
  colors32.clear();
  triangles.clear();
  uvs2ScaleY.clear();
}

// Unlike MeshInfo::Clear, this gives up the records themselves; the lists then hold moved-from
// pointers and are emptied at once.
void SdfTextMeshInfo::Clear() {
  for (auto& m : mListMeshInfo) ObjectPool<MeshInfo>::recycle(std::move(m));
  for (auto& c : mListCharacterInfo) ObjectPool<CharacterInfo>::recycle(std::move(c));
  mListMeshInfo.clear();
  mListCharacterInfo.clear();
}

// Drops only the position record. Its quad has to be removed separately, and beforehand, because
// finding the quad needs the character's material and visibility.
void SdfTextMeshInfo::RemoveCharacter(int index) {
  if (index < 0 || index >= characterCount()) return;
  ObjectPool<CharacterInfo>::recycle(std::move(mListCharacterInfo[static_cast<size_t>(index)]));
  mListCharacterInfo.erase(mListCharacterInfo.begin() + index);
}

// The result is true on a mismatch: three visible characters call for 12 vertices, so a record
// with 8 returns true.
bool SdfTextMeshInfo::Check() const {
  for (size_t m = 0; m < mListMeshInfo.size(); ++m) {
    int visible = 0;
    for (const auto& c : mListCharacterInfo)
      if (c->isVisible && c->materialReferenceIndex == static_cast<int>(m)) ++visible;
    if (mListMeshInfo[m]->vertexCount() != visible * 4) return true;
  }
  return false;
}

// Overwrites the snapshot with the text's current quads and characters. uvs2ScaleY is left empty
// here, so InitUV2ScaleY has to follow before any quad is copied out of the snapshot.
void TextBeatUtility::CopyTo(SdfTextMeshInfo& snapshot, const engine::SdfTextBase& text) {
  const engine::SdfTextInfo& info = text.textInfo();
  // The snapshot's own position records are rewritten in place: handing them
  // to the shared pool and popping others would scatter one text's records
  // over every text's, and each frame would read them from memory.
  auto& chars = snapshot.mListCharacterInfo;
  const size_t count = static_cast<size_t>(std::max(info.characterCount, 0));
  while (chars.size() > count) {
    ObjectPool<SdfTextMeshInfo::CharacterInfo>::recycle(std::move(chars.back()));
    chars.pop_back();
  }
  // The snapshot keeps its material records and their room: a pool's next
  // record may be one of another text, with less room.
  const size_t materials = static_cast<size_t>(std::max(info.materialCount, 0));
  while (snapshot.mListMeshInfo.size() > materials) {
    ObjectPool<SdfTextMeshInfo::MeshInfo>::recycle(std::move(snapshot.mListMeshInfo.back()));
    snapshot.mListMeshInfo.pop_back();
  }
  while (snapshot.mListMeshInfo.size() < materials)
    snapshot.mListMeshInfo.push_back(ObjectPool<SdfTextMeshInfo::MeshInfo>::Pop());
  for (int m = 0; m < info.materialCount; ++m) {
    SdfTextMeshInfo::MeshInfo* r = snapshot.mListMeshInfo[static_cast<size_t>(m)].get();
    r->Clear();
    const engine::SdfMeshInfo& src = info.meshInfo[static_cast<size_t>(m)];
    // The count in use can be smaller than the allocated vertices, and the clamp keeps it inside
    // them. The other source lists are read to the same n and must be at least that long.
    const auto n = static_cast<std::ptrdiff_t>(std::clamp(src.vertexCount, 0, static_cast<int>(src.vertices.size())));
    r->vertices.assign(src.vertices.begin(), src.vertices.begin() + n);
    r->uvs0.assign(src.uvs0.begin(), src.uvs0.begin() + n);
    r->uvs2.assign(src.uvs2.begin(), src.uvs2.begin() + n);
    r->colors32.assign(src.colors32.begin(), src.colors32.begin() + n);
    r->normals.assign(src.normals.begin(), src.normals.begin() + n);
    r->tangents.assign(src.tangents.begin(), src.tangents.begin() + n);
  }
  for (size_t i = 0; i < count; ++i) {
    if (i == chars.size()) chars.push_back(ObjectPool<SdfTextMeshInfo::CharacterInfo>::Pop());
    SdfTextMeshInfo::CharacterInfo& c = *chars[i];
    const engine::SdfCharacterInfo& src = info.characterInfo[i];
    // All three fields are written because CharacterInfo::Clear resets nothing, so a popped record
    // can still hold values from an earlier use.
    c.character = src.character;
    c.materialReferenceIndex = src.materialReferenceIndex;
    c.isVisible = src.isVisible;
  }
}

// ---- component ----

void SdfTextBeat::Awake() {
  mText = sceneObject()->GetComponent<engine::SdfText>();
  if (!mText.get())
    engine::Log::Error("SdfTextBeat on '" + sceneObject()->name() +
                       "': the object has no SdfText; the component does nothing");
}

bool SdfTextBeat::Ready() const { return mText.get() != nullptr; }

void SdfTextBeat::OnEnable() {
  // A nonzero handlerId_ means already subscribed; a second handler would run the whole pass twice
  // per change.
  if (!Ready() || handlerId_) return;
  // Its own text's event: a change reaches only the beat of that text.
  handlerId_ = mText->changed().Add([this](engine::Object* t) { ON_TEXT_CHANGED(t); });
}

// The handler captures this, so it must be gone before the component is. OnDestroy calls here as
// well, and the zeroed id turns a repeated call into a no-op.
void SdfTextBeat::OnDisable() {
  // A destroyed text took its event, and the handler, with it.
  if (handlerId_)
    if (engine::SdfText* t = mText.get()) t->changed().Remove(handlerId_);
  handlerId_ = 0;
}

void SdfTextBeat::Start() {
  if (!Ready()) return;
  if (bUseNoGCStringBuilder) InitNoGCStringBuilder(UInt64Length);
  // Character records for the three snapshots at their longest (a number with
  // separators and decimals), so a number gaining digits later allocates none.
  const size_t most = prefix.size() + 2 * UInt64Length;
  for (auto* snapshot : {lastInput.get(), Input.get(), mWillFillInput.get()})
    snapshot->mListCharacterInfo.reserve(most);
  // For a one-character prefix, most is 1 + 2 * 20 = 41, so the pool is asked for 123 records, 41
  // for each snapshot.
  ObjectPool<SdfTextMeshInfo::CharacterInfo>::Reserve(3 * most);
  mWorldAniBeginTimeList.reserve(most);
  mWorldisPlayingAniList.reserve(most);
  mText->ForceMeshUpdate();
  // The text's own records and the snapshots' quads at that length too (two
  // quads per character, what a pass composes while positions roll).
  engine::SdfTextInfo& info = mText->textInfo();
  if (info.characterInfo.size() < most) info.characterInfo.resize(most);
  for (int m = 0; m < info.materialCount; ++m) {
    engine::SdfMeshInfo& mi = info.meshInfo[static_cast<size_t>(m)];
    if (mi.quadCapacity() < static_cast<int>(2 * most)) mi.ResizeMeshInfo(static_cast<int>(2 * most));
  }
  // A snapshot holds one quad per visible character, hence four vertices times most, half of what
  // the text's mesh gets. Only material records already present are reached.
  for (auto* snapshot : {lastInput.get(), Input.get(), mWillFillInput.get()})
    for (auto& r : snapshot->mListMeshInfo) r->Reserve(4 * most);
}

void SdfTextBeat::OnDestroy() {
  OnDisable();
  lastInput->Clear();
  Input->Clear();
  mWillFillInput->Clear();
  mStringBuilder.reset();
}

// Does nothing once the builder exists, so mString stays the string obtained from that builder.
// UpdateText can therefore call it every time, even before Start has run.
void SdfTextBeat::InitNoGCStringBuilder(int capacity) {
  if (mStringBuilder) return;
  mStringBuilder = std::make_unique<NoGCStringBuilder>(capacity);
  mString = NumberStringNoGC::GetGarbageFreeString(*mStringBuilder);
}

void SdfTextBeat::UpdateText(uint64_t value) {
  if (!Ready()) return;
  if (!bUseNoGCStringBuilder) {
    mText->setText(NumberStringNoGC::PlainCoins(prefix, value));
    return;
  }
  // An unchanged value skips formatting and regeneration. The plain path above neither checks nor
  // updates lastValue.
  if (value == lastValue) return;
  InitNoGCStringBuilder(UInt64Length);
  NumberStringNoGC::FormatCoins(*mStringBuilder, mString, prefix, value, mText->alignment());
  // The text gets the storage of the reused string, so the change has to be announced by the
  // separate call that follows.
  mText->setTextBuffer(mString.storage, static_cast<size_t>(mString.length));
  mText->TextBufferChanged();
  lastValue = value;
}

void SdfTextBeat::UpdateText(std::u16string_view text) {
  if (Ready()) mText->setText(text);
}

// Takes in a regenerated text. The snapshot must be copied before PlayAni runs, because PlayAni
// resets the text's vertex counts and writes composed quads over the generated ones.
void SdfTextBeat::ON_TEXT_CHANGED(engine::Object* text) {
  if (!Ready() || text != static_cast<engine::Object*>(mText.get())) return;
  const int materials = mText->textInfo().materialCount;
  // Input and lastInput need a record per material before quads can be moved into them: MeshOf
  // returns null for a missing one and the quad would be dropped. PlayAni also does nothing while
  // Input has none.
  for (SdfTextMeshInfo* s : {lastInput.get(), Input.get(), mWillFillInput.get()})
    if (s->mListMeshInfo.empty())
      for (int m = 0; m < materials; ++m) s->mListMeshInfo.push_back(ObjectPool<SdfTextMeshInfo::MeshInfo>::Pop());
  UpdateMaxMeshSize();
  TextBeatUtility::CopyTo(*mWillFillInput, *mText);
  InitUV2ScaleY(*mWillFillInput);
  PlayAni();
}

void SdfTextBeat::UpdateMaxMeshSize() {
  engine::SdfTextInfo& info = mText->textInfo();
  // A rolling position draws two quads, the outgoing and the incoming one, so 10 characters need
  // room for 20 quads in whichever material they use.
  const int quads = 2 * info.characterCount;
  for (int m = 0; m < info.materialCount; ++m) {
    engine::SdfMeshInfo& mi = info.meshInfo[static_cast<size_t>(m)];
    if (mi.quadCapacity() < quads) mi.ResizeMeshInfo(quads);
  }
}

// Stores the scale beside each vertex, so AddVertexInfo can later correct uvs2.y by the ratio of
// the current scale to this one.
void SdfTextBeat::InitUV2ScaleY(SdfTextMeshInfo& info) {
  const float scale = transform()->lossyScale().y;
  for (auto& m : info.mListMeshInfo) m->uvs2ScaleY.assign(m->uvs2.size(), scale);
}

// True also for a position that has never rolled. The comparison is strict: exactly fAlphaTime
// after the start, the position still counts as rolling, with progress 1.
bool SdfTextBeat::orOneWoldFinishAni(int p) const {
  return now_ - mWorldAniBeginTimeList[static_cast<size_t>(p)] > fAlphaTime;
}

// Grows both lists to the longer snapshot and never shrinks them. A new entry starts at -1 -
// fAlphaTime, so at time 0 its age is 1 + fAlphaTime and it counts as finished, free to take a
// glyph.
void SdfTextBeat::ReSizeWorldAniBeginTimeList(const SdfTextMeshInfo& a, const SdfTextMeshInfo& b) {
  const size_t n = static_cast<size_t>(std::max(a.characterCount(), b.characterCount()));
  while (mWorldAniBeginTimeList.size() < n) mWorldAniBeginTimeList.push_back(-1.0 - fAlphaTime);
  while (mWorldisPlayingAniList.size() < n) mWorldisPlayingAniList.push_back(false);
}

// Sets the quad cursors back to zero, needed before each walk over the positions. List 1 goes with
// Input in every walk, while list 2 serves lastInput or mWillFillInput.
void SdfTextBeat::ResetVisibleCharacterList() {
  const size_t n = static_cast<size_t>(std::max(mText->textInfo().materialCount, 0));
  // Snapshots may hold more materials than the text has now.
  const size_t need =
      std::max({n, Input->mListMeshInfo.size(), lastInput->mListMeshInfo.size(), mWillFillInput->mListMeshInfo.size()});
  if (mVisibleCharacterList1.size() < need || mVisibleCharacterList2.size() < need) {
    mVisibleCharacterList1.assign(need, 0);
    mVisibleCharacterList2.assign(need, 0);
  } else {
    std::fill(mVisibleCharacterList1.begin(), mVisibleCharacterList1.begin() + static_cast<std::ptrdiff_t>(need), 0);
    std::fill(mVisibleCharacterList2.begin(), mVisibleCharacterList2.begin() + static_cast<std::ptrdiff_t>(need), 0);
  }
}

namespace {
// The quad cursor of position p's material, advanced past p when it is visible.
void Advance(std::vector<int>& cursors, const SdfTextMeshInfo& s, int p) {
  if (p >= s.characterCount()) return;
  const auto& c = *s.mListCharacterInfo[static_cast<size_t>(p)];
  if (c.isVisible && c.materialReferenceIndex >= 0 && static_cast<size_t>(c.materialReferenceIndex) < cursors.size())
    ++cursors[static_cast<size_t>(c.materialReferenceIndex)];
}
// Gives the number of visible characters of p's material before p, provided Advance has been
// called for each earlier position. For visible A, blank, visible B in one material, B gets 1 and
// its quad starts at vertex 4. Position p must exist.
int Cursor(const std::vector<int>& cursors, const SdfTextMeshInfo& s, int p) {
  const int m = s.mListCharacterInfo[static_cast<size_t>(p)]->materialReferenceIndex;
  return m >= 0 && static_cast<size_t>(m) < cursors.size() ? cursors[static_cast<size_t>(m)] : 0;
}
SdfTextMeshInfo::MeshInfo* MeshOf(const SdfTextMeshInfo& s, int material) {
  if (material < 0 || static_cast<size_t>(material) >= s.mListMeshInfo.size()) return nullptr;
  return s.mListMeshInfo[static_cast<size_t>(material)].get();
}
}  // namespace

// Brings both the quad and the character record of p over, choosing by visibility: replace, remove
// or insert when p exists in `to`, append when it does not. Cursor a is not used when appending,
// since a quad behind all earlier positions belongs at the end.
void SdfTextBeat::TakePosition(SdfTextMeshInfo& to, const SdfTextMeshInfo& from, int p, int a, int b) {
  const auto& s = *from.mListCharacterInfo[static_cast<size_t>(p)];
  SdfTextMeshInfo::MeshInfo* sm = MeshOf(from, s.materialReferenceIndex);
  if (p < to.characterCount()) {
    auto& d = *to.mListCharacterInfo[static_cast<size_t>(p)];
    SdfTextMeshInfo::MeshInfo* dm = MeshOf(to, d.materialReferenceIndex);
    if (dm) {
      if (d.isVisible && s.isVisible && sm)
        dm->ReplaceQuad(4 * a, *sm, 4 * b);
      else if (d.isVisible)
        dm->RemoveQuadAt(4 * a);
      else if (s.isVisible && sm)
        dm->InsertQuadAt(4 * a, *sm, 4 * b);
    }
    // The old record decides which quad operation applies, so it is overwritten only after that
    // operation.
    d.ReplaceCharacter(s);
  } else {
    // Position p must stay character p: positions before it that were not
    // taken (still rolling) hold an empty place, no glyph, until they are.
    while (to.characterCount() < p) {
      std::shared_ptr<SdfTextMeshInfo::CharacterInfo> gap = ObjectPool<SdfTextMeshInfo::CharacterInfo>::Pop();
      // Being invisible, the gap owns no quad and moves no cursor. When the position is finally
      // taken, the insert branch above puts its quad between its neighbours'.
      gap->character = 0;
      gap->materialReferenceIndex =
          from.mListCharacterInfo[static_cast<size_t>(to.characterCount())]->materialReferenceIndex;
      gap->isVisible = false;
      to.mListCharacterInfo.push_back(std::move(gap));
    }
    if (s.isVisible && sm)
      if (SdfTextMeshInfo::MeshInfo* dm = MeshOf(to, s.materialReferenceIndex)) dm->AddQuad(*sm, 4 * b);
    std::shared_ptr<SdfTextMeshInfo::CharacterInfo> c = ObjectPool<SdfTextMeshInfo::CharacterInfo>::Pop();
    c->ReplaceCharacter(s);
    to.mListCharacterInfo.push_back(std::move(c));
  }
}

// Removes to's positions from its end down to fromCount whose roll has ended
// (onlyEnded: finished and still playing) or merely finished.
void SdfTextBeat::RemoveTrailing(SdfTextMeshInfo& to, int fromCount, bool onlyEnded) {
  // Walking down from the end keeps the lower indices valid while records are erased.
  for (int p = to.characterCount() - 1; p >= fromCount; --p) {
    const bool finished = orOneWoldFinishAni(p);
    if (!(onlyEnded ? finished && mWorldisPlayingAniList[static_cast<size_t>(p)] : finished)) continue;
    const auto& d = *to.mListCharacterInfo[static_cast<size_t>(p)];
    if (d.isVisible)
      if (SdfTextMeshInfo::MeshInfo* dm = MeshOf(to, d.materialReferenceIndex)) {
        // The walks' cursors already stand past the end here, so the quad index is counted afresh:
        // visible characters of the same material before p.
        int before = 0;
        for (int q = 0; q < p; ++q) {
          const auto& c = *to.mListCharacterInfo[static_cast<size_t>(q)];
          if (c.isVisible && c.materialReferenceIndex == d.materialReferenceIndex) ++before;
        }
        dm->RemoveQuadAt(4 * before);
      }
    to.RemoveCharacter(p);
  }
}

// Moves glyphs whose roll has just ended from Input to lastInput, where they become the outgoing
// glyphs of the next roll. This depends on the playing flags still being set, so PlayAni clears
// them only afterwards.
void SdfTextBeat::FillLastInput() {
  ReSizeWorldAniBeginTimeList(*lastInput, *Input);
  ResetVisibleCharacterList();
  SdfTextMeshInfo& D = *lastInput;
  const SdfTextMeshInfo& S = *Input;
  auto& dc = mVisibleCharacterList2;
  auto& sc = mVisibleCharacterList1;
  for (int p = 0; p < S.characterCount(); ++p) {
    // A character without a glyph (a space in the prefix) never rolls; it is
    // taken as it stands, or every later position would shift by one.
    const auto& sp = *S.mListCharacterInfo[static_cast<size_t>(p)];
    const bool restingBlank =
        !sp.isVisible && !mWorldisPlayingAniList[static_cast<size_t>(p)] &&
        (p >= D.characterCount() || D.mListCharacterInfo[static_cast<size_t>(p)]->character != sp.character);
    // A visible glyph that differs from lastInput but has not rolled yet is left out; copying it
    // now would make both sides equal and PlayAni would never start its roll.
    if (orOneWoldFinishAni(p) && (mWorldisPlayingAniList[static_cast<size_t>(p)] || restingBlank))
      TakePosition(D, S, p, p < D.characterCount() ? Cursor(dc, D, p) : 0, Cursor(sc, S, p));
    // Advancing comes after TakePosition, so the destination cursor counts the character that now
    // stands at p, not the one it replaced.
    Advance(sc, S, p);
    Advance(dc, D, p);
  }
  for (int p = S.characterCount(); p < D.characterCount(); ++p) Advance(dc, D, p);
  // Positions beyond the shorter new text are dropped once their fade-out has run. Finished alone
  // is not enough, since a trailing glyph whose fade has not begun also counts as finished.
  RemoveTrailing(D, S.characterCount(), true);
}

// Moves the newest glyphs into Input where nothing is rolling. A position in mid-roll keeps its
// glyph and picks up whatever mWillFillInput holds when the roll ends, so values that came and
// went in between are skipped.
void SdfTextBeat::FillInput() {
  ResetVisibleCharacterList();
  ReSizeWorldAniBeginTimeList(*mWillFillInput, *Input);
  SdfTextMeshInfo& D = *Input;
  const SdfTextMeshInfo& S = *mWillFillInput;
  auto& dc = mVisibleCharacterList1;
  auto& sc = mVisibleCharacterList2;
  bool force = false;
  // When the text is not left-aligned, a new length can shift every glyph: going from 99 to 100
  // moves the ones already there. All positions are then retaken together, equal characters
  // included, as a mix of old and new places would not line up.
  if (S.characterCount() != D.characterCount() &&
      TextBeatUtility::GetAlign(mText->alignment()) != TextBeatAlign::Left) {
    for (int p = 0; p < D.characterCount(); ++p)
      if (!orOneWoldFinishAni(p)) return;  // wait until no position rolls
    force = true;
  }
  for (int p = 0; p < S.characterCount(); ++p) {
    // Without force, an equal character keeps its present quad and so does not roll.
    if (orOneWoldFinishAni(p) && (p >= D.characterCount() || force ||
                                  S.mListCharacterInfo[static_cast<size_t>(p)]->character !=
                                      D.mListCharacterInfo[static_cast<size_t>(p)]->character))
      TakePosition(D, S, p, p < D.characterCount() ? Cursor(dc, D, p) : 0, Cursor(sc, S, p));
    Advance(sc, S, p);
    Advance(dc, D, p);
  }
  for (int p = S.characterCount(); p < D.characterCount(); ++p) Advance(dc, D, p);
  RemoveTrailing(D, S.characterCount(), false);
  if (force) ForceChangeLastInputOffsetXMeshInfo();
}

// Shifts the outgoing glyphs by as much as the first quad of their material moved. If that quad
// went from x = 10 to x = 4, every vertex of the record moves by -6, so old glyphs fade out in
// line with the new layout.
void SdfTextBeat::ForceChangeLastInputOffsetXMeshInfo() {
  const size_t n = std::min(lastInput->mListMeshInfo.size(), Input->mListMeshInfo.size());
  for (size_t m = 0; m < n; ++m) {
    auto& last = *lastInput->mListMeshInfo[m];
    const auto& in = *Input->mListMeshInfo[m];
    if (last.vertices.empty() || in.vertices.empty()) continue;
    const float dx = in.vertices[0].x - last.vertices[0].x;
    for (Vector3& v : last.vertices) v.x += dx;
  }
}

// Appends one vertex to the text's mesh, with vertexCount as the write position; PlayAni sets it
// to zero before each composition.
void SdfTextBeat::AddVertexInfo(int materialIndex, const Vector3& pos, Color32 color, const Vector2& uv0,
                                const Vector2& uv1, float storedScaleY, const Vector3& normal, const Vector4& tangent) {
  engine::SdfTextInfo& info = mText->textInfo();
  if (materialIndex < 0 || materialIndex >= info.materialCount) return;
  engine::SdfMeshInfo& mi = info.meshInfo[static_cast<size_t>(materialIndex)];
  // A pass may emit more quads than the regeneration sized for (a text that shrank while rolling).
  if (mi.vertexCount >= static_cast<int>(mi.vertices.size())) mi.ResizeMeshInfo(std::max(8, 2 * mi.quadCapacity()));
  const size_t k = static_cast<size_t>(mi.vertexCount);
  mi.vertices[k] = pos;
  mi.colors32[k] = color;
  mi.uvs0[k] = uv0;
  // uv2.y carries the world scale for the shader's edge width: follow the object's scale since the snapshot.
  Vector2 uv2 = uv1;
  const float r = scaleY_ / storedScaleY;
  // A stored scale of 2 and a current one of 4 double uv2.y. A zero scale on either side gives a
  // ratio of 0, infinity or NaN, and the value is then left as stored; fabs discards the sign of a
  // mirrored object.
  if (r != 0 && std::isfinite(r)) uv2.y *= std::fabs(r);
  mi.uvs2[k] = uv2;
  mi.normals[k] = normal;
  mi.tangents[k] = tangent;
  ++mi.vertexCount;
}

// Writes the quad of position p, raised by dy. An alpha from 0 to 255 replaces the stored one, and
// a negative alpha keeps it.
void SdfTextBeat::EmitQuad(const SdfTextMeshInfo& from, int p, int cursor, float dy, int alpha) {
  const auto& c = *from.mListCharacterInfo[static_cast<size_t>(p)];
  const SdfTextMeshInfo::MeshInfo* m = MeshOf(from, c.materialReferenceIndex);
  if (!m || !HasQuad(*m, 4 * cursor)) return;
  for (int j = 0; j < oneSize; ++j) {
    const size_t v = static_cast<size_t>(4 * cursor + j);
    Vector3 pos = m->vertices[v];
    pos.y += dy;
    Color32 col = m->colors32[v];
    if (alpha >= 0) col.a = static_cast<uint8_t>(alpha);
    // With no stored scale the current one stands in, giving a ratio of 1 and an unchanged uv2.y.
    const float stored = v < m->uvs2ScaleY.size() ? m->uvs2ScaleY[v] : scaleY_;
    AddVertexInfo(c.materialReferenceIndex, pos, col, m->uvs0[v], m->uvs2[v], stored, m->normals[v], m->tangents[v]);
  }
}

void SdfTextBeat::PlayAni() {
  // Until a text change has filled the material records, the text's own generated mesh is left as
  // it is.
  if (!Ready() || Input->mListMeshInfo.empty()) return;
  // Time and scale are read once, so all positions in a pass are judged by the same values.
  now_ = engine::Time::time;
  scaleY_ = transform()->lossyScale().y;
  engine::SdfTextInfo& info = mText->textInfo();
  // Each pass composes from nothing, so running it again in the same frame does not pile up quads.
  for (int m = 0; m < info.materialCount; ++m) info.meshInfo[static_cast<size_t>(m)].vertexCount = 0;
  // lastInput has to take the finished glyphs before FillInput may replace them with newer ones;
  // in the other order the next roll would start from a glyph that was never shown.
  FillLastInput();
  FillInput();
  // Both fills read the state of ended rolls, so the flags fall only now. The loop below can then
  // start the next roll of a position in this same pass.
  for (size_t p = 0; p < mWorldisPlayingAniList.size(); ++p)
    if (mWorldisPlayingAniList[p] && orOneWoldFinishAni(static_cast<int>(p))) mWorldisPlayingAniList[p] = false;
  ResetVisibleCharacterList();
  ReSizeWorldAniBeginTimeList(*Input, *lastInput);
  auto& ic = mVisibleCharacterList1;
  auto& lc = mVisibleCharacterList2;
  const SdfTextMeshInfo& in = *Input;
  const SdfTextMeshInfo& last = *lastInput;
  const int inCount = in.characterCount(), lastCount = last.characterCount();
  // Progress of the roll at p from 0 to 1. With fAlphaTime 0.5 and fAniHeight 100, 0.125 s gives t
  // = 0.25: the old glyph is 25 up with alpha 191, the new one 75 below its place with alpha 63.
  auto progress = [&](int p) {
    return std::clamp(static_cast<float>((now_ - mWorldAniBeginTimeList[static_cast<size_t>(p)]) / fAlphaTime), 0.0f,
                      1.0f);
  };
  for (int p = 0; p < inCount; ++p) {
    const auto& ci = *in.mListCharacterInfo[static_cast<size_t>(p)];
    const bool lastVisible = p < lastCount && last.mListCharacterInfo[static_cast<size_t>(p)]->isVisible;
    // A roll starts where a resting visible glyph differs from the outgoing one or has no
    // counterpart there. Setting the start time to now_ makes the position unfinished, so the test
    // below already draws it as rolling, at t = 0.
    if (orOneWoldFinishAni(p) && !mWorldisPlayingAniList[static_cast<size_t>(p)] && ci.isVisible &&
        (p >= lastCount || last.mListCharacterInfo[static_cast<size_t>(p)]->character != ci.character)) {
      mWorldisPlayingAniList[static_cast<size_t>(p)] = true;
      mWorldAniBeginTimeList[static_cast<size_t>(p)] = now_;
    }
    if (orOneWoldFinishAni(p)) {
      // At rest only the Input glyph is drawn, in place and with its own alpha.
      if (ci.isVisible) EmitQuad(in, p, Cursor(ic, in, p), 0, -1);
    } else {
      const float t = progress(p);
      if (lastVisible) EmitQuad(last, p, Cursor(lc, last, p), t * fAniHeight, static_cast<int>((1 - t) * 255));
      if (ci.isVisible) EmitQuad(in, p, Cursor(ic, in, p), -(1 - t) * fAniHeight, static_cast<int>(t * 255));
    }
    Advance(ic, in, p);
    Advance(lc, last, p);
  }
  // Positions the new text no longer has: the old glyph rises and fades with nothing coming in.
  // From 100 to 99 in a left-aligned text, this is the last 0.
  for (int p = inCount; p < lastCount; ++p) {
    const auto& cl = *last.mListCharacterInfo[static_cast<size_t>(p)];
    if (orOneWoldFinishAni(p) && !mWorldisPlayingAniList[static_cast<size_t>(p)] && cl.isVisible) {
      mWorldAniBeginTimeList[static_cast<size_t>(p)] = now_;
      mWorldisPlayingAniList[static_cast<size_t>(p)] = true;
    }
    // After the fade has ended nothing is drawn here, and the next FillLastInput removes the
    // record.
    if (!orOneWoldFinishAni(p) && cl.isVisible) {
      const float t = progress(p);
      EmitQuad(last, p, Cursor(lc, last, p), t * fAniHeight, static_cast<int>((1 - t) * 255));
    }
    Advance(lc, last, p);
  }
  for (int m = 0; m < info.materialCount; ++m) {
    engine::SdfMeshInfo& mi = info.meshInfo[static_cast<size_t>(m)];
    // These calls wait until every position is composed, because vertexCount reaches its final
    // value only then.
    mi.ClearUnusedVertices();
    mi.UpdateMesh();
  }
}

}  // namespace TextBeat

// ---- registration ----

namespace TextBeat {
using namespace engine::reflect;

REELWICK_REFLECT(SdfTextBeat) {
  Class<SdfTextMeshInfo::MeshInfo>("TextBeat.SdfTextMeshInfo.MeshInfo", "The glyph quads of one material")
      .field("vertices", &SdfTextMeshInfo::MeshInfo::vertices, "Positions, four per visible character")
      .field("normals", &SdfTextMeshInfo::MeshInfo::normals, "Normals")
      .field("tangents", &SdfTextMeshInfo::MeshInfo::tangents, "Tangents")
      .field("uvs0", &SdfTextMeshInfo::MeshInfo::uvs0, "Glyph texture coordinates")
      .field("uvs2", &SdfTextMeshInfo::MeshInfo::uvs2, "Second coordinates; y carries the scale")
      .field("colors32", &SdfTextMeshInfo::MeshInfo::colors32, "Vertex colours")
      .field("uvs2ScaleY", &SdfTextMeshInfo::MeshInfo::uvs2ScaleY, "World scale y when uvs2 was taken");
  Class<SdfTextMeshInfo::CharacterInfo>("TextBeat.SdfTextMeshInfo.CharacterInfo", "One position of a snapshot")
      .field("character", &SdfTextMeshInfo::CharacterInfo::character, "The UTF-16 code unit")
      .field("materialReferenceIndex", &SdfTextMeshInfo::CharacterInfo::materialReferenceIndex,
             "The material whose record holds its quad")
      .field("isVisible", &SdfTextMeshInfo::CharacterInfo::isVisible, "Has a quad");
  Class<SdfTextMeshInfo>("TextBeat.SdfTextMeshInfo", "A snapshot of a distance-field text's glyph quads")
      .field("mListMeshInfo", &SdfTextMeshInfo::mListMeshInfo, "Per material, its quads")
      .field("mListCharacterInfo", &SdfTextMeshInfo::mListCharacterInfo, "Per position, its character")
      .method("Check", &SdfTextMeshInfo::Check, "True when a material's quads do not match its characters");
  // Each record type has one pool, shared by the snapshots of all texts, so it is registered as a
  // static class.
  RegisterObjectPool<SdfTextMeshInfo::MeshInfo>(Class<ObjectPool<SdfTextMeshInfo::MeshInfo>>(
      "TextBeat.ObjectPool_SdfTextMeshInfo_MeshInfo", "The shared pool of material records", ClassKind::Static));
  RegisterObjectPool<SdfTextMeshInfo::CharacterInfo>(Class<ObjectPool<SdfTextMeshInfo::CharacterInfo>>(
      "TextBeat.ObjectPool_SdfTextMeshInfo_CharacterInfo", "The shared pool of position records", ClassKind::Static));
  // UpdateText is overloaded, so its name alone does not pick a function; the lambdas choose by
  // parameter type, and the second also turns the string into the view the method takes.
  Class<SdfTextBeat>("TextBeat.SdfTextBeat", "A coin value on a world distance-field text whose changed digits roll")
      .base<engine::Behaviour>()
      .method(
          "UpdateText", [](SdfTextBeat& b, uint64_t value) { b.UpdateText(value); },
          "Shows an unsigned 64-bit value, grouped by commas; changed positions roll")
      .names({"value"})
      .method(
          "UpdateText", [](SdfTextBeat& b, const std::u16string& text) { b.UpdateText(text); },
          "Sets the text itself; changes roll")
      .names({"text"})
      .method("PlayAni", &SdfTextBeat::PlayAni, "Composes the text's mesh now")
      .field("bUseNoGCStringBuilder", &SdfTextBeat::bUseNoGCStringBuilder,
             "Format through the reused buffer (false: plain digits, a new text each time)")
      .field("fAlphaTime", &SdfTextBeat::fAlphaTime, "Seconds of one roll")
      .field("fAniHeight", &SdfTextBeat::fAniHeight, "Roll height in the text's local units")
      .field("prefix", &SdfTextBeat::prefix, "Put in front of the digits")
      .readonly(
          "lastInput", [](SdfTextBeat& b) { return b.lastInput; }, "Per position, the outgoing glyph")
      .readonly(
          "Input", [](SdfTextBeat& b) { return b.Input; }, "Per position, the incoming or resting glyph")
      .readonly(
          "mWillFillInput", [](SdfTextBeat& b) { return b.mWillFillInput; }, "The newest generated glyphs")
      .readonly(
          "lastValue", [](SdfTextBeat& b) { return b.lastValue; }, "The value last formatted");
}

}  // namespace TextBeat
