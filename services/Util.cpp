/*
 * Gathers helpers with little in common: a text cipher, coin and duration texts, local-time
 * counters, path building and small maths. Nearly all are stateless; the exception is the cipher
 * key, a process-wide setting behind a mutex that Encrypt and Decrypt copy at each call. Encrypt
 * repairs the text to UTF-8, enciphers it with AES-256 and encodes it as Base64, and Decrypt
 * undoes the steps in reverse, throwing at the first one that does not fit. The path helpers all
 * join through PathCombine, so its rule for rooted second parts applies to each of them.
 */
#include "services/Util.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/Reflect.h"
#include "engine/reflect/Value.h"
#include "services/FBHandler.h"

namespace Reelwick {

namespace {

// AES-256 reads exactly this many bytes through a bare pointer, with no length passed, which is
// why SetTextCipherKey refuses any other size.
constexpr size_t kKeyBytes = 32;
constexpr size_t kBlockBytes = 16;

std::mutex& KeyMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by KeyMutex.
std::string& KeySetting() {
  static std::string key(Util::kDefaultTextCipherKey);
  return key;
}

// Lets unique_ptr free the context when Encrypt or Decrypt throws halfway.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Never returns null, so callers pass the context on without a test.
CipherContext NewContext() {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw engine::InvalidOperationException("the AES cipher could not be set up");
  return ctx;
}

// Gives the 6-bit value of a character, or -1 for anything outside the alphabet. '=' also gives
// -1, so Base64Decode handles it before calling this.
constexpr int8_t Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Base64Encode(const unsigned char* data, size_t size) {
  // Each started group of 3 bytes becomes 4 characters: 16 bytes give 4 * (18 / 3) = 24.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator and is
  // not counted in n.
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Standard alphabet with padding; white space between characters is skipped.
std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  // Collects 6 bits per character; four characters make 24 bits, written out as 3 bytes. filled
  // counts the characters in the current group, padding the '=' signs after them.
  uint32_t group = 0;
  int filled = 0;
  int padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding only completes the last group of four.
      if (filled < 2 || padding + filled >= 4) {
        throw engine::FormatException("Decrypt: the text is not Base64: misplaced '=' at offset " + std::to_string(i));
      }
      ++padding;
      if (filled + padding == 4) {
        // Shifts in zero bits for the missing characters, so the bytes sit where a full group has
        // them. For "TQ==", T is 19 and Q is 16: the group is 19 * 64 + 16 = 1232, shifted by 12
        // it is 0x4D0000, and the top byte 0x4D is "M". With a single '=' a second byte is written
        // as well.
        group <<= 6 * padding;
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (padding == 1) out.push_back(static_cast<char>((group >> 8) & 0xFF));
        filled = 0;
        group = 0;
        // A later '=' finds filled at 0 and throws, and a later character finds padding not 0 and
        // throws, while the closing test for padding above 0 still accepts the text.
        padding = -100;  // nothing may follow the padding
      }
      continue;
    }
    const int8_t v = Base64Value(c);
    if (v < 0 || padding != 0) {
      std::string shown = (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
                              ? "'" + std::string(1, c) + "'"
                              : "byte " + std::to_string(static_cast<unsigned char>(c));
      throw engine::FormatException("Decrypt: the text is not Base64: unexpected " +
                                    (padding != 0 ? std::string("character after the padding") : shown) +
                                    " at offset " + std::to_string(i));
    }
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++filled == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xFF));
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
      out.push_back(static_cast<char>(group & 0xFF));
      filled = 0;
      group = 0;
    }
  }
  // Catches a group left open: "TWE" without its '=' ends with filled at 3. Empty text passes and
  // gives an empty result, which Decrypt then refuses.
  if (filled != 0 || padding > 0)
    throw engine::FormatException("Decrypt: the text is not Base64: its length is not a multiple of four");
  return out;
}

// Wall-clock fields of local time as seconds, the way calendar arithmetic on
// local dates counts them (a daylight-saving change shifts the count).
double LocalSecondsSince(int year, int month, int day) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const double fraction = std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  // Both dates go through timegm, which reads their fields as UTC. The difference is therefore
  // between calendar readings, and a day boundary falls at local midnight in summer and winter
  // alike.
  std::tm local{};
  localtime_r(&seconds, &local);
  std::tm epoch{};
  epoch.tm_year = year - 1900;
  epoch.tm_mon = month - 1;
  epoch.tm_mday = day;
  return static_cast<double>(timegm(&local) - timegm(&epoch)) + fraction;
}

