/*
 * Keeps typed settings in one in-memory map and rewrites the whole JSON file when a call changes
 * it. Reads and changes reach the map through Loaded, which loads the file on first use or after
 * the data path generation moves. Setters validate their text before touching the store, then
 * update the map and call WriteFile; getters copy out what Find returns for the exact type asked.
 * Failed writes leave the store dirty for a later retry, while a blocked store refuses to write
 * until it is reset. The store has no lock of its own.
 */
#include "engine/core/Preferences.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <variant>

#include "engine/core/Application.h"
#include "engine/core/CharConv.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

using Value = std::variant<std::string, int32_t, float>;

struct Store {
  bool loaded = false;
  // The data path generation seen at load time; Loaded compares it with the current one to notice
  // a changed folder.
  uint64_t generation = 0;
  std::string path;
  // The transparent comparator lets find take a string_view without building a std::string.
  std::map<std::string, Value, std::less<>> values;
  // A write failed; Save or the next change tries again.
  bool dirty = false;
  // The file on disk could not be read or set aside: it is never overwritten.
  bool blocked = false;
};

Store& TheStore() {
  static Store store;
  return store;
}

// "an array", "a string", ... for messages.
const char* JsonTypeName(const rapidjson::Value& v) {
  if (v.IsNull()) return "null";
  if (v.IsBool()) return "a boolean";
  if (v.IsObject()) return "an object";
  if (v.IsArray()) return "an array";
  if (v.IsString()) return "a string";
  return "a number";
}

// The double whose shortest text is the float's shortest text, so 0.1f is
// written as 0.1 and reads back as the same float.
double FloatForJson(float f) {
  // NaN and infinities skip the text round trip; the writer's NaN flag lets them be written.
  if (!std::isfinite(f)) return f;
  char buf[32];
  // Goes through text because plain widening would turn 0.1f into 0.10000000149011612, and the
  // file would show all those digits.
  auto r = chars::to_chars(buf, buf + sizeof buf, f);
  double d = f;
  chars::from_chars(buf, r.ptr, d);
  return d;
}

// Returns true only once the file has been replaced. Each failure handled here logs, sets dirty
// and returns false, and the values stay in memory for the next attempt.
bool WriteFile(Store& s) {
  if (s.blocked) {
    Log::Error("Preferences not saved: " + s.path + " could not be read or set aside, so it is left untouched");
    s.dirty = true;
    return false;
  }
  rapidjson::StringBuffer buffer;
  // Compact: this rapidjson's PrettyWriter does not build with the NaN flag.
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                    rapidjson::kWriteNanAndInfFlag>
      writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : s.values) {
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
    if (const auto* text = std::get_if<std::string>(&value)) {
      writer.String(text->data(), static_cast<rapidjson::SizeType>(text->size()), true);
    } else if (const auto* i = std::get_if<int32_t>(&value)) {
      writer.Int(*i);
    } else {
      // A whole float such as 3 comes out as 3.0, which keeps it apart from the integer 3 when
      // ReadValues picks the type.
      writer.Double(FloatForJson(std::get<float>(value)));
    }
  }
  writer.EndObject();
  std::string bytes(buffer.GetString(), buffer.GetSize());
  bytes += '\n';
  // The last guard of the rule that a write never makes a file the next start
  // sets aside: the writer escapes everything else, so only text that is not
  // UTF-8 could make the reader refuse it (Set refuses that already).
  if (const size_t bad = json::FirstInvalidUtf8(bytes); bad != std::string::npos) {
    Log::Error("Preferences not saved: the file would not read back (not UTF-8 at byte " + std::to_string(bad) + ")");
    s.dirty = true;
    return false;
  }
  try {
    fs::WriteFileAtomic(s.path, bytes);
  } catch (const IOException& e) {
    Log::Error(std::string("Preferences not saved: ") + e.what());
    s.dirty = true;
    return false;
  }
  s.dirty = false;
  return true;
}

