// Registration and conversion through the builder: what scene files and the script binding read.
#include <gtest/gtest.h>

#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace {
using namespace engine;
using namespace engine::reflect;

// The values 2 and 5 are neither zero-based nor adjacent, so a member that turns 5 into Pear must
// go by the enumerator's number and not by its position in the list.
enum class Fruit { Apple = 2, Pear = 5 };

// The initial values take part in the assertions: count starts at 3 and weights at {1, 2}.
// Changing count's default also changes the result expected from Scaled and the value read through
// Box.
struct Crate {
  int count = 3;
  std::vector<int> weights{1, 2};
  std::map<std::string, double> prices;
  std::u16string label;
  Fruit fruit = Fruit::Apple;
  uint64_t serial = 0;
  // Two overloads share this name but differ in parameter count and type, so a plain &Crate::Add
  // is ambiguous and the registration has to cast it to one signature.
  int Add(int a, int b) const { return a + b; }
  std::string Add(const std::string& a) const { return a + "!"; }
  int Scaled(int by, int offset) const { return count * by + offset; }
  // Not registered as a field. Reflection writes it through the "secretValue" lambda and reads it
  // through hidden(), which gives the tests one member without a getter and one without a setter.
  int secret = 0;
  int hidden() const { return secret; }
};

// Members that start as null, and a fixed-length array.
struct Shelf {
  // An empty optional reads as nil, which is a different state from an optional holding an empty
  // list.
  std::optional<std::vector<int>> slots;
  std::optional<std::map<std::string, int>> labels;
  std::array<float, 3> corners{1, 2, 3};
};

// Registers only lid itself; count and the rest are reached through the base<Crate>() link.
struct Box : Crate {
  float lid = 0.5f;
};

class Counter : public Behaviour {
 public:
  int ticks = 0;
  Ref<SceneObject> target;
};

// The tests find these classes and members by the strings given here, so a name changed on one
// side must be changed on the other.
REELWICK_REFLECT(ReflectTestTypes) {
  Enum<Fruit>("Test.Fruit").value("Apple", Fruit::Apple).value("Pear", Fruit::Pear);
  // Registration order decides the overload index: the integer sum becomes overloads[0] of "Add"
  // and the string version overloads[1]. The single default given to Scaled fills its last
  // parameter, offset, and leaves by required.
  Class<Crate>("Test.Crate", "a record")
      .constructor<>("empty")
      .field("count", &Crate::count, "count")
      .field("weights", &Crate::weights, "weights")
      .field("prices", &Crate::prices, "prices")
      .field("label", &Crate::label, "label")
      .field("fruit", &Crate::fruit, "fruit")
      .field("serial", &Crate::serial, "serial")
      .method("Add", static_cast<int (Crate::*)(int, int) const>(&Crate::Add), "sum")
      .method("Add", static_cast<std::string (Crate::*)(const std::string&) const>(&Crate::Add), "exclaim")
      .method("Scaled", &Crate::Scaled, "scaled", {Value(10)})
      .readonly("hidden", &Crate::hidden, "read only")
      .writeonly(
          "secretValue", [](Crate& c, int v) { c.secret = v; }, "write only");
  // No constructor is registered, so the test creates a Shelf in C++ and hands its address to the
  // members.
  Class<Shelf>("Test.Shelf", "null-start members")
      .field("slots", &Shelf::slots, "slots")
      .field("labels", &Shelf::labels, "labels")
      .field("corners", &Shelf::corners, "corners");
  Class<Box>("Test.Box", "derived record").base<Crate>().constructor<>("empty").field("lid", &Box::lid, "lid");
  Class<Counter>("Test.Counter", "a component")
      .base<Behaviour>()
      .field("ticks", &Counter::ticks, "ticks")
      .field("target", &Counter::target, "target");
}

