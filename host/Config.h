#pragma once
// The constant block scripts and the social bridge read.
#include <cstdint>

class Config {
 public:
  static constexpr const char* APP_NAME = "Slots";
  static constexpr const char* FB_ASKCOIN_KEY = "askcoin";
  static constexpr const char* FB_SENDCOIN_KEY = "sendcoin";
  static constexpr const char* APP_CODE = "001";
  static inline bool IS_TESTER = false;  // scripts may assign
  static inline bool ENGINE_2017_API = true;  // scripts may assign
  static constexpr bool PLATFORM_EDITOR = false;
  static constexpr bool PLATFORM_ANDROID = true;
  static constexpr bool PLATFORM_IOS = false;
  static constexpr int32_t STORE_VERSION = 1;
  static constexpr int32_t NATIVE_VERSION = 2;
};
