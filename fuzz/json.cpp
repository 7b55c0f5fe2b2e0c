// The scripts' JSON module: decode refuses or succeeds, and what it decodes
// encodes and decodes again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/Environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::script::Environment* env = [] {
    auto* e = new engine::script::Environment();
    e->DoString(R"(
      json = require('rapidjson')
      function roundTrip(text)
        local ok, value = pcall(json.decode, text)
        if not ok then return true end
        local encoded = json.encode(value)
        local again = json.encode(json.decode(encoded))
        return encoded == again
      end
    )");
    return e;
  }();
  env->Set("input", std::string(reinterpret_cast<const char*>(data), size));
  env->DoString("ok = roundTrip(input)");
  if (env->Get<bool>("ok") != true) __builtin_trap();
  return 0;
}
