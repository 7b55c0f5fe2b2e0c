/*
 * Exercises host helpers that scripts use: shared wait objects looked up by duration, a list of
 * callback targets, a call sent through the Java bridge, and class members reached by name in the
 * reflection registry. The target list and the bridge's call record are static state, so the tests
 * that use them empty them first and do not depend on what ran before. The registry test also
 * writes into a native map through a reflected view of it.
 */
#include <gtest/gtest.h>

#include "engine/core/Reflect.h"
#include "engine/platform/JavaBridge.h"
#include "host/CallbackTargetCache.h"
#include "host/LuaHelper.h"

namespace {
using namespace engine;
using namespace engine::reflect;

TEST(ScriptHelpers, WaitCacheSharesOneWaitPerDuration) {
  auto half = Reelwick::YieldCache::Wait(0.5f);
  EXPECT_EQ(Reelwick::YieldCache::Wait(0.5f), half);
  EXPECT_NE(Reelwick::YieldCache::Wait(0.25f), half);
  EXPECT_FLOAT_EQ(half->seconds(), 0.5f);
}

TEST(ScriptHelpers, TargetCacheKeepsOneEntryPerTarget) {
  Reelwick::CallbackTargetCache::m_targetList.clear();
  Value a("a"), b(int64_t{2});
  Reelwick::CallbackTargetCache::AddTarget(a);
  // Adding a second time must leave the list alone: three adds, two entries.
  Reelwick::CallbackTargetCache::AddTarget(a);
  Reelwick::CallbackTargetCache::AddTarget(b);
  EXPECT_EQ(Reelwick::CallbackTargetCache::m_targetList.size(), 2u);
  Reelwick::CallbackTargetCache::RemoveTarget(a);
  EXPECT_FALSE(Reelwick::CallbackTargetCache::ContainsTarget(a));
  EXPECT_TRUE(Reelwick::CallbackTargetCache::ContainsTarget(b));
}

TEST(ScriptHelpers, AbTestReachesTheHostActivityThroughTheJavaBridge) {
  platform::JavaBridge::Reset();
  LuaHelper::ABTest("u1", "theme", "blue");  // no activity yet: nothing called
  EXPECT_TRUE(platform::JavaBridge::calls().empty());
  // Once the class has an object in mContext, the same call that did nothing above is recorded
  // exactly once.
  platform::JavaBridge::SetStaticObjectField(LuaHelper::HostActivityClassName(), "mContext",
                                             std::make_shared<platform::JavaObject>(platform::JavaObject{"Activity"}));
  LuaHelper::ABTest("u1", "theme", "blue");
  auto calls = platform::JavaBridge::calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "abTest");
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"u1", "theme", "blue"}));
}

TEST(ScriptHelpers, ConfigAndSetItemForDictThroughTheRegistry) {
  const ClassInfo* config = Registry::instance().findClass("Config");
  ASSERT_NE(config, nullptr);
  // No object is needed to read these members, hence the null instance and the empty argument
  // list.
  EXPECT_EQ(config->findMember("APP_NAME")->get(nullptr, {}).as<std::string>(), "Slots");
  EXPECT_EQ(config->findMember("NATIVE_VERSION")->get(nullptr, {}).toInt(), 2);
  EXPECT_FALSE(config->findMember("APP_NAME")->set);  // fixed
  EXPECT_TRUE(config->findMember("IS_TESTER")->set);  // scripts may assign

  std::map<std::string, int> dict{{"a", 1}};
  // The view refers to dict itself, so writes through it show up there: a goes from 1 to 5, and
  // the absent key b is inserted with 6.
  Value view = Convert<std::map<std::string, int>>::view(dict, {});
  LuaHelper::SetItemForDict(view, Value("a"), Value(5));
  LuaHelper::SetItemForDict(view, Value("b"), Value(6));
  EXPECT_EQ(dict, (std::map<std::string, int>{{"a", 5}, {"b", 6}}));
  // An int is no dictionary, so the call must throw instead of dropping the write.
  EXPECT_THROW(LuaHelper::SetItemForDict(Value(3), Value("a"), Value(1)), ArgumentException);
}

}  // namespace
