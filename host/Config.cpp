/*
 * Publishes the Config constants to scripts as a static class. Text constants are wrapped in
 * std::string because the header holds them as char pointers. The two flags are registered by
 * address, so a script's assignment changes the variable that C++ code reads.
 */
#include "host/Config.h"

#include <string>

#include "engine/core/Reflect.h"

using namespace engine::reflect;

REELWICK_REFLECT(Config) {
  // Script names are plain strings here, so renaming a member in the header does not rename it for
  // scripts.
  Class<Config>("Config", "Constants of the game", ClassKind::Static)
      .constant("APP_NAME", std::string(Config::APP_NAME), "The application's name")
      .constant("FB_ASKCOIN_KEY", std::string(Config::FB_ASKCOIN_KEY), "Message key of a coin request")
      .constant("FB_SENDCOIN_KEY", std::string(Config::FB_SENDCOIN_KEY), "Message key of a coin gift")
      .constant("APP_CODE", std::string(Config::APP_CODE), "The application's code")
      .staticField("IS_TESTER", &Config::IS_TESTER, "True on testers' builds")
      .staticField("ENGINE_2017_API", &Config::ENGINE_2017_API, "The engine API generation scripts target")
      .constant("PLATFORM_EDITOR", Config::PLATFORM_EDITOR, "Running in the editor")
      .constant("PLATFORM_ANDROID", Config::PLATFORM_ANDROID, "Running on Android")
      .constant("PLATFORM_IOS", Config::PLATFORM_IOS, "Running on iOS")
      .constant("STORE_VERSION", Config::STORE_VERSION, "Version of the store integration")
      .constant("NATIVE_VERSION", Config::NATIVE_VERSION, "Version of the native library");
}
