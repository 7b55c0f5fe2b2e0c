/*
 * Turns the raw timings of a profiled run into a table of milliseconds a frame. ProfileSystemOf
 * maps a class to a system name, ProfileBySystem folds the seconds of classes and stages into one
 * total for each system, and PrintProfile divides by the frame count and prints those totals
 * beside the stage and class tables. Time spent in calls on objects is taken out of its stage
 * before the rest is charged to the stage's own system, so it is not counted twice. The system
 * names returned here must match entries of kProfileSystems, because the system table prints only
 * those.
 */
#include "runtime/ProfileReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/reflect/Registry.h"

namespace reelwick {

namespace {

using Profile = engine::World::Profile;

// The system of what a stage does outside calls on objects: the tween and
// animation passes, the draw submission, and the loop's own work (physics,
// input, routine bookkeeping, audio mixing, destroys).
const char* StageSystem(int stage) {
  switch (stage) {
    case Profile::Tweens:
    case Profile::Animation:
      return "animation";
    case Profile::Render:
      return "rendering submission";
    default:
      return "engine";
  }
}

// The folder a source file is in and the one above it: "../engine/text/Font.cpp" -> ("engine", "text").
std::pair<std::string_view, std::string_view> Folders(std::string_view file) {
  size_t slash = file.find_last_of('/');
  // A bare file name has no folder: both parts come back empty and match no rule in
  // ProfileSystemOf.
  if (slash == std::string_view::npos) return {};
  std::string_view dirs = file.substr(0, slash);
  slash = dirs.find_last_of('/');
  std::string_view dir = slash == std::string_view::npos ? dirs : dirs.substr(slash + 1);
  std::string_view above;
  if (slash != std::string_view::npos) {
    std::string_view rest = dirs.substr(0, slash);
    const size_t up = rest.find_last_of('/');
    above = up == std::string_view::npos ? rest : rest.substr(up + 1);
  }
  // Both views point into the caller's characters and are valid only as long as those are.
  return {above, dir};
}

}  // namespace

std::string ProfileSystemOf(const engine::reflect::ClassInfo* cls) {
  if (!cls) return "updates";
  if (!cls->system.empty()) return cls->system;
  if (!cls->sourceFile) return "updates";
  const auto [above, dir] = Folders(cls->sourceFile);
  // The script bridges run Lua in their hooks.
  if (dir == "host" || dir == "script") return "scripts";
  if (dir == "textbeat") return "texts";
  if (dir == "masking") return "masks";
  // These names count only directly under engine/: "../engine/text/Font.cpp" gives "texts", while
  // "game/text/Font.cpp" falls through to "updates".
  if (above == "engine") {
    if (dir == "text") return "texts";
    if (dir == "anim") return "animation";
    if (dir == "render" || dir == "gles") return "rendering submission";
  }
  return "updates";
}

std::map<std::string, double> ProfileBySystem(const Profile& p) {
  // Calls on objects by class, then what each stage spent outside them.
  std::map<std::string, double> bySystem;
  // Each system starts at zero, so the at() lookups in PrintProfile find it even when nothing ran
  // under it.
  for (const char* system : kProfileSystems) bySystem[system] = 0;
  double inCalls[Profile::StageCount] = {};
  for (const auto& [cls, stages] : p.hooks) {
    double sum = 0;
    for (int i = 0; i < Profile::StageCount; ++i) {
      sum += stages[i];
      inCalls[i] += stages[i];
    }
    bySystem[ProfileSystemOf(cls)] += sum;
  }
  // With 5 s in a stage and 3 s of that in calls, the other 2 s go to the stage's system. The
  // clamp keeps a stage whose calls add up to more than its own time from lowering the total.
  for (int i = 0; i < Profile::StageCount; ++i) bySystem[StageSystem(i)] += std::max(0.0, p.stage[i] - inCalls[i]);
  return bySystem;
}

void PrintProfile(const Profile& p) {
  // Without frames there is nothing to average, and the divisions below would be by zero.
  if (p.frames == 0) return;
  // The anchor: the same loop over a World with nothing in it.
  double empty = 0;
  {
    engine::World world;
    world.SetProfiling(true);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kSteps = 2000;
    for (int i = 0; i < kSteps; ++i) world.Step(1.0 / 60);
    empty = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kSteps;
  }
  const double frames = static_cast<double>(p.frames);
  constexpr double kFrame = 1.0 / 60;
  double total = 0;
  for (double s : p.stage) total += s;

  const std::map<std::string, double> bySystem = ProfileBySystem(p);
  std::vector<std::pair<double, const engine::reflect::ClassInfo*>> classes;
  for (const auto& [cls, stages] : p.hooks) {
    double sum = 0;
    for (double s : stages) sum += s;
    classes.emplace_back(sum, cls);
  }

  // Shares are of 1/60 s: 0.004167 s a frame prints as 4.167 ms and 25.0%.
  std::printf("profile: %llu frames, %.3f ms of CPU a frame (%.1f%% of a 16.7 ms frame); an empty World: %.4f ms\n",
              static_cast<unsigned long long>(p.frames), total / frames * 1e3, total / frames / kFrame * 100,
              empty * 1e3);
  std::printf("  by system:%27s  of 16.7 ms\n", "");
  for (const char* system : kProfileSystems)
    std::printf("    %-22s %9.4f ms  %5.1f%%\n", system, bySystem.at(system) / frames * 1e3,
                bySystem.at(system) / frames / kFrame * 100);
  std::printf("  by stage:\n");
  for (int i = 0; i < Profile::StageCount; ++i)
    std::printf("    %-22s %9.4f ms  %5.1f%%\n", Profile::StageName(i), p.stage[i] / frames * 1e3,
                p.stage[i] / frames / kFrame * 100);
  // Costliest class first. Only the seconds are compared, so classes with equal times come in no
  // fixed order.
  std::sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("  calls by class:\n");
  for (const auto& [seconds, cls] : classes)
    std::printf("    %-40s %-22s %9.4f ms\n", cls ? cls->fullName.c_str() : "(unregistered)",
                ProfileSystemOf(cls).c_str(), seconds / frames * 1e3);
}

}  // namespace reelwick
