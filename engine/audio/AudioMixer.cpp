/*
 * Once a frame, mixes the audio sources, limits the result and passes it to the current sink.
 * AudioMixer hooks MixFrame to the end of the frame; it turns elapsed real time into a frame
 * count, has Mix add the sources into a zeroed buffer, and runs Limiter over it before the sink's
 * Write. WavFileSink stores that stream as 16-bit PCM and must be closed for its header to hold
 * the real sizes.
 */
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/AudioSource.h"
#include "engine/core/Errors.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
void PutLE(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string WavHeader(int rate, uint64_t frames) {
  // Four bytes per stereo frame, so 48000 frames are 192000 bytes. The cap keeps 36 + dataBytes
  // within the header's 32-bit size field.
  const uint64_t dataBytes = std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36);
  std::string h = "RIFF";
  PutLE(h, static_cast<uint32_t>(36 + dataBytes), 4);
  h += "WAVEfmt ";
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // PCM
  PutLE(h, 2, 2);  // stereo
  PutLE(h, static_cast<uint32_t>(rate), 4);
  PutLE(h, static_cast<uint32_t>(rate * 4), 4);
  PutLE(h, 4, 2);
  PutLE(h, 16, 2);
  h += "data";
  PutLE(h, static_cast<uint32_t>(dataBytes), 4);
  return h;
}
}  // namespace

WavFileSink::WavFileSink(std::string path, int rate) : path_(std::move(path)), rate_(rate) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) throw IOException("cannot create '" + path_ + "': " + std::strerror(errno));
  // Holds the place of the final header, which has the same length, so Close can overwrite it.
  const std::string header = WavHeader(rate_, 0);
  failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
}

WavFileSink::~WavFileSink() {
  try {
    // An exception leaving a destructor would end the program; call Close directly to learn of a
    // failed write.
    Close();
  } catch (...) {
  }
}

void WavFileSink::Write(const float* samples, size_t frames) {
  if (!file_ || failed_) return;
  pcm_.resize(frames * 2);
  for (size_t i = 0; i < frames * 2; ++i) {
    const float s = std::clamp(samples[i], -1.0f, 1.0f);
    pcm_[i] = static_cast<int16_t>(std::lrint(s * 32767.0f));
  }
  // The file is little-endian like every machine this runs on.
  failed_ = std::fwrite(pcm_.data(), sizeof(int16_t), pcm_.size(), file_) != pcm_.size();
  if (!failed_) frames_ += frames;
}

void WavFileSink::Close() {
  if (!file_) return;
  FILE* f = file_;
  // Cleared first, so a second Close does nothing even when this one throws.
  file_ = nullptr;
  const std::string header = WavHeader(rate_, frames_);
  bool ok = !failed_ && std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), f) == header.size();
  // fclose comes first in the expression so that the file is closed even after an earlier failure.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw IOException("cannot write '" + path_ + "'");
}

void Limiter::Process(float* samples, size_t frames) {
  // Attack settles within the look-ahead; release takes about a tenth of a second.
  constexpr float kAttack = 0.06f;
  // Gain regained per frame, 1/4800 at 48 kHz.
  constexpr float kRelease = 1.0f / (0.1f * AudioMixer::kRate);
  for (size_t i = 0; i < frames; ++i) {
    float* frame = samples + 2 * i;
    // One gain serves both channels, which keeps their balance. A peak of 1.78 needs a gain of
    // 0.5.
    const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
    const float need = peak > kCeiling ? kCeiling / peak : 1.0f;
    // The oldest frame leaves the delay as the new one enters.
    const float outLeft = delay_[2 * head_], outRight = delay_[2 * head_ + 1], outNeed = need_[head_];
    delay_[2 * head_] = frame[0];
    delay_[2 * head_ + 1] = frame[1];
    need_[head_] = need;
    head_ = (head_ + 1) % kLookahead;
    // The lowest gain needed by any waiting frame, so the gain starts falling before that frame
    // comes out.
    const float target = *std::min_element(need_.begin(), need_.end());
    if (target < gain_) {
      gain_ += (target - gain_) * kAttack;
    } else {
      gain_ = std::min(target, gain_ + kRelease);
    }
    // If the smoothed gain has not come down far enough, the leaving frame's own need still holds
    // it to the ceiling.
    const float applied = std::min(gain_, outNeed);
    frame[0] = outLeft * applied;
    frame[1] = outRight * applied;
  }
}

AudioMixer::AudioMixer(World& world) : world_(world) {
  // The handler captures this, so the destructor has to remove it.
  phase_ = world_.AddPhaseHandler(Phase::EndOfFrame, [this] { MixFrame(); }, "audio mixer");
}

AudioMixer::~AudioMixer() { world_.RemovePhaseHandler(phase_); }

void AudioMixer::SetSink(std::unique_ptr<AudioSink> sink) {
  sink_ = std::move(sink);
  carry_ = 0;
}

void AudioMixer::MixFrame() {
  if (!sink_) return;
  // Sound follows the real clock: a paused game's time scale does not stop it.
  const double want = Time::unscaledDeltaTime * static_cast<double>(kRate) + carry_;
  // Only whole frames are mixed. At 1/144 s a frame, 333.33 are wanted: 333 are mixed and the
  // third is carried, so about every third call mixes 334.
  const auto frames = static_cast<size_t>(want);
  carry_ = want - static_cast<double>(frames);
  if (frames == 0) return;
  buffer_.assign(frames * 2, 0.0f);
  Mix(buffer_.data(), frames);
  limiter_.Process(buffer_.data(), frames);
  sink_->Write(buffer_.data(), frames);
}

void AudioMixer::Mix(float* out, size_t frames) {
  // Sources add to what is already in `out`, so the caller must clear it first.
  for (AudioSource* source : AudioSource::All()) source->MixInto(out, frames, kRate);
}

}  // namespace engine
