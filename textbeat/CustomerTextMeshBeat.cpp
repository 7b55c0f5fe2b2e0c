/*
 * Makes the changed characters of a CustomerTextMesh roll, the old glyph moving up and fading out
 * while the new one comes in from below. Each rebuild of the text mesh calls ON_TEXT_CHANGED,
 * which snapshots the new quads into mWillFillInput; PlayAni then passes them on, position by
 * position, to Input and, once a roll has ended, to lastInput. From those two it writes the text
 * mesh's vertices over and uploads them. Two lists hold each position's start time and playing
 * flag, measured against now_, which PlayAni sets first. Nothing is animated before Start has run.
 */
#include "textbeat/CustomerTextMeshBeat.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace TextBeat {

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

namespace {
// begin is a vertex index, four times the position. With 8 vertices, 4 is accepted and 5 is not.
// Only vertices is checked, so the edits below change the three arrays together to keep them
// equally long.
bool HasQuad(const CustomerTextMeshMeshInfo& m, int begin) {
  return begin >= 0 && static_cast<size_t>(begin) + 4 <= m.vertices.size();
}
template <class V>
void CopyQuad(V& to, size_t at, const V& from, size_t src) {
  std::copy(from.begin() + src, from.begin() + src + 4, to.begin() + at);
}
// The two arrays must be different objects: vector::insert does not allow a source range inside
// the vector itself.
template <class V>
void InsertQuad(V& to, size_t at, const V& from, size_t src) {
  to.insert(to.begin() + at, from.begin() + src, from.begin() + src + 4);
}
template <class V>
void EraseQuad(V& v, size_t at) {
  v.erase(v.begin() + at, v.begin() + at + 4);
}
}  // namespace

void CustomerTextMeshMeshInfo::ReplaceQuad(int a, const CustomerTextMeshMeshInfo& o, int b) {
  if (!HasQuad(*this, a) || !HasQuad(o, b)) return;
  CopyQuad(vertices, static_cast<size_t>(a), o.vertices, static_cast<size_t>(b));
  CopyQuad(uvs0, static_cast<size_t>(a), o.uvs0, static_cast<size_t>(b));
  CopyQuad(colors32, static_cast<size_t>(a), o.colors32, static_cast<size_t>(b));
}

void CustomerTextMeshMeshInfo::AddQuad(const CustomerTextMeshMeshInfo& o, int b) {
  InsertQuadAt(static_cast<int>(vertices.size()), o, b);
}

// An insertion point out of range is moved to the nearest end, so 99 in an array of 8 vertices
// appends at 8; a missing source quad inserts nothing.
void CustomerTextMeshMeshInfo::InsertQuadAt(int a, const CustomerTextMeshMeshInfo& o, int b) {
  if (!HasQuad(o, b)) return;
  const size_t at = static_cast<size_t>(std::clamp(a, 0, static_cast<int>(vertices.size())));
  InsertQuad(vertices, at, o.vertices, static_cast<size_t>(b));
  InsertQuad(uvs0, at, o.uvs0, static_cast<size_t>(b));
  InsertQuad(colors32, at, o.colors32, static_cast<size_t>(b));
}

// Later quads move down by four vertices, so the caller must also remove the same position from
// mCharacterList to keep record p beside quad 4p.
void CustomerTextMeshMeshInfo::RemoveQuadAt(int a) {
  if (!HasQuad(*this, a)) return;
  EraseQuad(vertices, static_cast<size_t>(a));
  EraseQuad(uvs0, static_cast<size_t>(a));
  EraseQuad(colors32, static_cast<size_t>(a));
}

// Copies the values into the record already there. Sharing the pointer instead would let one
// snapshot recycle a record that another still uses.
void CustomerTextMeshMeshInfo::ReplaceCharacter(int nIndex, const CharacterInfo& o) {
  if (nIndex < 0 || nIndex >= count()) return;
  CharacterInfo& c = *mCharacterList[static_cast<size_t>(nIndex)];
  c.character = o.character;
  c.isVisible = o.isVisible;
  c.characterSize = o.characterSize;
}

