#pragma once
// The built-in module "rapidjson": decode(text) -> value, encode(value [, pretty]) -> text,
// the sentinel rapidjson.null, and object()/array() to mark how an empty table encodes.
#include <lua.hpp>

namespace engine::script {

// The package.preload opener.
int OpenJsonModule(lua_State* L);

}  // namespace engine::script
