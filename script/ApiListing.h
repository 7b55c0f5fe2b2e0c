#pragma once
// Everything a script can reach, as LuaLS annotations for editors, generated
// from the registry so it cannot drift from the binding.
#include <string>

namespace engine::reflect {
struct TypeRef;
}

namespace engine::script {

// Every registered class and enum, plus the binding's own additions (containers,
// routines, rapidjson). Deterministic: classes and enums sorted by name.
std::string ApiListing(bool withRapidjson = true);
// The "rapidjson" module alone (also at the end of ApiListing), for a file of its own
// named rapidjson.lua, which is how an editor resolves require "rapidjson".
std::string RapidjsonListing();
// The name the listing gives a parameter registered without one, made from its type
// ("sceneObject", "vector3", "value" for numbers), so checks can tell it from a real name.
std::string ParamNameFromType(const reflect::TypeRef* type);

}  // namespace engine::script