void CustomerTextMeshMeshInfo::AddCharacter(const CharacterInfo& o) {
  std::shared_ptr<CharacterInfo> c = ObjectPool<CharacterInfo>::Pop();
  // The record may have been used before, so each of its fields is written.
  c->character = o.character;
  c->isVisible = o.isVisible;
  c->characterSize = o.characterSize;
  mCharacterList.push_back(std::move(c));
}

void CustomerTextMeshMeshInfo::RemoveCharacter(int nIndex) {
  if (nIndex < 0 || nIndex >= count()) return;
  // The record goes back to the pool before its slot is erased; after the erase there would be
  // nothing left to return.
  ObjectPool<CharacterInfo>::recycle(std::move(mCharacterList[static_cast<size_t>(nIndex)]));
  mCharacterList.erase(mCharacterList.begin() + nIndex);
}

// Clearing a vector keeps its capacity, and the records go to the pool, so the next CopyTo can
// refill both without new memory.
void CustomerTextMeshMeshInfo::Clear() {
  vertices.clear();
  uvs0.clear();
  colors32.clear();
  triangles.clear();
  for (auto& c : mCharacterList) ObjectPool<CharacterInfo>::recycle(std::move(c));
  mCharacterList.clear();
}

void CustomerTextMeshMeshInfo::Reserve(size_t characters) {
  mCharacterList.reserve(characters);
  vertices.reserve(4 * characters);
  uvs0.reserve(4 * characters);
  colors32.reserve(4 * characters);
  triangles.reserve(6 * characters);
}

void TextBeatUtility::CopyTo(CustomerTextMeshMeshInfo& snapshot, const CustomerTextMesh& text) {
  snapshot.Clear();
  // vertexCount is a public field that scripts can set, so it is held within the array before it
  // is used as a length.
  const auto n = static_cast<std::ptrdiff_t>(std::clamp(text.vertexCount, 0, static_cast<int>(text.vertices.size())));
  snapshot.vertices.assign(text.vertices.begin(), text.vertices.begin() + n);
  snapshot.uvs0.assign(text.uvs0.begin(), text.uvs0.begin() + n);
  snapshot.colors32.assign(text.colors32.begin(), text.colors32.begin() + n);
  const engine::Font* font = text.font();
  if (!font) return;
  engine::CharacterInfo ci;
  for (char16_t c : text.text()) {
    // The same condition as CustomerTextMesh::Glyph, which keeps records and quads in step: for
    // '1', NUL, '2' the '2' becomes record 1 and owns vertices 4 to 7.
    if (c == 0 || !font->GetCharacterInfo(c, ci, font->fontSize(), engine::FontStyle::Normal)) continue;
    std::shared_ptr<CustomerTextMeshMeshInfo::CharacterInfo> r =
        ObjectPool<CustomerTextMeshMeshInfo::CharacterInfo>::Pop();
    r->character = c;
    r->isVisible = true;
    r->characterSize = text.characterSize();
    snapshot.mCharacterList.push_back(std::move(r));
  }
}

// ---- component ----

void CustomerTextMeshBeat::Awake() {
  mText = sceneObject()->GetComponent<CustomerTextMesh>();
  if (!mText.get())
    engine::Log::Error("CustomerTextMeshBeat on '" + sceneObject()->name() +
                       "': the object has no CustomerTextMesh; the component does nothing");
}

void CustomerTextMeshBeat::Start() {
  if (!mText.get()) return;
  if (bUseNoGCStringBuilder) InitNoGCStringBuilder(UInt64Length);
  // The three snapshots hold at most this many characters each; made now, a
  // number gaining digits later takes records and array room already there.
  const size_t most = MaxCharacters();
  for (auto* snapshot : {lastInput.get(), Input.get(), mWillFillInput.get()}) snapshot->Reserve(most);
  // One record per character for each of the three snapshots.
  ObjectPool<CustomerTextMeshMeshInfo::CharacterInfo>::Reserve(3 * most);
  mWorldAniBeginTimeList.reserve(most);
  mWorldisPlayingAniList.reserve(most);
  // The handler captures this, so OnDestroy has to take it out again. Real ids start at 1, so 0
  // means not registered.
  if (!handlerId_) handlerId_ = mText->mProperityChangedEvent->Add([this] { ON_TEXT_CHANGED(); });
  started_ = true;
  // The text mesh may have been built before the handler was added, so the first snapshot is taken
  // by hand. started_ must be set before, or the call returns at once.
  ON_TEXT_CHANGED();
}

