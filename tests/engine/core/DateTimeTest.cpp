// Dates and spans: the calendar, arithmetic at month and range edges, the text
// forms scripts show and parse, and local time through the machine's zone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "engine/core/DateTime.h"
#include "engine/core/Errors.h"

namespace engine {
namespace {

// Ticks are units of 100 ns counted from the first day of year 1, so 1970 begins 719162 days *
// 864000000000 ticks later. February 29, 2000 comes 31 + 28 = 59 days after January 1 and is
// therefore day 60. MaxTicks is the last tick of 9999, which is why the start of that year's last
// day is MaxTicks + 1 less one day.
TEST(DateTime, CalendarFieldsOfKnownDates) {
  struct Case {
    int y, m, d;
    int64_t ticks;
    DayOfWeek weekday;
    int dayOfYear;
  } cases[] = {
      {1, 1, 1, 0, DayOfWeek::Monday, 1},
      {1970, 1, 1, 621355968000000000, DayOfWeek::Thursday, 1},
      {2000, 1, 1, 630822816000000000, DayOfWeek::Saturday, 1},
      {2000, 2, 29, 630822816000000000 + 59 * TimeSpan::TicksPerDay, DayOfWeek::Tuesday, 60},
      {2024, 12, 31, 638712000000000000, DayOfWeek::Tuesday, 366},
      {9999, 12, 31, DateTime::MaxTicks + 1 - TimeSpan::TicksPerDay, DayOfWeek::Friday, 365},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    // Checked from fields to ticks and back again, each against the table's own numbers, so two
    // conversions that share a mistake can't cancel it out.
    DateTime d(c.y, c.m, c.d);
    EXPECT_EQ(d.ticks(), c.ticks);
    EXPECT_EQ(d.dayOfWeek(), c.weekday);
    EXPECT_EQ(d.dayOfYear(), c.dayOfYear);
    // Back from the ticks alone.
    DateTime back(c.ticks);
    EXPECT_EQ(back.year(), c.y);
    EXPECT_EQ(back.month(), c.m);
    EXPECT_EQ(back.day(), c.d);
  }
  DateTime t(2024, 3, 5, 14, 7, 9, 45);
  EXPECT_EQ(t.hour(), 14);
  EXPECT_EQ(t.minute(), 7);
  EXPECT_EQ(t.second(), 9);
  EXPECT_EQ(t.millisecond(), 45);
  EXPECT_EQ(t.date(), DateTime(2024, 3, 5));
  EXPECT_EQ(t.timeOfDay(), TimeSpan(0, 14, 7, 9, 45));
  // A century is a leap year only if 400 divides it, which holds for 2000 but not for 1900.
  EXPECT_TRUE(DateTime::IsLeapYear(2000));
  EXPECT_FALSE(DateTime::IsLeapYear(1900));
  EXPECT_EQ(DateTime::DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DateTime::DaysInMonth(2024, 2), 29);
}

TEST(DateTime, ArithmeticKeepsTheCalendarAndRefusesToLeaveIt) {
  // Adding months keeps the day and time of day where it can and otherwise takes the last day of
  // the target month: January 31 plus one month is February 29 in 2024 and 28 in 2023. Thirteen
  // months back from January 2024 crosses two year ends, to December 2022.
  struct MonthCase {
    DateTime from;
    int months;
    DateTime to;
  } months[] = {
      {DateTime(2024, 1, 31), 1, DateTime(2024, 2, 29)},
      {DateTime(2023, 1, 31), 1, DateTime(2023, 2, 28)},
      {DateTime(2024, 3, 31), -1, DateTime(2024, 2, 29)},
      {DateTime(2024, 12, 15), 1, DateTime(2025, 1, 15)},
      {DateTime(2024, 1, 15), -13, DateTime(2022, 12, 15)},
      {DateTime(2024, 2, 29, 6, 30, 0), 12, DateTime(2025, 2, 28, 6, 30, 0)},
  };
  for (const MonthCase& c : months) {
    SCOPED_TRACE(c.from.ToString() + " + " + std::to_string(c.months));
    EXPECT_EQ(c.from.AddMonths(c.months), c.to);
  }
  const DateTime start(2024, 2, 28, 23, 0, 0);
  EXPECT_EQ(start.AddHours(2), DateTime(2024, 2, 29, 1, 0, 0));
  // A day and a half is 36 hours: 24 lead to February 29 at 23:00, the other 12 to March 1 at
  // 11:00.
  EXPECT_EQ(start.AddDays(1.5), DateTime(2024, 3, 1, 11, 0, 0));
  EXPECT_EQ(start.AddSeconds(-0.0004), start);  // rounds to the millisecond
  EXPECT_EQ(start.AddMilliseconds(1.5), start.AddTicks(2 * TimeSpan::TicksPerMillisecond));
  EXPECT_EQ(DateTime(2024, 3, 1).Subtract(DateTime(2024, 2, 1)).totalDays(), 29);
  EXPECT_EQ(DateTime(2024, 3, 1).Subtract(TimeSpan::FromHours(1)), DateTime(2024, 2, 29, 23, 0, 0));
  EXPECT_EQ(DateTime(2024, 3, 1).AddTicks(1).CompareTo(DateTime(2024, 3, 1)), 1);
  // Arithmetic keeps the kind.
  EXPECT_EQ(DateTime(2024, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc).AddDays(1).kind(), DateTimeKind::Utc);

  // Each entry leaves the range in its own way: a bad field, a result before year 1 or after 9999,
  // or a raw tick count that is too large. In the last one the sum doesn't even fit in 64 bits, so
  // it has to be refused before it can wrap round to a value that looks valid.
  const std::function<void()> outside[] = {
      [] { DateTime(2023, 2, 29); },
      [] { DateTime(2024, 13, 1); },
      [] { DateTime(0, 1, 1); },
      [] { DateTime(2024, 1, 1, 24, 0, 0); },
      [] { DateTime(9999, 12, 31).AddDays(1); },
      [] { DateTime().AddTicks(-1); },
      [] { DateTime(9999, 1, 1).AddMonths(12); },
      [] { (void)DateTime(std::numeric_limits<int64_t>::max()); },
      [] { DateTime(9999, 1, 1).AddTicks(std::numeric_limits<int64_t>::max()); },
  };
  for (const auto& f : outside) EXPECT_THROW(f(), ArgumentException);
  // The list above already demands that this date throws; here only the text counts. The upper
  // bound it names is that of the month in hand, 28 for February 2023.
  try {
    DateTime(2023, 2, 29);
  } catch (const ArgumentException& e) {
    EXPECT_STREQ(e.what(), "day 29 is outside 1 to 28");
  }
}

TEST(DateTime, FormatsByPatternAndParsesItsOwnForms) {
  const DateTime t(2024, 3, 5, 14, 7, 9, 45);
  // The number of letters sets the width, and h counts to 12 where H counts to 24. Fractions are
  // cut, not rounded: 45 ms is .045, so ff gives 04 and f gives 0. Quotes and backslashes mark
  // literal text, without which the a and t of "at" could be taken for pattern letters.
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 14:07:09"},
      {"yy/M/d h:m:s tt", "24/3/5 2:7:9 PM"},
      {"dddd, MMMM d", "Tuesday, March 5"},
      {"ddd MMM", "Tue Mar"},
      {"HH:mm:ss.fff", "14:07:09.045"},
      {"ff|f", "04|0"},
      {"'Day' d \\a\\t H", "Day 5 at 14"},
      {"yyyyMMdd", "20240305"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.ToString(c.format), c.text) << c.format;
  EXPECT_EQ(t.ToString(), "03/05/2024 14:07:09");
  // The 12-hour clock has no hour 0, so half past midnight shows as 12.
  EXPECT_EQ(DateTime(2024, 1, 1, 0, 30, 0).ToString("h:mm tt"), "12:30 AM");
  EXPECT_EQ(DateTime(7, 1, 1).ToString("yyyy"), "0007");
  EXPECT_THROW(t.ToString("'open"), FormatException);

  EXPECT_EQ(DateTime::Parse("2024-03-05"), DateTime(2024, 3, 5));
  EXPECT_EQ(DateTime::Parse("2024-03-05 14:07:09"), DateTime(2024, 3, 5, 14, 7, 9));
  DateTime utc = DateTime::Parse("2024-03-05T14:07:09.045Z");
  EXPECT_EQ(utc, t);
  EXPECT_EQ(utc.kind(), DateTimeKind::Utc);
  // Most of these miss an accepted form by one detail: a one-digit month, no seconds, a point
  // without digits, an offset without its colon or minutes, an offset hour of 24 or minute of 60,
  // or both Z and an offset.
  for (const char* bad :
       {"", "2024-3-05", "2024-13-01", "2024-02-30", "2024-03-05 14:07", "2024-03-05x", "24-03-05",
        "2024-03-05 14:07:09.", "2024-03-05T14:07:09+02", "2024-03-05T14:07:09+0200", "2024-03-05T14:07:09+24:00",
        "2024-03-05T14:07:09+02:60", "2024-03-05T14:07:09Z+01:00", "2024-03-05T14:07:09.5x"})
    EXPECT_THROW(DateTime::Parse(bad), FormatException) << bad;

  // RFC 3339 as servers send it: fractions of any length, offsets.
  struct Rfc3339 {
    // The expected value is the distance from the base time in ticks, so .5 s is 5'000'000. An
    // offset is subtracted to reach universal time: 12:37:09.25 at -01:30 is 14:07:09.25, or
    // 2'500'000 ticks past the base.
    const char* text;
    int64_t ticks;  // universal, from 2024-03-05 14:07:09
  } const forms[] = {
      {"2024-03-05T14:07:09Z", 0},
      {"2024-03-05t14:07:09z", 0},
      {"2024-03-05T14:07:09.5Z", 5'000'000},
      {"2024-03-05T14:07:09.04Z", 400'000},
      {"2024-03-05T14:07:09.045Z", 450'000},
      {"2024-03-05T14:07:09.123456Z", 1'234'560},
      {"2024-03-05T14:07:09.1234567Z", 1'234'567},
      {"2024-03-05T14:07:09.123456789Z", 1'234'567},  // beyond 100 ns is cut
      {"2024-03-05T16:07:09+02:00", 0},
      {"2024-03-05T12:37:09.25-01:30", 2'500'000},
      {"2024-03-05T14:07:09-00:00", 0},
      {"2024-03-06T00:07:09+10:00", 0},  // the day before in universal time
  };
  const DateTime base(2024, 3, 5, 14, 7, 9, 0, DateTimeKind::Utc);
  for (const Rfc3339& f : forms) {
    DateTime parsed = DateTime::Parse(f.text);
    // Comparing tick differences makes a failure print how far off the result is.
    EXPECT_EQ(parsed.ticks() - base.ticks(), f.ticks) << f.text;
    EXPECT_EQ(parsed.kind(), DateTimeKind::Utc) << f.text;
  }
  // Digits after the point are a fraction of a second, not a count of milliseconds: .4 means 400
  // ms.
  EXPECT_EQ(DateTime::Parse("2024-03-05 14:07:09.4"), DateTime(2024, 3, 5, 14, 7, 9, 400));

  EXPECT_EQ(DateTime::FromUnixSeconds(0), DateTime(1970, 1, 1));
  EXPECT_EQ(DateTime(2000, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc).ToUnixSeconds(), 946684800);
}

// The days and the fraction appear in the text only when they aren't zero, and the fraction then
// has all seven digits, one per tick place. The smallest span has no positive counterpart in 64
// bits, so its text can't be made by simply negating it first.
TEST(TimeSpan, PartsTotalsAndText) {
  struct Case {
    TimeSpan span;
    const char* text;
  } cases[] = {
      {TimeSpan(0, 1, 2, 3), "01:02:03"},
      {TimeSpan(2, 3, 4, 5, 6), "2.03:04:05.0060000"},
      {TimeSpan(0, 0, 1, 30).Negate(), "-00:01:30"},
      {TimeSpan::FromMilliseconds(1.5), "00:00:00.0020000"},
      {TimeSpan(1), "00:00:00.0000001"},
      {TimeSpan(std::numeric_limits<int64_t>::min()), "-10675199.02:48:05.4775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.span.ToString(), c.text);

  // Negative spans have negative parts, as the platform gives them.
  const TimeSpan back = TimeSpan::FromSeconds(-90);
  // -90 s splits into -1 minute and -30 seconds, with the sign on both parts, not into -2 minutes
  // and +30 seconds.
  EXPECT_EQ(back.minutes(), -1);
  EXPECT_EQ(back.seconds(), -30);
  EXPECT_EQ(back.Duration(), TimeSpan::FromSeconds(90));
  EXPECT_DOUBLE_EQ(TimeSpan(1, 12, 0, 0).totalDays(), 1.5);
  EXPECT_DOUBLE_EQ(TimeSpan::FromMinutes(2.5).totalSeconds(), 150);
  EXPECT_EQ(TimeSpan::FromHours(1).Add(TimeSpan::FromMinutes(30)).CompareTo(TimeSpan::FromMinutes(90)), 0);

  // Covers NaN, a double too large for the tick count, a product of days and ticks that overflows,
  // and sums one past the limit. The last two fail because the minimum is -2^63 and the largest
  // tick count is 2^63 - 1.
  const std::function<void()> overflow[] = {
      [] { TimeSpan::FromDays(std::nan("")); },
      [] { TimeSpan::FromDays(1e300); },
      [] { TimeSpan(std::numeric_limits<int64_t>::max() / 1000, 0, 0, 0); },
      [] { TimeSpan(std::numeric_limits<int64_t>::max()).Add(TimeSpan(1)); },
      [] { TimeSpan(std::numeric_limits<int64_t>::min()).Negate(); },
      [] { TimeSpan().Subtract(TimeSpan(std::numeric_limits<int64_t>::min())); },
  };
  for (const auto& f : overflow) EXPECT_THROW(f(), ArgumentException);
}

// Local time through a zone with daylight saving, given as a rule so no zone files are needed.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because setenv may invalidate the pointer getenv gave. The optional
    // tells a variable that was unset from one that was empty.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // Standard time is five hours behind universal time; daylight time runs from the second Sunday
    // in March to the first Sunday in November.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // Makes the C library read the changed variable; without it the conversions could still use
    // the former zone.
    tzset();
  }
  // The environment belongs to the whole process, so the former zone, or its absence, is put back
  // for the tests that follow.
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, ConvertsThroughTheMachinesZone) {
  const DateTime winter(2024, 1, 15, 12, 0, 0, 0, DateTimeKind::Local);
  const DateTime summer(2024, 7, 15, 12, 0, 0, 0, DateTimeKind::Local);
  // Noon in January is five hours behind universal time, so 17:00; in July daylight time makes it
  // four, so 16:00.
  EXPECT_EQ(winter.ToUniversalTime(), DateTime(2024, 1, 15, 17, 0, 0));
  EXPECT_EQ(summer.ToUniversalTime(), DateTime(2024, 7, 15, 16, 0, 0));
  EXPECT_EQ(summer.ToUniversalTime().kind(), DateTimeKind::Utc);
  EXPECT_EQ(DateTime(2024, 7, 15, 16, 0, 0, 0, DateTimeKind::Utc).ToLocalTime(), summer);
  // Converting a date of the kind asked for changes nothing.
  EXPECT_EQ(summer.ToLocalTime(), summer);
  // The offset is what is added to universal time to get local time, hence negative for a zone
  // west of Greenwich.
  EXPECT_EQ(TimeZone::GetUtcOffset(winter), TimeSpan::FromHours(-5));
  EXPECT_EQ(TimeZone::GetUtcOffset(summer), TimeSpan::FromHours(-4));
  EXPECT_FALSE(TimeZone::IsDaylightSavingTime(winter));
  EXPECT_TRUE(TimeZone::IsDaylightSavingTime(summer));
  EXPECT_EQ(TimeZone::StandardName(), "EST");
  EXPECT_EQ(TimeZone::DaylightName(), "EDT");
  // Now is UtcNow moved by the zone.
  const DateTime now = DateTime::Now(), utc = DateTime::UtcNow();
  const double hours = now.Subtract(utc).totalHours();
  // Which offset applies depends on the day the test runs, so either passes. The two clocks are
  // read one after the other, and 0.01 hours leaves 36 seconds for the gap.
  EXPECT_TRUE(std::abs(hours + 5) < 0.01 || std::abs(hours + 4) < 0.01) << hours;
  EXPECT_EQ(DateTime::Today(), now.date());
}

}  // namespace
}  // namespace engine
