/*
 * Steps a game package through a set number of frames without a window, on a virtual clock.
 * RunRunCommand parses the arguments, opens the package in a Runtime, attaches the outputs that
 * were asked for and runs the session under a HeadlessDriver. The driver gives a fixed time per
 * frame and passes the frames to be saved to a FrameWriter and, if wanted, a ContactSheet. The
 * exit code comes from the log tally and the chosen strictness once the run is over.
 */
#include "tools/reelwick/RunCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "tools/reelwick/Cli.h"
#include "tools/reelwick/ContactSheet.h"
#include "tools/reelwick/FrameWriter.h"
#include "engine/assets/Ed25519.h"
#include "reelwick/Runtime.h"
#include "runtime/GameSession.h"
#include "runtime/ProfileReport.h"

namespace {

// These limits are spelled out again in the usage text and the error messages, so change them
// together.
constexpr long kMaxFrames = 1000000;
constexpr double kMaxDt = 10.0;
constexpr int kMaxSide = 8192;

constexpr const char* kUsage =
    "usage: reelwick run GAME [--frames N] [--dt SECONDS] [--out DIR [--every K] [--alpha]] [--size WxH]\n"
    "                    [--data DIR] [--audio-out FILE.wav] [--contact-sheet FILE.png] [--profile] [--bundle-key KEY]\n"
    "                    [--strict[=warnings]]\n"
    "  GAME               a game package: a zip or a folder with assets/ inside, whose start scene is named\n"
    "                     by assets/game.json or is the only *.scene.json at the top of assets/\n"
    "  --frames N         frames to step, 0 to 1000000 (60)\n"
    "  --dt SECONDS       seconds per frame, above 0 and at most 10 (1/60)\n"
    "  --out DIR          write frames as PNG into DIR (made when missing); each path is printed\n"
    "  --every K          with --out: write every K-th frame, 1 to 1000000 (1)\n"
    "  --alpha            with --out: keep the camera's alpha in the PNG (frames are opaque otherwise)\n"
    "  --size WxH         frame size, each side 1 to 8192 (1920x1080)\n"
    "  --data DIR         persistent data folder (default: a folder per package under\n"
    "                     $XDG_DATA_HOME/reelwick or ~/.local/share/reelwick)\n"
    "  --audio-out FILE   mix the game's sound into a 48 kHz stereo WAV file\n"
    "  --contact-sheet F  with --out: the written frames in one grid PNG, each with its step time\n"
    "  --profile          print where the frames' CPU time went: by system (scripts, updates, animation,\n"
    "                     texts, masks, rendering submission, engine), by stage of the frame loop and by\n"
    "                     component class, beside an empty World's step\n"
    "  --bundle-key KEY   the publisher's public key (hex or PEM text, or a key file) for the bundle cache\n"
    "  --strict           exit 1 when an error was logged; --strict=warnings: also when a warning was\n"
    "Frame paths and the closing summary go to standard output, the log to standard error.\n"
    "Exit: 0 ran, 1 failed (or --strict and the log said so), 2 bad usage.\n";

// Used for errors only: it always writes to stderr and returns 2.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "reelwick run: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// The virtual clock, every K-th frame handed to the PNG writer, no input.
class HeadlessDriver : public reelwick::FrameDriver {
 public:
  // The writer is held by reference and must outlive the driver; RunRunCommand declares it first
  // for that reason.
  HeadlessDriver(long frames, double dt, long every, std::string outDir, reelwick::FrameWriter& writer)
      : frames_(frames), dt_(dt), every_(every), outDir_(std::move(outDir)), writer_(writer) {}
  bool BeginFrame(reelwick::GameSession&, uint64_t frame) override {
    stepStart_ = std::chrono::steady_clock::now();
    // The last number is included: with 60 frames, frame 60 is still stepped and 61 ends the run.
    return frame <= static_cast<uint64_t>(frames_);
  }
  // The same step each time, however long the frame really took, so game time does not depend on
  // the speed of the machine.
  double FrameTime() override { return dt_; }
  // Only saved frames cost GPU work, unless a profile wants every frame's draw submission in it.
  bool WantsFrame(uint64_t frame) override { return drawAll_ || Saves(frame); }
  void EndFrame(reelwick::GameSession& session, uint64_t frame, bool drawn) override {
    // Taken before the image is fetched and encoded, so the contact sheet shows the time of the
    // step and not of the saving.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart_).count();
    // Under --profile a frame can be drawn without being one to save.
    if (!drawn || !Saves(frame)) return;
    std::optional<engine::gles::Image> image = session.LastFrame();
    if (!image) {
      engine::Log::Error("cannot write frames: no frame was drawn (rendering is unavailable)");
      outDir_.clear();  // reported once
      return;
    }
    // Must come before Submit, which is given the image by move and leaves nothing to add.
    if (sheet_) sheet_->Add(*image, static_cast<unsigned long long>(frame), ms);
    char name[32];
    // Five digits keep the names in order: frame 7 is frame-00007.png. Numbers above 99999 are
    // simply longer and still fit the buffer.
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(frame));
    writer_.Submit(std::move(*image), engine::fs::JoinPath(outDir_, name));
    // Reports after every eighth saved frame: with --every 5 that is at frames 40, 80 and so on. A
    // failed write empties outDir_, and Saves then answers false for the rest of the run.
    if (frame % (every_ * 8) == 0 && !Report()) outDir_.clear();  // paths print as the run goes
  }
  // Prints what was written since the last report; false when a write failed.
  bool Report() {
    // Each call takes what the writer finished since the one before, so RunRunCommand must call
    // once more after the run for the remainder. Paths go to stdout, failures to the log.
    reelwick::FrameWriter::Report r = writer_.Drain();
    for (const std::string& path : r.written) std::printf("%s\n", path.c_str());
    for (const std::string& failure : r.failures) engine::Log::Error(failure);
    written_ += r.written.size();
    return r.failures.empty();
  }
  size_t written() const { return written_; }
  // Set from --profile before the run starts.
  bool drawAll_ = false;