void CustomerTextMeshBeat::OnDestroy() {
  if (CustomerTextMesh* t = mText.get(); t && handlerId_) t->mProperityChangedEvent->Remove(handlerId_);
  handlerId_ = 0;
  // The snapshots' records are dropped with the component, not returned to the pool.
}

// Called from Start and from UpdateText, so a value may arrive before Start; the second call keeps
// the existing builder and string.
void CustomerTextMeshBeat::InitNoGCStringBuilder(int capacity) {
  if (mStringBuilder) return;
  mStringBuilder = std::make_unique<NoGCStringBuilder>(capacity);
  mString = NumberStringNoGC::GetGarbageFreeString(*mStringBuilder);
}

void CustomerTextMeshBeat::UpdateText(uint64_t value) {
  CustomerTextMesh* t = mText.get();
  if (!t) return;
  if (!bUseNoGCStringBuilder) {
    // setText compares the content, so an unchanged number causes no rebuild and no roll.
    t->setText(NumberStringNoGC::PlainCoins(prefix, value));
    return;
  }
  // Compares the value alone; prefix and alignment are read when the value changes.
  if (value == lastValue) return;
  InitNoGCStringBuilder(UInt64Length);
  // Writes the digits into the storage the text mesh may already be showing, so its text changes
  // under it and the rebuild has to be asked for below.
  NumberStringNoGC::FormatCoins(*mStringBuilder, mString, prefix, value, t->alignment());
  t->setTextBuffer(mString.storage, static_cast<size_t>(mString.length));
  lastValue = value;
  // The text mesh compares by content, and the buffer is the same object.
  t->ForceUpdateMesh();
}

void CustomerTextMeshBeat::UpdateText(std::u16string_view text) {
  if (CustomerTextMesh* t = mText.get()) t->setText(text);
}

// Runs inside the text mesh's rebuild, right after its upload. The snapshot must come before
// PlayAni, which overwrites the fresh vertices.
void CustomerTextMeshBeat::ON_TEXT_CHANGED() {
  CustomerTextMesh* t = mText.get();
  if (!t || !started_) return;
  // A rolling position draws two quads, the outgoing and the incoming glyph, so 5 characters get
  // room for 10.
  t->ResetMeshSize(2 * static_cast<int>(t->text().size()));
  TextBeatUtility::CopyTo(*mWillFillInput, *t);
  CheckRefreshAllCharacter();
  PlayAni();
}

// Decides how much of the next change has to move. From 5 characters to 2 the difference is 3 and
// everything rolls; from 5 to 4 the quads only shift sideways, and not even that with left
// alignment.
void CustomerTextMeshBeat::CheckRefreshAllCharacter() {
  const float size = mText->characterSize();
  // Snapshot positions are already scaled, so quads taken at another size cannot be mixed with new
  // ones.
  if (lastCharacterSize != size) {
    bWillRefreshAllCharacter = true;
    lastCharacterSize = size;
  }
  const int a = mWillFillInput->count(), b = Input->count();
  if (std::abs(a - b) > 2) bWillRefreshAllCharacter = true;
  if (a != b) bForceChangeOffsetXMeshInfo = mText->alignment() != engine::TextAlignment::Left;
}

// True only after more than fAlphaTime has passed: a roll of 0.5 seconds begun at 2.0 is still
// running at 2.5. Uses the now_ of the current pass, and p must already have an entry in the list.
bool CustomerTextMeshBeat::orOneWoldFinishAni(int p) const {
  return now_ - mWorldAniBeginTimeList[static_cast<size_t>(p)] > fAlphaTime;
}

void CustomerTextMeshBeat::ReSizeWorldAniBeginTimeList(const CustomerTextMeshMeshInfo& a,
                                                       const CustomerTextMeshMeshInfo& b) {
  // The lists only grow. A new entry starts at -1 - fAlphaTime, which counts as finished for any
  // time from 0 on, so a new position can begin its roll at once.
  const size_t n = static_cast<size_t>(std::max(a.count(), b.count()));
  while (mWorldAniBeginTimeList.size() < n) mWorldAniBeginTimeList.push_back(-1.0 - fAlphaTime);
  while (mWorldisPlayingAniList.size() < n) mWorldisPlayingAniList.push_back(false);
}

