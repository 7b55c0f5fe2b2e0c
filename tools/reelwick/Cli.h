#pragma once
// Pieces every command shares: the strict modes and a tally of what the log said.
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/core/Log.h"

namespace reelwick {

enum class Strictness { Off, Errors, Warnings };

// "--strict" fails on errors, "--strict=warnings" on warnings too; nullopt for anything else.
std::optional<Strictness> ParseStrict(std::string_view arg);
// With --strict=warnings, loads that fail quietly by contract (a missing
// resource) are reported too, so a strict run finds them.
void ApplyStrictness(Strictness strictness);

// Counts the lines logged while it lives, so a command can judge its own run.
class LogTally {
 public:
  LogTally();
  ~LogTally();
  LogTally(const LogTally&) = delete;
  LogTally& operator=(const LogTally&) = delete;

  // Whether the run fails under `strictness`.
  bool Fails(Strictness strictness) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace reelwick
