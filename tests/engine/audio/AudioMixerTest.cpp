// What the mixer renders: decoded WAV and Ogg Vorbis samples at the source's
// volume, pitch and loop, fades without clicks, and the WAV file it writes.
#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace {
using namespace engine;

// Feeds both the generated tones and the expected sample step of the fade test, so the two agree
// to the last digit.
constexpr double kPi = 3.14159265358979323846;

// Mono 16-bit PCM of a sine of `hz` at full scale * amplitude.
std::string SineWav(int rate, double seconds, double hz, double amplitude) {
  // The cast truncates to whole frames: 22050 Hz for 0.5 s gives 11025 frames.
  const int frames = static_cast<int>(rate * seconds);
  // Appends the low `n` bytes of a value, lowest byte first, since WAV fields are little-endian
  // whatever the host is.
  auto put = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string s = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
  // and 8 for the data chunk header make 36, then 2 bytes a frame. For 11025 frames that is 22086.
  put(s, 36 + frames * 2, 4);
  s += "WAVEfmt ";
  // In order: a 16-byte chunk body, format 1 for plain PCM, one channel, the rate, bytes per
  // second, bytes per frame, and bits per sample. The two byte counts must follow from the others,
  // so a change to the sample size touches four places.
  put(s, 16, 4), put(s, 1, 2), put(s, 1, 2), put(s, rate, 4), put(s, rate * 2, 4), put(s, 2, 2), put(s, 16, 2);
  s += "data";
  put(s, frames * 2, 4);
  // Keep `amplitude` within 1, or the value leaves the int16_t range. The step through uint16_t
  // keeps the two's complement bits of negative samples.
  for (int i = 0; i < frames; ++i)
    put(s, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(32767 * amplitude * std::sin(2 * kPi * hz * i / rate)))), 2);
  return s;
}

// A stereo Ogg Vorbis stream of a sine, made with libvorbisenc.
std::string SineOgg(int rate, double seconds, double hz) {
  // The encoder objects build on one another: the DSP state needs the configured info, and the
  // block needs the DSP state. The clears at the end run the other way round, with the info last.
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, 2, rate, 0.4f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // The serial number only has to tell logical streams apart, and there is just one here.
  ogg_stream_init(&os, 7);
  std::string out;
  ogg_page og;
  // With `all` set, a partly filled page is forced out; otherwise libogg releases a page only when
  // it has gathered enough. The page points into memory owned by the stream, so its bytes are
  // copied before the next call.
  auto flush = [&](bool all) {
    while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.append(reinterpret_cast<char*>(og.header), og.header_len);
      out.append(reinterpret_cast<char*>(og.body), og.body_len);
    }
  };
  // Vorbis needs its three header packets ahead of any audio. The forced flush after them makes
  // the audio start on a fresh page, as the Ogg mapping asks.
  ogg_packet header, comment, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  flush(true);
  const int frames = static_cast<int>(rate * seconds);
  // The `<=` gives one extra pass after the last sample, where `n` is 0. For 22050 frames there
  // are 21 passes of 1024, one of 546 and then the empty one.
  for (int done = 0; done <= frames;) {
    const int n = std::min(1024, frames - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      // Both channels get the same sine at half scale, so the left channel alone is enough to
      // judge the loudness later.
      for (int i = 0; i < n; ++i) buf[0][i] = buf[1][i] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * (done + i) / rate));
    }
    // A count of 0 tells the encoder that the input has ended, which lets it emit its remaining
    // blocks and mark the last packet.
    vorbis_analysis_wrote(&vd, n);
    // Adding 1 on the empty pass pushes `done` beyond `frames` and ends the loop.
    done += n > 0 ? n : 1;
    // One write may complete no block or several, so blocks are drained until none is ready, and
    // so are the packets of each block.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        // The packet that ends the stream forces its page out; earlier ones wait for a full page.
        flush(op.e_o_s != 0);
      }
    }
  }
  flush(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// Keeps what the mixer wrote.
struct CaptureSink : AudioSink {
  // Borrowed from the test, which reads the samples after the mixer has written them.
  std::vector<float>* samples;
  explicit CaptureSink(std::vector<float>* s) : samples(s) {}
  // A frame is a left and right pair, so `frames` counts half as many items as there are floats.
  // Blocks are appended, which leaves one continuous recording.
  void Write(const float* s, size_t frames) override { samples->insert(samples->end(), s, s + frames * 2); }
};

// Root mean square of the left channel over [from, to) seconds.
double Rms(const std::vector<float>& s, double from, double to) {
  // Seconds become frame indices. The caller must pass a range that is not empty and lies within
  // the recording, as the mean divides by its length and the loop indexes without a check.
  const size_t a = static_cast<size_t>(from * AudioMixer::kRate), b = static_cast<size_t>(to * AudioMixer::kRate);
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(s[2 * i]) * s[2 * i];
  return std::sqrt(sum / double(b - a));
}

struct MixerTest : ::testing::Test {
  World world;
  std::vector<float> mixed;
  // The sink is in place before any source exists, so `mixed` records from the first step.
  MixerTest() { world.GetOrAddSystem<AudioMixer>().SetSink(std::make_unique<CaptureSink>(&mixed)); }
  // Play on awake is switched off before the clip goes in, so a sound starts only where the test
  // calls Play.
  AudioSource* Source(std::shared_ptr<AudioClip> clip) {
    auto* s = SceneObject::Create("speaker")->AddComponent<AudioSource>();
    s->setPlayOnAwake(false);
    s->setClip(std::move(clip));
    return s;
  }
  // Rounds to a whole number of 60 Hz steps, so 0.5 s is 30 steps even when the product is not
  // exact.
  void Run(double seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) world.Step(1.0 / 60);
  }
};

