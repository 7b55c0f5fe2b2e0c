#pragma once
// The table `reelwick run --profile` prints: a run's CPU time a frame by system,
// by stage of the frame loop and by component class, beside an empty World.
#include <map>
#include <string>

#include "engine/core/World.h"

namespace engine::reflect {
struct ClassInfo;
}

namespace reelwick {

// The systems in report order. Time spent in calls on objects counts under the
// object's class's system; the rest of each stage under the stage's own.
inline constexpr const char* kProfileSystems[] = {
    "scripts", "updates", "animation", "texts", "masks", "rendering submission", "engine"};

// A class's system: the one it declares where it is registered, else the one
// of the folder it is registered in ("updates" for what no folder names).
std::string ProfileSystemOf(const engine::reflect::ClassInfo* cls);

// Seconds spent by each system of kProfileSystems over the profile's frames.
std::map<std::string, double> ProfileBySystem(const engine::World::Profile& profile);

void PrintProfile(const engine::World::Profile& profile);

}  // namespace reelwick
