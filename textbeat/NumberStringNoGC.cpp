/*
 * Formats unsigned integers into a growable UTF-16 buffer whose storage is shared, not copied,
 * with the text objects made from it. A formatting pass clears the builder, appends a prefix and
 * the digits, then raises the length to the full capacity so that the tail becomes NUL. Writes
 * happen in place until an append outgrows the capacity; from then on the builder has a new array,
 * and a text object taken earlier still refers to the old one. The rest maps three engine
 * alignment types onto one enum and registers the builder, formatter and mappings for scripts.
 */
#include "textbeat/NumberStringNoGC.h"

#include <algorithm>

#include "engine/core/Digits.h"
#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

namespace TextBeat {

// A zero or negative capacity becomes 1, so there is at least one readable position. The trailing
// parentheses zero the array, so a new builder holds NUL throughout.
NoGCStringBuilder::NoGCStringBuilder(int capacity)
    : storage_(new char16_t[static_cast<size_t>(std::max(capacity, 1))]()), capacity_(std::max(capacity, 1)) {}

// Grows by doubling, or straight to the needed size if that is larger: from capacity 16, needing
// 17 gives 32 and needing 40 gives 40.
void NoGCStringBuilder::EnsureCapacity(int needed) {
  if (needed <= capacity_) return;
  const int grown = std::max(capacity_ * 2, needed);
  std::shared_ptr<char16_t[]> bigger(new char16_t[static_cast<size_t>(grown)]());
  // Carries over just the characters below the length. Anything kept beyond it is lost here, and
  // the new tail stays NUL.
  std::copy(storage_.get(), storage_.get() + length_, bigger.get());
  // Lets go of this builder's share of the old array. A NoGCString that still holds it keeps it
  // alive but no longer sees new writes.
  storage_ = std::move(bigger);
  capacity_ = grown;
}

// Lowering moves the length and leaves the storage untouched. Raising may replace the array, so a
// pointer from data() must be fetched again afterwards.
void NoGCStringBuilder::setLength(int length) {
  if (length < 0) throw engine::ArgumentException("a builder's length cannot be negative: " + std::to_string(length));
  if (length > length_) {
    EnsureCapacity(length);
    // Needed because positions past the length can hold leftovers from a longer text or from the
    // placeholder fill.
    std::fill(storage_.get() + length_, storage_.get() + length, u'\0');
  }
  length_ = length;
}

NoGCStringBuilder& NoGCStringBuilder::Append(char16_t c) {
  EnsureCapacity(length_ + 1);
  storage_[length_++] = c;
  return *this;
}

// The text must not point into this builder's own storage, because growing may release that array
// before the copy reads it.
NoGCStringBuilder& NoGCStringBuilder::Append(std::u16string_view text) {
  EnsureCapacity(length_ + static_cast<int>(text.size()));
  std::copy(text.begin(), text.end(), storage_.get() + length_);
  length_ += static_cast<int>(text.size());
  return *this;
}

// Bounded by the capacity, not the length, so the tail beyond the content can be read too; Set is
// stricter and stops at the length.
char16_t NoGCStringBuilder::at(int position) const {
  if (position < 0 || position >= capacity_)
    throw engine::IndexOutOfRangeException("builder position " + std::to_string(position) + " is outside its " +
                                           std::to_string(capacity_) + " characters");
  return storage_[position];
}

void NoGCStringBuilder::Set(int position, char16_t c) {
  if (position < 0 || position >= length_)
    throw engine::IndexOutOfRangeException("builder position " + std::to_string(position) +
                                           " is not below its length " + std::to_string(length_));
  storage_[position] = c;
}

std::u16string NumberStringNoGC::PlainCoins(std::u16string_view prefix, uint64_t value) {
  std::u16string s(prefix);
  // Exactly enough for the largest value, 18446744073709551615, which has 20 digits. There is no
  // room for a terminator, so the append relies on the count that Write returns.
  char16_t digits[20];
  s.append(digits, engine::digits::Write(value, digits));
  return s;
}

// Shares the array and fixes the text's length at the present capacity. Later in-place edits show
// through it; after the builder grows, it has to be taken again, as FormatCoins does when the
// capacity changes.
NoGCString NumberStringNoGC::GetGarbageFreeString(const NoGCStringBuilder& builder) {
  return NoGCString{builder.storage(), builder.capacity()};
}

void NumberStringNoGC::GarbageFreeClear(NoGCStringBuilder& builder) {
  // Starting from zero matters: filling from the old length would run past the capacity and make
  // the builder replace its storage.
  builder.setLength(0);
  // Appends exactly as many characters as fit, so the array stays the same and text objects
  // sharing it remain attached.
  for (int i = 0, n = builder.capacity(); i < n; ++i) builder.Append(Placeholder);
  // Resets the length but leaves the placeholders in storage. They stay until appended text or the
  // NUL fill of a raised length overwrites them.
  builder.setLength(0);
}

NoGCStringBuilder& NumberStringNoGC::AppendUInt64(NoGCStringBuilder& builder, uint64_t value) {
  const int start = builder.length();
  // Reserves the digits' positions first, since this may swap the storage; data() on the next line
  // must therefore be read after it.
  builder.setLength(start + engine::digits::Count(value));
  engine::digits::Write(value, builder.data() + start);
  return builder;
}

// With a one-character prefix, 1234567 starts at position 1, takes 9 characters as 1,234,567 and
// leaves the length at 10. The largest value takes 26, 20 digits and 6 commas, so a capacity of
// the prefix plus 26 never has to grow.
NoGCStringBuilder& NumberStringNoGC::AppendUInt64WithCommas(NoGCStringBuilder& builder, uint64_t value) {
  const int start = builder.length();
  builder.setLength(start + engine::digits::CountGrouped(value));
  engine::digits::WriteGrouped(value, builder.data() + start, u',');
  return builder;
}

// The result is the same for each alignment: content first, NUL after it. With capacity 16 and 10
// characters written, positions 10 to 15 turn from placeholders into NUL.
NoGCStringBuilder& NumberStringNoGC::Align(NoGCStringBuilder& builder, TextBeatAlign) {
  // Never reallocates, as the target is the current capacity. It must come after all appends,
  // because the builder is then full and one more character would force it to grow.
  builder.setLength(builder.capacity());
  return builder;
}
NoGCStringBuilder& NumberStringNoGC::Align(NoGCStringBuilder& builder, engine::TextAlignment align) {
  return Align(builder, TextBeatUtility::GetAlign(align));
}
NoGCStringBuilder& NumberStringNoGC::Align(NoGCStringBuilder& builder, engine::TextAnchor align) {
  return Align(builder, TextBeatUtility::GetAlign(align));
}
NoGCStringBuilder& NumberStringNoGC::Align(NoGCStringBuilder& builder, engine::TextAlignmentOptions align) {
  return Align(builder, TextBeatUtility::GetAlign(align));
}

TextBeatAlign TextBeatUtility::GetAlign(engine::TextAlignment align) {
  switch (align) {
    case engine::TextAlignment::Left:
      return TextBeatAlign::Left;
    case engine::TextAlignment::Center:
      return TextBeatAlign::Center;
    default:
      return TextBeatAlign::Right;
  }
}

// Works on the numeric value, read as rows of three: 0, 3 and 6 are the left column, 1, 4 and 7
// the center. For example, 5 matches neither test and gives Right, as does a value outside 0 to 8.
TextBeatAlign TextBeatUtility::GetAlign(engine::TextAnchor align) {
  const int a = static_cast<int>(align);
  if (a == 0 || a == 3 || a == 6) return TextBeatAlign::Left;
  if (a == 1 || a == 4 || a == 7) return TextBeatAlign::Center;
  return TextBeatAlign::Right;
}

TextBeatAlign TextBeatUtility::GetAlign(engine::TextAlignmentOptions align) {
  using O = engine::TextAlignmentOptions;
  switch (align) {
    case O::TopLeft:
    case O::Left:
    case O::BottomLeft:
      return TextBeatAlign::Left;
    case O::Top:
    case O::Center:
    case O::Bottom:
      return TextBeatAlign::Center;
    // Also catches options that are neither left nor center nor right, so a newly added option
    // maps to Right until it gets a case.
    default:
      return TextBeatAlign::Right;
  }
}

}  // namespace TextBeat

