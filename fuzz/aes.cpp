// The text cipher's Decrypt of stored values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/Errors.h"
#include "services/Util.h"

// Hands the raw input to Util::Decrypt as text; an EngineError is an accepted refusal, while other
// exceptions end the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Reelwick::Util::Decrypt(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const engine::EngineError&) {
  }
  return 0;
}
