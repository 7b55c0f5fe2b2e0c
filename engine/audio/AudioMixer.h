#pragma once
// Mixes every playing audio source into one stereo stream at 48 kHz, once a
// frame at the end of the frame, for as long as the frame took on the real
// clock, passes it through a peak limiter, and hands it to a sink: the window's
// sound device, or a WAV file when running headless. Without a sink nothing is mixed.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/World.h"

namespace engine {

class AudioSource;

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // `frames` stereo frames, interleaved, in [-1, 1].
  virtual void Write(const float* samples, size_t frames) = 0;
};

// 16-bit stereo PCM; the header's sizes are filled in when the file is closed.
class WavFileSink : public AudioSink {
 public:
  // Throws IOException when the file cannot be created.
  explicit WavFileSink(std::string path, int rate);
  ~WavFileSink() override;
  void Write(const float* samples, size_t frames) override;
  // Finishes the header; later writes are dropped. Throws IOException on a failed write.
  void Close();
  uint64_t framesWritten() const { return frames_; }

 private:
  std::string path_;
  FILE* file_ = nullptr;
  int rate_;
  uint64_t frames_ = 0;
  std::vector<int16_t> pcm_;
  bool failed_ = false;
};

// Keeps overlapping sources from clipping: the stream is delayed by a short
// look-ahead, and the gain falls smoothly ahead of any peak above the ceiling
// (never letting a sample pass it) and recovers slowly after. Below the
// ceiling the gain is exactly 1, so a quiet mix passes untouched.
class Limiter {
 public:
  Limiter() { need_.fill(1.0f); }
  static constexpr float kCeiling = 0.89f;  // about -1 dB full scale
  static constexpr size_t kLookahead = 96;  // 2 ms at 48 kHz
  // Limits `frames` stereo frames in place; the output lags the input by kLookahead frames.
  void Process(float* samples, size_t frames);
  float gain() const { return gain_; }

 private:
  std::array<float, 2 * kLookahead> delay_{};  // the frames waiting, stereo
  std::array<float, kLookahead> need_{};       // the gain each of them needs
  size_t head_ = 0;
  float gain_ = 1;
};

class AudioMixer : public WorldSystem {
 public:
  static constexpr int kRate = 48000;

  explicit AudioMixer(World& world);
  ~AudioMixer() override;

  void SetSink(std::unique_ptr<AudioSink> sink);
  AudioSink* sink() const { return sink_.get(); }
  // Adds `frames` frames of every playing source into `out` (stereo, interleaved), advancing them.
  static void Mix(float* out, size_t frames);

 private:
  void MixFrame();

  World& world_;
  World::PhaseId phase_ = 0;
  std::unique_ptr<AudioSink> sink_;
  std::vector<float> buffer_;
  Limiter limiter_;
  double carry_ = 0;  // fractions of a frame left over from earlier frames
};

}  // namespace engine
