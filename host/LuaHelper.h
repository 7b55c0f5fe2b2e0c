#pragma once
// Static utilities and flags for the scripts.
#include <string>

#include "engine/reflect/Value.h"

class LuaHelper {
 public:
  static inline bool abTestEnabled = true;
  static inline bool m_bLevelMsgHandlerEnabled = true;

  // The Android host activity whose static "mContext" receives A/B reports: a deployment setting.
  static void SetHostActivityClassName(std::string name);
  static const std::string& HostActivityClassName();

  // dict[key] := value on a host dictionary (adds or replaces); ArgumentException for anything else.
  static void SetItemForDict(const engine::reflect::Value& dict, const engine::reflect::Value& key,
                             const engine::reflect::Value& value);
  static bool IsAppInstalled(const std::string& url) { return false; }
  // Calls mContext.abTest(userID, propName, propValue) on the host activity, when it has one.
  static void ABTest(const std::string& userID, const std::string& propName, const std::string& propValue);
};
