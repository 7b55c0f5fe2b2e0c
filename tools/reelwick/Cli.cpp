/*
 * Counts logged warnings and errors through a sink that stays attached for as long as a LogTally
 * lives, and turns the counts into pass or fail.
 */
#include "tools/reelwick/Cli.h"

#include "engine/assets/Resources.h"

namespace reelwick {

std::optional<Strictness> ParseStrict(std::string_view arg) {
  if (arg == "--strict" || arg == "--strict=errors") return Strictness::Errors;
  if (arg == "--strict=warnings") return Strictness::Warnings;
  return std::nullopt;
}

void ApplyStrictness(Strictness strictness) { engine::Resources::SetReportMissing(strictness == Strictness::Warnings); }

// Atomic counters let Write run on several threads at once without a lock.
struct LogTally::Sink : engine::LogSink {
  std::atomic<size_t> warnings{0}, errors{0};
  void Write(engine::LogLevel level, std::string_view) override {
    if (level == engine::LogLevel::Warning) ++warnings;
    if (level == engine::LogLevel::Error) ++errors;
  }
};

LogTally::LogTally() : sink_(std::make_shared<Sink>()) { engine::Log::AddSink(sink_); }
LogTally::~LogTally() { engine::Log::RemoveSink(sink_); }

// Reads the counts as they stand, so ask after the work is done.
bool LogTally::Fails(Strictness strictness) const {
  switch (strictness) {
    case Strictness::Off:
      return false;
    case Strictness::Errors:
      return sink_->errors > 0;
    case Strictness::Warnings:
      return sink_->errors > 0 || sink_->warnings > 0;
  }
  return false;
}

}  // namespace reelwick
