/*
 * Turns simulation results into JSON and back, joins the reports of separate shards into one, and
 * prints the result as a text table. ShardSpins and ShardSeed give a shard its share of the spins
 * and its own seed. A shard's report leaves through ToJson, returns through FromJson, which checks
 * it as it reads, and goes on to Merge and then FormatReport. Merge adds up only raw sums; rates
 * and intervals are worked out from the totals when the text is made. Input that is malformed or
 * does not belong together ends in engine::FormatException.
 */
#include "tools/reelwick/SimulationReport.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "engine/core/Json.h"
#include "engine/reflect/Errors.h"

namespace reelwick {

using Reelwick::SimulationFigures;
using Reelwick::SimulationSums;

// Needs m > 0 and k from 1. For 10 spins over 3 shards, 10 % 3 = 1, so shard 1 takes 4 and shards
// 2 and 3 take 3 each, which adds up to 10 again.
uint64_t ShardSpins(uint64_t total, uint32_t k, uint32_t m) { return total / m + (k - 1 < total % m ? 1 : 0); }

namespace {

// Each step can be undone in 64-bit arithmetic (adding a constant, xor with a right shift,
// multiplying by an odd number), so two different inputs never give the same output. ShardSeed
// relies on this.
uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 gets
// one before the 2 and one before the 5, giving 1,234,567. The i > 0 test keeps 123 from starting
// with a comma.
std::string Grouped(uint64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The attribute lets the compiler check the arguments against the format string, which a plain
// variadic function would not get.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  // vsnprintf cuts the text to 511 characters and the ending zero, so a longer row would lose its
  // tail, newline included. Keep formats and the strings put into them short.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += Printf("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// sumWinSquares goes out as a quoted decimal string, unlike the other counts, and SumsFrom reads
// it back as one. Keys and types here must change together with SumsFrom.
std::string SumsJson(const SimulationSums& s) {
  std::string h;
  for (int b = 0; b < SimulationSums::kBins; ++b) h += (b ? ", " : "") + std::to_string(s.histogram[b]);
  return "{\"spins\": " + std::to_string(s.spins) + ", \"totalBet\": " + std::to_string(s.totalBet) +
         ", \"totalWon\": " + std::to_string(s.totalWon) + ", \"sumWinSquares\": \"" +
         Reelwick::ToDecimal(s.sumWinSquares) + "\", \"hits\": " + std::to_string(s.hits) +
         ", \"largestWin\": " + std::to_string(s.largestWin) + ", \"histogram\": [" + h + "]}";
}

// Being noreturn lets callers use the value straight after a failed check without an else branch.
[[noreturn]] void Bad(const std::string& source, const std::string& what) {
  throw engine::FormatException(source + ": " + what);
}

uint64_t U64(const rapidjson::Value& obj, const char* key, const std::string& source) {
  // The order matters: HasMember may only be asked of an object, and obj[key] needs the member to
  // exist. IsUint64 also turns away negative numbers, fractions and numbers in quotes.
  if (!obj.IsObject() || !obj.HasMember(key) || !obj[key].IsUint64())
    Bad(source, std::string("needs a count \"") + key + "\"");
  return obj[key].GetUint64();
}

std::string Str(const rapidjson::Value& obj, const char* key, const std::string& source) {
  if (!obj.IsObject() || !obj.HasMember(key) || !obj[key].IsString())
    Bad(source, std::string("needs a string \"") + key + "\"");
  return obj[key].GetString();
}

SimulationSums SumsFrom(const rapidjson::Value& v, const std::string& source) {
  SimulationSums s;
  s.spins = U64(v, "spins", source);
  s.totalBet = U64(v, "totalBet", source);
  s.totalWon = U64(v, "totalWon", source);
  if (!Reelwick::FromDecimal(Str(v, "sumWinSquares", source), s.sumWinSquares))
    Bad(source, "\"sumWinSquares\" is not a decimal count");
  s.hits = U64(v, "hits", source);
  s.largestWin = U64(v, "largestWin", source);
  // v is known to be an object here, since the U64 calls above would have thrown otherwise. The
  // exact size check keeps the loop below inside both arrays.
  if (!v.HasMember("histogram") || !v["histogram"].IsArray() || v["histogram"].Size() != SimulationSums::kBins)
    Bad(source, "needs a histogram of " + std::to_string(SimulationSums::kBins) + " counts");
  uint64_t binned = 0;
  for (int b = 0; b < SimulationSums::kBins; ++b) {
    const rapidjson::Value& c = v["histogram"][static_cast<rapidjson::SizeType>(b)];
    if (!c.IsUint64()) Bad(source, "the histogram holds counts");
    s.histogram[b] = c.GetUint64();
    binned += s.histogram[b];
  }
  // Bin 0 holds the spins that won nothing. With 10 spins and 3 hits, bin 0 must be 7 and the
  // other bins must add up to 3. Testing hits > spins first keeps the subtraction from wrapping
  // below zero.
  if (binned != s.spins || s.hits > s.spins || s.histogram[0] != s.spins - s.hits)
    Bad(source, "the histogram does not add up to the spins");
  return s;
}

}  // namespace

uint64_t ShardSeed(uint64_t seed, int regime, uint32_t k) {
  // The regime fills the upper 32 bits and the shard the lower, so regime 0 with shard 2 gives
  // 0x100000002 and no two pairs share a lane. Under one seed, different lanes therefore end in
  // different shard seeds. Changing this formula changes the results of every seeded run.
  const uint64_t lane = (static_cast<uint64_t>(static_cast<uint32_t>(regime + 1)) << 32) | k;
  return SplitMix64(seed ^ SplitMix64(lane));
}

std::string ToJson(const SimulationReport& r) {
  std::string shards;
  for (uint32_t k : r.shards) shards += (shards.empty() ? "" : ", ") + std::to_string(k);
  std::string out =
      "{\n  \"game\": " + JsonString(r.game) + ",\n  \"machine\": " + JsonString(r.machine) +
      ",\n  \"seed\": " + std::to_string(r.seed) + ",\n  \"spinsRequested\": " + std::to_string(r.spinsRequested) +
      ",\n  \"shardCount\": " + std::to_string(r.shardCount) + ",\n  \"shards\": [" + shards + "],\n  \"regimes\": [";
  for (size_t i = 0; i < r.regimes.size(); ++i) {
    const RegimeResult& g = r.regimes[i];
    out += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(g.name) +
           ", \"value\": " + std::to_string(g.value) + ", \"bet\": " + std::to_string(g.bet) +
           ",\n     \"sums\": " + SumsJson(g.sums);
    // The key is left out altogether when there is no full cycle, and FromJson takes its absence
    // to mean the same.
    if (g.exact) out += ",\n     \"exact\": " + SumsJson(*g.exact);
    out += "}";
  }
  return out + "\n  ]\n}\n";
}

SimulationReport FromJson(const std::string& text, const std::string& source) {
  rapidjson::Document doc;
  engine::json::Result parsed = engine::json::Parse(text, doc);
  if (!parsed.ok) Bad(source, parsed.describe());
  if (!doc.IsObject()) Bad(source, "is not a simulation report");
  SimulationReport r;
  r.game = Str(doc, "game", source);
  r.machine = Str(doc, "machine", source);
  r.seed = U64(doc, "seed", source);
  r.spinsRequested = U64(doc, "spinsRequested", source);
  const uint64_t count = U64(doc, "shardCount", source);
  // Checked while still 64 bits wide, because the cast below would quietly fold a huge count into
  // a small one. Zero is refused as well, so a report that was read always has at least one shard
  // to its run.
  if (count == 0 || count > 1000000) Bad(source, "\"shardCount\" is out of range");
  r.shardCount = static_cast<uint32_t>(count);
  if (!doc.HasMember("shards") || !doc["shards"].IsArray()) Bad(source, "needs the list \"shards\"");
  for (const auto& k : doc["shards"].GetArray()) {
    // Only the range 1 to shardCount is enforced here; repeated shards are caught by Merge, which
    // also puts the list in order.
    if (!k.IsUint64() || k.GetUint64() == 0 || k.GetUint64() > r.shardCount) Bad(source, "a shard is out of range");
    r.shards.push_back(static_cast<uint32_t>(k.GetUint64()));
  }
  if (!doc.HasMember("regimes") || !doc["regimes"].IsArray()) Bad(source, "needs the list \"regimes\"");
  for (const auto& g : doc["regimes"].GetArray()) {
    RegimeResult result;
    result.name = Str(g, "name", source);
    if (!g.HasMember("value") || !g["value"].IsInt()) Bad(source, "a regime needs its \"value\"");
    result.value = g["value"].GetInt();
    result.bet = U64(g, "bet", source);
    if (!g.HasMember("sums")) Bad(source, "a regime needs its \"sums\"");
    result.sums = SumsFrom(g["sums"], source);
    // Ties the sums to the stated bet: 1,000 spins at 50 coins must show a total bet of 50,000.
    if (result.sums.totalBet != result.sums.spins * result.bet)
      Bad(source, "the total bet is not the spins at the bet");
    if (g.HasMember("exact")) result.exact = SumsFrom(g["exact"], source);
    r.regimes.push_back(std::move(result));
  }
  return r;
}

SimulationReport Merge(const std::vector<SimulationReport>& parts) {
  // The code below takes order.front(), which needs at least one part.
  if (parts.empty()) throw engine::FormatException("no shard reports to merge");
  // Shards go in shard order, so any order of arrival gives the same report.
  std::vector<const SimulationReport*> order;
  for (const auto& p : parts) order.push_back(&p);
  // Sorts pointers, so the reports themselves are not copied. Shard lists compare element by
  // element, so {1, 4} comes before {2, 3}.
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->shards < b->shards; });
  // The first report serves as the template for names, bets and exact sums. Its shards and sums
  // are emptied because the loop below visits that report too and would otherwise count it twice.
  // The balance curves are dropped and not joined.
  SimulationReport merged = *order.front();
  merged.shards.clear();
  for (auto& g : merged.regimes) {
    g.sums = SimulationSums{};
    g.balance.clear();
  }
  for (const SimulationReport* p : order) {
    // Comparing the number of regimes here is what makes indexing p->regimes by i valid further
    // down.
    if (p->game != merged.game || p->machine != merged.machine || p->seed != merged.seed ||
        p->spinsRequested != merged.spinsRequested || p->shardCount != merged.shardCount ||
        p->regimes.size() != merged.regimes.size())
      throw engine::FormatException("shard " + (p->shards.empty() ? std::string("?") : std::to_string(p->shards[0])) +
                                    " is of another run (game, machine, seed, spins or shard count differ)");
    for (uint32_t k : p->shards) {
      // Adding a shard twice would count its spins twice, so a repeat stops the merge, whether it
      // comes from another report or from the same list.
      if (std::find(merged.shards.begin(), merged.shards.end(), k) != merged.shards.end())
        throw engine::FormatException("shard " + std::to_string(k) + " is given twice");
      merged.shards.push_back(k);
    }
    for (size_t i = 0; i < merged.regimes.size(); ++i) {
      RegimeResult& into = merged.regimes[i];
      const RegimeResult& from = p->regimes[i];
      // Regimes are matched by position, so their order must agree too. The exact sums must be
      // equal and are not added, as each describes the same full cycle. Both are known to be
      // present, or both absent, before they are dereferenced.
      if (from.name != into.name || from.bet != into.bet || from.exact.has_value() != into.exact.has_value() ||
          (from.exact && !(*from.exact == *into.exact)))
        throw engine::FormatException("regime " + from.name + " of a shard differs from the others");
      into.sums.Merge(from.sums);
    }
  }
  // Sorting the reports is not enough when their lists interleave: {1, 4} and {2, 3} are joined as
  // 1, 4, 2, 3.
  std::sort(merged.shards.begin(), merged.shards.end());
  return merged;
}