// Finished but still flagged as playing means the roll has just ended, as PlayAni clears the flag
// later in the same pass. The glyph that came in then becomes the one that will go out next.
void CustomerTextMeshBeat::FillLastInput() {
  ReSizeWorldAniBeginTimeList(*lastInput, *Input);
  CustomerTextMeshMeshInfo& D = *lastInput;
  const CustomerTextMeshMeshInfo& S = *Input;
  for (int p = 0; p < S.count(); ++p) {
    if (!(orOneWoldFinishAni(p) && mWorldisPlayingAniList[static_cast<size_t>(p)])) continue;
    if (p < D.count()) {
      D.ReplaceQuad(4 * p, S, 4 * p);
      D.ReplaceCharacter(p, *S.mCharacterList[static_cast<size_t>(p)]);
    } else {
      D.AddQuad(S, 4 * p);
      D.AddCharacter(*S.mCharacterList[static_cast<size_t>(p)]);
    }
  }
  // Positions the shorter Input no longer has are dropped once they have rolled out, from the end
  // so that the remaining indices stay valid.
  for (int p = D.count() - 1; p >= S.count(); --p)
    if (orOneWoldFinishAni(p) && mWorldisPlayingAniList[static_cast<size_t>(p)]) {
      D.RemoveQuadAt(4 * p);
      D.RemoveCharacter(p);
    }
}

// Moves the newest quads into Input where a position is at rest. A rolling position keeps its
// glyph until it has finished, and a later pass picks up whatever is newest by then.
void CustomerTextMeshBeat::FillInput() {
  CustomerTextMeshMeshInfo& D = *Input;
  const CustomerTextMeshMeshInfo& S = *mWillFillInput;
  // A shift or a full refresh touches every position, so it waits for all of them. Returning early
  // leaves the flags set and the next pass tries again.
  if (bForceChangeOffsetXMeshInfo || bWillRefreshAllCharacter) {
    // At rest: the same count in both, every position finished and showing one character.
    const CustomerTextMeshMeshInfo& L = *lastInput;
    if (D.count() != L.count()) return;
    ReSizeWorldAniBeginTimeList(D, L);
    for (int p = 0; p < D.count(); ++p)
      if (!orOneWoldFinishAni(p) ||
          D.mCharacterList[static_cast<size_t>(p)]->character != L.mCharacterList[static_cast<size_t>(p)]->character)
        return;
    if (bWillRefreshAllCharacter) {
      bRefreshAllCharacter = true;
      bWillRefreshAllCharacter = false;
    }
  }
  ReSizeWorldAniBeginTimeList(S, D);
  for (int p = 0; p < S.count(); ++p) {
    if (!orOneWoldFinishAni(p)) continue;
    // After a shift or a refresh even an unchanged character has new coordinates and must be
    // copied; otherwise only changed or added positions are.
    if (bForceChangeOffsetXMeshInfo || bRefreshAllCharacter || p >= D.count() ||
        S.mCharacterList[static_cast<size_t>(p)]->character != D.mCharacterList[static_cast<size_t>(p)]->character) {
      if (p < D.count()) {
        D.ReplaceQuad(4 * p, S, 4 * p);
        D.ReplaceCharacter(p, *S.mCharacterList[static_cast<size_t>(p)]);
      } else {
        D.AddQuad(S, 4 * p);
        D.AddCharacter(*S.mCharacterList[static_cast<size_t>(p)]);
      }
    }
  }
  for (int p = D.count() - 1; p >= S.count(); --p)
    if (orOneWoldFinishAni(p)) {
      D.RemoveQuadAt(4 * p);
      D.RemoveCharacter(p);
    }
  if (bForceChangeOffsetXMeshInfo && !bRefreshAllCharacter && !lastInput->vertices.empty() && !D.vertices.empty()) {
    // Moves the outgoing glyphs along with the new alignment. Centred digits with an advance of 10
    // start at -10 for two and at -15 for three, so with the same first digit dx is -5. In a full
    // refresh the old quads keep their place.
    const float dx = D.vertices[0].x - lastInput->vertices[0].x;
    for (Vector3& v : lastInput->vertices) v.x += dx;
  }
  bForceChangeOffsetXMeshInfo = false;
}

