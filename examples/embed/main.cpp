// reelwick-embed PACKAGE --frames N --out DIR [--size WxH]
//
// A host program as an app's native side would be: it makes a Runtime with its
// settings, opens a game package, owns the frame loop, and takes the last frame
// as PNG. It uses nothing but <reelwick/Runtime.h>.
#include <reelwick/Runtime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int Usage(const char* problem) {
  std::fprintf(stderr, "reelwick-embed: %s\nusage: reelwick-embed PACKAGE --frames N --out DIR [--size WxH]\n",
               problem);
  return 2;
}

const char* LevelName(reelwick::LogLevel level) {
  switch (level) {
    case reelwick::LogLevel::Info:
      return "info";
    case reelwick::LogLevel::Warning:
      return "warning";
    case reelwick::LogLevel::Error:
      return "error";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  std::string package, out;
  long frames = -1;
  reelwick::Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--frames" && value) {
      frames = std::strtol(value, nullptr, 10), ++i;
    } else if (arg == "--out" && value) {
      out = value, ++i;
    } else if (arg == "--size" && value) {
      if (std::sscanf(value, "%dx%d", &settings.width, &settings.height) != 2) return Usage("--size needs WxH");
      ++i;
    } else if (package.empty() && arg[0] != '-') {
      package = arg;
    } else {
      return Usage(("unexpected " + arg).c_str());
    }
  }
  if (package.empty() || out.empty() || frames < 1) return Usage("a package, --frames N (1 or more) and --out DIR");

  // The app's own folder for the game's preferences and downloads.
  settings.dataFolder = (std::filesystem::path(out) / "data").string();
  settings.audio = false;  // no sound device here
  int status = 0;
  try {
    reelwick::Runtime runtime(settings);
    runtime.Open(package);
    // The app's loop: a fixed 60 frames a second; only the frame it keeps is drawn.
    for (long frame = 1; frame <= frames; ++frame) {
      runtime.SetDrawing(frame == frames);
      runtime.Step(1.0 / 60.0);
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05ld.png", frames);
    const std::string path = (std::filesystem::path(out) / name).string();
    std::filesystem::create_directories(out);
    if (runtime.SaveFrame(path))
      std::printf("%s\n", path.c_str());
    else
      status = 1;
    for (const reelwick::LogLine& line : runtime.TakeLog())
      if (line.level == reelwick::LogLevel::Error) {
        std::fprintf(stderr, "reelwick-embed: the game logged an %s: %s\n", LevelName(line.level), line.text.c_str());
        status = 1;
      }
  } catch (const reelwick::Error& e) {
    std::fprintf(stderr, "reelwick-embed: %s\n", e.what());
    return 1;
  }
  return status;
}
