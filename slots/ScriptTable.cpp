/*
 * Decides which script environment the machine components read, and registers the script views for
 * reflection. One process-wide slot holds an override: SetCurrent fills it, and Current returns it
 * before turning to BootEnvironment.
 */
#include "slots/ScriptTable.h"

#include "engine/core/Reflect.h"

namespace Reelwick {

namespace {
// A function-local static is built on first use, so the slot is ready even if a static initialiser
// elsewhere calls SetCurrent.
std::shared_ptr<ScriptEnvironment>& CurrentEnvironment() {
  static std::shared_ptr<ScriptEnvironment> environment;
  return environment;
}
}  // namespace

// The boot component's Lua environment, when it has made one (LuaScriptTable.cpp).
std::shared_ptr<ScriptEnvironment> BootEnvironment();

// One set explicitly (tests) wins over the boot component's.
std::shared_ptr<ScriptEnvironment> ScriptEnvironment::Current() {
  if (CurrentEnvironment()) return CurrentEnvironment();
  return BootEnvironment();
}

// Passing null empties the slot, so Current falls back to the boot component's environment, which
// may itself be null.
void ScriptEnvironment::SetCurrent(std::shared_ptr<ScriptEnvironment> environment) {
  CurrentEnvironment() = std::move(environment);
}

}  // namespace Reelwick

using namespace Reelwick;
using engine::reflect::Class;

REELWICK_REFLECT(ScriptTable) {
  Class<ScriptTable>("Reelwick.ScriptTable", "A script table kept by a machine component")
      .method(
          "GetValue", [](ScriptTable& t, const std::string& name) { return t.GetValue(name); }, "A field's value")
      .names({"name"})
      .method(
          "GetTable", [](ScriptTable& t, const std::string& name) { return t.GetTable(name); }, "A field's table")
      .names({"name"})
      .method("Length", &ScriptTable::Length, "Length of the array part");
  Class<ScriptEnvironment>("Reelwick.ScriptEnvironment", "The script environment of the boot component")
      .method(
          "GetGlobalTable", [](ScriptEnvironment& e, const std::string& name) { return e.GetGlobalTable(name); },
          "A global table")
      .names({"name"});
}