TEST_F(MixerTest, RendersTheClipAtItsVolumeAndStopsAtItsEnd) {
  // A 0.5 s sine at amplitude 0.8: its RMS is 0.8 / sqrt 2; after it, silence.
  auto* s = Source(AudioClip::FromWav(SineWav(22050, 0.5, 441, 0.8), "tone"));
  s->setVolume(0.5f);
  s->Play();
  Run(1.0);
  ASSERT_NEAR(mixed.size() / 2.0, AudioMixer::kRate * 1.0, 2);
  // 0.5 * 0.8 / 1.414 is about 0.283. The window keeps 0.05 s away from both ends of the clip, so
  // the start and the stop do not weigh on the mean.
  EXPECT_NEAR(Rms(mixed, 0.05, 0.45), 0.5 * 0.8 / std::sqrt(2.0), 0.01);
  EXPECT_EQ(Rms(mixed, 0.55, 1.0), 0.0);
  for (size_t i = 0; i < mixed.size(); i += 2) ASSERT_EQ(mixed[i], mixed[i + 1]) << "mono goes to both sides";
}

TEST_F(MixerTest, PitchLoopPauseAndMute) {
  struct Case {
    const char* what;
    float pitch;
    bool loop;
    bool mute;
    double soundUntil;  // seconds of sound within the one-second run
  };
  // With a clip of 0.5 s, the length of sound is 0.5 / pitch: 0.25 s at pitch 2 and 1.0 s at pitch
  // 0.5. Looping fills the whole run at normal speed.
  for (const Case& c : {Case{"double speed halves the length", 2, false, false, 0.25},
                        Case{"half speed doubles it", 0.5, false, false, 1.0},
                        Case{"a loop goes on", 1, true, false, 1.0},
                        Case{"muted is silent", 1, false, true, 0}}) {
    // The cases share one world and one recording. Clearing here and stopping the source at the
    // end keeps one case out of the next one's samples.
    mixed.clear();
    auto* s = Source(AudioClip::FromWav(SineWav(48000, 0.5, 480, 1.0), "tone"));
    s->setPitch(c.pitch);
    s->setLoop(c.loop);
    s->setMute(c.mute);
    s->Play();
    Run(1.0);
    const double end = c.soundUntil;
    // The two guards skip windows that would be reversed or empty: the muted case has no sound to
    // measure, and cases that sound for the full second have no silence after them. A full-scale
    // sine has an RMS of 0.707, so 0.6 leaves some room.
    if (end > 0.1) {
      EXPECT_GT(Rms(mixed, 0.0, end - 0.05), 0.6) << c.what;
    }
    if (end < 0.95) {
      EXPECT_LT(Rms(mixed, end + 0.05, 1.0), 1e-6) << c.what;
    }
    s->Stop();
  }
}

