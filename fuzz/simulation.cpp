// Shard reports that scripts/simulate-cluster hands to `reelwick simulate --merge`:
// refused with a FormatException or read; what is read writes back to the same
// sums, prints, and merges with itself only as a duplicate.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/reflect/Errors.h"
#include "tools/reelwick/SimulationReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  reelwick::SimulationReport report;
  try {
    report = reelwick::FromJson(text, "fuzz");
  } catch (const engine::FormatException&) {
    return 0;
  }
  const std::string written = reelwick::ToJson(report);
  if (reelwick::ToJson(reelwick::FromJson(written, "again")) != written) __builtin_trap();
  (void)reelwick::FormatReport(report);
  try {
    (void)reelwick::Merge({report, report});
    if (!report.shards.empty()) __builtin_trap();  // a shard given twice must be refused
  } catch (const engine::FormatException&) {
  }
  return 0;
}