  // Borrowed, and null when no contact sheet was asked for.
  reelwick::ContactSheet* sheet_ = nullptr;

 private:
  std::chrono::steady_clock::time_point stepStart_;
  long frames_;
  double dt_;
  long every_;
  std::string outDir_;
  reelwick::FrameWriter& writer_;
  size_t written_ = 0;
  // With --every 5 this picks 5, 10, 15 and so on. ParseInt keeps every_ at 1 or more, so the
  // remainder never divides by zero.
  bool Saves(uint64_t frame) const { return !outDir_.empty() && frame % every_ == 0; }
};

bool ParseInt(const char* text, long min, long max, long& out) {
  // The value() helper gives null when the argument is missing, and that counts as a bad number.
  if (!text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  out = std::strtol(text, &end, 10);
  // Refuses empty text, trailing characters as in "12x", and values out of range. The result may
  // already have been written to out by then, so callers must not use it after false.
  return errno == 0 && end != text && *end == '\0' && out >= min && out <= max;
}

}  // namespace

const char* RunUsage() { return kUsage; }

// Returns 2 for bad usage before anything is created, 1 when the run throws or the tally fails it,
// and 0 otherwise.
int RunRunCommand(int argc, char** argv) {
  std::string game, outDir, audioOut, sheetPath;
  bool profile = false;
  long frames = 60, every = 1;
  bool everyGiven = false, alpha = false;
  double dt = 1.0 / 60.0;
  reelwick::Strictness strict = reelwick::Strictness::Off;
  reelwick::Settings options;
  options.audio = false;  // only --audio-out mixes
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--frames") {
      if (!ParseInt(value(), 0, kMaxFrames, frames)) return Usage("--frames needs a count from 0 to 1000000");
    } else if (arg == "--dt") {
      const char* v = value();
      char* end = nullptr;
      dt = v ? std::strtod(v, &end) : 0;
      // Written as !(dt > 0) so that NaN is refused as well, since a comparison with NaN is false.
      // Infinity fails the upper limit.
      if (!v || end == v || *end != '\0' || !(dt > 0) || dt > kMaxDt)
        return Usage("--dt needs seconds above 0 and at most 10");
    } else if (arg == "--every") {
      if (!ParseInt(value(), 1, kMaxFrames, every)) return Usage("--every needs a count from 1 to 1000000");
      everyGiven = true;
    } else if (arg == "--out") {
      const char* v = value();
      if (!v || !*v) return Usage("--out needs a folder");
      outDir = v;
    } else if (arg == "--alpha") {
      alpha = true;
    } else if (arg == "--data") {
      const char* v = value();
      if (!v || !*v) return Usage("--data needs a folder");
      options.dataFolder = v;
    } else if (arg == "--size") {
      const char* v = value();
      int w = 0, h = 0;
      char tail = 0;
      // The extra %c must stay unfilled: "640x480" reads two fields, "640x480x" reads three and is
      // refused.
      if (!v || std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return Usage("--size needs WIDTHxHEIGHT, each side 1 to 8192");
      options.width = w;
      options.height = h;
    } else if (arg == "--audio-out") {
      const char* v = value();
      if (!v) return Usage("--audio-out needs a WAV file");
      audioOut = v;
    } else if (arg == "--profile") {
      profile = true;
    } else if (arg == "--contact-sheet") {
      const char* v = value();
      if (!v || !*v) return Usage("--contact-sheet needs a PNG file");
      sheetPath = v;
    } else if (auto s = reelwick::ParseStrict(arg)) {
      // This branch stands before the one for unknown options, which would otherwise take --strict
      // because of its dash.
      strict = *s;
    } else if (arg == "--bundle-key") {
      const char* v = value();
      if (!v) return Usage("--bundle-key needs a public key or a key file");
      // If the value names an existing path, the key is the file's content; otherwise the value is
      // the key text itself. A file that cannot be read gives an empty text.
      std::string key = engine::fs::Exists(v) ? engine::fs::ReadFile(v).value_or("") : std::string(v);
      try {
        // The parsed key is not kept. Parsing here turns a malformed key into a usage error before
        // the game opens; the text itself goes into the options.
        engine::Ed25519::ParsePublicKey(key);
      } catch (const std::exception& e) {
        return Usage(std::string("--bundle-key: ") + e.what());
      }
      options.deployment.bundlePublicKey = key;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (game.empty()) {
      game = arg;
    } else {
      return Usage("only one game package");
    }
  }
  if (game.empty()) return Usage("no game package given");
  // These checks wait until the loop is done, so the options may come in any order. everyGiven is
  // needed because every is 1 both by default and when typed.
  if (outDir.empty() && everyGiven) return Usage("--every needs --out: without it no frame is written");
  if (outDir.empty() && alpha) return Usage("--alpha needs --out");
  if (outDir.empty() && !sheetPath.empty()) return Usage("--contact-sheet needs --out");

  // Created before the runtime, since the exit code at the end is decided from it.
  reelwick::LogTally tally;
  reelwick::ApplyStrictness(strict);
  const std::string outFolder = outDir;
  size_t written = 0;
  try {
    // Made first, so a folder that cannot be created stops the run before any frame is stepped.
    if (!outDir.empty()) engine::fs::CreateDirectories(outDir);
    options.alpha = alpha;
    reelwick::Runtime runtime(options);
    runtime.Open(game);
    reelwick::GameSession& session = runtime.session();
    if (!audioOut.empty())
      session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(
          std::make_unique<engine::WavFileSink>(audioOut, engine::AudioMixer::kRate));
    engine::gles::Image::PngOptions png;
    png.alpha = alpha;
    // Level 1 is zlib's fastest compression: larger files, but less time spent on each frame.
    png.compressionLevel = 1;
    reelwick::FrameWriter writer(png);
    HeadlessDriver driver(frames, dt, every, outDir, writer);
    driver.drawAll_ = profile;
    reelwick::ContactSheet sheet;
    if (!sheetPath.empty()) driver.sheet_ = &sheet;
    // Switched on before Run so that the first frame is measured too.
    session.world().SetProfiling(profile);
    session.Run(driver);
    // Scripts that never started are a warning in a normal run. Under either strict mode they are
    // logged as an error, so the run fails.
    if (std::string why = session.WhyScriptsNeverStarted(); !why.empty()) {
      if (strict == reelwick::Strictness::Off)
        engine::Log::Warning(why);
      else
        engine::Log::Error(why);
    }
    if (profile) reelwick::PrintProfile(session.world().profile());
    // The sheet stays empty when it was not asked for or no frame was saved, and then no file is
    // written.
    if (!sheet.empty()) sheet.Compose().SavePng(sheetPath);
    driver.Report();
    // Copied out because the driver ends with the try block, while the summary is printed after
    // it.
    written = driver.written();
    // Closing the sound file here, so a failed write is reported.
    if (!audioOut.empty()) session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(nullptr);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("reelwick run: ") + e.what());
    return 1;
  }
  if (written)
    std::printf("stepped %ld frames; wrote %zu frames to %s\n", frames, written, outFolder.c_str());
  else
    std::printf("stepped %ld frames\n", frames);
  std::fflush(stdout);
  return tally.Fails(strict) ? 1 : 0;
}
