#pragma once
// The game's persistent key-value preferences, kept in one JSON file,
// "<persistentDataPath>/preferences.json": an object whose members are strings
// (string values), integers (int values) and numbers with a fraction or
// exponent (float values, written as "3.0" when whole).
//
// Durability: every Set and Delete that changes a value writes the whole file
// through at once, atomically (temporary file, then rename), so a crash loses
// nothing that a call has returned from. A write that fails is logged as an
// error and retried by the next change or by Save.
//
// The file is loaded on first use, and again whenever the persistent data path
// changes. A file that cannot be read as preferences (truncated, not JSON, not
// an object, values of other types) is reported with Log::Error naming the file
// and the fault, and renamed to "preferences.json.corrupt-<n>" so its bytes are
// kept; the entries that could be read are kept and written to a fresh file.
//
// A key or string value that is not valid UTF-8 is refused by Set* with an
// ArgumentException (a script error) and nothing is stored: the file must
// never hold what its reader refuses.
//
// Reads of a missing key or of a key holding another type return the default.
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class Preferences {
 public:
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetString(std::string_view key, std::string_view value);
  static void SetInt(std::string_view key, int32_t value);
  static void SetFloat(std::string_view key, float value);

  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the file if a previous write failed. True when the file holds every value.
  static bool Save();

  // Drops the values in memory; the next call loads the file again, as a new
  // process would.
  static void Unload();

  static constexpr const char* kFileName = "preferences.json";
  // The file in use, under the current persistent data path.
  static std::string FilePath();
};

}  // namespace engine
