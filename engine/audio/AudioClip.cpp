/*
 * Turns WAV and Ogg Vorbis bytes into interleaved float samples and converts them to other rates
 * on request. Load reads a file and passes its bytes to Decode, which picks FromOgg or FromWav by
 * the first four bytes; input either one rejects goes to Refuse, which throws FormatException.
 * FromOgg lets libvorbisfile pull bytes through three callbacks that share the position in one
 * MemoryStream. The decoded samples stay as they are in data_, while dataAt keeps one converted
 * copy beside them.
 */
#include "engine/audio/AudioClip.h"

#include <soxr.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

namespace engine {
namespace {

// Little-endian read: bytes 44 AC 00 00 give 0xAC44, or 44100. The caller must have checked that
// four bytes remain at `at`. Going through unsigned char keeps bytes above 0x7F from
// sign-extending into the higher bits.
uint32_t U32(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

uint16_t U16(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint16_t>(static_cast<unsigned char>(b[at + i])); };
  return static_cast<uint16_t>(u(0) | u(1) << 8);
}

// Marked noreturn, so FromWav can end in this call without returning a value.
[[noreturn]] void Refuse(const std::string& name, const char* kind, const std::string& why) {
  throw FormatException("'" + name + "' is not a usable " + kind + " file: " + why);
}

// One sample of `bits` bits at p, as a float in [-1, 1].
float Sample(const unsigned char* p, int bits, bool isFloat) {
  if (isFloat) {
    double d;
    if (bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      d = f;
    } else {
      std::memcpy(&d, p, 8);
    }
    // A float file may hold anything: NaN is silence, the rest is clipped.
    return std::isnan(d) ? 0.0f : static_cast<float>(std::clamp(d, -1.0, 1.0));
  }
  switch (bits) {
    // Silence sits at 128: byte 0 gives -1, 128 gives 0 and 255 gives about 0.992.
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;  // 8-bit WAV is unsigned
    case 16: return static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f;
    case 24: {
      int32_t v = p[0] | p[1] << 8 | p[2] << 16;
      // Bit 23 is the sign, so it is carried into the 32-bit value by hand: 0xFFFFFF is 16777215,
      // less 16777216 is -1.
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v / 8388608.0);
    }
    default: {
      // The top byte is shifted as unsigned because a byte of 0x80 or more would not fit a signed
      // int; the cast afterwards restores the sign.
      const int32_t v = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
      return static_cast<float>(v / 2147483648.0);
    }
  }
}

// libvorbisfile reads through these from a memory buffer.
struct MemoryStream {
  std::string_view bytes;
  size_t at = 0;
};

size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
  auto* s = static_cast<MemoryStream*>(source);
  const size_t want = size * count;
  // A read near the end is cut to what remains, and at the end it copies nothing, which
  // libvorbisfile takes as end of file. SeekMemory keeps `at` within the buffer, so the
  // subtraction cannot wrap.
  const size_t n = std::min(want, s->bytes.size() - s->at);
  std::memcpy(out, s->bytes.data() + s->at, n);
  s->at += n;
  return size ? n / size : 0;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(source);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(s->at) : static_cast<int64_t>(s->bytes.size());
  // A target outside the buffer is refused with the position unchanged; the position just past the
  // last byte is allowed, since seeking to the end is how the stream's length is found.
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(s->bytes.size())) return -1;
  s->at = static_cast<size_t>(to);
  return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }

}  // namespace

// Takes the counts as given, so callers must pass either samples * channels floats or none at all.
AudioClip::AudioClip(std::string name, int samples, int channels, int frequency, std::vector<float> data)
    : Object(std::move(name)), samples_(samples), channels_(channels), frequency_(frequency), data_(std::move(data)) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int samples, int channels, int frequency) {
  if (samples < 0 || channels <= 0 || frequency <= 0)
    throw ArgumentException("AudioClip.Create: samples must be >= 0, channels and frequency > 0");
  // No sample data is passed, so data_ stays empty and the clip has a length but costs no sample
  // memory.
  return std::make_shared<AudioClip>(std::move(name), samples, channels, frequency);
}

