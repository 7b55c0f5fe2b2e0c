/*
 * Turns the JSON text of a skeleton into a SkeletonData and answers name lookups on it. Parse
 * reads atlases, bones, slots, attachments and then animations, an order the code needs because
 * names become indexes by searching what has already been read. Reader fetches the members and
 * throws a FormatException on bad input, which drops the half-built data, so a caller gets a whole
 * skeleton or none. Corners are worked out while parsing, but texture coordinates wait until
 * ResolvePage is told a page's size in pixels.
 */
#include "engine/anim/SkeletonData.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Errors.h"
#include "engine/core/Json.h"
#include "engine/math/Mathf.h"

namespace engine {
namespace {

using Json = rapidjson::Value;

// Reads members with messages that name the file and the place.
class Reader {
 public:
  explicit Reader(const std::string& file) : file_(file) {}

  // Being noreturn lets Curve and String end in a Fail call without a return value, and lets
  // callers use a pointer or index straight after the check that rejects it.
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw FormatException(file_ + ": " + where + ": " + what);
  }
  // A member set to null counts as absent, so "parent": null means the same as no parent at all.
  // The value passed in must already be known to be an object, which is why callers test IsObject
  // first.
  const Json* Member(const Json& obj, const char* key) const {
    auto it = obj.FindMember(key);
    return it == obj.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
  }
  const Json& Object(const Json& obj, const char* key, const std::string& where) const {
    const Json* v = Member(obj, key);
    if (!v) Fail(where, std::string("missing \"") + key + "\"");
    if (!v->IsObject()) Fail(where + "." + key, "an object expected");
    return *v;
  }
  const Json& Array(const Json& obj, const char* key, const std::string& where) const {
    const Json* v = Member(obj, key);
    if (!v) Fail(where, std::string("missing \"") + key + "\"");
    if (!v->IsArray()) Fail(where + "." + key, "an array expected");
    return *v;
  }
  // A null fallback makes the member required, while any other fallback, even "", makes it
  // optional. A member that is present with the wrong type fails in both cases.
  std::string String(const Json& obj, const char* key, const std::string& where, const char* fallback = nullptr) const {
    const Json* v = Member(obj, key);
    if (!v) {
      if (fallback) return fallback;
      Fail(where, std::string("missing \"") + key + "\"");
    }
    if (!v->IsString()) Fail(where + "." + key, "a string expected");
    // The length is passed along because a JSON string may contain a NUL character, which would
    // otherwise cut the name short.
    return {v->GetString(), v->GetStringLength()};
  }
  float Number(const Json& obj, const char* key, const std::string& where, float fallback) const {
    const Json* v = Member(obj, key);
    if (!v) return fallback;
    if (!v->IsNumber()) Fail(where + "." + key, "a number expected");
    double d = v->GetDouble();
    if (!std::isfinite(d)) Fail(where + "." + key, "a finite number expected");
    return static_cast<float>(d);
  }
  // A key without a time sits at 0, so the first key of a timeline may leave it out.
  float Time(const Json& key, const std::string& where) const {
    float t = Number(key, "time", where, 0);
    if (t < 0) Fail(where + ".time", "a time of 0 or more expected");
    return t;
  }
  Color ColorOf(const Json& obj, const char* key, const std::string& where, Color fallback) const {
    const Json* v = Member(obj, key);
    if (!v) return fallback;
    if (!v->IsArray() || (v->Size() != 3 && v->Size() != 4))
      Fail(where + "." + key, "[r, g, b] or [r, g, b, a] expected");
    // Alpha starts at 1 and is overwritten only by a fourth number: [1, 0, 0] gives opaque red,
    // {1, 0, 0, 1}.
    float c[4] = {1, 1, 1, 1};
    for (rapidjson::SizeType i = 0; i < v->Size(); ++i) {
      if (!(*v)[i].IsNumber()) Fail(where + "." + key, "numbers expected");
      c[i] = static_cast<float>((*v)[i].GetDouble());
    }
    return {c[0], c[1], c[2], c[3]};
  }
  Rect RectOf(const Json& obj, const char* key, const std::string& where) const {
    const Json* v = Member(obj, key);
    if (!v) Fail(where, std::string("missing \"") + key + "\"");
    if (!v->IsArray() || v->Size() != 4) Fail(where + "." + key, "[x, y, width, height] expected");
    float r[4];
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
      if (!(*v)[i].IsNumber()) Fail(where + "." + key, "numbers expected");
      r[i] = static_cast<float>((*v)[i].GetDouble());
    }
    if (r[2] < 0 || r[3] < 0) Fail(where + "." + key, "a width and height of 0 or more expected");
    return {r[0], r[1], r[2], r[3]};
  }
  KeyCurve Curve(const Json& key, const std::string& where) const {
    std::string c = String(key, "curve", where, "linear");
    if (c == "linear") return KeyCurve::Linear;
    if (c == "stepped") return KeyCurve::Stepped;
    Fail(where + ".curve", "\"linear\" or \"stepped\" expected, got \"" + c + "\"");
  }