// Reads the members that are preference values; every other one is a fault.
void ReadValues(const rapidjson::Value& object, Store& s, std::string& faults) {
  // Faults are joined into one message, and Load treats any non-empty text as a corrupt file.
  auto addFault = [&](const std::string& fault) {
    if (!faults.empty()) faults += "; ";
    faults += fault;
  };
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    // Built with the explicit length, so a key containing a zero byte is not cut short.
    std::string key(it->name.GetString(), it->name.GetStringLength());
    const rapidjson::Value& v = it->value;
    if (v.IsString()) {
      s.values[key] = std::string(v.GetString(), v.GetStringLength());
    } else if (v.IsInt()) {
      // IsInt has to be tested before IsInt64, which is also true for small integers. 2147483647
      // is stored here, while 2147483648 falls through to the range fault.
      s.values[key] = static_cast<int32_t>(v.GetInt());
    } else if (v.IsInt64() || v.IsUint64()) {
      addFault("value of \"" + key + "\" is an integer outside the 32-bit range");
    } else if (v.IsDouble()) {
      double d = v.GetDouble();
      // Only finite values are range checked, so stored infinities and NaN load again. 1e39
      // exceeds the largest float, about 3.4e38, and converting it would be undefined behaviour,
      // so it becomes a fault.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        addFault("value of \"" + key + "\" is outside the float range");
      } else {
        s.values[key] = static_cast<float>(d);
      }
    } else {
      addFault("value of \"" + key + "\" is " + JsonTypeName(v) + ", expected a string or a number");
    }
  }
}

// Renames a bad file to "<file>.corrupt-<n>" with the first free n.
bool SetAside(const std::string& path, std::string& asidePath) {
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = path + ".corrupt-" + std::to_string(n);
    // Skips names already taken because rename on POSIX silently replaces its target, which would
    // lose an earlier kept file. With ".corrupt-1" present the next is ".corrupt-2"; after 9999
    // taken names the function gives up.
    if (fs::Exists(candidate)) continue;
    if (std::rename(path.c_str(), candidate.c_str()) != 0) return false;
    asidePath = candidate;
    return true;
  }
  return false;
}

// The order matters: pending values are flushed while s.path still names the old folder, and only
// then is the store reset and pointed at the current one.
void Load(Store& s) {
  if (s.loaded && s.dirty && !s.path.empty()) WriteFile(s);  // last try for the old folder
  s = Store{};
  // Set before any reading, so a missing or unreadable file still counts as loaded and is not
  // tried again on every call.
  s.loaded = true;
  s.generation = Application::persistentDataPathGeneration();
  s.path = Preferences::FilePath();
  // A write cut short leaves its temporary beside the file: not kept past the next start.
  fs::RemoveTemporaries(Application::persistentDataPath(), Preferences::kFileName);
  // A missing file is no fault: the store starts empty and the first change creates the file.
  if (!fs::Exists(s.path)) return;
  std::optional<std::string> bytes = fs::ReadFile(s.path);
  if (!bytes) {
    Log::Error("Preferences file " + s.path +
               " cannot be read; preferences start empty and the file is left untouched");
    // The map is empty although the file may hold data, so a write now would replace that data
    // with almost nothing.
    s.blocked = true;
    return;
  }
  std::string faults;
  rapidjson::Document doc;
  // NaN and infinities stay readable: the writer stores float preferences that hold them.
  json::Options options;
  options.nanAndInfinity = true;
  json::Result parsed = json::Parse(*bytes, doc, options);
  if (!parsed.ok) {
    faults = "invalid JSON at " + parsed.describe();
    // Zero bytes also fail to parse; this replaces the parser's message with a plainer one.
    if (bytes->empty()) faults = "the file is empty";
  } else if (!doc.IsObject()) {
    faults = std::string("the top level is ") + JsonTypeName(doc) + ", expected an object";
  } else {
    ReadValues(doc, s, faults);
  }
  // A single bad member is enough to go on from here, even when all the others were read.
  if (faults.empty()) return;

  std::string aside;
  if (!SetAside(s.path, aside)) {
    Log::Error("Preferences file " + s.path + " is corrupt: " + faults +
               "; it could not be renamed, so it is left untouched and changes are not saved");
    s.blocked = true;
    return;
  }
  // One kept value reads "the 1 readable entry was kept", three read "the 3 readable entries were
  // kept".
  const size_t kept = s.values.size();
  std::string outcome =
      kept == 0 ? "preferences start empty"
                : "the " + std::to_string(kept) + " readable entr" + (kept == 1 ? "y was" : "ies were") + " kept";
  Log::Error("Preferences file " + s.path + " is corrupt: " + faults + "; it was kept as " + aside + " and " + outcome);
  // The rename left nothing at s.path, so the surviving values need a new file at once. With none
  // kept, no file exists until the next change.
  if (kept > 0) WriteFile(s);
}

