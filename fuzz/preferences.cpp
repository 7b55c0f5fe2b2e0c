// The preferences file as found at start.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"

// Stores the input as the preferences file in an emptied temporary folder, then reads one text and
// one number from it. With no catch here, an exception thrown by a read ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::ScopedLogCapture quiet;
  static const std::string folder = engine::fs::MakeTempDirectory("fuzz_preferences_");
  quiet->clear();
  engine::fs::Remove(folder);
  engine::Application::SetPersistentDataPath(folder);
  engine::fs::WriteFileAtomic(engine::Preferences::FilePath(),
                              std::string_view(reinterpret_cast<const char*>(data), size));
  // Drops values held from an earlier input, so the reads below start from the new file.
  engine::Preferences::Unload();
  engine::Preferences::GetString("bootUrl");
  engine::Preferences::GetInt("bootVersion");
  engine::Preferences::Unload();
  return 0;
}
