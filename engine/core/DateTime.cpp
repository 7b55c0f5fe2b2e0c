/*
 * Does calendar and duration arithmetic on 64-bit counts of 100 ns ticks and offers it to scripts.
 * A date's tick count splits into a day number, which two conversion helpers turn into year, month
 * and day and back, and a remainder that is the time of day. Results are built through
 * constructors that refuse anything outside years 1 to 9999, so the field getters can divide
 * without meeting negative values. Time zone work goes through seconds since 1970 and the C
 * library's local time lookup. The registration at the end wraps results in shared pointers and
 * turns nil arguments into exceptions.
 */
#include "engine/core/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"

namespace engine {

namespace {

constexpr int64_t kUnixEpochDays = 719162;  // days from 0001-01-01 to 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, so January and February belong to the year before. That
  // puts the leap day at the very end of a year, where it shifts no other month.
  y -= m <= 2;
  // Floor division: C++ rounds towards zero, so negative years are moved down first. An era is 400
  // years, or 146097 days, after which the calendar repeats, and yoe below stays in 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The month is renumbered from March = 0 to February = 11, and (153 * month + 2) / 5 gives the
  // days before it: April, number 1, gives 155 / 5 = 31. The -3 wraps as unsigned, but the sum
  // comes out right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 1 March of year 0 to 1 January 1970. For that January day
  // era is 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A calendar date with month from 1 to 12 and day from 1, the usual numbering rather than the
// March-based one used inside the conversions.
struct Civil {
  int year;
  unsigned month, day;
};

// Undoes DaysFromCivil step by step: era, year of the era, day of the March-based year, then month
// and day. The two must change together, since they share the same shift and month formula.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: for doe 146096 the sum is 145999, giving year 399, where without it 146000 / 365 would
  // give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 of the March-based year are January and February. They fall in the next
  // calendar year, which is why the return below adds one for them.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), m, d};
}

// Hands the value back so that it can sit in a constructor's initializer list. With the
// part-by-part constructor's own checks it keeps every date within 0 to MaxTicks, which the
// divisions and remainders in the getters rely on.
int64_t CheckedTicks(int64_t ticks) {
  if (ticks < 0 || ticks > DateTime::MaxTicks)
    throw ArgumentException("the date is outside years 1 to 9999 (ticks " + std::to_string(ticks) + ")");
  return ticks;
}

// The compiler builtin reports overflow instead of causing undefined behaviour, and the sum is
// used only when it fits. The word passed in what begins the error message.
int64_t AddChecked(int64_t a, int64_t b, const char* what) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw ArgumentException(std::string(what) + " overflows");
  return r;
}

// Rounds to whole milliseconds, as the platform's From* and Add* do.
int64_t ScaledTicks(double value, int64_t ticksPerUnit, const char* what) {
  if (std::isnan(value)) throw ArgumentException(std::string(what) + " is not a number");
  // The factor is milliseconds per unit, 86,400,000 for days. 1.5 seconds becomes 1500 ms and then
  // 15,000,000 ticks, while 0.0004 seconds is 0.4 ms and rounds to nothing. Halves round away from
  // zero.
  const double ms = std::round(value * (static_cast<double>(ticksPerUnit) / TimeSpan::TicksPerMillisecond));
  // The limit is the largest millisecond count whose ticks still fit in 64 bits, so neither the
  // cast nor the multiplication below can overflow. Infinity fails this test too.
  if (!(std::fabs(ms) <= static_cast<double>(std::numeric_limits<int64_t>::max() / TimeSpan::TicksPerMillisecond)))
    throw ArgumentException(std::string(what) + " is out of range");
  return static_cast<int64_t>(ms) * TimeSpan::TicksPerMillisecond;
}

// The minus sign does not count towards the width, so -5 at width 2 gives "-05". A number longer
// than the width is written in full, never cut.
void Pad(std::string& out, int64_t v, int width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (v < 0) out += '-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
  out += digits;
}

// Indexed by month - 1. The short forms in ToString are the first three letters of these names, so
// each entry needs at least three.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Starts with Sunday because the DayOfWeek value is used directly as the index.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Reads the ticks as they stand and ignores the kind, so the caller decides whether the result is
// local or universal. Ticks are never negative, so the division rounds down even before 1970: half
// a second before the epoch gives -1.
int64_t SecondsOf(const DateTime& d) { return d.ticks() / TimeSpan::TicksPerSecond - kUnixEpochDays * 86400; }

// Local minus universal seconds at a universal instant.
int64_t OffsetAtUniversal(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  // When the C library cannot break the time down, the offset counts as zero and local time equals
  // universal time.
  if (!localtime_r(&t, &local)) return 0;
  // Seconds east of Greenwich, with any daylight-saving shift already included, so no separate
  // correction is added.
  return local.tm_gmtoff;
}

