/*
 * Turns property names into small integer ids and stores typed shader values under those ids. The
 * setters go through Slot, which finds or makes the entry and gives it the wanted type; the typed
 * getters go through Find and check the type before they read. Entries past size_ are dead but
 * keep their array storage, so a sheet that is emptied and refilled reuses its memory. The name
 * table is shared by the whole process and takes no lock here, so calls that may add a name must
 * not overlap with others.
 */
#include "engine/render/PropertySheet.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "engine/render/Texture2D.h"

namespace engine {

namespace {
// The is_transparent tag, together with std::equal_to<> in the table, lets find take a string_view
// as it is, so looking up a known name builds no std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// An id is the name's index in names, and ids maps the name back to it. The two must grow
// together: with three names held, the next new one gets id 3.
struct NameTable {
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> ids;
  std::vector<std::string> names;
};
// Allocated once and never deleted, so names stay readable while other static objects are
// destroyed at exit.
NameTable& Names() {
  static auto* table = new NameTable();
  return *table;
}
}  // namespace

int PropertyToID(std::string_view name) {
  NameTable& t = Names();
  if (auto it = t.ids.find(name); it != t.ids.end()) return it->second;
  int id = static_cast<int>(t.names.size());
  t.names.emplace_back(name);
  t.ids.emplace(std::string(name), id);
  return id;
}

const std::string& PropertyName(int id) {
  static const std::string empty;
  NameTable& t = Names();
  return id >= 0 && static_cast<size_t>(id) < t.names.size() ? t.names[static_cast<size_t>(id)] : empty;
}

const PropertyValue* PropertySheet::Find(int id) const {
  for (size_t i = 0; i < size_; ++i)
    if (entries_[i].id == id) return &entries_[i];
  return nullptr;
}

// Finds the entry for id or takes the first dead one, growing the vector only when none is left. A
// change of type drops the old texture and array; with the same type the array stays, which is how
// the array setters know the length fixed earlier. The reference holds only until entries_ next
// grows or is reordered.
PropertyValue& PropertySheet::Slot(int id, PropertyType type) {
  for (size_t i = 0; i < size_; ++i)
    if (entries_[i].id == id) {
      PropertyValue& e = entries_[i];
      if (e.type != type) {
        e.type = type;
        e.texture.reset();
        e.array.clear();
      }
      return e;
    }
  if (size_ == entries_.size()) entries_.emplace_back();
  PropertyValue& e = entries_[size_++];
  e.id = id;
  e.type = type;
  e.texture.reset();
  e.array.clear();
  e.vector = {};
  return e;
}

void PropertySheet::SetFloat(int id, float value) { Slot(id, PropertyType::Float).vector = {value, 0, 0, 0}; }
// Ints share the float slot, so they are exact only up to 16777216 (2 to the 24th) in magnitude.
void PropertySheet::SetInt(int id, int value) {
  Slot(id, PropertyType::Int).vector = {static_cast<float>(value), 0, 0, 0};
}
void PropertySheet::SetVector(int id, const Vector4& value) { Slot(id, PropertyType::Vector).vector = value; }
void PropertySheet::SetColor(int id, const Color& c) { Slot(id, PropertyType::Color).vector = {c.r, c.g, c.b, c.a}; }
void PropertySheet::SetTexture(int id, Texture* texture) { Slot(id, PropertyType::Texture).texture = texture; }
void PropertySheet::SetMatrix(int id, const Matrix4x4& value) { Slot(id, PropertyType::Matrix).matrix = value; }

// An empty array means no length is fixed yet. If the first set gives 8 entries, a later set of 3
// replaces the first three and a set of 12 copies only 8.
void PropertySheet::SetVectorArray(int id, const Vector4* values, size_t count) {
  PropertyValue& e = Slot(id, PropertyType::VectorArray);
  if (e.array.empty())
    e.array.assign(values, values + count);
  else
    std::copy_n(values, std::min(count, e.array.size()), e.array.begin());
}

void PropertySheet::SetFloatArray(int id, const float* values, size_t count) {
  PropertyValue& e = Slot(id, PropertyType::FloatArray);
  if (e.array.empty()) e.array.resize(count);
  size_t n = std::min(count, e.array.size());
  for (size_t i = 0; i < n; ++i) e.array[i] = {values[i], 0, 0, 0};
}

float PropertySheet::GetFloat(int id, float fallback) const {
  const PropertyValue* e = Find(id);
  return e && (e->type == PropertyType::Float || e->type == PropertyType::Int) ? e->vector.x : fallback;
}

// A stored float is cut towards zero: 2.9 reads as 2 and -2.9 as -2.
int PropertySheet::GetInt(int id, int fallback) const {
  const PropertyValue* e = Find(id);
  return e && (e->type == PropertyType::Float || e->type == PropertyType::Int) ? static_cast<int>(e->vector.x)
                                                                               : fallback;
}

Vector4 PropertySheet::GetVector(int id, const Vector4& fallback) const {
  const PropertyValue* e = Find(id);
  return e && (e->type == PropertyType::Vector || e->type == PropertyType::Color) ? e->vector : fallback;
}

Color PropertySheet::GetColor(int id, const Color& fallback) const {
  const PropertyValue* e = Find(id);
  return e && (e->type == PropertyType::Vector || e->type == PropertyType::Color) ? e->asColor() : fallback;
}

Texture* PropertySheet::GetTexture(int id) const {
  const PropertyValue* e = Find(id);
  return e && e->type == PropertyType::Texture ? e->texture.get() : nullptr;
}

Matrix4x4 PropertySheet::GetMatrix(int id) const {
  const PropertyValue* e = Find(id);
  return e && e->type == PropertyType::Matrix ? e->matrix : Matrix4x4{};
}

const std::vector<Vector4>* PropertySheet::GetArray(int id) const {
  const PropertyValue* e = Find(id);
  return e && (e->type == PropertyType::VectorArray || e->type == PropertyType::FloatArray) ? &e->array : nullptr;
}

// Removing A from the live entries A, B, C leaves B, C, A with size_ 2, so the live ones keep
// their order. An id that is not held changes nothing.
void PropertySheet::Remove(int id) {
  for (size_t i = 0; i < size_; ++i)
    if (entries_[i].id == id) {
      // Rotate the dead entry past the live ones so its storage is reused later.
      std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(i),
                  entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  entries_.begin() + static_cast<std::ptrdiff_t>(size_));
      --size_;
      return;
    }
}

// Entries here beyond other's count become dead but stay allocated. The vector never shrinks, so
// copying sheets of varying size settles at the largest one.
void PropertySheet::CopyFrom(const PropertySheet& other) {
  if (this == &other) return;
  if (entries_.size() < other.size_) entries_.resize(other.size_);
  for (size_t i = 0; i < other.size_; ++i) {
    const PropertyValue& s = other.entries_[i];
    PropertyValue& d = entries_[i];
    d.id = s.id;
    d.type = s.type;
    d.vector = s.vector;
    d.texture = s.texture;
    d.array = s.array;  // reuses d's capacity when it is large enough
    d.matrix = s.matrix;
  }
  size_ = other.size_;
}

}  // namespace engine