std::shared_ptr<AudioClip> AudioClip::FromWav(std::string_view bytes, std::string name) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
    Refuse(name, "WAV", "no RIFF/WAVE header");
  // Chunks follow one another: id, size, body padded to an even size. A chunk
  // that claims more bytes than remain is refused rather than trusted.
  uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0;
  bool haveFormat = false;
  size_t at = 12;
  // Needs a whole 8-byte chunk header; fewer stray bytes at the end are ignored. This also keeps
  // `body` within the buffer, so the remaining size computed below cannot wrap.
  while (at + 8 <= bytes.size()) {
    std::string_view id = bytes.substr(at, 4);
    uint32_t size = U32(bytes, at + 4);
    size_t body = at + 8;
    if (size > bytes.size() - body)
      Refuse(name, "WAV", "chunk '" + std::string(id) + "' at byte " + std::to_string(at) + " runs past the end");
    if (id == "fmt ") {
      if (size < 16) Refuse(name, "WAV", "format chunk of " + std::to_string(size) + " bytes");
      format = U16(bytes, body);
      channels = U16(bytes, body + 2);
      rate = U32(bytes, body + 4);
      blockAlign = U16(bytes, body + 12);
      bits = U16(bytes, body + 14);
      // Extensible: the real format is the first two bytes of the sub-format GUID.
      if (format == 0xFFFE && size >= 26) format = U16(bytes, body + 24);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) Refuse(name, "WAV", "data before the format chunk");
      if (format != 1 && format != 3) Refuse(name, "WAV", "compressed format " + std::to_string(format));
      if (channels == 0 || rate == 0 || blockAlign == 0) Refuse(name, "WAV", "zero channels, rate or block size");
      // The bounds also keep the later cast of rate to int and the size of the sample vector
      // within range.
      if (rate > 1000000 || channels > 64) Refuse(name, "WAV", "implausible rate or channel count");
      const bool isFloat = format == 3;
      // A block must hold one sample for every channel, or the last channel would be read beyond
      // its frame and, in the last frame, beyond the chunk. Three channels of 24 bits need at
      // least 9 bytes. Larger blocks pass, and their extra bytes are skipped.
      const bool bitsOk = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      if (!bitsOk || blockAlign < channels * (bits / 8))
        Refuse(name, "WAV", std::to_string(bits) + "-bit samples in blocks of " + std::to_string(blockAlign));
      // An incomplete last block is dropped: 10 bytes in blocks of 4 make 2 frames.
      const uint32_t frames = size / blockAlign;
      std::vector<float> data(static_cast<size_t>(frames) * channels);
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + body);
      const int step = bits / 8;
      // Frames are blockAlign bytes apart and channels `step` bytes apart. In 16-bit stereo with
      // blocks of 4, frame 10 of channel 1 starts at byte 42 of the chunk.
      for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
          data[static_cast<size_t>(f) * channels + c] = Sample(p + static_cast<size_t>(f) * blockAlign + c * step, bits, isFloat);
      return std::make_shared<AudioClip>(std::move(name), static_cast<int>(frames), channels, static_cast<int>(rate),
                                         std::move(data));
    }
    // Steps over the padding byte of an odd chunk: a 5-byte body at 20 puts the next header at 26.
    // Chunks of other kinds are passed over the same way.
    at = body + size + (size & 1);
  }
  Refuse(name, "WAV", haveFormat ? "no data chunk" : "no format chunk");
}