// The universal instant of a local wall-clock time; a time skipped or repeated by a
// daylight-saving change resolves as the C library resolves it.
int64_t UniversalOfLocal(int64_t localSeconds, bool* daylight = nullptr) {
  // The offset at the universal guess is right except near a change; one more round settles it.
  int64_t offset = OffsetAtUniversal(localSeconds);
  // Take a zone that moves from -5 to -4 hours at 07:00 universal. Local 04:00 is first looked up
  // as 04:00 universal and gives -5; the second lookup, at 09:00, gives -4, and the result is the
  // correct 08:00.
  offset = OffsetAtUniversal(localSeconds - offset);
  if (daylight) {
    std::time_t t = static_cast<std::time_t>(localSeconds - offset);
    std::tm local{};
    *daylight = localtime_r(&t, &local) && local.tm_isdst > 0;
  }
  return localSeconds - offset;
}

}  // namespace

// ---- TimeSpan --------------------------------------------------------------------

TimeSpan::TimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds) {
  // Summed in milliseconds with overflow checks, so a huge part is refused rather than wrapped.
  int64_t ms = 0;
  // Each part is paired with its length in milliseconds. Parts may have different signs: 1 hour
  // and -30 minutes add 3,600,000 and -1,800,000 to make half an hour.
  const std::pair<int64_t, int64_t> parts[] = {
      {days, 86'400'000}, {hours, 3'600'000}, {minutes, 60'000}, {seconds, 1000}, {milliseconds, 1}};
  for (auto [value, scale] : parts) {
    int64_t part;
    if (__builtin_mul_overflow(value, scale, &part)) throw ArgumentException("the time span is too long");
    ms = AddChecked(ms, part, "the time span");
  }
  // This is the tightest limit of the three checks, as a tick count is 10,000 times the
  // millisecond count. A throw here leaves no object behind, since the constructor has not
  // finished.
  if (__builtin_mul_overflow(ms, TicksPerMillisecond, &ticks_)) throw ArgumentException("the time span is too long");
}

// This and the four below differ only in the unit they pass on. Half a day becomes 43,200,000 ms
// and then 432,000,000,000 ticks; negative values give negative spans.
TimeSpan TimeSpan::FromDays(double v) { return TimeSpan(ScaledTicks(v, TicksPerDay, "days")); }
TimeSpan TimeSpan::FromHours(double v) { return TimeSpan(ScaledTicks(v, TicksPerHour, "hours")); }
TimeSpan TimeSpan::FromMinutes(double v) { return TimeSpan(ScaledTicks(v, TicksPerMinute, "minutes")); }
TimeSpan TimeSpan::FromSeconds(double v) { return TimeSpan(ScaledTicks(v, TicksPerSecond, "seconds")); }
TimeSpan TimeSpan::FromMilliseconds(double v) { return TimeSpan(ScaledTicks(v, TicksPerMillisecond, "milliseconds")); }

TimeSpan TimeSpan::Add(const TimeSpan& other) const {
  return TimeSpan(AddChecked(ticks_, other.ticks_, "the time span"));
}

TimeSpan TimeSpan::Subtract(const TimeSpan& other) const {
  // The smallest 64-bit value has no positive counterpart, so negating it below would be
  // undefined. It is refused up front, whatever the length of this span.
  if (other.ticks_ == std::numeric_limits<int64_t>::min()) throw ArgumentException("the time span overflows");
  return TimeSpan(AddChecked(ticks_, -other.ticks_, "the time span"));
}

TimeSpan TimeSpan::Negate() const {
  if (ticks_ == std::numeric_limits<int64_t>::min()) throw ArgumentException("the time span overflows");
  return TimeSpan(-ticks_);
}

// Goes through Negate, so the most negative span throws here as well instead of staying negative.
TimeSpan TimeSpan::Duration() const { return ticks_ < 0 ? Negate() : *this; }

// Works on the magnitude and writes the sign once at the front, so the parts cannot carry signs of
// their own. 90,061.5 seconds prints as "1.01:01:01.5000000".
std::string TimeSpan::ToString() const {
  std::string out;
  // Unsigned, so the most negative span prints too.
  uint64_t t = ticks_ < 0 ? 0 - static_cast<uint64_t>(ticks_) : static_cast<uint64_t>(ticks_);
  if (ticks_ < 0) out += '-';
  const uint64_t d = t / TicksPerDay;
  if (d) out += std::to_string(d) + ".";
  Pad(out, static_cast<int64_t>(t / TicksPerHour % 24), 2);
  out += ':';
  Pad(out, static_cast<int64_t>(t / TicksPerMinute % 60), 2);
  out += ':';
  Pad(out, static_cast<int64_t>(t / TicksPerSecond % 60), 2);
  // The remainder is already in units of the seventh decimal place, so padding to seven digits
  // makes it a decimal fraction: one tick prints as ".0000001". Trailing zeros stay.
  if (uint64_t fraction = t % TicksPerSecond) {
    out += '.';
    Pad(out, static_cast<int64_t>(fraction), 7);
  }
  return out;
}

// ---- DateTime --------------------------------------------------------------------

DateTime::DateTime(int64_t ticks, DateTimeKind kind) : ticks_(CheckedTicks(ticks)), kind_(kind) {}

// Checks every part before computing, so the sum cannot leave the valid range and needs no check
// of its own. ticks_ is set last, once all parts have passed.
DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond, DateTimeKind kind)
    : kind_(kind) {
  auto check = [](int v, int lo, int hi, const char* what) {
    if (v < lo || v > hi)
      throw ArgumentException(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                              " to " + std::to_string(hi));
  };
  check(year, 1, 9999, "year");
  check(month, 1, 12, "month");
  // Year and month have to be checked first, because the upper limit comes from DaysInMonth, which
  // needs both to be valid. 29 February 2023 is refused as outside 1 to 28.
  check(day, 1, DaysInMonth(year, month), "day");
  check(hour, 0, 23, "hour");
  check(minute, 0, 59, "minute");
  // A 60th second, as in a leap second, is refused; ticks have no room for one.
  check(second, 0, 59, "second");
  check(millisecond, 0, 999, "millisecond");
  // The epoch constant moves the count from 1970 to year 1, so 1 January of year 1 is day 0 and 1
  // January 1970 is day 719162.
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDays;
  // The tick constants are 64-bit, so the int parts are widened before they are multiplied.
  ticks_ = days * TimeSpan::TicksPerDay + hour * TimeSpan::TicksPerHour + minute * TimeSpan::TicksPerMinute +
           second * TimeSpan::TicksPerSecond + millisecond * TimeSpan::TicksPerMillisecond;
}

bool DateTime::IsLeapYear(int year) {
  if (year < 1 || year > 9999) throw ArgumentException("year " + std::to_string(year) + " is outside 1 to 9999");
  // Century years are leap only when divisible by 400: 2000 is one, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DateTime::DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) throw ArgumentException("month " + std::to_string(month) + " is outside 1 to 12");
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The year is looked at, and its range checked, only for February; other months have the same
  // length in any year.
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

DateTime DateTime::UtcNow() {
  using namespace std::chrono;
  // Nanoseconds divided by 100 are ticks since 1970; the next line moves them to the year 1
  // origin. Precision finer than a tick is cut.
  const int64_t unixTicks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return DateTime(unixTicks + kUnixEpochDays * TimeSpan::TicksPerDay, DateTimeKind::Utc);
}

// Reads the clock in universal time and then converts, so the result carries the Local kind. Today
// keeps that kind, because date() passes it on.
DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

DateTime DateTime::Today() { return Now().date(); }

DateTime DateTime::FromUnixSeconds(int64_t seconds) {
  int64_t sinceYearOne, ticks;
  // These tests catch only 64-bit overflow, and the multiplication runs only if the addition
  // fitted. Counts that fit but lie outside the years are refused by the constructor below. Zero
  // seconds becomes 62,135,596,800 seconds since year 1.
  if (__builtin_add_overflow(seconds, kUnixEpochDays * 86400, &sinceYearOne) ||
      __builtin_mul_overflow(sinceYearOne, TimeSpan::TicksPerSecond, &ticks))
    throw ArgumentException("the date of " + std::to_string(seconds) +
                            " seconds since 1970 is outside years 1 to 9999");
  return DateTime(ticks, DateTimeKind::Utc);
}

// Converts first, so a local or unspecified date is shifted by the zone offset before it is
// counted. Fractions of a second are dropped.
int64_t DateTime::ToUnixSeconds() const { return SecondsOf(ToUniversalTime()); }

// Year, month and day each repeat the whole conversion. Code that needs several of them should
// call CivilFromDays once, as AddMonths and ToString do.
int DateTime::year() const { return CivilFromDays(ticks_ / TimeSpan::TicksPerDay - kUnixEpochDays).year; }
int DateTime::month() const {
  return static_cast<int>(CivilFromDays(ticks_ / TimeSpan::TicksPerDay - kUnixEpochDays).month);
}
int DateTime::day() const {
  return static_cast<int>(CivilFromDays(ticks_ / TimeSpan::TicksPerDay - kUnixEpochDays).day);
}

// Adding one to the day number lines it up with Sunday = 0. Day 719162, 1 January 1970, gives
// 719163 % 7 = 4, a Thursday.
DayOfWeek DateTime::dayOfWeek() const {
  // 1 January of year 1 was a Monday.
  return static_cast<DayOfWeek>((ticks_ / TimeSpan::TicksPerDay + 1) % 7);
}

// Subtracts the day number of 1 January of the same year, so leap days need no special case: 1
// March 2024 is 60 days later and gives 61.
int DateTime::dayOfYear() const {
  const int64_t days = ticks_ / TimeSpan::TicksPerDay;
  return static_cast<int>(days - (DaysFromCivil(year(), 1, 1) + kUnixEpochDays)) + 1;
}

// The common end of the Add methods. AddChecked catches 64-bit overflow, the constructor catches
// results outside the valid years, and the kind carries over.
DateTime DateTime::AddTicks(int64_t ticks) const { return DateTime(AddChecked(ticks_, ticks, "the date"), kind_); }
DateTime DateTime::AddMilliseconds(double v) const {
  return AddTicks(ScaledTicks(v, TimeSpan::TicksPerMillisecond, "milliseconds"));
}
DateTime DateTime::AddSeconds(double v) const { return AddTicks(ScaledTicks(v, TimeSpan::TicksPerSecond, "seconds")); }
DateTime DateTime::AddMinutes(double v) const { return AddTicks(ScaledTicks(v, TimeSpan::TicksPerMinute, "minutes")); }
DateTime DateTime::AddHours(double v) const { return AddTicks(ScaledTicks(v, TimeSpan::TicksPerHour, "hours")); }
// A day is always 24 hours of ticks. A local date keeps its clock reading across a daylight-saving
// change, because no zone lookup takes place.
DateTime DateTime::AddDays(double v) const { return AddTicks(ScaledTicks(v, TimeSpan::TicksPerDay, "days")); }

DateTime DateTime::AddMonths(int months) const {
  // 120000 months are 10000 years, more than the whole range of dates, so no shift that could
  // succeed is turned away here.
  if (months < -120000 || months > 120000)
    throw ArgumentException("months " + std::to_string(months) + " is out of range");
  const Civil c = CivilFromDays(ticks_ / TimeSpan::TicksPerDay - kUnixEpochDays);
  // Counts months from January of year 0, which makes carrying between years a plain division. 31
  // January 2024 plus one month is 24289, giving year 2024 and month 2, and the day is then
  // clamped to 29.
  int64_t index = static_cast<int64_t>(c.year) * 12 + (c.month - 1) + months;
  // Rounds down for negative counts, so the month worked out below stays within 1 to 12 even when
  // the year is about to be refused.
  int64_t y = index >= 0 ? index / 12 : (index - 11) / 12;
  int m = static_cast<int>(index - y * 12) + 1;
  if (y < 1 || y > 9999) throw ArgumentException("the date is outside years 1 to 9999");
  // Because of this clamp, adding a month and taking it away again may not return the same day: 31
  // January goes to 29 February in a leap year and comes back as 29 January.
  const int d = std::min(static_cast<int>(c.day), DaysInMonth(static_cast<int>(y), m));
  DateTime r(static_cast<int>(y), m, d, 0, 0, 0, 0, kind_);
  // The time of day is added back in ticks, since the constructor above takes nothing finer than
  // milliseconds.
  return r.AddTicks(ticks_ % TimeSpan::TicksPerDay);
}

DateTime DateTime::ToUniversalTime() const {
  if (kind_ == DateTimeKind::Utc) return *this;
  const int64_t local = SecondsOf(*this);
  // Only the offset is worked out in whole seconds. It is then applied to the original ticks, so
  // the fraction of a second survives. Local 12:00 in a zone one hour ahead has offset 3600 and
  // becomes 11:00.
  const int64_t offset = local - UniversalOfLocal(local);
  return DateTime(AddChecked(ticks_, -offset * TimeSpan::TicksPerSecond, "the date"), DateTimeKind::Utc);
}

DateTime DateTime::ToLocalTime() const {
  if (kind_ == DateTimeKind::Local) return *this;
  // One lookup is enough in this direction, because the ticks are read as a universal instant and
  // no guess is needed. Near the first or last date the shift can leave the valid range and throw.
  const int64_t offset = OffsetAtUniversal(SecondsOf(*this));
  return DateTime(AddChecked(ticks_, offset * TimeSpan::TicksPerSecond, "the date"), DateTimeKind::Local);
}

std::string DateTime::ToString() const { return ToString("MM/dd/yyyy HH:mm:ss"); }

// Walks the pattern one run of equal characters at a time; the letter picks the field and the run
// length picks its form. "yyyyMMdd" therefore needs no separators. Letters are case-sensitive: M
// is month and m is minute.
std::string DateTime::ToString(std::string_view f) const {
  std::string out;
  const Civil c = CivilFromDays(ticks_ / TimeSpan::TicksPerDay - kUnixEpochDays);
  for (size_t i = 0; i < f.size();) {
    const char ch = f[i];
    size_t n = 1;
    while (i + n < f.size() && f[i + n] == ch) ++n;
    switch (ch) {
      case 'y':
        // One or two letters give the year within the century, so 2005 prints as "5" or "05".
        // Longer runs give the full year padded to the run length.
        if (n <= 2)
          Pad(out, c.year % 100, static_cast<int>(n));
        else
          Pad(out, c.year, static_cast<int>(n));
        break;
      case 'M':
        if (n >= 4)
          out += kMonthNames[c.month - 1];
        else if (n == 3)
          out.append(kMonthNames[c.month - 1], 3);
        else
          Pad(out, c.month, static_cast<int>(n));
        break;
      case 'd':
        if (n >= 4)
          out += kDayNames[static_cast<int>(dayOfWeek())];
        else if (n == 3)
          out.append(kDayNames[static_cast<int>(dayOfWeek())], 3);
        else
          Pad(out, c.day, static_cast<int>(n));
        break;
      case 'H':
        Pad(out, hour(), n >= 2 ? 2 : 1);
        break;
      case 'h':
        // On the 12-hour clock both midnight and noon read 12, hence the replacement of a zero
        // remainder.
        Pad(out, hour() % 12 == 0 ? 12 : hour() % 12, n >= 2 ? 2 : 1);
        break;
      case 'm':
        Pad(out, minute(), n >= 2 ? 2 : 1);
        break;
      case 's':
        Pad(out, second(), n >= 2 ? 2 : 1);
        break;
      case 'f': {
        // A tick is the seventh decimal place, so there are no further digits to print.
        if (n > 7) throw FormatException("the date format '" + std::string(f) + "' has more than seven f");
        int64_t fraction = ticks_ % TimeSpan::TicksPerSecond;
        // Drops digits from the right, cutting rather than rounding: 1,234,567 ticks with "fff" is
        // divided four times and prints 123.
        for (size_t k = n; k < 7; ++k) fraction /= 10;
        Pad(out, fraction, static_cast<int>(n));
        break;
      }
      case 't':
        out += n >= 2 ? (hour() < 12 ? "AM" : "PM") : (hour() < 12 ? "A" : "P");
        break;
      case '\'':
      case '"': {
        // The closing quote must be the same character as the opening one, so one kind can enclose
        // the other. The run length is not used here, which makes two adjacent quotes an empty
        // literal. The position is set directly, so continue skips the usual step.
        const size_t end = f.find(ch, i + 1);
        if (end == std::string_view::npos)
          throw FormatException("the date format '" + std::string(f) + "' has an unterminated quote");
        out.append(f.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case '\\':
        // The escaped character is copied whatever it is. A backslash at the very end adds
        // nothing, and stepping two past it simply ends the loop.
        if (i + 1 < f.size()) out += f[i + 1];
        i += 2;
        continue;
      default:
        out.append(n, ch);
    }
    i += n;
  }
  return out;
}

// Reads left to right with a single position that the helpers below share and advance. Fields have
// fixed widths, and any mismatch ends in a FormatException.
DateTime DateTime::Parse(std::string_view text) {
  // Never returns; the DateTime return type only lets callers write return fail() in one
  // statement.
  auto fail = [&]() -> DateTime {
    throw FormatException("'" + std::string(text) +
                          "' is not a date of the form yyyy-MM-dd[ HH:mm:ss[.fraction][Z|+hh:mm|-hh:mm]]");
  };
  size_t pos = 0;
  // Takes exactly the given number of digits and moves the position only on success. With at most
  // four digits asked for, the int cannot overflow.
  auto number = [&](size_t digits, int& out) {
    if (pos + digits > text.size()) return false;
    out = 0;
    for (size_t k = 0; k < digits; ++k) {
      char ch = text[pos + k];
      if (ch < '0' || ch > '9') return false;
      out = out * 10 + (ch - '0');
    }
    pos += digits;
    return true;
  };
  // Consumes the character only when it matches, so alternatives can be tried one after another at
  // the same position.
  auto literal = [&](char ch) {
    if (pos < text.size() && text[pos] == ch) {
      ++pos;
      return true;
    }
    return false;
  };
  int y, mo, d, h = 0, mi = 0, s = 0;
  int64_t fraction = 0;  // ticks
  int64_t offsetMinutes = 0;
  if (!number(4, y) || !literal('-') || !number(2, mo) || !literal('-') || !number(2, d)) return fail();
  // Text without Z or an offset stays Unspecified, and a bare date means midnight.
  DateTimeKind kind = DateTimeKind::Unspecified;
  if (pos < text.size()) {
    if (!literal(' ') && !literal('T') && !literal('t')) return fail();
    if (!number(2, h) || !literal(':') || !number(2, mi) || !literal(':') || !number(2, s)) return fail();
    // Servers send any number of fraction digits; ticks keep seven, the rest are cut.
    if (literal('.')) {
      // Counts all digits, including those dropped after the seventh, so that an empty fraction
      // can be told apart. ".5" is scaled up to 5,000,000 ticks, and ".123456789" keeps 1234567.
      size_t digits = 0;
      for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits)
        if (digits < 7) fraction = fraction * 10 + (text[pos] - '0');
      if (digits == 0) return fail();
      for (; digits < 7; ++digits) fraction *= 10;
    }
    if (literal('Z') || literal('z')) {
      kind = DateTimeKind::Utc;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      const int sign = text[pos++] == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!number(2, oh) || !literal(':') || !number(2, om) || oh > 23 || om > 59) return fail();
      // The sign covers hours and minutes together, so "-00:30" is -30. The offset is subtracted
      // at the end: 12:00 with "+02:00" becomes 10:00 universal time.
      offsetMinutes = sign * (oh * 60 + om);
      kind = DateTimeKind::Utc;
    }
    // Anything left over, even a trailing space, makes the text invalid.
    if (pos != text.size()) return fail();
  }
  // Range errors, such as month 13 or an offset that pushes the date before year 1, arrive as
  // ArgumentException. They are rethrown so that callers have one exception type to catch for bad
  // text.
  try {
    // A time with an offset names one instant: it is given as universal time.
    return DateTime(y, mo, d, h, mi, s, 0, kind).AddTicks(fraction - offsetMinutes * TimeSpan::TicksPerMinute);
  } catch (const ArgumentException& e) {
    throw FormatException("'" + std::string(text) + "' is not a valid date: " + e.what());
  }
}

// ---- TimeZone --------------------------------------------------------------------

std::string TimeZone::StandardName() {
  // tzset fills tzname from the current zone settings, so it has to run before the name is read.
  // Entry 0 is the standard name and entry 1 the daylight one.
  tzset();
  return tzname[0] ? tzname[0] : "UTC";
}

std::string TimeZone::DaylightName() {
  tzset();
  return tzname[1] ? tzname[1] : StandardName();
}

// Goes to the universal instant first and looks the offset up there, so the answer includes
// daylight saving at that moment and not just now.
TimeSpan TimeZone::GetUtcOffset(const DateTime& time) {
  const DateTime universal = time.ToUniversalTime();
  return TimeSpan(OffsetAtUniversal(SecondsOf(universal)) * TimeSpan::TicksPerSecond);
}

bool TimeZone::IsDaylightSavingTime(const DateTime& time) {
  std::time_t t = static_cast<std::time_t>(SecondsOf(time.ToUniversalTime()));
  std::tm local{};
  // A positive flag means daylight time is in force; zero, a negative "unknown" or a failed lookup
  // all give false.
  return localtime_r(&t, &local) && local.tm_isdst > 0;
}

// ---- registration ----------------------------------------------------------------

using namespace reflect;

namespace {
using SpanRef = std::shared_ptr<TimeSpan>;
using DateRef = std::shared_ptr<DateTime>;
// Copies the value into a new shared object, so a result handed to a script never aliases the one
// it was computed from.
SpanRef Span(const TimeSpan& s) { return std::make_shared<TimeSpan>(s); }
DateRef Date(const DateTime& d) { return std::make_shared<DateTime>(d); }
// Turns a nil argument into an exception before it is dereferenced. Bindings that take a span or
// date as an argument go through this or its twin below, except Equals, which answers false for
// nil.
const TimeSpan& Of(const SpanRef& s) {
  if (!s) throw NullReferenceException("the time span is nil");
  return *s;
}
const DateTime& Of(const DateRef& d) {
  if (!d) throw NullReferenceException("the date is nil");
  return *d;
}
}  // namespace

// Dates and spans cross as records that no operation changes: every operation
// returns a new one, so sharing them is as safe as copying.
REELWICK_REFLECT(DateTime) {
  // Names and values are listed by hand, so an enumerator added to the header must be added here
  // as well.
  Enum<DateTimeKind>("Engine.DateTimeKind", "Whether a date is local, universal or unspecified")
      .value("Unspecified", DateTimeKind::Unspecified)
      .value("Utc", DateTimeKind::Utc)
      .value("Local", DateTimeKind::Local);
  Enum<DayOfWeek>("Engine.DayOfWeek", "Days of the week from Sunday = 0")
      .value("Sunday", DayOfWeek::Sunday)
      .value("Monday", DayOfWeek::Monday)
      .value("Tuesday", DayOfWeek::Tuesday)
      .value("Wednesday", DayOfWeek::Wednesday)
      .value("Thursday", DayOfWeek::Thursday)
      .value("Friday", DayOfWeek::Friday)
      .value("Saturday", DayOfWeek::Saturday);

  // Each names list belongs to the entry just before it and follows that entry's parameter order,
  // so the two must be changed together. The int constructor arguments widen to 64 bits before the
  // overflow checks in TimeSpan.
  Class<TimeSpan>("Engine.TimeSpan", "A duration in ticks of 100 ns")
      .constructor([] { return Span(TimeSpan()); }, "Zero")
      .constructor([](int64_t ticks) { return Span(TimeSpan(ticks)); }, "A span of ticks")
      .names({"ticks"})
      .constructor([](int h, int m, int s) { return Span(TimeSpan(0, h, m, s)); }, "Hours, minutes, seconds")
      .names({"hours", "minutes", "seconds"})
      .constructor([](int d, int h, int m, int s) { return Span(TimeSpan(d, h, m, s)); },
                   "Days, hours, minutes, seconds")
      .names({"days", "hours", "minutes", "seconds"})
      .constructor([](int d, int h, int m, int s, int ms) { return Span(TimeSpan(d, h, m, s, ms)); },
                   "Days, hours, minutes, seconds, milliseconds")
      .names({"days", "hours", "minutes", "seconds", "milliseconds"})
      .staticProperty(
          "Zero", [] { return Span(TimeSpan()); }, nullptr, "The empty span")
      .constant("TicksPerSecond", TimeSpan::TicksPerSecond, "Ticks in a second")
      .constant("TicksPerDay", TimeSpan::TicksPerDay, "Ticks in a day")
      .staticMethod(
          "FromDays", [](double v) { return Span(TimeSpan::FromDays(v)); }, "A span of days")
      .names({"days"})
      .staticMethod(
          "FromHours", [](double v) { return Span(TimeSpan::FromHours(v)); }, "A span of hours")
      .names({"hours"})
      .staticMethod(
          "FromMinutes", [](double v) { return Span(TimeSpan::FromMinutes(v)); }, "A span of minutes")
      .names({"minutes"})
      .staticMethod(
          "FromSeconds", [](double v) { return Span(TimeSpan::FromSeconds(v)); }, "A span of seconds")
      .names({"seconds"})
      .staticMethod(
          "FromMilliseconds", [](double v) { return Span(TimeSpan::FromMilliseconds(v)); }, "A span of milliseconds")
      .names({"milliseconds"})
      .readonly("Ticks", &TimeSpan::ticks, "Length in ticks")
      .readonly("Days", &TimeSpan::days, "Whole days")
      .readonly("Hours", &TimeSpan::hours, "Hours part, -23 to 23")
      .readonly("Minutes", &TimeSpan::minutes, "Minutes part, -59 to 59")
      .readonly("Seconds", &TimeSpan::seconds, "Seconds part, -59 to 59")
      .readonly("Milliseconds", &TimeSpan::milliseconds, "Milliseconds part, -999 to 999")
      .readonly("TotalDays", &TimeSpan::totalDays, "Length in days")
      .readonly("TotalHours", &TimeSpan::totalHours, "Length in hours")
      .readonly("TotalMinutes", &TimeSpan::totalMinutes, "Length in minutes")
      .readonly("TotalSeconds", &TimeSpan::totalSeconds, "Length in seconds")
      .readonly("TotalMilliseconds", &TimeSpan::totalMilliseconds, "Length in milliseconds")
      .method(
          "Add", [](TimeSpan& a, const SpanRef& b) { return Span(a.Add(Of(b))); }, "The sum of two spans")
      .names({"other"})
      .method(
          "Subtract", [](TimeSpan& a, const SpanRef& b) { return Span(a.Subtract(Of(b))); }, "The difference")
      .names({"other"})
      .method(
          "Negate", [](TimeSpan& a) { return Span(a.Negate()); }, "The span of opposite sign")
      .method(
          "Duration", [](TimeSpan& a) { return Span(a.Duration()); }, "The length without sign")
      .method(
          "CompareTo", [](TimeSpan& a, const SpanRef& b) { return a.CompareTo(Of(b)); }, "-1, 0 or 1")
      .names({"other"})
      .method(
          "Equals", [](TimeSpan& a, const SpanRef& b) { return b && a == *b; }, "True for the same length")
      .names({"other"})
      .method(
          "ToString", [](TimeSpan& a) { return a.ToString(); }, "\"[-][d.]hh:mm:ss[.fffffff]\"");

  // The constructors offered here take no kind, so dates built from parts or ticks are
  // Unspecified. The two Subtract entries differ by argument: a date gives a span, a span gives a
  // date.
  Class<DateTime>("Engine.DateTime", "A date and time of day in ticks of 100 ns from year 1")
      .constructor([] { return Date(DateTime()); }, "Midnight of 1 January of year 1")
      .constructor([](int64_t ticks) { return Date(DateTime(ticks)); }, "The date of a tick count")
      .names({"ticks"})
      .constructor([](int y, int mo, int d) { return Date(DateTime(y, mo, d)); }, "Midnight of a date")
      .names({"year", "month", "day"})
      .constructor([](int y, int mo, int d, int h, int mi, int s) { return Date(DateTime(y, mo, d, h, mi, s)); },
                   "A date and time")
      .names({"year", "month", "day", "hour", "minute", "second"})
      .constructor(
          [](int y, int mo, int d, int h, int mi, int s, int ms) { return Date(DateTime(y, mo, d, h, mi, s, ms)); },
          "A date and time with milliseconds")
      .names({"year", "month", "day", "hour", "minute", "second", "millisecond"})
      .staticProperty(
          "Now", [] { return Date(DateTime::Now()); }, nullptr, "The local time now")
      .staticProperty(
          "UtcNow", [] { return Date(DateTime::UtcNow()); }, nullptr, "The universal time now")
      .staticProperty(
          "Today", [] { return Date(DateTime::Today()); }, nullptr, "Local midnight of today")
      .staticProperty(
          "MinValue", [] { return Date(DateTime()); }, nullptr, "The first date")
      .staticProperty(
          "MaxValue", [] { return Date(DateTime(DateTime::MaxTicks)); }, nullptr, "The last date")
      .staticMethod("IsLeapYear", &DateTime::IsLeapYear, "True for a leap year")
      .names({"year"})
      .staticMethod("DaysInMonth", &DateTime::DaysInMonth, "Days in a month of a year")
      .names({"year", "month"})
      .staticMethod(
          "FromUnixSeconds", [](int64_t s) { return Date(DateTime::FromUnixSeconds(s)); },
          "The universal date of seconds since 1970")
      .names({"seconds"})
      .staticMethod(
          "Parse", [](const std::string& t) { return Date(DateTime::Parse(t)); },
          "A date from yyyy-MM-dd[ HH:mm:ss[.fff]][Z]")
      .names({"text"})
      .readonly("Ticks", &DateTime::ticks, "Ticks from midnight of 1 January of year 1")
      .readonly("Kind", &DateTime::kind, "Local, universal or unspecified")
      .readonly("Year", &DateTime::year, "Year, 1 to 9999")
      .readonly("Month", &DateTime::month, "Month, 1 to 12")
      .readonly("Day", &DateTime::day, "Day of the month")
      .readonly("Hour", &DateTime::hour, "Hour, 0 to 23")
      .readonly("Minute", &DateTime::minute, "Minute")
      .readonly("Second", &DateTime::second, "Second")
      .readonly("Millisecond", &DateTime::millisecond, "Millisecond")
      .readonly("DayOfWeek", &DateTime::dayOfWeek, "Day of the week")
      .readonly("DayOfYear", &DateTime::dayOfYear, "Day of the year from 1")
      .readonly(
          "Date", [](DateTime& d) { return Date(d.date()); }, "Midnight of the same day")
      .readonly(
          "TimeOfDay", [](DateTime& d) { return Span(d.timeOfDay()); }, "Time since midnight")
      .method("ToUnixSeconds", &DateTime::ToUnixSeconds, "Seconds since 1970 of the universal time")
      .method(
          "Add", [](DateTime& d, const SpanRef& s) { return Date(d.Add(Of(s))); }, "The date a span later")
      .names({"span"})
      .method(
          "AddTicks", [](DateTime& d, int64_t v) { return Date(d.AddTicks(v)); }, "The date ticks later")
      .names({"ticks"})
      .method(
          "AddMilliseconds", [](DateTime& d, double v) { return Date(d.AddMilliseconds(v)); },
          "The date milliseconds later")
      .names({"milliseconds"})
      .method(
          "AddSeconds", [](DateTime& d, double v) { return Date(d.AddSeconds(v)); }, "The date seconds later")
      .names({"seconds"})
      .method(
          "AddMinutes", [](DateTime& d, double v) { return Date(d.AddMinutes(v)); }, "The date minutes later")
      .names({"minutes"})
      .method(
          "AddHours", [](DateTime& d, double v) { return Date(d.AddHours(v)); }, "The date hours later")
      .names({"hours"})
      .method(
          "AddDays", [](DateTime& d, double v) { return Date(d.AddDays(v)); }, "The date days later")
      .names({"days"})
      .method(
          "AddMonths", [](DateTime& d, int v) { return Date(d.AddMonths(v)); },
          "The date months later, the day clamped to the month")
      .names({"months"})
      .method(
          "AddYears", [](DateTime& d, int v) { return Date(d.AddYears(v)); }, "The date years later")
      .names({"years"})
      .method(
          "Subtract", [](DateTime& d, const DateRef& o) { return Span(d.Subtract(Of(o))); },
          "The span from another date to this one")
      .names({"other"})
      .method(
          "Subtract", [](DateTime& d, const SpanRef& s) { return Date(d.Subtract(Of(s))); }, "The date a span earlier")
      .names({"span"})
      .method(
          "ToUniversalTime", [](DateTime& d) { return Date(d.ToUniversalTime()); }, "The same moment in universal time")
      .method(
          "ToLocalTime", [](DateTime& d) { return Date(d.ToLocalTime()); }, "The same moment in local time")
      .method(
          "CompareTo", [](DateTime& d, const DateRef& o) { return d.CompareTo(Of(o)); }, "-1, 0 or 1 by ticks")
      .names({"other"})
      .method(
          "Equals", [](DateTime& d, const DateRef& o) { return o && d == *o; }, "True for the same ticks")
      .names({"other"})
      .method(
          "ToString", [](DateTime& d) { return d.ToString(); }, "\"MM/dd/yyyy HH:mm:ss\"")
      .method(
          "ToString", [](DateTime& d, const std::string& f) { return d.ToString(f); },
          "Text by a pattern such as \"yyyy-MM-dd HH:mm:ss\"")
      .names({"format"});

  // The two conversions here forward to the DateTime methods and follow the same rules for kinds.
  // A nil date throws in all four methods.
  Class<TimeZone>("Engine.TimeZone", "The machine's time zone", ClassKind::Static)
      .staticProperty("StandardName", &TimeZone::StandardName, nullptr, "Name of standard time")
      .staticProperty("DaylightName", &TimeZone::DaylightName, nullptr, "Name of daylight-saving time")
      .staticMethod(
          "GetUtcOffset", [](const DateRef& d) { return Span(TimeZone::GetUtcOffset(Of(d))); },
          "Local minus universal time at a date")
      .names({"date"})
      .staticMethod(
          "IsDaylightSavingTime", [](const DateRef& d) { return TimeZone::IsDaylightSavingTime(Of(d)); },
          "True when daylight-saving time holds at a date")
      .names({"date"})
      .staticMethod(
          "ToLocalTime", [](const DateRef& d) { return Date(Of(d).ToLocalTime()); }, "A date in local time")
      .names({"date"})
      .staticMethod(
          "ToUniversalTime", [](const DateRef& d) { return Date(Of(d).ToUniversalTime()); }, "A date in universal time")
      .names({"date"});
}

}  // namespace engine
