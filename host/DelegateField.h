#pragma once
// Registers a delegate member that holds a function of a script table the
// component keeps (AdManager's ADHandler functions, a behaviour's functions of
// its self table): scripts read the function itself, and a function they
// assign is called with that table first, as the looked-up one is.
#include <string>
#include <utility>

#include "engine/core/Reflect.h"
#include "script/Environment.h"

namespace host_detail {

template <class T, class C, class Sig, class TableOf>
void DelegateField(engine::reflect::Class<T>& cls, std::string name, engine::script::Delegate<Sig> C::*field,
                   TableOf tableOf, std::string description) {
  using engine::script::Delegate;
  using engine::script::LuaFunction;
  cls.property(
      std::move(name), [field](T& owner) { return (owner.*field).function(); },
      [field, tableOf](T& owner, const LuaFunction& function) {
        owner.*field = function.valid() ? Delegate<Sig>(tableOf(owner), function) : Delegate<Sig>();
      },
      std::move(description));
}

}  // namespace host_detail
