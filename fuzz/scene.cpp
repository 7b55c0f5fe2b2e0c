// Scene and prefab files: parsed, built into a world, and stepped one frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/assets/SceneFile.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::ScopedLogCapture quiet;  // bad values are logged, not printed
  quiet->clear();
  try {
    engine::SceneFile file =
        engine::SceneFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.scene.json");
    engine::World world;
    file.Instantiate(world.activeScene());
    world.Step(1.0 / 60);
  } catch (const engine::EngineError&) {
  }
  return 0;
}
