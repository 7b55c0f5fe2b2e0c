// Clips from WAV headers and a silent audio source whose play state and time
// follow the clip as if it sounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace {
using namespace engine;

// Appends the value low byte first, the order RIFF uses, whatever the host's own order: 1000
// (0x3E8) becomes E8 03 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
// The size field holds the body's own length and leaves out the padding byte, so a reader has to
// round odd sizes up to find the next chunk. "odd" gives size 3 but takes 4 + 4 + 3 + 1 = 12
// bytes.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string s = id;
  Put32(s, static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() & 1) s.push_back('\0');
  return s;
}
// The frame size and byte rate are derived from the other fields: stereo 16-bit at 8000 Hz gives 2
// * 16 / 8 = 4 bytes a frame and 32000 bytes a second.
std::string Format(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::string f;
  uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  Put16(f, format);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * block);
  Put16(f, block);
  Put16(f, bits);
  return Chunk("fmt ", f);
}
// The outer size counts the four letters of "WAVE" and the chunks, but not the eight bytes of
// "RIFF" and the size itself.
std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  Put32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

TEST(AudioClip, LengthComesFromTheFormatAndDataChunks) {
  // 16-bit stereo at 8000 Hz: 4 bytes a frame, 12000 frames = 1.5 s; an odd-sized chunk in between is padded.
  std::string wav = Riff(Format(1, 2, 8000, 16) + Chunk("LIST", "odd") + Chunk("data", std::string(48000, '\0')));
  auto clip = AudioClip::FromWav(wav, "reelStop");
  EXPECT_EQ(clip->name(), "reelStop");
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 8000);
  EXPECT_EQ(clip->samples(), 12000);
  EXPECT_FLOAT_EQ(clip->length(), 1.5f);

  // The process id keeps test runs that go on at the same time from sharing one file. The clip is
  // expected to be named after the file without its directory or extension.
  auto path = std::filesystem::temp_directory_path() / ("anim-test-" + std::to_string(::getpid()) + "-coin.wav");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadWav opens it. 1000 bytes of 32-bit mono are 250 frames, at 1000 Hz a quarter
  // of a second.
  std::ofstream(path, std::ios::binary) << Riff(Format(3, 1, 1000, 32) + Chunk("data", std::string(1000, '\0')));
  auto loaded = AudioClip::LoadWav(path.string());
  std::filesystem::remove(path);
  EXPECT_EQ(loaded->name(), "anim-test-" + std::to_string(::getpid()) + "-coin");
  EXPECT_FLOAT_EQ(loaded->length(), 0.25f);
  // The file is gone by now, so the same path serves as the missing-file case.
  EXPECT_THROW(AudioClip::LoadWav(path.string()), IOException);
}

// A float file may hold any bits: NaN becomes silence and the rest is clipped
// to the [-1, 1] every clip promises its mixer.
TEST(AudioClip, FloatSamplesOutsideTheRangeAreClipped) {
  const float in[] = {0.5f, 2.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()};
  // Copies the floats as they lie in memory, which matches the WAV byte order on a little-endian
  // host.
  std::string body(reinterpret_cast<const char*>(in), sizeof in);
  auto clip = AudioClip::FromWav(Riff(Format(3, 1, 1000, 32) + Chunk("data", body)), "loud");
  // Exact comparison is enough for the NaN too: a NaN left in the data would equal nothing, so
  // only a real 0 passes.
  EXPECT_EQ(clip->data(), (std::vector<float>{0.5f, 1.0f, -1.0f, 0.0f, 1.0f}));
  // 1e300 is more than a float can hold and must still come out as 1, while -0.25 is exact in both
  // widths.
  const double wide[] = {1e300, -0.25};
  auto doubles = AudioClip::FromWav(
      Riff(Format(3, 1, 1000, 64) + Chunk("data", std::string(reinterpret_cast<const char*>(wide), sizeof wide))), "d");
  EXPECT_EQ(doubles->data(), (std::vector<float>{1.0f, -0.25f}));
}

TEST(AudioClip, MalformedHeadersAreRefusedNamingTheSource) {
  std::string data = Chunk("data", std::string(16, '\0'));
  std::string fmt = Format(1, 1, 8000, 16);
  // Ends in a chunk id alone; the size appended next promises 1000 bytes of which none follow.
  std::string truncated = Riff(fmt + "data");
  Put32(truncated, 1000);  // claims more than there is
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // The first row names Case so that the list's element type can be deduced; the other rows then
  // need only braces.
  for (const Case& c : {Case{"empty", "", "no RIFF/WAVE header"},
                        {"not wave", "RIFF\x04\0\0\0AVI ", "no RIFF/WAVE header"},
                        {"data first", Riff(data + fmt), "data before the format chunk"},
                        {"no data", Riff(fmt), "no data chunk"},
                        {"adpcm", Riff(Format(2, 1, 8000, 4) + data), "compressed format 2"},
                        {"zero channels", Riff(Format(1, 0, 8000, 16) + data), "zero channels"},
                        {"truncated", truncated, "runs past the end"}}) {
    // Caught by hand instead of with EXPECT_THROW because the message matters: it has to hold both
    // the clip's name and the reason. An exception of another type escapes and fails the test.
    try {
      AudioClip::FromWav(c.bytes, c.name);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const FormatException& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.name), std::string::npos) << what;
      EXPECT_NE(what.find(c.why), std::string::npos) << what;
    }
  }
}

