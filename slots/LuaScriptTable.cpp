// The machine components' script view over the boot component's Lua environment.
#include "host/BootBehaviour.h"
#include "script/Binding.h"
#include "script/Environment.h"
#include "slots/ScriptTable.h"

namespace Reelwick {

namespace {

using engine::script::LuaFunction;
using engine::script::LuaTable;

class LuaScriptTable : public ScriptTable {
 public:
  explicit LuaScriptTable(LuaTable table) : table_(std::move(table)) {}
  const LuaTable& table() const { return table_; }

  std::shared_ptr<ScriptTable> GetTable(std::string_view name) const override {
    auto t = table_.Get<LuaTable>(name);
    return t ? std::make_shared<LuaScriptTable>(std::move(*t)) : nullptr;
  }
  engine::reflect::Value GetValue(std::string_view name) const override {
    return table_.Get<engine::reflect::Value>(name).value_or(engine::reflect::Value());
  }
  ScriptTableCallback GetCallback(std::string_view name) const override {
    auto fn = table_.Get<LuaFunction>(name);
    if (!fn) return {};
    // Called with the table it is given as its argument, which the scripts write as the
    // method's self; made as the binding makes callbacks, so scripts read back the function.
    return engine::reflect::Convert<ScriptTableCallback>::from(engine::script::MakeCallableValue(std::move(*fn)));
  }
  size_t Length() const override { return table_.Length(); }
  engine::reflect::Value GetAt(size_t index) const override {
    lua_State* L = table_.state();
    if (!L) return {};
    table_.push(L);
    lua_geti(L, -1, static_cast<lua_Integer>(index));
    engine::reflect::Value out;
    engine::script::Stack<engine::reflect::Value>::read(L, -1, out);
    lua_pop(L, 2);
    return out;
  }
  engine::reflect::Value scriptValue() const override { return engine::script::MakeScriptValue(table_); }

 private:
  LuaTable table_;
};

// A Lua environment: the boot component's (whichever it holds now) or one a script assigned.
class LuaScriptEnvironment : public ScriptEnvironment {
 public:
  explicit LuaScriptEnvironment(std::shared_ptr<engine::script::Environment> fixed = nullptr)
      : fixed_(std::move(fixed)) {}
  std::shared_ptr<ScriptTable> GetGlobalTable(std::string_view name) const override {
    const std::shared_ptr<engine::script::Environment>& env = environment();
    if (!env) return nullptr;
    auto t = env->Get<LuaTable>(name);
    return t ? std::make_shared<LuaScriptTable>(std::move(*t)) : nullptr;
  }
  engine::reflect::Value scriptValue() const override {
    return engine::reflect::Convert<std::shared_ptr<engine::script::Environment>>::to(environment());
  }

 private:
  const std::shared_ptr<engine::script::Environment>& environment() const {
    return fixed_ ? fixed_ : BootBehaviour::scriptEnv;
  }
  std::shared_ptr<engine::script::Environment> fixed_;
};

}  // namespace

std::shared_ptr<ScriptEnvironment> BootEnvironment() {
  if (!BootBehaviour::scriptEnv) return nullptr;
  static auto environment = std::make_shared<LuaScriptEnvironment>();
  return environment;
}

std::shared_ptr<ScriptTable> ScriptTable::FromScriptValue(const engine::reflect::Value& value) {
  if (value.isNil()) return nullptr;
  if (auto* s = value.tryAs<engine::reflect::ScriptValue>()) {
    const engine::script::LuaRef* ref = engine::script::ScriptRef(*s);
    if (ref && ref->type() == LUA_TTABLE) return std::make_shared<LuaScriptTable>(LuaTable::FromRef(*ref));
  } else if (value.is<engine::reflect::ContainerValue>() && BootBehaviour::scriptEnv) {
    // A table passed where any value goes (a hook called from a script) arrives wrapped;
    // pushed back, it is the script's own table again.
    engine::script::Environment& env = *BootBehaviour::scriptEnv;
    lua_State* L = env.state();
    env.binding()->Push(L, value);
    engine::script::detail::PopOnExit pop{L, 1};
    if (lua_type(L, -1) == LUA_TTABLE) return std::make_shared<LuaScriptTable>(LuaTable(L, -1));
  }
  throw engine::ArgumentException("a script table expected, got " + value.kindName());
}

std::shared_ptr<ScriptEnvironment> ScriptEnvironment::FromScriptValue(const engine::reflect::Value& value) {
  if (value.isNil()) return nullptr;
  auto env = engine::reflect::Convert<std::shared_ptr<engine::script::Environment>>::from(value);
  if (env && env == BootBehaviour::scriptEnv) return BootEnvironment();
  return std::make_shared<LuaScriptEnvironment>(std::move(env));
}

const engine::reflect::TypeRef* ScriptEnvironment::ReflectedType() {
  return engine::reflect::Convert<std::shared_ptr<engine::script::Environment>>::type();
}

}  // namespace Reelwick
