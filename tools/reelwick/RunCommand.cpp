#include "tools/reelwick/RunCommand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/audio/AudioMixer.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/render/RenderSystem.h"
#include "tools/reelwick/ContactSheet.h"
#include "tools/reelwick/GameSession.h"

namespace {

constexpr const char* kUsage =
    "usage: reelwick run GAME [--frames N] [--dt SECONDS] [--out DIR] [--every K] [--size WxH] [--data DIR] [--audio-out FILE.wav] [--contact-sheet FILE.png] [--strict]\n"
    "  GAME      a game package: a zip or a folder with assets/ inside\n"
    "  --frames  frames to step (60)      --dt     seconds per frame (1/60)\n"
    "  --out     folder for PNG frames    --every  write every K-th frame (1)\n"
    "  --size    frame size (1920x1080)   --data   persistent data folder\n"
    "  --audio-out  mix the game's sound into a 48 kHz stereo WAV file\n"
    "  --contact-sheet  the written frames in one grid PNG, each with its step time\n"
    "  --strict  exit 1 when an error was logged\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "reelwick run: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// The virtual clock, every K-th frame written as PNG, no input.
class HeadlessDriver : public reelwick::FrameDriver {
 public:
  HeadlessDriver(long frames, double dt, long every, std::string outDir)
      : frames_(frames), dt_(dt), every_(every), outDir_(std::move(outDir)) {}
  bool BeginFrame(reelwick::GameSession&, uint64_t frame) override {
    stepStart_ = std::chrono::steady_clock::now();
    return frame <= static_cast<uint64_t>(frames_);
  }
  double FrameTime() override { return dt_; }
  // Only saved frames cost GPU work.
  bool WantsFrame(uint64_t frame) override { return !outDir_.empty() && frame % every_ == 0; }
  void EndFrame(reelwick::GameSession& session, uint64_t frame, bool drawn) override {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart_).count();
    if (!drawn) return;
    if (sheet_) {
      if (auto image = session.world().GetOrAddSystem<engine::RenderSystem>().ReadLastFrame())
        sheet_->Add(*image, static_cast<unsigned long long>(frame), ms);
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(frame));
    if (!session.SaveLastFrame(engine::fs::JoinPath(outDir_, name))) outDir_.clear();  // reported once
  }

  reelwick::ContactSheet* sheet_ = nullptr;

 private:
  std::chrono::steady_clock::time_point stepStart_;
  long frames_;
  double dt_;
  long every_;
  std::string outDir_;
};

bool ParseInt(const char* text, long min, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end && *end == '\0' && end != text && out >= min;
}

}  // namespace

int RunRunCommand(int argc, char** argv) {
  std::string game, outDir, audioOut, sheetPath;
  long frames = 60, every = 1;
  double dt = 1.0 / 60.0;
  bool strict = false;
  reelwick::SessionOptions options;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--frames") {
      const char* v = value();
      if (!v || !ParseInt(v, 0, frames)) return Usage("--frames needs a count");
    } else if (arg == "--dt") {
      const char* v = value();
      char* end = nullptr;
      dt = v ? std::strtod(v, &end) : 0;
      if (!v || *end != '\0' || !(dt > 0)) return Usage("--dt needs a positive number of seconds");
    } else if (arg == "--every") {
      const char* v = value();
      if (!v || !ParseInt(v, 1, every)) return Usage("--every needs a positive count");
    } else if (arg == "--out") {
      const char* v = value();
      if (!v) return Usage("--out needs a folder");
      outDir = v;
    } else if (arg == "--data") {
      const char* v = value();
      if (!v) return Usage("--data needs a folder");
      options.dataDirectory = v;
    } else if (arg == "--size") {
      const char* v = value();
      int w = 0, h = 0;
      char tail = 0;
      if (!v || std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return Usage("--size needs WIDTHxHEIGHT");
      options.width = w;
      options.height = h;
    } else if (arg == "--audio-out") {
      const char* v = value();
      if (!v) return Usage("--audio-out needs a WAV file");
      audioOut = v;
    } else if (arg == "--contact-sheet") {
      const char* v = value();
      if (!v) return Usage("--contact-sheet needs a PNG file");
      sheetPath = v;
    } else if (arg == "--strict") {
      strict = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (game.empty()) {
      game = arg;
    } else {
      return Usage("only one game package");
    }
  }
  if (game.empty()) return Usage("no game package given");
  if (!sheetPath.empty() && outDir.empty()) return Usage("--contact-sheet needs --out");
  size_t errorsBefore = engine::Log::ErrorCount();
  try {
    if (!outDir.empty()) engine::fs::CreateDirectories(outDir);
    reelwick::GameSession session(options);
    session.OpenPackage(game);
    session.LoadStartScene();
    if (!audioOut.empty())
      session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(
          std::make_unique<engine::WavFileSink>(audioOut, engine::AudioMixer::kRate));
    HeadlessDriver driver(frames, dt, every, outDir);
    reelwick::ContactSheet sheet;
    if (!sheetPath.empty()) driver.sheet_ = &sheet;
    session.Run(driver);
    if (!sheet.empty()) sheet.Compose().SavePng(sheetPath);
    // Closing the sound file here, so a failed write is reported.
    if (!audioOut.empty()) session.world().GetOrAddSystem<engine::AudioMixer>().SetSink(nullptr);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("reelwick run: ") + e.what());
    return 1;
  }
  if (strict && engine::Log::ErrorCount() > errorsBefore) return 1;
  return 0;
}