TEST_F(MixerTest, AFadeRampsWithinEachFrameWithoutSteps) {
  auto* s = Source(AudioClip::FromWav(SineWav(48000, 2.0, 480, 1.0), "tone"));
  s->Play();
  for (int frame = 0; frame < 60; ++frame) {
    // The volume changes before each step, from 1 down to 1/60, so every rendered frame has a new
    // level to reach.
    s->setVolume(1.0f - frame / 60.0f);
    world.Step(1.0 / 60);
  }
  // Loudness falls frame by frame, and no two neighbouring samples jump more than the sine itself can.
  EXPECT_GT(Rms(mixed, 0.0, 0.2), Rms(mixed, 0.4, 0.6));
  EXPECT_GT(Rms(mixed, 0.4, 0.6), Rms(mixed, 0.8, 1.0));
  // A sine at full volume moves at most 2 * pi * f / rate a sample, here about 0.0628, and 1% is
  // added for rounding.
  const double maxStep = 2 * kPi * 480 / 48000 * 1.01;
  // Starts at the second frame so that `i - 2` is valid, and compares left samples only.
  for (size_t i = 2; i < mixed.size(); i += 2) ASSERT_LT(std::fabs(mixed[i] - mixed[i - 2]), maxStep) << i / 2;
}

// Magnitude of `hz` in the left channel over [from, to) seconds, Hann-windowed (Goertzel).
double Magnitude(const std::vector<float>& s, double from, double to, double hz) {
  const size_t a = static_cast<size_t>(from * AudioMixer::kRate),
               n = static_cast<size_t>((to - from) * AudioMixer::kRate);
  const double w = 2 * kPi * hz / AudioMixer::kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n - 1));
    const double s0 = s[2 * (a + i)] * hann + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / (double(n) / 4);
}

TEST_F(MixerTest, ClipsAtAnotherRateAreResampledWithoutImages) {
  // A 15 kHz tone at 44.1 kHz: interpolating between its samples would leave images at
  // 44.1 k - 15 k (heard at 18.9 kHz once at 48 kHz) and 59.1 k (11.1 kHz).
  auto clip = AudioClip::FromWav(SineWav(44100, 1.0, 15000, 0.5), "tone");
  auto* s = Source(clip);
  s->Play();
  Run(1.0);
  const double tone = Magnitude(mixed, 0.2, 0.8, 15000);
  EXPECT_NEAR(tone, 0.5, 0.02);
  for (const double image : {18900.0, 11100.0})
    EXPECT_LT(20 * std::log10(Magnitude(mixed, 0.2, 0.8, image) / tone), -90) << image << " Hz";
  EXPECT_NEAR(double(clip->samplesAt(AudioMixer::kRate)), AudioMixer::kRate * 1.0, 2);
  EXPECT_EQ(&clip->dataAt(44100), &clip->data());
}

