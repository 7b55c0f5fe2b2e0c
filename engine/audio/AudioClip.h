#pragma once
// Sound data as far as the game needs it: a name and a length. No sound is
// played, so a clip keeps only the format read from its WAV header.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace engine {

class AudioClip : public Object, public std::enable_shared_from_this<AudioClip> {
 public:
  // A clip of `samples` frames per channel at `frequency` Hz.
  static std::shared_ptr<AudioClip> Create(std::string name, int samples, int channels, int frequency);
  // Reads the header of a RIFF/WAVE file; bad data raises FormatException naming the source.
  static std::shared_ptr<AudioClip> FromWav(std::string_view bytes, std::string name);
  static std::shared_ptr<AudioClip> LoadWav(const std::string& path);

  // Seconds.
  float length() const { return frequency_ > 0 ? static_cast<float>(static_cast<double>(samples_) / frequency_) : 0; }
  int samples() const { return samples_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }

  AudioClip(std::string name, int samples, int channels, int frequency);

 private:
  int samples_ = 0;
  int channels_ = 0;
  int frequency_ = 0;
};

}  // namespace engine