// Appends one quad at vertexCount, shifted by dy. A negative alpha keeps the snapshot's own alpha,
// any other replaces it. When the arrays are full, the capacity doubles: 40 vertices are 10 quads,
// and 40 / 2 asks for 20; the minimum is 8.
void CustomerTextMeshBeat::EmitQuad(const CustomerTextMeshMeshInfo& from, int p, float dy, int alpha) {
  CustomerTextMesh& t = *mText;
  if (!HasQuad(from, 4 * p)) return;
  // A pass may write more quads than the rebuild sized for.
  if (static_cast<size_t>(t.vertexCount) + 4 > t.vertices.size())
    t.ResetMeshSize(std::max(8, static_cast<int>(t.vertices.size() / 2)));
  for (int j = 0; j < 4; ++j) {
    const size_t v = static_cast<size_t>(4 * p + j), k = static_cast<size_t>(t.vertexCount);
    Vector3 pos = from.vertices[v];
    pos.y += dy;
    Color32 col = from.colors32[v];
    if (alpha >= 0) col.a = static_cast<uint8_t>(alpha);
    t.vertices[k] = pos;
    t.uvs0[k] = from.uvs0[v];
    t.colors32[k] = col;
    ++t.vertexCount;
  }
}

void CustomerTextMeshBeat::PlayAni() {
  CustomerTextMesh* t = mText.get();
  if (!t || !started_) return;
  // One time for the whole pass, set before the first orOneWoldFinishAni call.
  now_ = engine::Time::time;
  t->vertexCount = 0;
  // Must run before FillInput, which could replace the glyph that has just landed with a newer
  // one; lastInput would then miss the glyph actually shown.
  FillLastInput();
  FillInput();
  // Cleared only now, because FillLastInput recognises an ended roll by this flag.
  for (size_t p = 0; p < mWorldisPlayingAniList.size(); ++p)
    if (mWorldisPlayingAniList[p] && orOneWoldFinishAni(static_cast<int>(p))) mWorldisPlayingAniList[p] = false;
  ReSizeWorldAniBeginTimeList(*Input, *lastInput);
  const engine::Font* font = t->font();
  // The distance of a roll in local units: font size 32, character size 0.5 and scale 1 give 16.
  // Without a font it is 0.
  const float h = static_cast<float>(font ? font->fontSize() : 0) * t->characterSize() * fAniHeightScale;
  const CustomerTextMeshMeshInfo& in = *Input;
  const CustomerTextMeshMeshInfo& last = *lastInput;
  const int inCount = in.count(), lastCount = last.count();
  auto progress = [&](int p) {
    return std::clamp(static_cast<float>((now_ - mWorldAniBeginTimeList[static_cast<size_t>(p)]) / fAlphaTime), 0.0f,
                      1.0f);
  };
  for (int p = 0; p < inCount; ++p) {
    // A resting position starts to roll when Input and lastInput show different characters there,
    // when lastInput has none, or when all are refreshed.
    if (orOneWoldFinishAni(p) && !mWorldisPlayingAniList[static_cast<size_t>(p)] &&
        (p >= lastCount ||
         last.mCharacterList[static_cast<size_t>(p)]->character !=
             in.mCharacterList[static_cast<size_t>(p)]->character ||
         bRefreshAllCharacter)) {
      mWorldisPlayingAniList[static_cast<size_t>(p)] = true;
      // Starting at now_ makes the position unfinished at once, so the branch below already draws
      // it in this pass, at progress 0.
      mWorldAniBeginTimeList[static_cast<size_t>(p)] = now_;
    }
    if (orOneWoldFinishAni(p)) {
      EmitQuad(in, p, 0, -1);
    } else {
      // At progress 0.25 with h = 16, the old glyph is 4 up with alpha 191 and the new one 12
      // below its place with alpha 63.
      const float tt = progress(p);
      if (p < lastCount) EmitQuad(last, p, h * tt, static_cast<int>((1 - tt) * 255));
      EmitQuad(in, p, -h * (1 - tt), static_cast<int>(tt * 255));
    }
  }
  // The text has become shorter: these positions roll out with nothing coming in. From 100 to 99
  // this is position 2.
  for (int p = inCount; p < lastCount; ++p) {
    if (orOneWoldFinishAni(p) && !mWorldisPlayingAniList[static_cast<size_t>(p)] &&
        (last.mCharacterList[static_cast<size_t>(p)]->isVisible || bRefreshAllCharacter)) {
      mWorldAniBeginTimeList[static_cast<size_t>(p)] = now_;
      mWorldisPlayingAniList[static_cast<size_t>(p)] = true;
    }
    if (!orOneWoldFinishAni(p)) {
      const float tt = progress(p);
      EmitQuad(last, p, h * tt, static_cast<int>((1 - tt) * 255));
    }
  }
  // A refresh lasts one pass; by now it has started the rolls, and leaving it set would restart
  // them when they end.
  bRefreshAllCharacter = false;
  t->ClearUnusedVertices();
  // Uploads directly and not through ForceUpdateMesh, which would call the change handler and lead
  // back here.
  t->UploadMesh();
}

}  // namespace TextBeat

