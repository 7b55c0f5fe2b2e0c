/*
 * Sends each log line to stderr and to the installed sinks, and lets scripts log through the same
 * path. Log::Write holds one process-wide mutex while it counts errors and calls the sinks in
 * turn, so a sink must not log from its own Write: the mutex is not recursive. Capture sinks add a
 * lock of their own, because their readers do not hold the log's mutex. The script methods turn a
 * value into text first and then call the ordinary level functions.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <atomic>

#include "engine/core/NumberFormat.h"
#include "engine/core/Reflect.h"

namespace engine {

namespace {
struct LogState {
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::shared_ptr<LogSink> stderrSink = std::make_shared<StderrSink>();
  bool stderrEnabled = true;
  // Atomic because ErrorCount reads it without taking the mutex.
  std::atomic<size_t> errors{0};
};
LogState& state() {
  // Built on first use, so code that logs during static initialisation finds it ready.
  static LogState s;
  return s;
}
}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only by a value outside the enum.
  return "info";
}

std::mutex& Log::Mutex() {
  static std::mutex m;
  return m;
}

void Log::Write(LogLevel level, std::string_view text) {
  // Sinks are written under one lock so lines from the ads thread never interleave.
  std::lock_guard lock(Mutex());
  LogState& s = state();
  if (level == LogLevel::Error) s.errors++;
  if (s.stderrEnabled) s.stderrSink->Write(level, text);
  for (auto& sink : s.sinks) sink->Write(level, text);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(Mutex());
  state().sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
  std::lock_guard lock(Mutex());
  auto& v = state().sinks;
  // Drops each entry that holds this pointer; an unknown sink changes nothing. Since Write holds
  // the same lock, the log is not inside the sink once this returns.
  v.erase(std::remove(v.begin(), v.end(), sink), v.end());
}

void Log::SetStderrEnabled(bool enabled) {
  std::lock_guard lock(Mutex());
  // The sink object stays in the state, so output can be switched on again.
  state().stderrEnabled = enabled;
}

size_t Log::ErrorCount() { return state().errors.load(); }

void StderrSink::Write(LogLevel level, std::string_view text) {
  // The precision bounds the read, as a string_view need not end in a NUL.
  std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()), text.data());
}

// A failed open leaves file_ null: ok() then reports false and Write drops its lines.
FileSink::FileSink(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}
FileSink::~FileSink() {
  if (file_) std::fclose(file_);
}
void FileSink::Write(LogLevel level, std::string_view text) {
  if (!file_) return;
  std::fprintf(file_, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()), text.data());
  std::fflush(file_);
}

void CaptureSink::Write(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(text)});
}
std::vector<LogLine> CaptureSink::lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while other threads keep
  // logging.
  return lines_;
}
void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}
bool CaptureSink::contains(std::string_view fragment, LogLevel level) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& l) {
    // Level and fragment must match on the same line; an empty fragment matches each line of that
    // level.
    return l.level == level && l.text.find(fragment) != std::string::npos;
  });
}
bool CaptureSink::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; });
}
size_t CaptureSink::count(LogLevel level) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.level == level; }));
}

// The log and this object share the sink. Lines from other threads are captured too, since the
// sink list is process-wide.
ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CaptureSink>()) { Log::AddSink(sink_); }
ScopedLogCapture::~ScopedLogCapture() { Log::RemoveSink(sink_); }

// ---- the script log --------------------------------------------------------------

namespace {

// A logged value as the platform prints it: strings as they are, numbers in the
// general format, booleans as True and False, nil as Null.
std::string LogText(const reflect::Value& v) {
  if (auto* s = v.tryAs<std::string>()) return *s;
  if (auto* u = v.tryAs<std::u16string>()) return reflect::Utf16ToUtf8(*u);
  if (v.isNil()) return "Null";
  if (auto* b = v.tryAs<bool>()) return *b ? "True" : "False";
  // Numbers are appended by type; a value of another kind prints only its kind's name.
  std::string out;
  if (auto* i = v.tryAs<int64_t>())
    NumberFormat::Append(out, *i);
  else if (auto* u = v.tryAs<uint64_t>())
    NumberFormat::Append(out, *u);
  else if (auto* d = v.tryAs<double>())
    NumberFormat::Append(out, *d);
  else
    out = v.kindName();
  return out;
}

// Holds no data; it gives the reflected static class a C++ type to register under.
struct Debug {};

}  // namespace

using namespace reflect;

REELWICK_REFLECT(Log) {
  // Each method takes a Value, so a script may log more than strings. LogError goes through
  // Log::Write and so also raises the error count.
  Class<Debug>("Engine.Debug", "The engine log, for scripts", ClassKind::Static)
      .staticMethod(
          "Log", [](const Value& v) { Log::Info(LogText(v)); }, "Logs a value at info level")
      .names({"message"})
      .staticMethod(
          "LogWarning", [](const Value& v) { Log::Warning(LogText(v)); }, "Logs a value at warning level")
      .names({"message"})
      .staticMethod(
          "LogError", [](const Value& v) { Log::Error(LogText(v)); }, "Logs a value at error level")
      .names({"message"});
}

}  // namespace engine
