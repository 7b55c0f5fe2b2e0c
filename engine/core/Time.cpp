/*
 * Registers the static fields of Time for scripts; World's constructor resets most of them and
 * World::Step moves them on.
 */
#include "engine/core/Time.h"

#include "engine/core/Reflect.h"

namespace engine {
using namespace reflect;

REELWICK_REFLECT(Time) {
  // Step reads fixedDeltaTime, timeScale and maximumDeltaTime but does not write them. A new World
  // sets timeScale back to 1 and leaves the other two, so a changed fixed step carries over to the
  // next World.
  Class<Time>("Engine.Time", "The clock of the running World", ClassKind::Static)
      .staticField("deltaTime", &Time::deltaTime, "Scaled seconds since the last frame")
      .staticField("unscaledDeltaTime", &Time::unscaledDeltaTime, "Seconds since the last frame")
      .staticField("time", &Time::time, "Scaled seconds since the World started")
      .staticField("unscaledTime", &Time::unscaledTime, "Seconds since the World started")
      .staticField("fixedTime", &Time::fixedTime, "Time of the last fixed step")
      .staticField("realtimeSinceStartup", &Time::realtimeSinceStartup, "Real seconds since start-up")
      .staticField("fixedDeltaTime", &Time::fixedDeltaTime, "Seconds per fixed step")
      .staticField("timeScale", &Time::timeScale, "Scale of game time")
      .staticField("frameCount", &Time::frameCount, "Frames stepped")
      .staticField("maximumDeltaTime", &Time::maximumDeltaTime, "Largest frame step on the real clock");
}

}  // namespace engine
