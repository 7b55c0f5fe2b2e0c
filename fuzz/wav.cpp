// WAV decoding: any bytes decode to a clip whose samples fill its data, or are
// refused with a FormatException; nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/audio/AudioClip.h"
#include "engine/core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto clip = engine::AudioClip::FromWav(bytes, "fuzz.wav");
    if (clip->channels() <= 0 || clip->frequency() <= 0) __builtin_trap();
    if (clip->data().size() != static_cast<size_t>(clip->samples()) * static_cast<size_t>(clip->channels()))
      __builtin_trap();
    for (float f : clip->data())
      if (!(f >= -1.0f && f <= 1.0f)) __builtin_trap();
  } catch (const engine::FormatException&) {
  }
  return 0;
}