 private:
  // Held by reference, so the string must outlive the Reader. Parse passes the fileName_ of the
  // data it is building, which lives at least as long as the Reader does.
  const std::string& file_;
};

std::string Name(const Json& v) { return {v.GetString(), v.GetStringLength()}; }

// Reads one timeline. The callback turns a key object into its value, and the shared parts (time,
// order, curve) are handled here. Each key adds one entry to times, values and curves, so the
// three arrays stay equal in length and share an index.
template <class V, class F>
KeyTimeline<V> ReadKeys(const Reader& r, const Json& keys, const std::string& where, int target, F&& value) {
  if (!keys.IsArray()) r.Fail(where, "an array of keys expected");
  KeyTimeline<V> tl;
  tl.target = target;
  // Times are 0 or more, so starting at -1 lets the first key through whatever its time.
  float last = -1;
  for (rapidjson::SizeType i = 0; i < keys.Size(); ++i) {
    std::string at = where + "[" + std::to_string(i) + "]";
    const Json& k = keys[i];
    if (!k.IsObject()) r.Fail(at, "a key object expected");
    float t = r.Time(k, at);
    // Equal times are accepted: 0.5 followed by 0.5 passes, while 0.5 followed by 0.4 fails.
    if (t < last) r.Fail(at + ".time", "keys must be in time order");
    last = t;
    tl.times.push_back(t);
    tl.values.push_back(value(k, at));
    tl.curves.push_back(r.Curve(k, at));
  }
  return tl;
}

}  // namespace