// Each access goes through here, so a reload can happen inside any getter or setter. It refills
// the same static object, which keeps the reference valid but not pointers to values obtained
// earlier.
Store& Loaded() {
  Store& s = TheStore();
  if (!s.loaded || s.generation != Application::persistentDataPathGeneration()) Load(s);
  return s;
}

// A key or text the reader would refuse (not UTF-8) is refused here, before
// it can make the whole file unreadable at the next start.
void CheckText(const char* operation, std::string_view what, std::string_view key, std::string_view text) {
  const size_t bad = json::FirstInvalidUtf8(text);
  if (bad == std::string_view::npos) return;
  std::string shown;
  // Shows at most 64 bytes of the key and writes those outside printable ASCII as hex, so the
  // message stays readable even when the key itself is the bad text; byte 0xFF appears as \xFF.
  for (unsigned char c : key.substr(0, 64)) {
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  char byte[8];
  // The cast stops a negative char from being sign-extended to a full int, which would print more
  // than two digits.
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
  throw ArgumentException(std::string("Preferences.") + operation + ": the " + std::string(what) + " \"" + shown +
                          "\" is not valid UTF-8 (byte " + byte + " at offset " + std::to_string(bad) +
                          "); nothing was stored");
}

void Set(const char* operation, std::string_view key, Value value) {
  // Both checks run before Loaded, so a refused call throws without changing the map or the file.
  CheckText(operation, "key", key, key);
  if (const auto* text = std::get_if<std::string>(&value)) CheckText(operation, "value of key", key, *text);
  Store& s = Loaded();
  auto it = s.values.find(key);
  if (it != s.values.end()) {
    // Equality includes the type, so int 1 over float 1.0 counts as a change. A dirty store writes
    // even for an equal value, which is how a repeated Set retries. NaN never equals itself, so
    // storing it again always writes.
    if (it->second == value && !s.dirty) return;  // unchanged: no write
    it->second = std::move(value);
  } else {
    s.values.emplace(std::string(key), std::move(value));
  }
  // The result is not passed on: after a failure the new value is still what getters return, and
  // dirty records that the file lags behind.
  WriteFile(s);
}

// Null both for a missing key and for a value of another type, so after SetFloat("v", 3) a
// GetInt("v", 7) returns 7. The pointer leads into the map and must be copied from before the next
// change or reload.
template <class T>
const T* Find(std::string_view key) {
  Store& s = Loaded();
  auto it = s.values.find(key);
  return it == s.values.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace

std::string Preferences::FilePath() { return fs::JoinPath(Application::persistentDataPath(), kFileName); }

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
  const std::string* v = Find<std::string>(key);
  return v ? *v : std::string(defaultValue);
}

int32_t Preferences::GetInt(std::string_view key, int32_t defaultValue) {
  const int32_t* v = Find<int32_t>(key);
  return v ? *v : defaultValue;
}

float Preferences::GetFloat(std::string_view key, float defaultValue) {
  const float* v = Find<float>(key);
  return v ? *v : defaultValue;
}

void Preferences::SetString(std::string_view key, std::string_view value) {
  // Built in place because string_view converts to std::string only explicitly, so Value(value)
  // would not compile.
  Set("SetString", key, Value(std::in_place_type<std::string>, value));
}
void Preferences::SetInt(std::string_view key, int32_t value) { Set("SetInt", key, Value(value)); }
void Preferences::SetFloat(std::string_view key, float value) { Set("SetFloat", key, Value(value)); }

// Ignores the type, so a getter can still return its default for a key reported here.
bool Preferences::HasKey(std::string_view key) {
  Store& s = Loaded();
  return s.values.find(key) != s.values.end();
}

void Preferences::DeleteKey(std::string_view key) {
  Store& s = Loaded();
  auto it = s.values.find(key);
  // An absent key causes no write, not even a retry of one that failed earlier.
  if (it == s.values.end()) return;
  s.values.erase(it);
  WriteFile(s);
}

void Preferences::DeleteAll() {
  Store& s = Loaded();
  s.values.clear();
  // Writes even when the map was already empty, which leaves a file holding an empty object.
  WriteFile(s);
}

bool Preferences::Save() {
  Store& s = Loaded();
  // Without a failed write there is nothing pending, since each change writes through, so the disk
  // is not touched.
  if (!s.dirty) return true;
  return WriteFile(s);
}

void Preferences::Unload() {
  // Takes the store directly, since Loaded would read the file only for it to be dropped.
  Store& s = TheStore();
  // The last chance for pending values: if this write fails too, the reset below discards them.
  if (s.loaded && s.dirty) WriteFile(s);
  s = Store{};
}

}  // namespace engine

