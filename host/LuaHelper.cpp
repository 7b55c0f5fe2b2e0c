/*
 * Gives scripts static helpers: storing a key in a host dictionary and passing an A/B property to
 * the Android host activity through the Java bridge. The activity's class name lives in one
 * process-wide string that the setter replaces and ABTest reads at the moment of the call.
 */
#include "host/LuaHelper.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/platform/JavaBridge.h"

using namespace engine;
using namespace engine::reflect;

namespace {
std::string& hostActivity() {
  // Built on the first call, so the name can be set or read during static initialisation
  // elsewhere.
  static std::string name = "com.reelwick.slots.MainActivity";
  return name;
}
}  // namespace

void LuaHelper::SetHostActivityClassName(std::string name) { hostActivity() = std::move(name); }
const std::string& LuaHelper::HostActivityClassName() { return hostActivity(); }

void LuaHelper::SetItemForDict(const Value& dict, const Value& key, const Value& value) {
  // Both conditions matter: a value may be no container, and a container may be a list, which has
  // no keys to set.
  auto* c = dict.tryAs<ContainerValue>();
  if (!c || !c->container || !c->container->isMap())
    throw ArgumentException("SetItemForDict: a dictionary expected, got " + dict.kindName());
  c->container->setKey(key, value);
}

void LuaHelper::ABTest(const std::string& userID, const std::string& propName, const std::string& propValue) {
  // Looked up afresh for each report, so a changed class name takes effect on the next one.
  // Without a context the report is dropped with a warning and the script carries on.
  auto context = platform::JavaBridge::GetStaticObjectField(hostActivity(), "mContext");
  if (!context) {
    Log::Warning("ABTest: the host activity '" + hostActivity() + "' has no mContext");
    return;
  }
  platform::JavaBridge::CallVoid(*context, "abTest", {userID, propName, propValue});
}

REELWICK_REFLECT(LuaHelper) {
  Class<LuaHelper>("LuaHelper", "Utilities and flags for the scripts", ClassKind::Static)
      .staticField("abTestEnabled", &LuaHelper::abTestEnabled, "Whether A/B reports are sent")
      .staticField("m_bLevelMsgHandlerEnabled", &LuaHelper::m_bLevelMsgHandlerEnabled, "Whether level messages are handled")
      .staticMethod("SetItemForDict", &LuaHelper::SetItemForDict, "Sets dict[key] = value on a host dictionary")
      .names({"dict", "key", "value"})
      .staticMethod("IsAppInstalled", &LuaHelper::IsAppInstalled, "Always false")
      .names({"url"})
      .staticMethod("ABTest", &LuaHelper::ABTest, "Reports an A/B test property to the host activity")
      .names({"userID", "propName", "propValue"});
}
