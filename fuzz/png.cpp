// PNG decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/Errors.h"
#include "engine/gles/Image.h"

// Decodes the raw input as a PNG image; an EngineError is an accepted refusal, while other
// exceptions end the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    engine::gles::Image::DecodePng(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.png");
  } catch (const engine::EngineError&) {
  }
  return 0;
}