#include "engine/core/Reflect.h"

namespace engine {
using namespace reflect;

// The defaults spell out reflect::Value because the variant alias Value above is visible here as
// well, and the bare name would be ambiguous.
REELWICK_REFLECT(Preferences) {
  Class<Preferences>("Engine.Preferences", "Persistent typed settings", ClassKind::Static)
      .staticMethod("GetString",
                    [](const std::string& k, const std::string& d) { return Preferences::GetString(k, d); },
                    "A text value or the default", {reflect::Value("")})
      .names({"key", "defaultValue"})
      .staticMethod("GetInt", [](const std::string& k, int d) { return Preferences::GetInt(k, d); },
                    "An integer value or the default", {reflect::Value(0)})
      .names({"key", "defaultValue"})
      .staticMethod("GetFloat", [](const std::string& k, float d) { return Preferences::GetFloat(k, d); },
                    "A number value or the default", {reflect::Value(0.0)})
      .names({"key", "defaultValue"})
      .staticMethod(
          "SetString", [](const std::string& k, const std::string& v) { Preferences::SetString(k, v); },
          "Stores a text value")
      .names({"key", "value"})
      .staticMethod(
          "SetInt", [](const std::string& k, int v) { Preferences::SetInt(k, v); }, "Stores an integer")
      .names({"key", "value"})
      .staticMethod(
          "SetFloat", [](const std::string& k, float v) { Preferences::SetFloat(k, v); }, "Stores a number")
      .names({"key", "value"})
      .staticMethod(
          "HasKey", [](const std::string& k) { return Preferences::HasKey(k); }, "True when the key is stored")
      .names({"key"})
      .staticMethod(
          "DeleteKey", [](const std::string& k) { Preferences::DeleteKey(k); }, "Removes a key")
      .names({"key"})
      .staticMethod(
          "DeleteAll", [] { Preferences::DeleteAll(); }, "Removes every key")
      .staticMethod(
          "Save", [] { return Preferences::Save(); }, "Writes anything not yet written");
}

}  // namespace engine
