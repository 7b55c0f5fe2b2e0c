/*
 * Tracks a playing clip by two positions: time_, in seconds, which Update moves on the real clock,
 * and mixPosition_, in frames, which MixInto moves as it renders blocks. Rewind sets the second
 * from the first whenever playback starts, stops or jumps. Update decides when a clip has ended;
 * MixInto merely adds nothing past the end. The constructor enters each source in a shared list,
 * and the destructor takes it out.
 */
#include "engine/audio/AudioSource.h"

#include <cmath>

#include "engine/audio/AudioMixer.h"
#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/math/Mathf.h"

namespace engine {

namespace {
// Holds plain pointers and owns nothing. Built on first use, the list is complete before the first
// source is, so it outlives even static sources.
std::vector<AudioSource*>& Sources() {
  static std::vector<AudioSource*> sources;
  return sources;
}
}  // namespace

AudioSource::AudioSource() { Sources().push_back(this); }

AudioSource::~AudioSource() { std::erase(Sources(), this); }

const std::vector<AudioSource*>& AudioSource::All() { return Sources(); }

// The position is counted at AudioMixer::kRate, so it fits MixInto's samples when that runs at the
// same rate. A volume of -1 makes the next block start at its target gain instead of ramping from
// an old one.
void AudioSource::Rewind(double seconds) {
  mixPosition_ = clip_ ? seconds * AudioMixer::kRate : 0;
  mixVolume_ = -1;
}

void AudioSource::MixInto(float* out, size_t frames, int rate) {
  if (!playing_ || !clip_ || clip_->data().empty()) return;
  const AudioClip& clip = *clip_;
  // The clip at the output rate, band-limited once: at pitch 1 every output
  // sample is a sample of it, and other pitches interpolate between them.
  const std::vector<float>& samples = clip.dataAt(rate);
  const float* data = samples.data();
  const int channels = clip.channels();
  const size_t count = samples.size() / channels;
  const double length = static_cast<double>(count);
  if (count == 0) return;
  const double step = std::fabs(pitch_);
  const float target = mute_ ? 0.0f : volume_;
  const float from = mixVolume_ < 0 ? target : mixVolume_;
  // From gain 1 to 0 over 4 frames the slope is -0.25 and the gains are 1, 0.75, 0.5 and 0.25; the
  // next block starts at 0, so the volume never jumps.
  const float slope = (target - from) / static_cast<float>(frames);
  double pos = mixPosition_;
  for (size_t i = 0; i < frames; ++i) {
    if (pos >= length) {
      if (!loop_ || length <= 0) break;
      // Keeping the remainder stops loops from drifting: 10.5 in a clip of 10 frames goes on at
      // 0.5.
      pos = std::fmod(pos, length);
    }
    const auto at = static_cast<size_t>(pos);
    const float frac = static_cast<float>(pos - static_cast<double>(at));
    // The sample after the last is the first when looping, silence otherwise.
    const size_t next = at + 1 < count ? at + 1 : (loop_ ? 0 : at);
    const float gain = from + slope * static_cast<float>(i);
    auto read = [&](int c) {
      const float a = data[at * channels + c];
      if (frac == 0) return a;
      const float b = data[next * channels + c];
      return a + (b - a) * frac;
    };
    const float left = read(0);
    const float right = channels > 1 ? read(1) : left;
    out[2 * i] += left * gain;
    out[2 * i + 1] += right * gain;
    pos += step;
  }
  mixPosition_ = pos;
  mixVolume_ = target;
}

void AudioSource::setClip(std::shared_ptr<AudioClip> clip) {
  // A new clip stops the old one, as swapping the tape would.
  if (clip != clip_) Stop();
  clip_ = std::move(clip);
}

void AudioSource::setClip(AudioClip* clip) {
  if (!clip) {
    // The typed empty pointer picks the other overload; a bare nullptr would call this one again
    // without end.
    setClip(std::shared_ptr<AudioClip>());
    return;
  }
  // Joins the clip's existing owners; a fresh shared_ptr around the raw pointer would delete the
  // clip a second time.
  std::shared_ptr<AudioClip> shared = clip->weak_from_this().lock();
  if (!shared) throw ArgumentException("AudioSource.clip: the clip is not owned by anything");
  setClip(std::move(shared));
}

// The lower bound matters to MixInto, which takes a negative mixVolume_ to mean that no block came
// before.
void AudioSource::setVolume(float volume) { volume_ = std::isnan(volume) ? 0 : Mathf::Clamp01(volume); }

void AudioSource::setTime(float seconds) {
  float length = clip_ ? clip_->length() : 0;
  time_ = std::isnan(seconds) ? 0 : Mathf::Clamp(seconds, 0.0f, length);
  Rewind(time_);
}

void AudioSource::Play() {
  time_ = 0;
  Rewind(0);
  paused_ = false;
  playing_ = clip_ != nullptr && isActiveAndEnabled();
}

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
  Rewind(0);
}

void AudioSource::Pause() {
  if (!playing_) return;
  playing_ = false;
  paused_ = true;
}

void AudioSource::UnPause() {
  if (!paused_) return;
  paused_ = false;
  playing_ = clip_ != nullptr && isActiveAndEnabled();
}

void AudioSource::OnEnable() {
  if (playOnAwake_ && clip_) Play();
}

// Stops rather than pauses, so enabling again starts from the beginning, or not at all without
// playOnAwake.
void AudioSource::OnDisable() { Stop(); }

void AudioSource::Update() {
  if (!playing_ || !clip_) return;
  // Sound runs on the real clock: pausing the game's time does not stop it.
  float length = clip_->length();
  time_ += Time::unscaledDeltaTime * std::fabs(pitch_);
  if (time_ < length) return;
  // With length 2, 1.9 plus 0.25 wraps to 0.15. A clip of length 0 stops even when looping, since
  // fmod by 0 gives NaN.
  if (loop_ && length > 0) {
    time_ = std::fmod(time_, length);
  } else {
    Stop();
  }
}

REELWICK_REFLECT(AudioSource) {
  reflect::Class<AudioSource>("Engine.AudioSource", "Plays a clip through the mixer: volume, loop, pitch and play state")
      .base<Behaviour>()
      .property(
          "clip", [](AudioSource& s) { return s.clip(); }, [](AudioSource& s, AudioClip* c) { s.setClip(c); },
          "The clip played")
      .property("volume", &AudioSource::volume, &AudioSource::setVolume, "Loudness in [0, 1]")
      .property("pitch", &AudioSource::pitch, &AudioSource::setPitch, "Playback speed factor")
      .property("loop", &AudioSource::loop, &AudioSource::setLoop, "Starts again at the end of the clip")
      .property("mute", &AudioSource::mute, &AudioSource::setMute, "Silenced without stopping")
      .property("playOnAwake", &AudioSource::playOnAwake, &AudioSource::setPlayOnAwake, "Plays when enabled")
      .readonly("isPlaying", &AudioSource::isPlaying, "Playing now")
      .property("time", &AudioSource::time, &AudioSource::setTime, "Playback position in seconds")
      .method("Play", &AudioSource::Play, "Plays the clip from the start")
      .method("Stop", &AudioSource::Stop, "Stops and rewinds")
      .method("Pause", &AudioSource::Pause, "Stops where it is")
      .method("UnPause", &AudioSource::UnPause, "Goes on after a pause");
}

}  // namespace engine
