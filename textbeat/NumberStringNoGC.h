#pragma once
// Allocation-free number texts. A beat component formats each coin value into
// one UTF-16 builder whose storage is the very text its text component shows,
// so a new value is written in place: digits, then NUL up to the capacity.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/text/TextMesh.h"

namespace TextBeat {

// Stored as a 32-bit integer; Right comes before Center.
enum class TextBeatAlign : int32_t { Left = 0, Right = 1, Center = 2 };

// A growable builder of UTF-16 code units. Lowering the length keeps the
// characters beyond it; raising it writes NUL into the new positions; growth
// replaces the storage by max(2 x capacity, needed) and never writes the old one again.
class NoGCStringBuilder {
 public:
  explicit NoGCStringBuilder(int capacity);
  int capacity() const { return capacity_; }
  int length() const { return length_; }
  void setLength(int length);
  NoGCStringBuilder& Append(char16_t c);
  NoGCStringBuilder& Append(std::u16string_view text);
  char16_t at(int position) const;
  // Writes one character; position must be below the length.
  void Set(int position, char16_t c);
  char16_t* data() { return storage_.get(); }
  const std::shared_ptr<char16_t[]>& storage() const { return storage_; }

 private:
  void EnsureCapacity(int needed);
  std::shared_ptr<char16_t[]> storage_;
  int capacity_ = 0;
  int length_ = 0;
};

// The builder's storage as a text object: the same array, all capacity code units.
struct NoGCString {
  std::shared_ptr<char16_t[]> storage;
  int length = 0;
  std::u16string_view view() const {
    return storage ? std::u16string_view(storage.get(), static_cast<size_t>(length)) : std::u16string_view();
  }
};

class NumberStringNoGC {
 public:
  static constexpr char16_t ms_digits[17] = u"0123456789ABCDEF";
  static constexpr char16_t Placeholder = u'^';

  static NoGCString GetGarbageFreeString(const NoGCStringBuilder& builder);
  // Fills the storage with the placeholder, then empties the builder.
  static void GarbageFreeClear(NoGCStringBuilder& builder);
  static NoGCStringBuilder& AppendUInt64(NoGCStringBuilder& builder, uint64_t value);
  static NoGCStringBuilder& AppendUInt64WithCommas(NoGCStringBuilder& builder, uint64_t value);
  // Raises the length to the capacity (a NUL tail); the content stays where it is.
  static NoGCStringBuilder& Align(NoGCStringBuilder& builder, TextBeatAlign align);
  static NoGCStringBuilder& Align(NoGCStringBuilder& builder, engine::TextAlignment align);
  static NoGCStringBuilder& Align(NoGCStringBuilder& builder, engine::TextAnchor align);
  static NoGCStringBuilder& Align(NoGCStringBuilder& builder, engine::TextAlignmentOptions align);

  // A coin value as the number texts show it: `prefix`, the grouped digits,
  // aligned. The builder is cleared and refilled in place; `shown` is made
  // again only when the builder had to grow (a new text object, as the rule goes).
  template <class Alignment>
  static void FormatCoins(NoGCStringBuilder& builder, NoGCString& shown, std::u16string_view prefix, uint64_t value,
                          Alignment align) {
    const int capacity = builder.capacity();
    GarbageFreeClear(builder);
    builder.Append(prefix);
    AppendUInt64WithCommas(builder, value);
    if (builder.capacity() != capacity) shown = GetGarbageFreeString(builder);
    Align(builder, align);
  }
  // The same without the builder: plain digits in a new string.
  static std::u16string PlainCoins(std::u16string_view prefix, uint64_t value);
};

class SdfTextMeshInfo;
class CustomerTextMeshMeshInfo;
}  // namespace TextBeat

class CustomerTextMesh;

namespace TextBeat {

class TextBeatUtility {
 public:
  // Custom text mesh alignment: left, center, everything else right.
  static TextBeatAlign GetAlign(engine::TextAlignment align);
  // UI text anchor: the left column, the center column, everything else right.
  static TextBeatAlign GetAlign(engine::TextAnchor align);
  // Distance-field options: top-left, left, bottom-left; top, center, bottom; the rest right.
  static TextBeatAlign GetAlign(engine::TextAlignmentOptions align);
  static bool orEuqalString(std::u16string_view a, std::u16string_view b) { return a == b; }
  static void CopyTo(SdfTextMeshInfo& snapshot, const engine::SdfTextBase& text);
  static void CopyTo(CustomerTextMeshMeshInfo& snapshot, const CustomerTextMesh& text);
};

}  // namespace TextBeat
