#pragma once
// Plays a clip: the play state and the playback time advance on the real
// clock, and the World's audio mixer (when it has somewhere to send sound)
// renders the clip at the source's volume and pitch.
#include <memory>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

namespace engine {

class AudioSource : public Behaviour {
 public:
  AudioSource();
  ~AudioSource() override;
  // Every live source, for the mixer.
  static const std::vector<AudioSource*>& All();

  AudioClip* clip() const { return clip_.get(); }
  void setClip(std::shared_ptr<AudioClip> clip);
  // From scripts and scene files, which pass the clip object itself.
  void setClip(AudioClip* clip);

  float volume() const { return volume_; }
  void setVolume(float volume);  // clamped to [0, 1]
  float pitch() const { return pitch_; }
  void setPitch(float pitch) { pitch_ = pitch; }
  bool loop() const { return loop_; }
  void setLoop(bool loop) { loop_ = loop; }
  bool mute() const { return mute_; }
  void setMute(bool mute) { mute_ = mute; }
  bool playOnAwake() const { return playOnAwake_; }
  void setPlayOnAwake(bool play) { playOnAwake_ = play; }

  bool isPlaying() const { return playing_; }
  // Playback position in seconds, within [0, clip length].
  float time() const { return time_; }
  void setTime(float seconds);

  // From the start; nothing without a clip.
  void Play();
  void Stop();
  void Pause();
  void UnPause();

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  // Adds the next `frames` output frames at `rate` Hz into `out` (stereo,
  // interleaved), ramping from the last block's volume to the current one.
  void MixInto(float* out, size_t frames, int rate);

 private:
  void Rewind(double seconds);

  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1;
  float pitch_ = 1;
  bool loop_ = false;
  bool mute_ = false;
  bool playOnAwake_ = true;
  bool playing_ = false;
  bool paused_ = false;
  float time_ = 0;
  double mixPosition_ = 0;  // in clip frames
  float mixVolume_ = -1;    // the gain the last block ended at; < 0 before the first
};

}  // namespace engine