void RegionAttachment::ComputeCorners() {
  // The quad is centred on (x, y) in bone space, turned by `rotation` and scaled.
  float hw = width * scaleX * 0.5f, hh = height * scaleY * 0.5f;
  float rad = rotation * Mathf::Deg2Rad;
  float c = std::cos(rad), s = std::sin(rad);
  // This order, counterclockwise from the bottom-left, must match the order in which ResolvePage
  // fills uvs, or the picture would appear turned or mirrored on its quad.
  const Vector2 local[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  // Rotation comes before the offset, so the quad turns about its own centre. For a 4 by 2 quad at
  // (10, 0) with unit scale and a rotation of 90, corner 0 goes from (-2, -1) to (1, -2) and ends
  // at (11, -2).
  for (int i = 0; i < 4; ++i) corners[i] = {x + local[i].x * c - local[i].y * s, y + local[i].x * s + local[i].y * c};
}

std::shared_ptr<SkeletonData> SkeletonData::Parse(std::string_view json, std::string fileName) {
  auto data = std::make_shared<SkeletonData>();
  data->fileName_ = std::move(fileName);
  Reader r(data->fileName_);

  rapidjson::Document doc;
  json::Result parsed = json::Parse(json, doc);
  if (!parsed.ok)
    r.Fail("line " + std::to_string(parsed.line) + ", column " + std::to_string(parsed.column) + " (offset " +
               std::to_string(parsed.offset) + ")",
           parsed.message);
  if (!doc.IsObject()) r.Fail("top level", "an object expected");

  data->name_ = r.String(doc, "name", "top level", "");
  data->scale_ = r.Number(doc, "scale", "top level", 1);
  if (data->scale_ <= 0) r.Fail("scale", "a positive number expected");

  // Atlases: pages and their regions.
  if (const Json* atlases = r.Member(doc, "atlases")) {
    if (!atlases->IsArray()) r.Fail("atlases", "an array expected");
    for (rapidjson::SizeType a = 0; a < atlases->Size(); ++a) {
      std::string at = "atlases[" + std::to_string(a) + "]";
      const Json& aj = (*atlases)[a];
      if (!aj.IsObject()) r.Fail(at, "an object expected");
      AtlasData atlas;
      atlas.name = r.String(aj, "name", at, "");
      const Json& pages = r.Array(aj, "pages", at);
      for (rapidjson::SizeType p = 0; p < pages.Size(); ++p) {
        std::string pt = at + ".pages[" + std::to_string(p) + "]";
        const Json& pj = pages[p];
        if (!pj.IsObject()) r.Fail(pt, "an object expected");
        AtlasPageData page;
        page.texture = r.String(pj, "texture", pt);
        // Without a name the page is called by its texture path, so the texture has to be read
        // first.
        page.name = r.String(pj, "name", pt, page.texture.c_str());
        page.shader = r.String(pj, "shader", pt, "Sprites/Default");
        // Without a size, width and height stay 0, which tells the loader to use the size of the
        // texture itself.
        if (const Json* size = r.Member(pj, "size")) {
          if (!size->IsArray() || size->Size() != 2 || !(*size)[0].IsInt() || !(*size)[1].IsInt() ||
              (*size)[0].GetInt() <= 0 || (*size)[1].GetInt() <= 0)
            r.Fail(pt + ".size", "[width, height] in whole pixels expected");
          page.width = (*size)[0].GetInt();
          page.height = (*size)[1].GetInt();
        }
        const Json& regions = r.Array(pj, "regions", pt);
        for (rapidjson::SizeType g = 0; g < regions.Size(); ++g) {
          std::string gt = pt + ".regions[" + std::to_string(g) + "]";
          if (!regions[g].IsObject()) r.Fail(gt, "an object expected");
          page.regions.push_back({r.String(regions[g], "name", gt), r.RectOf(regions[g], "rect", gt)});
        }
        atlas.pages.push_back(std::move(page));
      }
      data->atlases_.push_back(std::move(atlas));
    }
  }

  // Bones: parents come before their children.
  const Json& bones = r.Array(doc, "bones", "top level");
  if (bones.Empty()) r.Fail("bones", "at least one bone expected");
  for (rapidjson::SizeType i = 0; i < bones.Size(); ++i) {
    std::string at = "bones[" + std::to_string(i) + "]";
    const Json& bj = bones[i];
    if (!bj.IsObject()) r.Fail(at, "an object expected");
    BoneData b;
    b.index = static_cast<int>(i);
    b.name = r.String(bj, "name", at);
    // The bone is not in the list yet, so this search sees only earlier bones. The same holds for
    // the parent search below, so a bone that names itself or a later bone as its parent is
    // refused.
    if (data->FindBoneIndex(b.name) >= 0) r.Fail(at + ".name", "a second bone named \"" + b.name + "\"");
    // Together the two branches leave exactly one root, bone 0: it cannot name a parent because no
    // earlier bone exists, and the others must. A parent's index is therefore lower than its
    // child's, so a single forward pass over the bones meets parents first.
    if (r.Member(bj, "parent")) {
      std::string parent = r.String(bj, "parent", at);
      b.parent = data->FindBoneIndex(parent);
      if (b.parent < 0) r.Fail(at + ".parent", "no earlier bone named \"" + parent + "\"");
    } else if (i > 0) {
      r.Fail(at, "only the first bone may have no parent");
    }
    b.x = r.Number(bj, "x", at, 0);
    b.y = r.Number(bj, "y", at, 0);
    b.rotation = r.Number(bj, "rotation", at, 0);
    b.scaleX = r.Number(bj, "scaleX", at, 1);
    b.scaleY = r.Number(bj, "scaleY", at, 1);
    data->bones_.push_back(std::move(b));
  }

  // Slots in draw order, first drawn first.
  std::vector<std::string> setupAttachment;
  if (const Json* slots = r.Member(doc, "slots")) {
    if (!slots->IsArray()) r.Fail("slots", "an array expected");
    for (rapidjson::SizeType i = 0; i < slots->Size(); ++i) {
      std::string at = "slots[" + std::to_string(i) + "]";
      const Json& sj = (*slots)[i];
      if (!sj.IsObject()) r.Fail(at, "an object expected");
      SlotData s;
      s.index = static_cast<int>(i);
      s.name = r.String(sj, "name", at);
      if (data->FindSlotIndex(s.name) >= 0) r.Fail(at + ".name", "a second slot named \"" + s.name + "\"");
      std::string bone = r.String(sj, "bone", at);
      s.bone = data->FindBoneIndex(bone);
      if (s.bone < 0) r.Fail(at + ".bone", "no bone named \"" + bone + "\"");
      s.color = r.ColorOf(sj, "color", at, Color::white());
      // Attachments have not been read at this point, so only the name is kept, one entry per slot
      // and "" for none. The loop after the attachments section turns it into an index.
      setupAttachment.push_back(r.String(sj, "attachment", at, ""));
      data->slots_.push_back(std::move(s));
    }
  }
  // Each slot gets a list, possibly empty, even if the file has no attachments section, so a valid
  // slot index is also a valid index here.
  data->attachments_.resize(data->slots_.size());

  // Attachments by slot, then by name.
  if (const Json* atts = r.Member(doc, "attachments")) {
    if (!atts->IsObject()) r.Fail("attachments", "an object expected");
    for (auto it = atts->MemberBegin(); it != atts->MemberEnd(); ++it) {
      std::string slotName = Name(it->name);
      std::string at = "attachments." + slotName;
      int slot = data->FindSlotIndex(slotName);
      if (slot < 0) r.Fail(at, "no slot named \"" + slotName + "\"");
      if (!it->value.IsObject()) r.Fail(at, "an object expected");
      for (auto a = it->value.MemberBegin(); a != it->value.MemberEnd(); ++a) {
        RegionAttachment ra;
        ra.name = Name(a->name);
        std::string aat = at + "." + ra.name;
        if (!a->value.IsObject()) r.Fail(aat, "an object expected");
        const Json& aj = a->value;
        // The region defaults to the attachment's own name, so an attachment "head" cut from a
        // region "head" need not repeat it.
        ra.region = r.String(aj, "region", aat, ra.name.c_str());
        const AtlasRegionData* found = nullptr;
        // The first match in file order wins: if pages 0 and 1 both have a region "head", page 0
        // is used. The break leaves only the innermost loop, and the !found conditions stop the
        // outer two before they move on. The pointer stays valid because the atlases are complete
        // by now and no longer grow.
        for (size_t x = 0; x < data->atlases_.size() && !found; ++x)
          for (size_t p = 0; p < data->atlases_[x].pages.size() && !found; ++p)
            for (const AtlasRegionData& g : data->atlases_[x].pages[p].regions)
              if (g.name == ra.region) {
                found = &g;
                ra.atlas = static_cast<int>(x);
                ra.page = static_cast<int>(p);
                break;
              }
        if (!found) r.Fail(aat + ".region", "no atlas region named \"" + ra.region + "\"");
        ra.x = r.Number(aj, "x", aat, 0);
        ra.y = r.Number(aj, "y", aat, 0);
        ra.rotation = r.Number(aj, "rotation", aat, 0);
        ra.scaleX = r.Number(aj, "scaleX", aat, 1);
        ra.scaleY = r.Number(aj, "scaleY", aat, 1);
        // The size defaults to the region's size in texture pixels, so one pixel becomes one
        // skeleton unit before scaling.
        ra.width = r.Number(aj, "width", aat, found->rect.width);
        ra.height = r.Number(aj, "height", aat, found->rect.height);
        ra.color = r.ColorOf(aj, "color", aat, Color::white());
        // Must come after position, rotation, scale and size are set, since the corners are stored
        // and do not follow later changes to those fields.
        ra.ComputeCorners();
        // RapidJSON keeps repeated members of an object, so a name written twice in one slot
        // arrives here twice and has to be caught by hand.
        if (data->FindAttachmentIndex(slot, ra.name) >= 0) r.Fail(aat, "a second attachment of that name");
        data->attachments_[static_cast<size_t>(slot)].push_back(std::move(ra));
      }
    }
  }
  // Slots that named no setup attachment keep their default of -1. A name must match an attachment
  // of the same slot, not of another one.
  for (size_t i = 0; i < data->slots_.size(); ++i) {
    if (setupAttachment[i].empty()) continue;
    int a = data->FindAttachmentIndex(static_cast<int>(i), setupAttachment[i]);
    if (a < 0)
      r.Fail("slots[" + std::to_string(i) + "].attachment",
             "slot \"" + data->slots_[i].name + "\" has no attachment \"" + setupAttachment[i] + "\"");
    data->slots_[i].attachment = a;
  }

  // Animations.
  if (const Json* anims = r.Member(doc, "animations")) {
    if (!anims->IsObject()) r.Fail("animations", "an object expected");
    for (auto it = anims->MemberBegin(); it != anims->MemberEnd(); ++it) {
      std::string name = Name(it->name);
      std::string at = "animations." + name;
      if (!it->value.IsObject()) r.Fail(at, "an object expected");
      // The 0 is a placeholder, because the duration depends on the keys and is set once they have
      // been read.
      auto anim = std::make_shared<Animation>(name, 0);
      // Collects the latest key time over the timelines: rotations ending at 1.5 and colours
      // ending at 2 give a default duration of 2.
      float end = 0;
      if (const Json* bj = r.Member(it->value, "bones")) {
        if (!bj->IsObject()) r.Fail(at + ".bones", "an object expected");
        for (auto b = bj->MemberBegin(); b != bj->MemberEnd(); ++b) {
          std::string boneName = Name(b->name);
          std::string bt = at + ".bones." + boneName;
          int bone = data->FindBoneIndex(boneName);
          if (bone < 0) r.Fail(bt, "no bone named \"" + boneName + "\"");
          if (!b->value.IsObject()) r.Fail(bt, "an object expected");
          for (auto t = b->value.MemberBegin(); t != b->value.MemberEnd(); ++t) {
            std::string kind = Name(t->name);
            std::string tt = bt + "." + kind;
            if (kind == "rotate") {
              anim->rotations.push_back(
                  ReadKeys<float>(r, t->value, tt, bone,
                                  [&](const Json& k, const std::string& w) { return r.Number(k, "angle", w, 0); }));
              end = std::max(end, anim->rotations.back().lastTime());
            } else if (kind == "translate" || kind == "scale") {
              // A component left out of a key takes the neutral value for its kind: {"x": 2} means
              // (2, 1) for a scale and (2, 0) for a translation. A default of 0 for scale would
              // flatten the bone.
              float def = kind == "scale" ? 1 : 0;
              auto tl = ReadKeys<Vector2>(r, t->value, tt, bone, [&](const Json& k, const std::string& w) {
                return Vector2(r.Number(k, "x", w, def), r.Number(k, "y", w, def));
              });
              end = std::max(end, tl.lastTime());
              (kind == "scale" ? anim->scales : anim->translations).push_back(std::move(tl));
            } else {
              r.Fail(tt, "\"rotate\", \"translate\" or \"scale\" expected");
            }
          }
        }
      }
      if (const Json* sj = r.Member(it->value, "slots")) {
        if (!sj->IsObject()) r.Fail(at + ".slots", "an object expected");
        for (auto s = sj->MemberBegin(); s != sj->MemberEnd(); ++s) {
          std::string slotName = Name(s->name);
          std::string st = at + ".slots." + slotName;
          int slot = data->FindSlotIndex(slotName);
          if (slot < 0) r.Fail(st, "no slot named \"" + slotName + "\"");
          if (!s->value.IsObject()) r.Fail(st, "an object expected");
          for (auto t = s->value.MemberBegin(); t != s->value.MemberEnd(); ++t) {
            std::string kind = Name(t->name);
            std::string tt = st + "." + kind;
            if (kind == "color") {
              anim->colors.push_back(ReadKeys<Color>(r, t->value, tt, slot, [&](const Json& k, const std::string& w) {
                return r.ColorOf(k, "color", w, Color::white());
              }));
              end = std::max(end, anim->colors.back().lastTime());
            } else if (kind == "attachment") {
              // These keys carry an index and no curve, so they are read here instead of through
              // ReadKeys. The time rules are the same: 0 or more, and not going backwards.
              if (!t->value.IsArray()) r.Fail(tt, "an array of keys expected");
              AttachmentTimeline tl;
              tl.slot = slot;
              float last = -1;
              for (rapidjson::SizeType i = 0; i < t->value.Size(); ++i) {
                std::string kt = tt + "[" + std::to_string(i) + "]";
                const Json& k = t->value[i];
                if (!k.IsObject()) r.Fail(kt, "a key object expected");
                float time = r.Time(k, kt);
                if (time < last) r.Fail(kt + ".time", "keys must be in time order");
                last = time;
                // A key whose name is missing or null stores -1, the same value a slot uses for
                // having no attachment.
                int index = -1;
                if (r.Member(k, "name")) {
                  std::string an = r.String(k, "name", kt);
                  index = data->FindAttachmentIndex(slot, an);
                  if (index < 0) r.Fail(kt + ".name", "slot \"" + slotName + "\" has no attachment \"" + an + "\"");
                }
                tl.times.push_back(time);
                tl.attachments.push_back(index);
              }
              // An empty key array is allowed, and calling back() on an empty vector would be
              // undefined.
              if (!tl.times.empty()) end = std::max(end, tl.times.back());
              anim->attachments.push_back(std::move(tl));
            } else {
              r.Fail(tt, "\"attachment\" or \"color\" expected");
            }
          }
        }
      }
      // The duration defaults to the last key's time.
      float duration = r.Number(it->value, "duration", at, end);
      // A duration given in the file takes precedence over the keys, and it may be shorter or
      // longer than the last key's time.
      if (duration < 0) r.Fail(at + ".duration", "a duration of 0 or more expected");
      anim->setDuration(duration);
      data->animations_.push_back(std::move(anim));
    }
  }
  return data;
}

// The pointer aims into the bone list, so it is valid only while this SkeletonData lives. Callers
// that keep it must hold the shared pointer too.
const BoneData* SkeletonData::FindBone(std::string_view name) const {
  int i = FindBoneIndex(name);
  return i < 0 ? nullptr : &bones_[static_cast<size_t>(i)];
}

const SlotData* SkeletonData::FindSlot(std::string_view name) const {
  int i = FindSlotIndex(name);
  return i < 0 ? nullptr : &slots_[static_cast<size_t>(i)];
}

// A linear search that returns the first match. Parse relies on it working on a partly filled
// list, to find duplicates and earlier parents.
int SkeletonData::FindBoneIndex(std::string_view name) const {
  for (size_t i = 0; i < bones_.size(); ++i)
    if (bones_[i].name == name) return static_cast<int>(i);
  return -1;
}

int SkeletonData::FindSlotIndex(std::string_view name) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].name == name) return static_cast<int>(i);
  return -1;
}

