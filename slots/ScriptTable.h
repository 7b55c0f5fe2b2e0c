#pragma once
// The machine components' view of the scripts: a script table they keep, the
// functions they call on it, and the boot component's environment they read
// globals from. The script host implements these over its Lua state and installs
// its environment with ScriptEnvironment::SetCurrent; slots/ never sees Lua.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/core/Reflect.h"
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
  // The script's own table as reflection carries it, so scripts that read the member
  // get that very table back; nil for a table with no script behind it.
  virtual engine::reflect::Value scriptValue() const { return {}; }
  // A script table taken from a reflected value (a script's table); null for nil.
  static std::shared_ptr<ScriptTable> FromScriptValue(const engine::reflect::Value& value);
};

class ScriptEnvironment {
 public:
  virtual ~ScriptEnvironment() = default;
  // Global `name` when it holds a table, else null.
  virtual std::shared_ptr<ScriptTable> GetGlobalTable(std::string_view name) const = 0;
  // The environment itself as reflection carries it (the boot component's scriptEnv);
  // nil for an environment with no script behind it.
  virtual engine::reflect::Value scriptValue() const { return {}; }
  // An environment taken from a reflected value (an Engine.ScriptEnvironment); null for nil.
  static std::shared_ptr<ScriptEnvironment> FromScriptValue(const engine::reflect::Value& value);
  // The reflected type of the environments scripts see.
  static const engine::reflect::TypeRef* ReflectedType();

  // The boot component's environment; null until it has made one.
  static std::shared_ptr<ScriptEnvironment> Current();
  static void SetCurrent(std::shared_ptr<ScriptEnvironment> environment);
};

}  // namespace Reelwick

namespace engine::reflect {

// Members holding a script table (m_LuaTable, m_Table) give scripts the table itself:
// the same table back, the script's writes visible. A table without a script behind
// it (a test's) still reads as the Reelwick.ScriptTable record.
template <>
struct Convert<std::shared_ptr<Reelwick::ScriptTable>> {
  static const TypeRef* type() {
    static const TypeRef t = MakeType(TypeKind::Script);
    return &t;
  }
  static Value to(const std::shared_ptr<Reelwick::ScriptTable>& table) {
    if (!table) return Nil{};
    Value v = table->scriptValue();
    if (!v.isNil()) return v;
    return RecordValue{table, classOf<Reelwick::ScriptTable>()};
  }
  static std::shared_ptr<Reelwick::ScriptTable> from(const Value& v) {
    if (auto* r = v.tryAs<RecordValue>(); r && r->cls == classOf<Reelwick::ScriptTable>())
      return std::static_pointer_cast<Reelwick::ScriptTable>(r->record);
    return Reelwick::ScriptTable::FromScriptValue(v);
  }
};

// Members holding the script environment give scripts the boot component's own
// BootBehaviour.scriptEnv.
template <>
struct Convert<std::shared_ptr<Reelwick::ScriptEnvironment>> {
  static const TypeRef* type() { return Reelwick::ScriptEnvironment::ReflectedType(); }
  static Value to(const std::shared_ptr<Reelwick::ScriptEnvironment>& environment) {
    if (!environment) return Nil{};
    Value v = environment->scriptValue();
    if (!v.isNil()) return v;
    return RecordValue{environment, classOf<Reelwick::ScriptEnvironment>()};
  }
  static std::shared_ptr<Reelwick::ScriptEnvironment> from(const Value& v) {
    if (auto* r = v.tryAs<RecordValue>(); r && r->cls == classOf<Reelwick::ScriptEnvironment>())
      return std::static_pointer_cast<Reelwick::ScriptEnvironment>(r->record);
    return Reelwick::ScriptEnvironment::FromScriptValue(v);
  }
};

}  // namespace engine::reflect
