// Skeleton files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/anim/SkeletonData.h"
#include "engine/core/Errors.h"

// Parses the raw input as a skeleton file; an EngineError is an accepted refusal, while other
// exceptions end the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    engine::SkeletonData::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.skel.json");
  } catch (const engine::EngineError&) {
  }
  return 0;
}
