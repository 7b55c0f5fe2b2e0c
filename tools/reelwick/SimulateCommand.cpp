/*
 * Parses the simulate command line, then either runs a machine's simulation hook or merges
 * finished shard reports, and ends both paths in the same report. A run builds one driver, which
 * boots the game once, and sends the chosen regimes through it one after another, in batches,
 * collecting sums and graph points for each. Option errors return 2 before anything is booted or
 * read; an exception later returns 1. While the work runs, the engine's log goes through a sink
 * that the driver also watches to learn of script errors.
 */
#include "tools/reelwick/SimulateCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/reflect/Errors.h"
#include "host/BootBehaviour.h"
#include "runtime/GameSession.h"
#include "script/Environment.h"
#include "slots/LineModel.h"
#include "slots/SlotsGame.h"
#include "tools/reelwick/SimulationDriver.h"
#include "tools/reelwick/SimulationReport.h"

namespace {

using Reelwick::enumReturnRateTYPE;
using Reelwick::SlotsGame;

// 2^50 stays below 2^53, so the spin counts convert to double exactly where progress and the graph
// need them.
constexpr uint64_t kMaxSpins = uint64_t{1} << 50;
// 4194304. The driver hands the batch size to the machine as an int32, so a larger limit must
// still fit one.
constexpr long kMaxBatch = 1 << 22;
constexpr size_t kGraphPoints = 2000;

constexpr const char* kUsage =
    "usage: reelwick simulate GAME --machine SCENE [--regime NAME|all] [--spins N] [--seed S] [--shard K/M]\n"
    "                         [--json FILE] [--graph FILE.png] [--exact] [--batch N] [--data DIR] [--quiet]\n"
    "       reelwick simulate --merge FILE.json... [--json FILE]\n"
    "  GAME               a game package (zip or folder); it boots without a window or GL\n"
    "  --machine SCENE    the machine's scene or prefab file under the package's assets/\n"
    "                     (Resources/FlatMachine.prefab.json); it must hold a Reelwick.SlotsGame\n"
    "  --regime NAME      Normal, Rate50, Rate140, Rate70, Rate300, Rate1000 or all (all)\n"
    "  --spins N          spins a regime over all shards, 1 to 2^50 (1000000)\n"
    "  --seed S           the 64-bit seed, decimal or 0x hex (1); each regime and shard has its own stream\n"
    "  --shard K/M        run shard K (1 to M) of M, M up to 1000000: the same spins on any computer (1/1)\n"
    "  --json FILE        write the sums as JSON (what --merge and scripts/simulate-cluster read)\n"
    "  --graph FILE.png   draw the balance lines and the win histogram\n"
    "  --exact            add the full-cycle figures of the standard line model from the records\n"
    "  --batch N          spins a call of the machine's onSimulationFunc, 1 to 4194304 (65536)\n"
    "  --data DIR         persistent data folder (default: a fresh temporary folder)\n"
    "  --quiet            no progress line on standard error\n"
    "  --merge FILE...    merge shard reports of one run exactly and print the report\n"
    "The machine's script runs m_SimulationCount spins of regime m_nSimRateType at the first bet of the\n"
    "bet table from SlotsGameLua.m_nSimuStartMoney, leaving the balance after each spin in\n"
    "SlotsGameLua.m_nSimuTableRemainMoneyPerSpin (from index 1); docs/maths.md.\n"
    "Exit: 0 ran, 1 failed, 2 bad usage.\n";

// Returns the exit code, so a caller can report and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "reelwick simulate: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

[[noreturn]] void Fail(const std::string& what) { throw engine::InvalidOperationException(what); }

// Takes null, so the result of value() can be passed straight in. The range test alone would miss
// overflow, because strtoull then returns the largest value and only errno tells; the end test
// refuses trailing text such as "10k". Base 10 is given outright, so "010" is ten and not octal.
// `out` may be overwritten even when the result is false.
bool ParseU64(const char* text, uint64_t min, uint64_t max, uint64_t& out) {
  if (!text || !*text || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  const bool hex = std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0;
  out = std::strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
  return errno == 0 && end != text && *end == '\0' && out >= min && out <= max;
}

// Progress on standard error, which keeps standard output for the report alone. Start must come
// before the first Update of a regime, since it sets the total and the clock that the rate is
// measured from.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled), tty_(isatty(2) == 1) {}
  void Start(const std::string& regime, uint64_t total) {
    regime_ = regime;
    total_ = total;
    start_ = last_ = std::chrono::steady_clock::now();
  }
  // The final call skips the time limit, so even a short regime gets one line. On a terminal the
  // carriage return redraws the same line, and only the final call ends it with a newline.
  void Update(uint64_t done, bool final = false) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // A terminal line redraws each second; a log gets a line every ten.
    if (!final && now - last_ < std::chrono::seconds(tty_ ? 1 : 10)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "%ssimulate: %s %llu / %llu spins (%.0f %%), %.2f M spins/s%s", tty_ ? "\r" : "",
                 regime_.c_str(), static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                 total_ ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0,
                 seconds > 0 ? static_cast<double>(done) / seconds / 1e6 : 0.0, tty_ && !final ? "" : "\n");
    std::fflush(stderr);
  }