// Saturates at the limits, as casting an out-of-range double to int32_t is undefined. The tests
// are written negated so that NaN, which fails every comparison, is caught by the first one and
// gives the minimum. The limits plus or minus 1.0 are exact in a double.
int32_t TruncateToInt32(double v) {
  if (!(v > std::numeric_limits<int32_t>::min() - 1.0)) return std::numeric_limits<int32_t>::min();
  if (!(v < std::numeric_limits<int32_t>::max() + 1.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// A part of a path up to (not including) its last '/'.
std::string BeforeLastSlash(std::string_view path, std::string_view what) {
  // Without any '/' the path has no parent, and the error names it through what. "/a/b" gives
  // "/a".
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    throw engine::ArgumentException("pathForDocumentsFile: the " + std::string(what) + " '" + std::string(path) +
                                    "' has no parent folder");
  return std::string(path.substr(0, slash));
}

}  // namespace

void Util::SetTextCipherKey(std::string key) {
  if (key.size() != kKeyBytes)
    throw engine::ArgumentException("the text cipher key must be 32 bytes, got " + std::to_string(key.size()));
  // The size is checked before the lock is taken, so a refused key leaves the current one in
  // place.
  std::lock_guard lock(KeyMutex());
  KeySetting() = std::move(key);
}

// Returns a copy, so a cipher run holds no lock and keeps one key from start to end even if
// another thread sets a new one.
std::string Util::TextCipherKey() {
  std::lock_guard lock(KeyMutex());
  return KeySetting();
}

std::string Util::Encrypt(std::string_view toEncrypt) {
  // Text is UTF-8; malformed bytes become U+FFFD so that Decrypt gives back what was stored.
  std::string plain = engine::reflect::RepairUtf8(toEncrypt);
  const std::string key = TextCipherKey();
  CipherContext ctx = NewContext();
  // The default padding adds 1 to 16 bytes, so one spare block is always enough. A 16-byte text
  // becomes 32 bytes of cipher, then 44 Base64 characters; an empty text still makes one block.
  std::string cipher(plain.size() + kBlockBytes, '\0');
  int written = 0, last = 0;
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + written, &last) != 1)
    throw engine::InvalidOperationException("Encrypt: the AES cipher failed");
  // Only the bytes actually produced are encoded: whole blocks from the update, then the padded
  // last block from the final call.
  return Base64Encode(out, static_cast<size_t>(written + last));
}

std::string Util::Decrypt(std::string_view toDecrypt) {
  const std::string cipher = Base64Decode(toDecrypt);
  // Encrypt never makes less than one block, so an empty cipher cannot come from it.
  if (cipher.empty() || cipher.size() % kBlockBytes != 0)
    throw engine::FormatException("Decrypt: the cipher text is " + std::to_string(cipher.size()) +
                                  " bytes, not a whole number of 16-byte blocks");
  const std::string key = TextCipherKey();
  CipherContext ctx = NewContext();
  // The extra block is room that OpenSSL may use while deciphering; the resize below cuts the text
  // to its real length.
  std::string plain(cipher.size() + kBlockBytes, '\0');
  int written = 0, last = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) != 1)
    throw engine::InvalidOperationException("Decrypt: the AES cipher failed");
  // The padding is checked only here, so a failure points to the key or the data and throws
  // FormatException, unlike the cipher failures above.
  if (EVP_DecryptFinal_ex(ctx.get(), out + written, &last) != 1)
    throw engine::FormatException("Decrypt: bad padding (a wrong key or damaged text)");
  plain.resize(static_cast<size_t>(written + last));
  // A second test for a wrong key, because wrongly deciphered bytes can end in valid padding by
  // chance. Encrypt stores only repaired UTF-8, so its own texts pass.
  if (!engine::reflect::IsValidUtf8(plain))
    throw engine::FormatException("Decrypt: the deciphered bytes are not UTF-8 (a wrong key?)");
  return plain;
}