// ---- registration ----

namespace TextBeat {
using namespace engine::reflect;

namespace {
// A formatter step for scripts: the builder comes back as it went in, so calls chain.
template <class V, class F>
auto Chained(F fn) {
  // V is given explicitly by each registration, which fixes the parameter type scripts pass and so
  // the overload that runs. The returned pointer is the one received, not a copy of the builder.
  return [fn](const std::shared_ptr<NoGCStringBuilder>& b, V v) {
    // A null builder skips the step and is returned as null, so a chain of calls passes it along
    // without failing.
    if (b) fn(*b, v);
    return b;
  };
}
}  // namespace

REELWICK_REFLECT(TextBeatNumberString) {
  Enum<TextBeatAlign>("TextBeat.TextBeatAlign")
      .value("Left", TextBeatAlign::Left)
      .value("Right", TextBeatAlign::Right)
      .value("Center", TextBeatAlign::Center);
  using Builder = std::shared_ptr<NoGCStringBuilder>;
  // ToString copies the characters below the length, NULs included. Once Align has run, the length
  // equals the capacity, so the text includes the NUL tail.
  Class<NoGCStringBuilder>("TextBeat.NoGCStringBuilder", "A reused buffer of UTF-16 code units the number texts show")
      .constructor([](int capacity) { return std::make_shared<NoGCStringBuilder>(capacity); },
                   "A builder of the given capacity")
      .names({"capacity"})
      .property("Length", &NoGCStringBuilder::length, &NoGCStringBuilder::setLength,
                "Characters that count; raising it writes NUL")
      .readonly("Capacity", &NoGCStringBuilder::capacity, "Characters in the storage")
      .method(
          "ToString",
          [](const NoGCStringBuilder& b) { return std::u16string(b.storage().get(), static_cast<size_t>(b.length())); },
          "The first Length characters");
  // Unlike the C++ call, GetGarbageFreeString here returns a copy, so a script's text doesn't
  // follow later edits to the builder. A null builder gives an empty text.
  Class<NumberStringNoGC>("TextBeat.NumberStringNoGC", "Formats coin values into a reused buffer", ClassKind::Static)
      .staticMethod(
          "GetGarbageFreeString",
          [](const Builder& b) {
            // The text object is the whole storage: content, then what lies beyond the length.
            return b ? std::u16string(b->storage().get(), static_cast<size_t>(b->capacity())) : std::u16string();
          },
          "The builder's whole storage as a text")
      .names({"builder"})
      .staticMethod(
          "GarbageFreeClear",
          [](const Builder& b) {
            if (b) NumberStringNoGC::GarbageFreeClear(*b);
          },
          "Fills the storage with '^', then empties the builder")
      .names({"builder"})
      .staticMethod("AppendUInt64",
                    Chained<uint64_t>([](NoGCStringBuilder& b, uint64_t v) { NumberStringNoGC::AppendUInt64(b, v); }),
                    "Appends the decimal digits")
      .names({"builder", "value"})
      .staticMethod("AppendUInt64WithCommas", Chained<uint64_t>([](NoGCStringBuilder& b, uint64_t v) {
                      NumberStringNoGC::AppendUInt64WithCommas(b, v);
                    }),
                    "Appends the digits with a comma between groups of three")
      .names({"builder", "value"})
      .staticMethod(
          "Align", Chained<TextBeatAlign>([](NoGCStringBuilder& b, TextBeatAlign a) { NumberStringNoGC::Align(b, a); }),
          "Fills the builder up to its capacity")
      .names({"builder", "align"})
      .staticMethod("Align",
                    Chained<engine::TextAlignmentOptions>(
                        [](NoGCStringBuilder& b, engine::TextAlignmentOptions a) { NumberStringNoGC::Align(b, a); }),
                    "The same for a distance-field text's alignment")
      .names({"builder", "alignment"})
      .staticMethod("Align", Chained<engine::TextAlignment>([](NoGCStringBuilder& b, engine::TextAlignment a) {
                      NumberStringNoGC::Align(b, a);
                    }),
                    "The same for a text mesh's alignment")
      .names({"builder", "alignment"})
      .staticMethod("Align", Chained<engine::TextAnchor>([](NoGCStringBuilder& b, engine::TextAnchor a) {
                      NumberStringNoGC::Align(b, a);
                    }),
                    "The same for a UI text's anchor")
      .names({"builder", "anchor"});
  // The three GetAlign entries share one script name and differ by parameter type; each lambda's
  // typed argument picks the matching C++ overload.
  Class<TextBeatUtility>("TextBeat.TextBeatUtility", "Alignment mappings and text comparison", ClassKind::Static)
      .staticMethod(
          "GetAlign", [](engine::TextAlignmentOptions a) { return TextBeatUtility::GetAlign(a); },
          "Alignment of a distance-field text option")
      .names({"alignment"})
      .staticMethod(
          "GetAlign", [](engine::TextAlignment a) { return TextBeatUtility::GetAlign(a); },
          "Alignment of a text mesh: left, center, the rest right")
      .names({"alignment"})
      .staticMethod(
          "GetAlign", [](engine::TextAnchor a) { return TextBeatUtility::GetAlign(a); },
          "Alignment of a UI text anchor: its column")
      .names({"anchor"})
      .staticMethod(
          "orEuqalString",
          [](const std::u16string& a, const std::u16string& b) { return TextBeatUtility::orEuqalString(a, b); },
          "Same length and the same code units")
      .names({"a", "b"});
}

}  // namespace TextBeat
