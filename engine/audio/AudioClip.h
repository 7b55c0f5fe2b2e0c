#pragma once
// Sound data: a name, a format and the decoded samples, as 32-bit floats
// interleaved by channel. WAV (PCM 8/16/24/32-bit and float) and Ogg Vorbis
// are decoded when loaded; a clip made from a length alone is silence.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AudioClip : public Object, public std::enable_shared_from_this<AudioClip> {
 public:
  // A silent clip of `samples` frames per channel at `frequency` Hz.
  static std::shared_ptr<AudioClip> Create(std::string name, int samples, int channels, int frequency);
  // Decodes a RIFF/WAVE file; bad data raises FormatException naming the source.
  static std::shared_ptr<AudioClip> FromWav(std::string_view bytes, std::string name);
  // A small compressed stream can decode to gigabytes: decoding stops with a
  // FormatException past this many samples (all channels; 256 MiB of floats).
  static constexpr size_t kMaxDecodedSamples = size_t{1} << 26;
  // Decodes an Ogg Vorbis stream; bad data raises FormatException naming the source.
  static std::shared_ptr<AudioClip> FromOgg(std::string_view bytes, std::string name,
                                            size_t maxSamples = kMaxDecodedSamples);
  // WAV or Ogg Vorbis, told apart by their first bytes.
  static std::shared_ptr<AudioClip> Decode(std::string_view bytes, std::string name);
  // Reads and decodes a file; IOException when it cannot be read.
  static std::shared_ptr<AudioClip> Load(const std::string& path);
  static std::shared_ptr<AudioClip> LoadWav(const std::string& path) { return Load(path); }

  // Seconds.
  float length() const { return frequency_ > 0 ? static_cast<float>(static_cast<double>(samples_) / frequency_) : 0; }
  int samples() const { return samples_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  // samples() * channels() floats in [-1, 1], or empty for a silent clip.
  const std::vector<float>& data() const { return data_; }
  // The samples at `rate` Hz, band-limited by libsoxr: the clip's own at its
  // own rate, else made on the first call for that rate and kept.
  const std::vector<float>& dataAt(int rate) const;
  // Frames per channel of dataAt(rate).
  size_t samplesAt(int rate) const { return channels_ > 0 ? dataAt(rate).size() / channels_ : 0; }

  AudioClip(std::string name, int samples, int channels, int frequency, std::vector<float> data = {});

 private:
  int samples_ = 0;
  int channels_ = 0;
  int frequency_ = 0;
  std::vector<float> data_;
  mutable int resampledRate_ = 0;
  mutable std::vector<float> resampled_;
};

}  // namespace engine
