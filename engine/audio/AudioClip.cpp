#include "engine/audio/AudioClip.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

namespace engine {
namespace {

uint32_t U32(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

uint16_t U16(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint16_t>(static_cast<unsigned char>(b[at + i])); };
  return static_cast<uint16_t>(u(0) | u(1) << 8);
}

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  throw FormatException("'" + name + "' is not a usable WAV file: " + why);
}

}  // namespace

AudioClip::AudioClip(std::string name, int samples, int channels, int frequency)
    : Object(std::move(name)), samples_(samples), channels_(channels), frequency_(frequency) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int samples, int channels, int frequency) {
  if (samples < 0 || channels <= 0 || frequency <= 0)
    throw ArgumentException("AudioClip.Create: samples must be >= 0, channels and frequency > 0");
  return std::make_shared<AudioClip>(std::move(name), samples, channels, frequency);
}

std::shared_ptr<AudioClip> AudioClip::FromWav(std::string_view bytes, std::string name) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
    Refuse(name, "no RIFF/WAVE header");
  // Chunks follow one another: id, size, body padded to an even size. A chunk
  // that claims more bytes than remain is refused rather than trusted.
  uint16_t format = 0, channels = 0, blockAlign = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string_view id = bytes.substr(at, 4);
    uint32_t size = U32(bytes, at + 4);
    size_t body = at + 8;
    if (size > bytes.size() - body)
      Refuse(name, "chunk '" + std::string(id) + "' at byte " + std::to_string(at) + " runs past the end");
    if (id == "fmt ") {
      if (size < 16) Refuse(name, "format chunk of " + std::to_string(size) + " bytes");
      format = U16(bytes, body);
      channels = U16(bytes, body + 2);
      rate = U32(bytes, body + 4);
      blockAlign = U16(bytes, body + 12);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) Refuse(name, "data before the format chunk");
      // 1 PCM, 3 IEEE float, 0xFFFE extensible: sample frames are blockAlign bytes in each.
      if (format != 1 && format != 3 && format != 0xFFFE) Refuse(name, "compressed format " + std::to_string(format));
      if (channels == 0 || rate == 0 || blockAlign == 0) Refuse(name, "zero channels, rate or block size");
      if (rate > 1000000 || channels > 64) Refuse(name, "implausible rate or channel count");
      uint32_t frames = size / blockAlign;
      return std::make_shared<AudioClip>(std::move(name), static_cast<int>(frames), channels, static_cast<int>(rate));
    }
    at = body + size + (size & 1);
  }
  Refuse(name, haveFormat ? "no data chunk" : "no format chunk");
}

std::shared_ptr<AudioClip> AudioClip::LoadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IOException("cannot open '" + path + "'");
  std::ostringstream data;
  data << in.rdbuf();
  std::string bytes = data.str();
  std::string name = path;
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  try {
    return FromWav(bytes, std::move(name));
  } catch (const FormatException& e) {
    throw FormatException(path + ": " + e.what());
  }
}

REELWICK_REFLECT(AudioClip) {
  reflect::Class<AudioClip>("Engine.AudioClip", "Sound data: a name and a length")
      .base<Object>()
      .readonly("length", &AudioClip::length, "Seconds")
      .readonly("samples", &AudioClip::samples, "Sample frames per channel")
      .readonly("channels", &AudioClip::channels, "Number of channels")
      .readonly("frequency", &AudioClip::frequency, "Sample frames per second");
}

}  // namespace engine
