#pragma once
// The engine log: one process-wide dispatcher with pluggable sinks.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);  // "info", "warning", "error"

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(LogLevel level, std::string_view text) = 0;
};

class Log {
 public:
  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  static void AddSink(std::shared_ptr<LogSink> sink);
  static void RemoveSink(const std::shared_ptr<LogSink>& sink);
  // The stderr sink is installed at start-up; tools and tests may drop it.
  static void SetStderrEnabled(bool enabled);
  static size_t ErrorCount();

 private:
  static std::mutex& Mutex();
};

// Writes "[level] text" lines to stderr.
class StderrSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view text) override;
};

// Appends lines to a file, flushed per line so a crash keeps what was logged.
class FileSink : public LogSink {
 public:
  explicit FileSink(const std::string& path);
  ~FileSink() override;
  bool ok() const { return file_ != nullptr; }
  void Write(LogLevel level, std::string_view text) override;

 private:
  std::FILE* file_ = nullptr;
};

struct LogLine {
  LogLevel level;
  std::string text;
};

// Keeps every line for tests and the script player.
class CaptureSink : public LogSink {
 public:
  void Write(LogLevel level, std::string_view text) override;
  std::vector<LogLine> lines() const;
  void clear();
  bool contains(std::string_view fragment, LogLevel level) const;
  bool contains(std::string_view fragment) const;
  size_t count(LogLevel level) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Installs a capture sink for its lifetime.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  CaptureSink& operator*() { return *sink_; }
  CaptureSink* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace engine
