// The number builder, its formatter, the alignment mappings and the record pool.
#include <gtest/gtest.h>

#include "engine/core/Errors.h"
#include "textbeat/NumberStringNoGC.h"
#include "textbeat/ObjectPool.h"

using namespace TextBeat;

namespace {

// The formatting sequence a beat component runs for a new value.
NoGCString Format(NoGCStringBuilder& b, NoGCString text, std::u16string_view prefix, uint64_t v, bool& replaced) {
  // The capacity is noted before anything is appended, because a change in it is how growth is
  // detected afterwards.
  const int capacity = b.capacity();
  NumberStringNoGC::GarbageFreeClear(b);
  b.Append(prefix);
  NumberStringNoGC::AppendUInt64WithCommas(b, v);
  replaced = b.capacity() != capacity;
  // The text object looks into the builder's storage. Growth moves the builder to new storage, so
  // the old text would go on showing the old characters and has to be fetched again.
  if (replaced) text = NumberStringNoGC::GetGarbageFreeString(b);
  // Alignment runs last and works on the shared storage, so the text fetched earlier shows the
  // result too. It also brings the length up to the full capacity, with NUL behind the number.
  NumberStringNoGC::Align(b, TextBeatAlign::Center);
  return text;
}

TEST(NumberStringNoGC, FormatsIntoTheSharedStorage) {
  struct Case {
    std::u16string_view prefix;
    uint64_t before, value;
    std::u16string_view shown;
    int capacity;
    bool replaced;
  };
  // The largest 64-bit value takes 20 digits and 6 commas, 26 characters in all. That does not fit
  // into 20, so the capacity doubles to 40, the one case here that replaces the text.
  const Case cases[] = {
      {u"", 5, 0, u"0", 20, false},
      {u"", 5, 999, u"999", 20, false},
      {u"", 5, 1000, u"1,000", 20, false},
      {u"", 5, 100000, u"100,000", 20, false},
      {u"", 5, 1234567, u"1,234,567", 20, false},
      {u"x", 5, 123456, u"x123,456", 20, false},
      {u"ab", 5, 123, u"ab123", 20, false},
      {u"ab", 5, 123456, u"ab123,456", 20, false},
      // A shorter value after a longer one leaves only NUL behind it.
      {u"", 1000000, 1000, u"1,000", 20, false},
      {u"", 5, 18446744073709551615ull, u"18,446,744,073,709,551,615", 40, true},
  };
  for (const Case& c : cases) {
    NoGCStringBuilder b(20);
    NoGCString text = NumberStringNoGC::GetGarbageFreeString(b);
    bool replaced = false;
    // The first value fits in each case, so it leaves real characters in the storage without
    // growth. The second run then has something to overwrite, and the pointer saved in between
    // belongs to the first storage.
    text = Format(b, text, c.prefix, c.before, replaced);
    const char16_t* first = text.storage.get();
    text = Format(b, text, c.prefix, c.value, replaced);
    SCOPED_TRACE(testing::Message() << c.value);
    EXPECT_EQ(b.capacity(), c.capacity);
    EXPECT_EQ(b.length(), c.capacity);
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(text.storage.get() != first, c.replaced);  // a new text object only on growth
    ASSERT_EQ(text.length, c.capacity);
    EXPECT_EQ(text.view().substr(0, c.shown.size()), c.shown);
    for (size_t i = c.shown.size(); i < static_cast<size_t>(text.length); ++i)
      EXPECT_EQ(text.view()[i], u'\0') << "position " << i;
  }
}

TEST(NumberStringNoGC, BuilderRules) {
  NoGCStringBuilder b(4);
  b.Append(u"abc");
  b.setLength(1);  // lowering keeps the characters
  EXPECT_EQ(b.at(2), u'c');
  b.setLength(3);  // raising writes NUL
  EXPECT_EQ(b.at(1), u'\0');
  EXPECT_EQ(b.at(2), u'\0');
  // The limit for writing is the length, not the capacity: index 3 is within the 4 allocated
  // characters but past the length of 3.
  EXPECT_THROW(b.Set(3, u'x'), engine::IndexOutOfRangeException);
  b.Set(2, u'x');
  EXPECT_EQ(b.at(2), u'x');
  const char16_t* old = b.data();
  b.setLength(9);  // max(2 x 4, 9)
  EXPECT_EQ(b.capacity(), 9);
  EXPECT_NE(b.data(), old);
  // Growth carries the existing characters over to the new storage.
  EXPECT_EQ(b.at(2), u'x');

  NumberStringNoGC::GarbageFreeClear(b);
  EXPECT_EQ(b.length(), 0);
  // Reading with at() works past the length, here 0, which lets the loop check that clearing
  // filled the whole capacity.
  for (int i = 0; i < b.capacity(); ++i) EXPECT_EQ(b.at(i), NumberStringNoGC::Placeholder);
  NumberStringNoGC::AppendUInt64(b, 1234567);
  EXPECT_EQ(std::u16string_view(b.data(), static_cast<size_t>(b.length())), u"1234567");
}

TEST(TextBeatUtility, AlignmentMappings) {
  using O = engine::TextAlignmentOptions;
  using A = engine::TextAnchor;
  using M = engine::TextAlignment;
  const TextBeatAlign L = TextBeatAlign::Left, C = TextBeatAlign::Center, R = TextBeatAlign::Right;
  // Right comes before Center in the numbering, so the values do not follow the order left,
  // centre, right.
  EXPECT_EQ(static_cast<int>(R), 1);
  EXPECT_EQ(static_cast<int>(C), 2);
  // A value outside the enumeration, such as 7, falls to Right.
  const std::pair<M, TextBeatAlign> mesh[] = {{M::Left, L}, {M::Center, C}, {M::Right, R}, {static_cast<M>(7), R}};
  for (auto [in, want] : mesh) EXPECT_EQ(TextBeatUtility::GetAlign(in), want) << static_cast<int>(in);
  // The nine anchors run row by row, so the column is the value modulo 3: anchor 5 gives 2, the
  // right column.
  const TextBeatAlign anchors[] = {L, C, R, L, C, R, L, C, R};
  for (int a = 0; a < 9; ++a) EXPECT_EQ(TextBeatUtility::GetAlign(static_cast<A>(a)), anchors[a]) << a;
  // Of the options listed, only the plain top, middle and bottom ones give Left or Center. The
  // others end up as Right, even BaselineLeft and CaplineLeft.
  const std::pair<O, TextBeatAlign> sdf[] = {{O::TopLeft, L},      {O::Left, L},      {O::BottomLeft, L},
                                             {O::Top, C},          {O::Center, C},    {O::Bottom, C},
                                             {O::Right, R},        {O::Justified, R}, {O::CenterGeoAligned, R},
                                             {O::BaselineLeft, R}, {O::Midline, R},   {O::CaplineLeft, R},
                                             {O::TopFlush, R}};
  for (auto [in, want] : sdf) EXPECT_EQ(TextBeatUtility::GetAlign(in), want) << static_cast<int>(in);
  EXPECT_TRUE(TextBeatUtility::orEuqalString(u"1,000", u"1,000"));
  EXPECT_FALSE(TextBeatUtility::orEuqalString(u"1,000", u"1,0000"));
  EXPECT_FALSE(TextBeatUtility::orEuqalString(u"1,000", u"1.000"));
}

struct Record : InterfaceCanRecycleObj {
  int value = 0;
  // Counting the calls shows that a record is cleared once per round trip, which the reset value
  // alone could not tell.
  int clears = 0;
  void Clear() override {
    value = 0;
    ++clears;
  }
};

TEST(ObjectPool, PopsFirstInFirstOutAndClears) {
  // The pool is static and shared by all users of the type, so it is emptied first to make sure
  // the next Pop has to create a record.
  ObjectPool<Record>::release();
  auto a = ObjectPool<Record>::Pop();  // empty pool: a new record
  ASSERT_NE(a, nullptr);
  a->value = 7;
  Record* raw = a.get();
  ObjectPool<Record>::recycle(a);
  auto again = ObjectPool<Record>::Pop();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->value, 0);
  EXPECT_EQ(again->clears, 1);
  // Oldest first, across the ring's growth (it starts with 16 slots).
  ObjectPool<Record>::recycle(again);
  std::vector<Record*> order{raw};
  for (int i = 0; i < 39; ++i) {
    auto r = std::make_shared<Record>();
    order.push_back(r.get());
    ObjectPool<Record>::recycle(r);
    if (i == 10) {  // a pop in the middle moves the ring's head
      // At this point 12 records are idle, still under 16. Taking the oldest moves the head off
      // slot 0, so the later growth has to keep the order from a shifted start.
      EXPECT_EQ(ObjectPool<Record>::Pop().get(), order.front());
      order.erase(order.begin());
    }
  }
  // Forty records went in, the first one and 39 new ones, and one came out, which leaves 39.
  EXPECT_EQ(ObjectPool<Record>::idleCount(), order.size());
  std::vector<std::shared_ptr<Record>> held;
  for (Record* want : order) {
    held.push_back(ObjectPool<Record>::Pop());
    EXPECT_EQ(held.back().get(), want);
  }
  EXPECT_EQ(ObjectPool<Record>::idleCount(), 0u);
  ObjectPool<Record>::recycle(held[0]);
  // Releasing drops the idle record instead of handing it out, so the pool ends empty for whatever
  // uses it next.
  ObjectPool<Record>::release();
  EXPECT_EQ(ObjectPool<Record>::idleCount(), 0u);
}

}  // namespace
