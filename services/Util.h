#pragma once
// Small static operations for the scripts: a text cipher for values stored on
// the device, the short coin and duration texts, day and second counters,
// platform paths, two easing curves and a 2D rotation.
//
// The cipher is AES-256 in ECB mode with PKCS7 padding, written as standard
// Base64 with padding. Its key is a deployment setting (32 ASCII characters).
// Decrypt raises FormatException for text that is not Base64, not whole
// 16-byte blocks, badly padded or not UTF-8 once deciphered: a wrong key or a
// damaged value is reported, never returned as text.
//
// Everything is free of shared state and may run on any thread, except the
// operations that read application paths or the social bridge (main thread).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/math/Vector.h"

namespace Reelwick {

class Util {
 public:
  static constexpr std::string_view kDefaultTextCipherKey = "58203147962580314796258031479625";

  // The deployment setting; ArgumentException unless exactly 32 bytes.
  static void SetTextCipherKey(std::string key);
  static std::string TextCipherKey();

  static std::string Encrypt(std::string_view toEncrypt);
  static std::string Decrypt(std::string_view toDecrypt);

  // 1500 -> "1.5K", 2500000 -> "2.5M"; T, B, M and K by the first power reached.
  static std::string CoinsToString(double nCoins);
  // Keeps the leading digitNum digits and zeroes the rest: (123456, 3) -> 123000.
  static int64_t normalizeCoinCount(double fCoins, int32_t digitNum);
  // "1D 1H", "1H 1M", "1M 0S", "59S".
  static std::string SecToString(int32_t second);

  // Whole seconds since 1 June 2015 00:00 local time.
  static int32_t GetSecondNow();
  // Whole days since 5 June 2015 00:00 local time.
  static int32_t GetDayNow();

  static std::string pathForDocumentsFile(std::string_view filename);
  // "jar:file://" + data path + "!/assets/" joined with relativePath.
  static std::string GetStreamingAssetsPathUrl(std::string_view relativePath);
  // data path + "!assets/" joined with relativePath, the form bundle loaders take.
  static std::string GetStreamingAssetsPath(std::string_view relativePath);
  // The platform's path join: a rooted second part replaces the first.
  static std::string PathCombine(std::string_view first, std::string_view second);

  static bool HasFbidOrDeviceId();
  static bool IsClassicTheme(std::string_view levelKey);

  static float easeInQuad(float fStart, float fEnd, float val);
  static float easeOutQuad(float fStart, float fEnd, float val);
  // Counter-clockwise by degrees.
  static engine::Vector2 Rotate(engine::Vector2 v, float degrees);
};

}  // namespace Reelwick