// The index counts within one slot's list, so it means nothing without the slot: index 0 of slot 1
// and index 0 of slot 2 are different attachments. A slot out of range gives -1, like an unknown
// name.
int SkeletonData::FindAttachmentIndex(int slot, std::string_view name) const {
  if (slot < 0 || static_cast<size_t>(slot) >= attachments_.size()) return -1;
  const auto& list = attachments_[static_cast<size_t>(slot)];
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

// Parse accepts repeated animation names, and the first one in file order is the one found here.
// The result shares ownership, so it can outlive the SkeletonData.
std::shared_ptr<Animation> SkeletonData::FindAnimation(std::string_view name) const {
  for (const auto& a : animations_)
    if (a->name() == name) return a;
  return nullptr;
}

// The atlas and page must be valid indexes, as they are not checked here. A size of 0 or less
// leaves the coordinates as they were. Calling it again with another size is fine, since the
// values are computed afresh from the region's rectangle.
void SkeletonData::ResolvePage(int atlas, int page, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const auto& pageData = atlases_[static_cast<size_t>(atlas)].pages[static_cast<size_t>(page)];
  for (auto& list : attachments_)
    for (RegionAttachment& a : list) {
      if (a.atlas != atlas || a.page != page) continue;
      for (const AtlasRegionData& g : pageData.regions) {
        if (g.name != a.region) continue;
        // Inset by half a texel so bilinear filtering and mipmaps at the quad's
        // rim read only this region's texels, never a line of its neighbour's.
        const float insetX = std::min(0.5f, g.rect.width / 2), insetY = std::min(0.5f, g.rect.height / 2);
        // For a region at x 64, 32 wide, on a page 256 wide, u runs from 64.5 / 256 to 95.5 / 256.
        // The cap at half the region's size keeps a region narrower than one pixel from turning
        // inside out: both edges then meet in its middle.
        float u0 = (g.rect.x + insetX) / static_cast<float>(width);
        float v0 = (g.rect.y + insetY) / static_cast<float>(height);
        float u1 = (g.rect.x + g.rect.width - insetX) / static_cast<float>(width);
        float v1 = (g.rect.y + g.rect.height - insetY) / static_cast<float>(height);
        // Bottom-left, bottom-right, top-right, top-left, as in corners. Rectangles have y up, so
        // v0 is the bottom edge and needs no flip.
        a.uvs[0] = {u0, v0};
        a.uvs[1] = {u1, v0};
        a.uvs[2] = {u1, v1};
        a.uvs[3] = {u0, v1};
        break;
      }
    }
}

}  // namespace engine
