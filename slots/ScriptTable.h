#pragma once
// The machine components' view of the scripts: a script table they keep, the
// functions they call on it, and the boot component's environment they read
// globals from. The script host implements these over its Lua state and installs
// its environment with ScriptEnvironment::SetCurrent; slots/ never sees Lua.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/reflect/Value.h"

namespace Reelwick {

class ScriptTable;

// A script function bound to be called with a table (the machine hooks "onSimulationFunc", "initLevelParam").
using ScriptTableCallback = std::function<void(std::shared_ptr<ScriptTable>)>;

class ScriptTable {
 public:
  virtual ~ScriptTable() = default;
  // Field `name` when it holds a table, else null.
  virtual std::shared_ptr<ScriptTable> GetTable(std::string_view name) const = 0;
  // Field `name` as a plain value (number, string, vector, rectangle ...); nil when absent.
  virtual engine::reflect::Value GetValue(std::string_view name) const = 0;
  // Function `name` of the table, or an empty callback when there is none.
  virtual ScriptTableCallback GetCallback(std::string_view name) const = 0;
  // The array part, as the scripts index it: 1 to Length().
  virtual size_t Length() const = 0;
  virtual engine::reflect::Value GetAt(size_t index) const = 0;
};

class ScriptEnvironment {
 public:
  virtual ~ScriptEnvironment() = default;
  // Global `name` when it holds a table, else null.
  virtual std::shared_ptr<ScriptTable> GetGlobalTable(std::string_view name) const = 0;

  // The boot component's environment; null until it has made one.
  static std::shared_ptr<ScriptEnvironment> Current();
  static void SetCurrent(std::shared_ptr<ScriptEnvironment> environment);
};

}  // namespace Reelwick