std::string FormatReport(const SimulationReport& r) {
  std::string out = "machine " + r.machine + " of " + r.game + "\n";
  std::string shards;
  // Comparing sizes is enough as long as no shard repeats, which holds after Merge. A partial
  // report lists its shards, such as "shard 1, 3 of 4".
  if (r.shards.size() == r.shardCount) {
    shards = r.shardCount == 1 ? "1 shard" : "all " + std::to_string(r.shardCount) + " shards";
  } else {
    for (uint32_t k : r.shards) shards += (shards.empty() ? "shard " : ", ") + std::to_string(k);
    shards += " of " + std::to_string(r.shardCount);
  }
  out += "seed " + std::to_string(r.seed) + ", " + Grouped(r.spinsRequested) + " spins a regime in " + shards + "\n";
  for (const RegimeResult& g : r.regimes) {
    const SimulationFigures f = SimulationFigures::From(g.sums);
    out += "\nregime " + g.name + " (" + std::to_string(g.value) + "): " + Grouped(g.sums.spins) + " spins at " +
           Grouped(g.bet) + " coins\n";
    std::optional<SimulationFigures> e;
    if (g.exact) e = SimulationFigures::From(*g.exact);
    auto row = [&](const char* name, const std::string& sim, const std::string& exact) {
      out += Printf("  %-22s %-24s %s\n", name, sim.c_str(), exact.c_str());
      while (out.size() > 1 && out[out.size() - 2] == ' ') out.erase(out.size() - 2, 1);
    };
    row("", "simulated", e ? "exact (full cycle of " + Grouped(g.exact->spins) + " stops)" : "");
    // Takes a fraction: 0.9512 prints as 95.1200 %.
    auto pct = [](double v) { return Printf("%.4f %%", v * 100); };
    auto num = [](double v) { return Printf("%.4f", v); };
    row("RTP", pct(f.rtp), e ? pct(e->rtp) : "");
    row("  95 % interval", Printf("%.4f - %.4f %%", f.rtpLow95 * 100, f.rtpHigh95 * 100), "");
    row("  99 % interval", Printf("%.4f - %.4f %%", f.rtpLow99 * 100, f.rtpHigh99 * 100), "");
    row("hit frequency", pct(f.hitFrequency), e ? pct(e->hitFrequency) : "");
    row("  99 % interval", Printf("%.4f - %.4f %%", f.hitLow99 * 100, f.hitHigh99 * 100), "");
    row("std dev per spin", num(f.stdDev), e ? num(e->stdDev) : "");
    row("volatility index 90 %", num(f.volatility90), e ? num(e->volatility90) : "");
    row("volatility index 95 %", num(f.volatility95), e ? num(e->volatility95) : "");
    row("largest win", Grouped(g.sums.largestWin) + Printf(" (%.2fx)", f.largestWinX),
        e ? Grouped(g.exact->largestWin) + Printf(" (%.2fx)", e->largestWinX) : "");
    row("total bet", Grouped(g.sums.totalBet), "");
    row("total won", Grouped(g.sums.totalWon), "");
    out += "  wins (x bet)\n";
    for (int b = 0; b < SimulationSums::kBins; ++b) {
      // A regime without spins shows 0 % in each bin and avoids dividing by zero; the exact column
      // below does the same.
      const double share =
          g.sums.spins ? static_cast<double>(g.sums.histogram[b]) / static_cast<double>(g.sums.spins) : 0;
      std::string exact;
      if (e)
        exact = Printf("%.4f %%", g.exact->spins ? static_cast<double>(g.exact->histogram[b]) /
                                                       static_cast<double>(g.exact->spins) * 100
                                                 : 0.0);
      // The joined name is a temporary that lives until the whole call ends, so row may use its
      // c_str() but must not keep it.
      row((std::string("  ") + SimulationSums::BinNames()[b]).c_str(),
          Printf("%-13s %8.4f %%", Grouped(g.sums.histogram[b]).c_str(), share * 100), exact);
    }
  }
  return out;
}

}  // namespace reelwick