TEST_F(MixerTest, OverlappingSourcesAreLimitedInsteadOfClipped) {
  // Three loud tones together peak near 2.4; the limiter holds them under its ceiling
  // and the mix stays loud.
  std::vector<AudioSource*> sources;
  for (const double hz : {220.0, 331.0, 447.0}) {
    sources.push_back(Source(AudioClip::FromWav(SineWav(48000, 1.0, hz, 0.8), "tone")));
    sources.back()->Play();
  }
  Run(1.0);
  float peak = 0;
  for (const float v : mixed) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, Limiter::kCeiling + 1e-6f);
  EXPECT_GT(peak, 0.8f);
  EXPECT_GT(Rms(mixed, 0.2, 0.8), 0.3);
  // After the tones end the gain recovers to 1: a quiet tone then passes exactly
  // (once the last loud frames have left the look-ahead).
  for (AudioSource* s : sources) s->Stop();
  mixed.clear();
  auto* quiet = Source(AudioClip::FromWav(SineWav(48000, 1.0, 480, 0.25), "quiet"));
  quiet->Play();
  Run(0.5);
  EXPECT_NEAR(Rms(mixed, 0.1, 0.45), 0.25 / std::sqrt(2.0), 1e-3);
  peak = 0;
  for (size_t i = 2 * Limiter::kLookahead; i < mixed.size(); ++i) peak = std::max(peak, std::fabs(mixed[i]));
  EXPECT_NEAR(peak, 0.25f, 1e-3f);
}

TEST_F(MixerTest, OggVorbisClipsDecodeAndPlay) {
  auto clip = AudioClip::Decode(SineOgg(44100, 0.5, 441), "chime");
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 44100);
  EXPECT_NEAR(clip->samples(), 22050, 1);
  auto* s = Source(clip);
  s->Play();
  Run(0.5);
  EXPECT_NEAR(Rms(mixed, 0.05, 0.45), 0.5 / std::sqrt(2.0), 0.03);
  EXPECT_THROW(AudioClip::Decode(std::string("OggS") + std::string(60, 'x'), "broken"), FormatException);
  // A stream that decodes past the sample limit is refused, saying so.
  const std::string half = SineOgg(44100, 0.5, 441);
  EXPECT_EQ(AudioClip::FromOgg(half, "fits", 44100)->samples(), 22050);
  try {
    AudioClip::FromOgg(half, "long", 40000);
    ADD_FAILURE() << "decoded past the limit";
  } catch (const FormatException& e) {
    EXPECT_NE(std::string(e.what()).find("decodes to more than the limit of 40000 samples"), std::string::npos)
        << e.what();
  }
}

TEST_F(MixerTest, TheWavFileHoldsWhatWasMixed) {
  // The process id keeps test runs that share a temp directory from overwriting each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("mix-" + std::to_string(::getpid()) + ".wav");
  auto sink = std::make_unique<WavFileSink>(path.string(), AudioMixer::kRate);
  world.GetOrAddSystem<AudioMixer>().SetSink(std::move(sink));
  auto* s = Source(AudioClip::FromWav(SineWav(48000, 1.0, 480, 0.5), "tone"));
  s->Play();
  Run(0.5);
  world.GetOrAddSystem<AudioMixer>().SetSink(nullptr);  // closes the file
  auto back = AudioClip::Load(path.string());
  // The clip holds its samples in memory by now, so the file can go before the checks.
  std::filesystem::remove(path);
  EXPECT_EQ(back->channels(), 2);
  EXPECT_EQ(back->frequency(), AudioMixer::kRate);
  EXPECT_NEAR(back->samples(), AudioMixer::kRate / 2, 2);
  double sum = 0;
  // Steps by two to take the left channel of the interleaved data, hence the division by half the
  // size below.
  for (size_t i = 0; i < back->data().size(); i += 2) sum += double(back->data()[i]) * back->data()[i];
  EXPECT_NEAR(std::sqrt(sum / (back->data().size() / 2)), 0.5 / std::sqrt(2.0), 0.01);
  // Opening happens in the constructor, so an unusable path is reported there and not at the first
  // write.
  EXPECT_THROW(WavFileSink("/nonexistent-dir/x.wav", AudioMixer::kRate), IOException);
}

}  // namespace