 private:
  bool enabled_, tty_;
  std::string regime_;
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

// The parsed command line. `spins` is the total over all shards, not this shard's part, and
// `shard` counts from 1. `merge` is filled only after --merge, and `regimes` only for a run.
struct Options {
  std::string game, machine, json, graph, data;
  std::vector<std::string> merge;
  std::vector<std::pair<std::string, enumReturnRateTYPE>> regimes;
  uint64_t spins = 1000000, seed = 1;
  uint32_t shard = 1, shardCount = 1;
  long batch = 65536;
  bool exact = false, quiet = false;
};

// Runs the chosen regimes on one driver. The report carries the requested total and the shard's
// number beside the sums, so that shard reports can be merged later.
reelwick::SimulationReport Simulate(const Options& o, reelwick::SimulationLog& log) {
  reelwick::SimulationDriver driver(o.game, o.machine, o.data, log);
  reelwick::SimulationReport report;
  report.game = o.game;
  report.machine = o.machine;
  report.seed = o.seed;
  report.spinsRequested = o.spins;
  report.shardCount = o.shardCount;
  report.shards = {o.shard};
  Progress progress(!o.quiet);
  for (const auto& [name, regime] : o.regimes) {
    reelwick::RegimeResult result;
    result.name = name;
    result.value = static_cast<int>(regime);
    result.bet = driver.bet();
    // The exact figures stand beside the simulated ones in the result, so both must rest on the
    // same bet; a difference stops the run before any spin of the regime.
    if (o.exact) {
      const Reelwick::LineModel model = Reelwick::LineModel::FromGame(driver.machine(), regime);
      if (model.bet() != result.bet) Fail("the line model's bet differs from the simulation's");
      result.exact = model.Exact();
    }
    // This shard's part of the total; the loop and the progress line below count against it.
    const uint64_t spins = reelwick::ShardSpins(o.spins, o.shard, o.shardCount);
    // The balance at most kGraphPoints times, for the graph.
    const uint64_t stride = std::max<uint64_t>(1, (spins + kGraphPoints - 1) / kGraphPoints);
    // The seed is made from --seed, the regime and the shard alone, so a regime's random stream
    // does not depend on which other regimes were chosen.
    driver.Begin(result.value, reelwick::ShardSeed(o.seed, result.value, o.shard));
    // The graph's origin. It also guarantees that back() below has an element, even when the shard
    // has no spins.
    if (!o.graph.empty()) result.balance.emplace_back(0, 0);
    progress.Start(name, spins);
    // The last batch takes what is left: 1000000 spins at a batch of 65536 make 15 full calls and
    // one of 16960.
    for (uint64_t done = 0; done < spins;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(spins - done, static_cast<uint64_t>(o.batch)));
      driver.RunBatch(n, result.sums, o.graph.empty() ? 0 : stride, &result.balance);
      done += n;
      progress.Update(done);
    }
    // Adds the end point when the stride misses it. With 5000 spins the stride is 3, the last
    // sampled spin is 4998, and 5000 is added here.
    if (!o.graph.empty() && result.balance.back().first != spins) result.balance.emplace_back(spins, driver.balance());
    progress.Update(spins, true);
    report.regimes.push_back(std::move(result));
  }
  return report;
}

}  // namespace

const char* SimulateUsage() { return kUsage; }