class AudioSourceTest : public ::testing::Test {
 protected:
  // The time scale is static and outlives the test, so one that sets it to 0 would otherwise
  // freeze scaled time for the tests after it.
  void TearDown() override { Time::timeScale = 1; }
  // The half step of slack keeps rounding in t from adding or losing a step: Run(0.5) steps at t =
  // 0 and 0.25, and stops at 0.5 because 0.625 is not below 0.5.
  void Run(double seconds, double dt = 0.25) {
    for (double t = 0; t + dt * 0.5 < seconds; t += dt) world.Step(dt);
  }
  World world;
  std::shared_ptr<AudioClip> second = AudioClip::Create("one second", 44100, 1, 44100);
};

TEST_F(AudioSourceTest, PlaysToTheEndOfTheClipThenStops) {
  auto* source = SceneObject::Create("music")->AddComponent<AudioSource>();
  source->Play();
  EXPECT_FALSE(source->isPlaying());  // no clip
  source->setClip(second);
  source->Play();
  Run(0.5);
  EXPECT_TRUE(source->isPlaying());
  EXPECT_FLOAT_EQ(source->time(), 0.5f);
  Time::timeScale = 0;  // sound keeps the real clock
  Run(0.25);
  EXPECT_FLOAT_EQ(source->time(), 0.75f);
  // The fourth quarter-second step reaches the clip's length. Without looping the source stops
  // there and its time goes back to 0 instead of staying at 1.
  Run(0.25);
  EXPECT_FALSE(source->isPlaying());
  EXPECT_EQ(source->time(), 0.0f);
}

TEST_F(AudioSourceTest, LoopsPausesAndStopsWhenDisabled) {
  auto* source = SceneObject::Create("music")->AddComponent<AudioSource>();
  source->setClip(second);
  source->setLoop(true);
  source->Play();
  // Six steps of 0.25 s pass the end of the one-second clip once, which leaves the position at 1.5
  // - 1 = 0.5.
  Run(1.5);
  EXPECT_TRUE(source->isPlaying());
  EXPECT_FLOAT_EQ(source->time(), 0.5f);
  // A paused source reports that it isn't playing but keeps its position, so UnPause goes on from
  // 0.5 and one more step gives 0.75.
  source->Pause();
  Run(0.5);
  EXPECT_FALSE(source->isPlaying());
  EXPECT_FLOAT_EQ(source->time(), 0.5f);
  source->UnPause();
  Run(0.25);
  EXPECT_FLOAT_EQ(source->time(), 0.75f);
  source->sceneObject()->SetActive(false);
  EXPECT_FALSE(source->isPlaying());
  // Set only now, while the object is inactive, so that enabling it is what starts the sound. Time
  // 0 instead of 0.75 shows a fresh start, not a resumed one.
  source->setPlayOnAwake(true);
  source->sceneObject()->SetActive(true);  // plays on enable, from the start
  EXPECT_TRUE(source->isPlaying());
  EXPECT_EQ(source->time(), 0.0f);
}

TEST_F(AudioSourceTest, ScriptsSetVolumeWithinRangeAndTheClip) {
  using namespace engine::reflect;
  auto* source = SceneObject::Create("sfx")->AddComponent<AudioSource>();
  const ClassInfo* cls = Registry::instance().findClass("Engine.AudioSource");
  ASSERT_NE(cls, nullptr);
  // Values go in as doubles through the reflected setter, as a script would pass them, and are
  // clamped to [0, 1]: 2.0 is kept as 1 and -1.0 as 0.
  for (auto [given, kept] : {std::pair{0.5, 0.5f}, {2.0, 1.0f}, {-1.0, 0.0f}}) {
    cls->findMember("volume")->set(source, Value(given));
    EXPECT_FLOAT_EQ(source->volume(), kept) << given;
  }
  cls->findMember("clip")->set(source, ObjectValue{second.get()});
  EXPECT_EQ(source->clip(), second.get());
  cls->findMember("Play")->overloads.at(0).invoke(source, {});
  EXPECT_TRUE(cls->findMember("isPlaying")->get(source, {}).as<bool>());
  // The source shares ownership of its clip, but reflection hands over a bare pointer. A clip on
  // the stack has no shared owner to join, so the setter has to refuse it.
  AudioClip loose("loose", 10, 1, 10);  // owned by nothing shared
  EXPECT_THROW(cls->findMember("clip")->set(source, ObjectValue{&loose}), ArgumentException);
  const ClassInfo* clip = Registry::instance().findClass("Engine.AudioClip");
  EXPECT_DOUBLE_EQ(clip->findMember("length")->get(second.get(), {}).toDouble(), 1.0);
}

}  // namespace
