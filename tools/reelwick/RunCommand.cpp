#include "tools/reelwick/RunCommand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/assets/Ed25519.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "host/BootBehaviour.h"
#include "tools/reelwick/GameSession.h"

namespace {

constexpr const char* kUsage =
    "usage: reelwick run GAME [--frames N] [--dt SECONDS] [--out DIR] [--every K] [--size WxH] [--data DIR] [--strict]\n"
    "  GAME      a game package: a zip or a folder with assets/ inside\n"
    "  --frames  frames to step (60)      --dt     seconds per frame (1/60)\n"
    "  --out     folder for PNG frames    --every  write every K-th frame (1)\n"
    "  --size    frame size (1920x1080)   --data   persistent data folder\n"
    "  --strict  exit 1 when an error was logged\n"
    "  --bundle-key KEY  the publisher's public key (hex or PEM text, or a key file) for the bundle cache\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "reelwick run: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

bool ParseInt(const char* text, long min, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end && *end == '\0' && end != text && out >= min;
}

}  // namespace

int RunRunCommand(int argc, char** argv) {
  std::string game, outDir;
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
    } else if (arg == "--bundle-key") {
      const char* v = value();
      if (!v) return Usage("--bundle-key needs a public key or a key file");
      std::string key = engine::fs::Exists(v) ? engine::fs::ReadFile(v).value_or("") : std::string(v);
      try {
        engine::Ed25519::ParsePublicKey(key);
      } catch (const std::exception& e) {
        return Usage((std::string("--bundle-key: ") + e.what()).c_str());
      }
      BootBehaviour::SetBundlePublicKey(key);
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
  size_t errorsBefore = engine::Log::ErrorCount();
  try {
    if (!outDir.empty()) engine::fs::CreateDirectories(outDir);
    reelwick::GameSession session(options);
    session.OpenPackage(game);
    session.LoadStartScene();
    for (long frame = 1; frame <= frames; ++frame) {
      const bool save = !outDir.empty() && frame % every == 0;
      session.SetDrawing(save);  // only saved frames cost GPU work
      session.Step(1, dt);
      if (save) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05ld.png", frame);
        if (!session.SaveLastFrame(engine::fs::JoinPath(outDir, name))) outDir.clear();  // reported once
      }
    }
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("reelwick run: ") + e.what());
    return 1;
  }
  if (strict && engine::Log::ErrorCount() > errorsBefore) return 1;
  return 0;
}