// argv holds only the arguments after the command's name, so parsing starts at index 0.
int RunSimulateCommand(int argc, char** argv) {
  Options o;
  std::string regime = "all";
  bool merging = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves `i` on to the option's value, so the loop does not read it again as an argument. Gives
    // null when the option is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    // Once --merge is seen, each plain argument is a report file, while options such as --json are
    // still recognised. This test must come before the one that takes a game package.
    if (merging && !arg.empty() && arg[0] != '-') {
      o.merge.push_back(arg);
    } else if (arg == "--merge") {
      merging = true;
    } else if (arg == "--machine") {
      const char* v = value();
      if (!v || !*v) return Usage("--machine needs a scene file of the package");
      o.machine = v;
    } else if (arg == "--regime") {
      const char* v = value();
      if (!v) return Usage("--regime needs a regime name or all");
      regime = v;
    } else if (arg == "--spins") {
      if (!ParseU64(value(), 1, kMaxSpins, o.spins)) return Usage("--spins needs a count from 1 to 2^50");
    } else if (arg == "--seed") {
      if (!ParseU64(value(), 0, UINT64_MAX, o.seed)) return Usage("--seed needs a 64-bit number (decimal or 0x hex)");
    } else if (arg == "--shard") {
      const char* v = value();
      unsigned k = 0, m = 0;
      char tail = 0;
      // The %c catches trailing text: "2/8" converts two fields and passes, "2/8x" converts three
      // and is refused.
      if (!v || std::sscanf(v, "%u/%u%c", &k, &m, &tail) != 2 || m < 1 || m > 1000000 || k < 1 || k > m)
        return Usage("--shard needs K/M with 1 <= K <= M <= 1000000");
      o.shard = k;
      o.shardCount = m;
    } else if (arg == "--json") {
      const char* v = value();
      if (!v || !*v) return Usage("--json needs a file");
      o.json = v;
    } else if (arg == "--graph") {
      const char* v = value();
      if (!v || !*v) return Usage("--graph needs a PNG file");
      o.graph = v;
    } else if (arg == "--exact") {
      o.exact = true;
    } else if (arg == "--batch") {
      uint64_t b = 0;
      if (!ParseU64(value(), 1, kMaxBatch, b)) return Usage("--batch needs a count from 1 to 4194304");
      o.batch = static_cast<long>(b);
    } else if (arg == "--data") {
      const char* v = value();
      if (!v || !*v) return Usage("--data needs a folder");
      o.data = v;
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (o.game.empty()) {
      o.game = arg;
    } else {
      return Usage("only one game package");
    }
  }
  if (merging) {
    if (o.merge.empty()) return Usage("--merge needs the shards' JSON files");
    // A package named before --merge was stored as the game, so it is refused here rather than
    // dropped.
    if (!o.game.empty() || !o.machine.empty() || !o.graph.empty() || o.exact)
      return Usage("--merge takes only JSON files and --json");
  } else {
    if (o.game.empty()) return Usage("no game package given");
    if (o.machine.empty()) return Usage("--machine names the machine's scene file");
    // Names match without regard to case, and "all" takes each regime of the list. An unknown name
    // leaves the list empty, which is reported below.
    for (const auto& entry : Reelwick::ReturnRateRegimes()) {
      std::string lower = entry.first, wanted = regime;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
      if (wanted == "all" || wanted == lower) o.regimes.push_back(entry);
    }
    if (o.regimes.empty())
      return Usage("unknown regime '" + regime + "' (Normal, Rate50, Rate140, Rate70, Rate300, Rate1000 or all)");
  }

  // The sink writes warnings and errors to standard error itself, so the engine's own output there
  // is switched off while it is in place.
  auto log = std::make_shared<reelwick::SimulationLog>();
  engine::Log::SetStderrEnabled(false);
  engine::Log::AddSink(log);
  // Puts the engine's logging back on each way out of the function. It is declared outside the try
  // block, so the sink is still attached while the driver inside Simulate is torn down.
  struct Unhook {
    std::shared_ptr<reelwick::SimulationLog> sink;
    ~Unhook() {
      engine::Log::RemoveSink(sink);
      engine::Log::SetStderrEnabled(true);
    }
  } unhook{log};
  try {
    reelwick::SimulationReport report;
    if (merging) {
      std::vector<reelwick::SimulationReport> parts;
      for (const std::string& file : o.merge) {
        std::optional<std::string> text = engine::fs::ReadFile(file);
        if (!text) Fail("cannot read '" + file + "'");
        parts.push_back(reelwick::FromJson(*text, file));
      }
      report = reelwick::Merge(parts);
    } else {
      report = Simulate(o, *log);
    }
    // The files are written before the report is printed, so an exception from either ends in exit
    // 1 with nothing on standard output.
    if (!o.json.empty()) engine::fs::WriteFileAtomic(o.json, reelwick::ToJson(report));
    if (!o.graph.empty()) reelwick::SaveGraph(report, o.graph);
    std::fputs(reelwick::FormatReport(report).c_str(), stdout);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reelwick simulate: %s\n", e.what());
    return 1;
  }
  return 0;
}
