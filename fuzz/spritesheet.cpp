// Sprite sheet files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/Errors.h"
#include "engine/render/SpriteSheet.h"

// Parses the raw input as a sprite sheet file; an EngineError is an accepted refusal, while other
// exceptions end the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    engine::SpriteSheet::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.sprites.json");
  } catch (const engine::EngineError&) {
  }
  return 0;
}