// ---- registration ----

namespace TextBeat {
using namespace engine::reflect;

// UpdateText is registered twice, for a number and for a string; the lambdas pick the overload, as
// the bare method name would be ambiguous.
REELWICK_REFLECT(CustomerTextMeshBeat) {
  Class<CustomerTextMeshMeshInfo::CharacterInfo>("TextBeat.CustomerTextMeshMeshInfo.CharacterInfo",
                                                 "One position of a text mesh snapshot")
      .field("character", &CustomerTextMeshMeshInfo::CharacterInfo::character, "The UTF-16 code unit")
      .field("isVisible", &CustomerTextMeshMeshInfo::CharacterInfo::isVisible, "Always true")
      .field("characterSize", &CustomerTextMeshMeshInfo::CharacterInfo::characterSize,
             "The text mesh's character size when taken");
  Class<CustomerTextMeshMeshInfo>("TextBeat.CustomerTextMeshMeshInfo", "A snapshot of a text mesh's quads")
      .field("mCharacterList", &CustomerTextMeshMeshInfo::mCharacterList, "Per position, its character")
      .field("vertices", &CustomerTextMeshMeshInfo::vertices, "Positions; position p owns 4p to 4p + 3")
      .field("uvs0", &CustomerTextMeshMeshInfo::uvs0, "Texture coordinates")
      .field("colors32", &CustomerTextMeshMeshInfo::colors32, "Vertex colours");
  RegisterObjectPool<CustomerTextMeshMeshInfo::CharacterInfo>(
      Class<ObjectPool<CustomerTextMeshMeshInfo::CharacterInfo>>(
          "TextBeat.ObjectPool_CustomerTextMeshMeshInfo_CharacterInfo", "The shared pool of text mesh position records",
          ClassKind::Static));
  Class<CustomerTextMeshBeat>("TextBeat.CustomerTextMeshBeat",
                              "A coin value on a CustomerTextMesh whose changed digits roll")
      .base<engine::Behaviour>()
      .method(
          "UpdateText", [](CustomerTextMeshBeat& b, uint64_t value) { b.UpdateText(value); },
          "Shows an unsigned 64-bit value, grouped by commas; changed positions roll")
      .names({"value"})
      .method(
          "UpdateText", [](CustomerTextMeshBeat& b, const std::u16string& text) { b.UpdateText(text); },
          "Sets the text mesh's text")
      .names({"text"})
      .field("bUseNoGCStringBuilder", &CustomerTextMeshBeat::bUseNoGCStringBuilder,
             "Format through the reused buffer (false: plain digits, a new text each time)")
      .field("prefix", &CustomerTextMeshBeat::prefix, "Put in front of the digits")
      .field("fAlphaTime", &CustomerTextMeshBeat::fAlphaTime, "Seconds of one roll")
      .field("fAniHeightScale", &CustomerTextMeshBeat::fAniHeightScale, "Roll height as a multiple of the font size")
      .readonly(
          "lastInput", [](CustomerTextMeshBeat& b) { return b.lastInput; }, "Per position, the outgoing glyph")
      .readonly(
          "Input", [](CustomerTextMeshBeat& b) { return b.Input; }, "Per position, the incoming or resting glyph")
      .readonly(
          "mWillFillInput", [](CustomerTextMeshBeat& b) { return b.mWillFillInput; }, "The newest built quads");
}

}  // namespace TextBeat