TEST(Reflect, RecordMembersReadWriteAndLiveContainers) {
  const ClassInfo* cls = Registry::instance().findClass("Test.Crate");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->kind, ClassKind::Record);
  // A constructor has no instance to work on, hence the null first argument. The result is
  // converted to a shared_ptr, so the test can compare the record's real fields with what
  // reflection reports.
  Value made = cls->constructors.at(0).invoke(nullptr, {});
  auto crate = Convert<std::shared_ptr<Crate>>::from(made);
  ASSERT_TRUE(crate);
  Owner owner{nullptr, crate};

  const Member* count = cls->findMember("count");
  EXPECT_EQ(count->get(crate.get(), owner).toInt(), 3);
  count->set(crate.get(), Value(7));
  EXPECT_EQ(crate->count, 7);

  // A list read from a field is a live view of the record's own vector.
  Value weights = cls->findMember("weights")->get(crate.get(), owner);
  // This is a reference to the container held by weights, so that Value has to stay in scope while
  // list is used.
  auto& list = *weights.as<ContainerValue>().container;
  list.add(Value(9));
  EXPECT_EQ(crate->weights, (std::vector<int>{1, 2, 9}));
  EXPECT_EQ(list.get(2).toInt(), 9);
  EXPECT_THROW(list.get(3), IndexOutOfRangeException);

  Value pricesValue = cls->findMember("prices")->get(crate.get(), owner);
  auto& prices = *pricesValue.as<ContainerValue>().container;
  prices.setKey(Value("pear"), Value(1.5));
  EXPECT_DOUBLE_EQ(crate->prices.at("pear"), 1.5);
  EXPECT_TRUE(prices.containsKey(Value("pear")));
  EXPECT_THROW(prices.getKey(Value("fig")), KeyNotFoundException);

  // The argument is UTF-8 text while the field is a u16string, so the setter converts the encoding
  // on the way in.
  cls->findMember("label")->set(crate.get(), Value("金币 x2"));
  EXPECT_EQ(crate->label, u"金币 x2");
  cls->findMember("fruit")->set(crate.get(), Value(5));
  EXPECT_EQ(crate->fruit, Fruit::Pear);
  EXPECT_EQ(cls->findMember("fruit")->get(crate.get(), owner).toInt(), 5);
  EXPECT_EQ(Registry::instance().findEnum("Test.Fruit")->nameOf(5), std::string("Pear"));

  // Unsigned 64-bit: a negative integer is the bit pattern, a float up to 2^64 its value.
  cls->findMember("serial")->set(crate.get(), Value(int64_t{-1}));
  EXPECT_EQ(crate->serial, UINT64_MAX);
  // 1e19 is above the largest int64_t (about 9.22e18) but below 2^64 (about 1.84e19), and a double
  // holds it exactly, so the comparison can be for equality.
  cls->findMember("serial")->set(crate.get(), Value(1e19));
  EXPECT_EQ(crate->serial, 10000000000000000000ull);
  // The integer -1 was accepted above as a bit pattern; the same number as a float is a value
  // outside the unsigned range and is refused.
  EXPECT_THROW(cls->findMember("serial")->set(crate.get(), Value(-1.0)), ArgumentException);
}