std::string Util::CoinsToString(double nCoins) {
  struct Step {
    double size;
    const char* suffix;
  };
  // Must stay sorted from largest to smallest, since the first step that fits wins. 2500000 skips
  // T and B and gives 2.5 with "M"; amounts below 1000, negative ones included, fit no step and
  // are written without a suffix.
  static constexpr Step kSteps[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
  std::string out;
  for (const Step& s : kSteps) {
    if (nCoins >= s.size) {
      engine::NumberFormat::Append(out, nCoins / s.size, "G");
      out += s.suffix;
      return out;
    }
  }
  engine::NumberFormat::Append(out, nCoins, "G");
  return out;
}

int64_t Util::normalizeCoinCount(double fCoins, int32_t digitNum) {
  // Infinity has to be refused before the loop, as dividing it by 10 never brings it below the
  // limit.
  if (!std::isfinite(fCoins))
    throw engine::ArgumentException("normalizeCoinCount: the coin count must be a finite number");
  // With 123456 and 3 digits the limit is 1000. Three divisions leave 123.456 with count at 3, and
  // truncating and scaling back gives 123 * 1000 = 123000. A count already under the limit only
  // loses its fraction.
  const double limit = std::pow(10.0, digitNum);
  int count = 0;
  while (fCoins >= limit) {
    fCoins /= 10;
    ++count;
  }
  const double result = std::trunc(fCoins) * std::pow(10.0, count);
  // Saturates rather than wrapping for counts past the 64-bit range.
  if (result >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // The bounds are plus and minus 2 to the power 63, both exact in a double, so whatever passes
  // them fits the cast below.
  if (result <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(result);
}

// Shows the two largest units and drops the rest. 90061 splits into 1 day, 1 hour, 1 minute and 1
// second and gives "1D 1H". The tests run from the largest unit down, so each line can rely on the
// larger units being zero.
std::string Util::SecToString(int32_t second) {
  const int32_t days = second / 86400;
  const int32_t rest = second % 86400;
  const int32_t hours = rest / 3600;
  const int32_t rest2 = rest % 3600;
  const int32_t minutes = rest2 / 60;
  const int32_t seconds = rest2 % 60;
  using engine::NumberFormat;
  if (second >= 86400) return NumberFormat::Format("{0}D {1}H", days, hours);
  if (rest >= 3600) return NumberFormat::Format("{0}H {1}M", hours, minutes);
  if (rest2 >= 60) return NumberFormat::Format("{0}M {1}S", minutes, seconds);
  return NumberFormat::Format("{0}S", seconds);
}

// Counts from local midnight on 1 June 2015. The 32-bit result saturates after about 68 years
// instead of wrapping.
int32_t Util::GetSecondNow() { return TruncateToInt32(LocalSecondsSince(2015, 6, 1)); }

// Starts four days later than GetSecondNow, so dividing that value by 86400 does not give this
// one.
int32_t Util::GetDayNow() { return TruncateToInt32(LocalSecondsSince(2015, 6, 5) / 86400); }

std::string Util::PathCombine(std::string_view first, std::string_view second) {
  if (second.empty()) return std::string(first);
  // A second part that starts with '/' is taken as a full path and the first is dropped: "a" with
  // "b" gives "a/b", "a" with "/b" gives "/b".
  if (first.empty() || second.front() == '/') return std::string(second);
  std::string out(first);
  if (out.back() != '/') out += '/';
  out += second;
  return out;
}

std::string Util::pathForDocumentsFile(std::string_view filename) {
  using engine::Application;
  using engine::RuntimePlatform;
  std::string base;
  switch (Application::platform()) {
    case RuntimePlatform::IPhonePlayer: {
      // Drops the last 5 characters of the data path, then the last folder of what remains, and
      // adds Documents: "/x/Game.app/Data" becomes "/x/Game.app", then "/x", then "/x/Documents".
      // The length test keeps the subtraction from wrapping below zero.
      const std::string& data = Application::dataPath();
      if (data.size() < 5)
        throw engine::ArgumentException("pathForDocumentsFile: the data path '" + data + "' is too short");
      base = PathCombine(BeforeLastSlash(std::string_view(data).substr(0, data.size() - 5), "data path"), "Documents");
      break;
    }
    // Uses the parent of the persistent data path, while the default case takes the parent of the
    // data path.
    case RuntimePlatform::Android:
      base = BeforeLastSlash(Application::persistentDataPath(), "persistent data path");
      break;
    default:
      base = BeforeLastSlash(Application::dataPath(), "data path");
      break;
  }
  return PathCombine(base, filename);
}

// The relative path must not start with '/', or PathCombine returns it alone, without the archive
// prefix.
std::string Util::GetStreamingAssetsPathUrl(std::string_view relativePath) {
  return PathCombine("jar:file://" + engine::Application::dataPath() + "!/assets/", relativePath);
}

// Differs from the URL form by having no scheme and no '/' after the '!'.
std::string Util::GetStreamingAssetsPath(std::string_view relativePath) {
  return PathCombine(engine::Application::dataPath() + "!assets/", relativePath);
}

// Each test guards the next: there may be no handler yet, or a handler without a user.
bool Util::HasFbidOrDeviceId() {
  FBHandler* fb = FBHandler::instance.get();
  return fb && fb->mUser && fb->mUser->userId.has_value();
}

// The match is exact, including upper and lower case.
bool Util::IsClassicTheme(std::string_view levelKey) { return levelKey == "Irish"; }

// Progress above 1 stays at fEnd. From 0 to 10, halfway gives 10 * 0.5 * 0.5 = 2.5.
float Util::easeInQuad(float fStart, float fEnd, float val) {
  if (val > 1) val = 1;
  return fStart + (fEnd - fStart) * val * val;
}

// Mirrors easeInQuad, fast at first and slow at the end. The factor val - 2 is negative up to 1,
// which turns the leading minus into a rise: from 0 to 10, halfway gives 10 * 0.5 * 1.5 = 7.5, and
// at 1 it gives fEnd.
float Util::easeOutQuad(float fStart, float fEnd, float val) {
  if (val > 1) val = 1;
  return fStart - (fEnd - fStart) * val * (val - 2);
}

// Turns from the x axis towards the y axis: (1, 0) by 90 degrees gives (0, 1), up to rounding.
engine::Vector2 Util::Rotate(engine::Vector2 v, float degrees) {
  constexpr float kDegToRad = static_cast<float>(3.14159265358979323846 / 180.0);
  const float r = degrees * kDegToRad;
  const float c = static_cast<float>(std::cos(static_cast<double>(r)));
  const float s = static_cast<float>(std::sin(static_cast<double>(r)));
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

using namespace engine::reflect;

// Functions that take a string_view are wrapped in lambdas that take a std::string; the purely
// numeric ones are bound directly. The cipher key's setter and getter are not registered here, so
// script calls to Encrypt and Decrypt use whatever key C++ has set.
REELWICK_REFLECT(Util) {
  Class<Util>("Reelwick.Util", "Text cipher, coin and duration texts, paths, easings", ClassKind::Static)
      .staticMethod(
          "Encrypt", [](std::string text) { return Util::Encrypt(text); },
          "AES-enciphers a text for storage, as Base64")
      .names({"text"})
      .staticMethod(
          "Decrypt", [](std::string text) { return Util::Decrypt(text); },
          "Deciphers a text made by Encrypt; raises an error for damaged text")
      .names({"text"})
      .staticMethod("CoinsToString", &Util::CoinsToString, "Short coin text: 1.5K, 2.5M, 3B, 1T")
      .names({"coins"})
      .staticMethod("normalizeCoinCount", &Util::normalizeCoinCount, "Keeps the leading digits and zeroes the rest")
      .names({"coins", "digitNum"})
      .staticMethod("SecToString", &Util::SecToString, "Duration text: 1D 1H, 1H 1M, 1M 0S, 59S")
      .names({"seconds"})
      .staticMethod("GetSecondNow", &Util::GetSecondNow, "Seconds since 1 June 2015, local time")
      .staticMethod("GetDayNow", &Util::GetDayNow, "Days since 5 June 2015, local time")
      .staticMethod(
          "pathForDocumentsFile", [](std::string name) { return Util::pathForDocumentsFile(name); },
          "Path of a file in the platform's documents folder")
      .names({"name"})
      .staticMethod(
          "GetStreamingAssetsPathUrl", [](std::string path) { return Util::GetStreamingAssetsPathUrl(path); },
          "URL of a file packaged with the application")
      .names({"path"})
      .staticMethod(
          "GetStreamingAssetsPath", [](std::string path) { return Util::GetStreamingAssetsPath(path); },
          "Bundle-loader path of a file packaged with the application")
      .names({"path"})
      .staticMethod("HasFbidOrDeviceId", &Util::HasFbidOrDeviceId, "Whether the social user has an ID")
      .staticMethod(
          "IsClassicTheme", [](std::string key) { return Util::IsClassicTheme(key); },
          "Whether a level key is the classic theme")
      .names({"key"})
      .staticMethod("easeInQuad", &Util::easeInQuad, "Quadratic ease-in from fStart to fEnd")
      .names({"fStart", "fEnd", "value"})
      .staticMethod("easeOutQuad", &Util::easeOutQuad, "Quadratic ease-out from fStart to fEnd")
      .names({"fStart", "fEnd", "value"})
      .staticMethod("Rotate", &Util::Rotate, "A 2D vector turned counter-clockwise by degrees")
      .names({"vector", "degrees"})
      .staticMethod(
          "PathCombine",
          [](const std::string& first, const std::string& second) { return Util::PathCombine(first, second); },
          "The platform's path join: a rooted second part replaces the first")
      .names({"first", "second"});
}

}  // namespace Reelwick