std::shared_ptr<AudioClip> AudioClip::FromOgg(std::string_view bytes, std::string name, size_t maxSamples) {
  MemoryStream stream{bytes};
  OggVorbis_File file;
  // The close callback is null because the bytes belong to the caller and nothing needs releasing.
  const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
  if (const int rc = ov_open_callbacks(&stream, &file, nullptr, 0, callbacks); rc != 0)
    Refuse(name, "Ogg Vorbis", "not a Vorbis stream (" + std::to_string(rc) + ")");
  // Declared only after the open succeeded, so ov_clear runs on every later way out, including the
  // throws from Refuse.
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&file};
  const vorbis_info* info = ov_info(&file, -1);
  if (!info || info->channels <= 0 || info->channels > 64 || info->rate <= 0 || info->rate > 1000000)
    Refuse(name, "Ogg Vorbis", "implausible rate or channel count");
  const int channels = info->channels;
  std::vector<float> data;
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    // Returns frames per channel, at most 4096 and often fewer; zero marks the end of the stream.
    const long n = ov_read_float(&file, &pcm, 4096, &section);
    if (n == 0) break;
    if (n < 0) {
      if (n == OV_HOLE) continue;  // a gap in the stream, not the end of it
      Refuse(name, "Ogg Vorbis", "damaged stream after " + std::to_string(data.size() / channels) + " frames");
    }
    // A chained stream may change its layout; the first section's is kept.
    if (static_cast<size_t>(n) * channels > maxSamples - data.size())
      Refuse(name, "Ogg Vorbis", "it decodes to more than the limit of " + std::to_string(maxSamples) + " samples");
    // Frames of a later section are fitted to the first channel count: missing channels become
    // silence and extra ones are left out, so the interleaving of data stays even.
    const int have = ov_info(&file, section) ? ov_info(&file, section)->channels : channels;
    for (long f = 0; f < n; ++f)
      for (int c = 0; c < channels; ++c) data.push_back(c < have ? pcm[c][f] : 0.0f);
  }
  const int frames = static_cast<int>(data.size() / channels);
  return std::make_shared<AudioClip>(std::move(name), frames, channels, static_cast<int>(info->rate), std::move(data));
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string_view bytes, std::string name) {
  // Input shorter than four bytes cannot match, so it goes to FromWav and is refused there.
  if (bytes.substr(0, 4) == "OggS") return FromOgg(bytes, std::move(name));
  return FromWav(bytes, std::move(name));
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IOException("cannot open '" + path + "'");
  std::ostringstream data;
  data << in.rdbuf();
  std::string bytes = data.str();
  std::string name = path;
  // The clip is named after the file without folder and last extension: "sfx/win.big.ogg" becomes
  // "win.big". A name whose only dot comes first, such as ".ogg", is kept whole.
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  try {
    return Decode(bytes, std::move(name));
  } catch (const FormatException& e) {
    // Refuse knows only the shortened name, so the full path is put in front here.
    throw FormatException(path + ": " + e.what());
  }
}

const std::vector<float>& AudioClip::dataAt(int rate) const {
  // The clip's own samples also serve for a silent clip and for a rate that makes no sense.
  if (rate == frequency_ || data_.empty() || rate <= 0 || frequency_ <= 0) return data_;
  // Only the latest rate is kept. Asking for another one replaces resampled_, so a reference
  // returned earlier then shows the new rate's samples.
  if (resampledRate_ == rate) return resampled_;
  const size_t in = data_.size() / channels_;
  // Rounded to the nearest frame: 22051 frames going from 44100 to 48000 Hz come to 24001.09, so
  // 24001.
  const auto out = static_cast<size_t>(std::llround(static_cast<double>(in) * rate / frequency_));
  std::vector<float> result(out * channels_);
  // High quality: a linear-phase filter whose images lie far below 16-bit noise. One thread,
  // so no worker pool is started for a clip of a few seconds.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  size_t done = 0;
  const soxr_error_t error = soxr_oneshot(frequency_, rate, static_cast<unsigned>(channels_), data_.data(), in, nullptr,
                                          result.data(), out, &done, &io, &quality, &runtime);
  if (error) throw InvalidOperationException("cannot resample the sound '" + name() + "': " + error);
  // The resampler may produce fewer frames than there was room for; the unused tail is cut off.
  result.resize(done * channels_);
  // The cache changes only after success, so a failed conversion leaves the previous rate's
  // samples usable.
  resampled_ = std::move(result);
  resampledRate_ = rate;
  return resampled_;
}

REELWICK_REFLECT(AudioClip) {
  reflect::Class<AudioClip>("Engine.AudioClip", "Sound data: a name, a format and its samples")
      .base<Object>()
      .readonly("length", &AudioClip::length, "Seconds")
      .readonly("samples", &AudioClip::samples, "Sample frames per channel")
      .readonly("channels", &AudioClip::channels, "Number of channels")
      .readonly("frequency", &AudioClip::frequency, "Sample frames per second");
}

}  // namespace engine