TEST(Reflect, NullStartContainersAndFixedArrays) {
  const ClassInfo* cls = Registry::instance().findClass("Test.Shelf");
  ASSERT_NE(cls, nullptr);
  auto shelf = std::make_shared<Shelf>();
  Owner owner{nullptr, shelf};
  const Member* slots = cls->findMember("slots");
  const Member* labels = cls->findMember("labels");
  EXPECT_TRUE(slots->get(shelf.get(), owner).isNil());
  EXPECT_TRUE(labels->get(shelf.get(), owner).isNil());

  // A ValueList carries loose Values; setting it converts each item to int and fills the optional
  // that was empty.
  auto given = std::make_shared<ValueList>();
  given->items = {Value(4), Value(5)};
  slots->set(shelf.get(), Value(ContainerValue{given}));
  ASSERT_TRUE(shelf->slots);
  Value view = slots->get(shelf.get(), owner);
  auto& list = *view.as<ContainerValue>().container;
  list.add(Value(6));
  EXPECT_EQ(*shelf->slots, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(view, slots->get(shelf.get(), owner)) << "two reads are one list";

  // Nil makes it null, not empty; the view kept from before refuses instead of reading freed storage.
  slots->set(shelf.get(), Value());
  EXPECT_FALSE(shelf->slots);
  EXPECT_FALSE(list.alive());
  EXPECT_THROW(list.get(0), NullReferenceException);
  EXPECT_THROW(list.add(Value(1)), NullReferenceException);
  // The optional is refilled directly, without the setter. The old view reports size 0 and not 3,
  // so it looks the vector up again on each use and does not remember the earlier contents.
  shelf->slots.emplace();
  EXPECT_EQ(list.size(), 0u) << "set again, the view finds the new one";

  auto keyed = std::make_shared<ValueMap>();
  keyed->entries = {{Value("a"), Value(1)}};
  labels->set(shelf.get(), Value(ContainerValue{keyed}));
  Value map = labels->get(shelf.get(), owner);
  map.as<ContainerValue>().container->setKey(Value("b"), Value(2));
  EXPECT_EQ(shelf->labels->at("b"), 2);
  // Key "a" was present until now, so the exception below comes from the map being null. A missing
  // key in a live map gives KeyNotFoundException instead.
  labels->set(shelf.get(), Value());
  EXPECT_THROW(map.as<ContainerValue>().container->getKey(Value("a")), NullReferenceException);

  const Member* corners = cls->findMember("corners");
  Value arrayView = corners->get(shelf.get(), owner);
  auto& array = *arrayView.as<ContainerValue>().container;
  EXPECT_TRUE(array.isFixedSize());
  // Replacing an element keeps the length at three and is allowed; add would change the length and
  // throws.
  array.set(1, Value(9.5));
  EXPECT_FLOAT_EQ(shelf->corners[1], 9.5f);
  EXPECT_THROW(array.add(Value(1.0)), InvalidOperationException);
  auto wrongLength = std::make_shared<ValueList>();
  wrongLength->items = {Value(1.0)};
  EXPECT_THROW(corners->set(shelf.get(), Value(ContainerValue{wrongLength})), ArgumentException);
  EXPECT_FLOAT_EQ(shelf->corners[0], 1) << "a refused array changes nothing";
}

TEST(Reflect, MethodsOverloadsDefaultsAndAccessKinds) {
  const ClassInfo* cls = Registry::instance().findClass("Test.Crate");
  Crate c;
  const Member* add = cls->findMember("Add");
  ASSERT_EQ(add->overloads.size(), 2u);
  Value args[] = {Value(2), Value(3)};
  EXPECT_EQ(add->overloads[0].invoke(&c, args).toInt(), 5);
  Value word[] = {Value("hi")};
  EXPECT_EQ(add->overloads[1].invoke(&c, word).as<std::string>(), "hi!");
  // One string cannot serve as the two integers this overload takes. The call goes straight to
  // overloads[0], so the string overload is not tried in its place.
  EXPECT_THROW(add->overloads[0].invoke(&c, word), ArgumentException);

  const Member* scaled = cls->findMember("Scaled");
  Value one[] = {Value(2)};
  // With count at 3 and by at 2, the result is 3 * 2 + 10 = 16.
  EXPECT_EQ(scaled->overloads[0].invoke(&c, one).toInt(), 16);  // offset defaults to 10
  // Only offset has a default, so an empty argument list still leaves by without a value.
  EXPECT_THROW(scaled->overloads[0].invoke(&c, {}), ArgumentException);

  const Member* hidden = cls->findMember("hidden");
  // An access kind shows as which accessor is set, so callers must test get or set before calling
  // it.
  EXPECT_TRUE(hidden->get && !hidden->set);
  const Member* secret = cls->findMember("secretValue");
  EXPECT_TRUE(!secret->get && secret->set);
  secret->set(&c, Value(4));
  EXPECT_EQ(hidden->get(&c, {}).toInt(), 4);
}

// Parameter names, as the API listing shows them: each list goes to the overload or
// constructor just before it, and must name every parameter.
struct Named {
  int x = 0;
  int Sum(int a, int b) const { return x + a + b; }
  int Twice(int a) const { return 2 * a; }
};
// With neither a constructor nor a method registered, names() has nothing before it to attach to.
struct Unnamed {};

TEST(Reflect, NamesGoToTheRegistrationBeforeThemAndCoverEveryParameter) {
  // The builder is kept in a variable because the checks at the end add further methods to the
  // same class.
  Class<Named> cls("Test.Named", "parameter names");
  cls.constructor<int>("of x")
      .names({"x"})
      .method("Sum", &Named::Sum, "sum")
      .names({"a", "b"})
      .method("Sum", &Named::Twice, "one term")
      .names({"term"});
  const ClassInfo* info = Registry::instance().findClass("Test.Named");
  ASSERT_EQ(info->constructors.size(), 1u);
  EXPECT_EQ(info->constructors[0].paramNames, std::vector<std::string>({"x"}));
  const Member* sum = info->findMember("Sum");
  ASSERT_EQ(sum->overloads.size(), 2u);
  EXPECT_EQ(sum->overloads[0].paramNames, std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(sum->overloads[1].paramNames, std::vector<std::string>({"term"}));

  // A short or long list would leave parameters named by their types, or name nothing.
  EXPECT_THROW(cls.method("Pair", &Named::Sum, "too few").names({"a"}), InvalidOperationException);
  EXPECT_THROW(cls.method("Single", &Named::Twice, "too many").names({"a", "b"}), InvalidOperationException);
  EXPECT_THROW(Class<Unnamed>("Test.Unnamed", "nothing to name").names({"x"}), InvalidOperationException);
}

TEST(Reflect, BasesCastAndObjectsResolveToMostDerivedClass) {
  const ClassInfo* box = Registry::instance().findClass("Test.Box");
  const ClassInfo* crate = Registry::instance().findClass("Test.Crate");
  ASSERT_TRUE(box->derivesFrom(crate));
  auto b = std::make_shared<Box>();
  // Member accessors take a void*, so the pointer must already address the class that registered
  // the member. castTo turns the Box address into that of its Crate part before count is read.
  void* asCrate = box->castTo(b.get(), crate);
  EXPECT_EQ(asCrate, static_cast<Crate*>(b.get()));
  // The plain findMember is not used here because count is registered on Crate, not on Box.
  EXPECT_EQ(box->findMemberInHierarchy("count")->get(asCrate, {}).toInt(), 3);
  // A Box passed where a Crate record is expected keeps its identity.
  Value v = Convert<std::shared_ptr<Box>>::to(b);
  EXPECT_EQ(Convert<std::shared_ptr<Crate>>::from(v).get(), static_cast<Crate*>(b.get()));

  World world;
  SceneObject* go = SceneObject::Create("holder");
  const ClassInfo* counterCls = Registry::instance().findClass("Test.Counter");
  ASSERT_TRUE(counterCls->isComponent);
  Component* c = go->AddComponent(*counterCls);
  // The pointer's static type is only Component, yet the object reports Counter's own class. The
  // next check finds the same component when asked for its base class.
  EXPECT_EQ(c->reflectedClass(), counterCls);
  EXPECT_EQ(go->GetComponent(*Registry::instance().findClass("Engine.Behaviour")), c);
  counterCls->findMember("target")->set(c, ObjectValue{go});
  EXPECT_EQ(static_cast<Counter*>(c)->target.get(), go);
  // A number is not an object reference, so the setter throws instead of clearing or guessing the
  // target.
  EXPECT_THROW(counterCls->findMember("target")->set(c, Value(3)), ArgumentException);
}

TEST(Reflect, Utf8AndUtf16) {
  // Each pair is checked in both directions. The last one lies outside the Basic Multilingual
  // Plane: four bytes in UTF-8 and a surrogate pair, two units, in UTF-16.
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {{"", u""}, {"abc", u"abc"}, {"开始加载场景", u"开始加载场景"}, {"\xF0\x9F\x8E\xB0", u"\U0001F3B0"}};
  for (auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

// Ill-formed UTF-8: one U+FFFD per maximal subpart, as Unicode recommends
// (its own example first), the same from every reader of the tree.
TEST(Utf8, MaximalSubpartsBecomeOneReplacementEach) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xFFb" would be read as one oversized escape, not as FF and then the letter b.
  struct Case {
    std::string bytes;
    std::u16string text;
  } const cases[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xE5\xBC", u"\uFFFD"},  // a sequence cut short at the end
      {"\xE5\xBC"
       "A",
       u"\uFFFDA"},                                       // and before another character
      {"\xF0\x9F\x8E", u"\uFFFD"},                        // a four-byte one cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong: C0 starts nothing
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong: 80 cannot follow E0
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF5\x80", u"\uFFFD\uFFFD"},
      {"\xE5\xBC\x80\xC3", u"\u5F00\uFFFD"},
  };
  // Every row is ill-formed, so IsValidUtf8 must reject all of them. RepairUtf8 must give the same
  // text as decoding to UTF-16 and encoding back, and its output must then pass the validity
  // check.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text);
    EXPECT_EQ(RepairUtf8(c.bytes), Utf16ToUtf8(c.text));
    EXPECT_FALSE(IsValidUtf8(c.bytes));
    EXPECT_TRUE(IsValidUtf8(RepairUtf8(c.bytes)));
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', static_cast<char16_t>(0xD800), u'b'}),
            "a\xEF\xBF\xBD"
            "b");  // a lone surrogate
  // This is U+10FFFF, the highest code point, so it must pass where the row starting F4 90, just
  // beyond it, fails.
  EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));
}

}  // namespace
