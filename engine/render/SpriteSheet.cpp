/*
 * Turns the text of a sprite sheet into sprites in two stages. Parse checks the JSON and fills the
 * entries without needing a texture; CreateSprites then makes one sprite per entry on the texture
 * it is given. LoadFile runs both, loading the texture from the sheet's own folder. Find searches
 * the sprites already made, so it gives null until CreateSprites has succeeded.
 */
#include "engine/render/SpriteSheet.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "engine/core/Errors.h"
#include "engine/core/Json.h"
#include "engine/core/FileSystem.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {

// An empty `where` drops out together with its colon. As this never returns, the code after a
// check can rely on what was checked.
[[noreturn]] void Fail(const std::string& file, const std::string& where, const std::string& what) {
  throw FormatException("sprite sheet '" + file + "': " + (where.empty() ? "" : where + ": ") + what);
}

// Takes exactly `n` numbers. Values are stored as they are read, so after a false return `out` may
// be partly overwritten; Parse throws in that case and drops the entry.
bool ReadFloats(const rapidjson::Value& v, float* out, size_t n) {
  if (!v.IsArray() || v.Size() != n) return false;
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    if (!v[i].IsNumber()) return false;
    out[i] = static_cast<float>(v[i].GetDouble());
  }
  return true;
}

}  // namespace

SpriteSheet SpriteSheet::Parse(std::string_view json, std::string fileName) {
  SpriteSheet sheet;
  sheet.fileName_ = std::move(fileName);
  const std::string& file = sheet.fileName_;
  rapidjson::Document doc;
  json::Result parsed = json::Parse(json, doc);
  if (!parsed.ok)
    Fail(file, "line " + std::to_string(parsed.line) + ", column " + std::to_string(parsed.column) + " (offset " +
                   std::to_string(parsed.offset) + ")",
         parsed.message);
  if (!doc.IsObject()) Fail(file, "", "the sheet must be a JSON object");
  // Const iterators on both sides: clang finds mixed ones ambiguous under C++20.
  const rapidjson::Value& root = doc;
  auto tex = root.FindMember("texture");
  if (tex == root.MemberEnd() || !tex->value.IsString()) Fail(file, "", "\"texture\" must name the texture file");
  sheet.texturePath_ = tex->value.GetString();
  float sheetPpu = 1;
  if (auto p = root.FindMember("pixelsPerUnit"); p != root.MemberEnd()) {
    if (!p->value.IsNumber() || !(p->value.GetDouble() > 0))
      Fail(file, "", "\"pixelsPerUnit\" must be a positive number");
    sheetPpu = static_cast<float>(p->value.GetDouble());
  }
  auto list = root.FindMember("sprites");
  if (list == root.MemberEnd() || !list->value.IsArray()) Fail(file, "", "\"sprites\" must be an array");
  for (rapidjson::SizeType i = 0; i < list->value.Size(); ++i) {
    const rapidjson::Value& s = list->value[i];
    // The index identifies the sprite in messages until its name has been read.
    std::string where = "sprite " + std::to_string(i);
    if (!s.IsObject()) Fail(file, where, "each sprite must be an object");
    Entry e;
    auto name = s.FindMember("name");
    if (name == s.MemberEnd() || !name->value.IsString()) Fail(file, where, "\"name\" must be a string");
    e.name = name->value.GetString();
    where = "sprite '" + e.name + "'";
    float r[4];
    auto rect = s.FindMember("rect");
    if (rect == s.MemberEnd() || !ReadFloats(rect->value, r, 4))
      Fail(file, where, "\"rect\" must be [x, y, width, height]");
    e.rect = Rect(r[0], r[1], r[2], r[3]);
    e.textureRect = e.rect;
    e.pixelsPerUnit = sheetPpu;
    // A missing member keeps its default, while one that is present but malformed is refused. The
    // floats are written from &pivot.x onward, so x and y must be adjacent in Vector2; the border
    // needs the same of Vector4.
    if (auto m = s.FindMember("pivot"); m != s.MemberEnd() && !ReadFloats(m->value, &e.pivot.x, 2))
      Fail(file, where, "\"pivot\" must be [x, y]");
    if (auto m = s.FindMember("border"); m != s.MemberEnd() && !ReadFloats(m->value, &e.border.x, 4))
      Fail(file, where, "\"border\" must be [left, bottom, right, top]");
    if (auto m = s.FindMember("pixelsPerUnit"); m != s.MemberEnd()) {
      if (!m->value.IsNumber() || !(m->value.GetDouble() > 0)) Fail(file, where, "\"pixelsPerUnit\" must be positive");
      e.pixelsPerUnit = static_cast<float>(m->value.GetDouble());
    }
    // Either textureRect or offset marks the entry as packed. With offset alone, textureRect stays
    // equal to rect, as set above.
    if (auto m = s.FindMember("textureRect"); m != s.MemberEnd()) {
      if (!ReadFloats(m->value, r, 4)) Fail(file, where, "\"textureRect\" must be [x, y, width, height]");
      e.textureRect = Rect(r[0], r[1], r[2], r[3]);
      e.packed = true;
    }
    if (auto m = s.FindMember("offset"); m != s.MemberEnd()) {
      if (!ReadFloats(m->value, &e.offset.x, 2)) Fail(file, where, "\"offset\" must be [x, y]");
      e.packed = true;
    }
    if (e.rect.width <= 0 || e.rect.height <= 0) Fail(file, where, "\"rect\" needs a positive size");
    sheet.entries_.push_back(std::move(e));
  }
  return sheet;
}

SpriteSheet SpriteSheet::LoadFile(const std::string& path) {
  std::optional<std::string> text = fs::ReadFile(path);
  if (!text) throw IOException("cannot read sprite sheet '" + path + "'");
  SpriteSheet sheet = Parse(*text, path);
  // The slash is kept: "ui/a.json" gives "ui/", and a path without a slash gives an empty prefix.
  std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  sheet.CreateSprites(Texture2D::LoadFile(dir + sheet.texturePath_));
  return sheet;
}

const std::vector<Sprite*>& SpriteSheet::CreateSprites(Texture2D* texture) {
  // Once sprites exist the argument is ignored, even when it is null or another texture.
  if (!sprites_.empty()) return sprites_;
  if (!texture) throw ArgumentException("sprite sheet '" + fileName_ + "' needs its texture");
  for (const Entry& e : entries_) {
    try {
      Sprite* s =
          e.packed ? Sprite::CreatePacked(texture, e.rect, e.textureRect, e.offset, e.pivot, e.pixelsPerUnit, e.border)
                   : Sprite::Create(texture, e.rect, e.pivot, e.pixelsPerUnit, e.border);
      s->setName(e.name);
      sprites_.push_back(s);
    } catch (const ArgumentException& ex) {
      // All or nothing: the sprites made before the bad entry are destroyed and the list emptied,
      // so a later call starts over instead of returning a partial list. texture_ is set only
      // after the whole loop has succeeded.
      for (Sprite* s : sprites_) Object::DestroyImmediate(s);
      sprites_.clear();
      throw FormatException("sprite sheet '" + fileName_ + "': sprite '" + e.name + "': " + ex.what());
    }
  }
  texture_ = texture;
  return sprites_;
}

// A linear search. Parse does not refuse duplicate names, and the first in sheet order wins.
Sprite* SpriteSheet::Find(std::string_view name) const {
  for (Sprite* s : sprites_)
    if (s->name() == name) return s;
  return nullptr;
}

}  // namespace engine
