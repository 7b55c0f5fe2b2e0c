// Bundle open, list and read of every entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/core/Errors.h"

// Opens the input as an in-memory bundle and reads each listed entry; the inner catch lets one
// entry fail without keeping the entries after it from being read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto bundle = engine::AssetBundle::LoadFromMemory(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    for (const std::string& name : bundle->GetAllAssetNames()) {
      try {
        bundle->LoadBytes(name);
      } catch (const engine::EngineError&) {
      }
    }
  } catch (const engine::EngineError&) {
  }
  return 0;
}
