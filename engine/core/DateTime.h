#pragma once
// Calendar dates and durations the scripts compute with: daily bonuses, offer
// count-downs and the time stamps stored beside them. Both count ticks of
// 100 ns, dates from midnight of 1 January of year 1 (proleptic Gregorian),
// so stored tick values mean the same on every machine. Dates carry whether
// they are local, universal or unspecified; arithmetic keeps the kind.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class TimeSpan {
 public:
  static constexpr int64_t TicksPerMillisecond = 10'000;
  static constexpr int64_t TicksPerSecond = 10'000'000;
  static constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
  static constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
  static constexpr int64_t TicksPerDay = 24 * TicksPerHour;

  constexpr TimeSpan() = default;
  constexpr explicit TimeSpan(int64_t ticks) : ticks_(ticks) {}
  // ArgumentException when the total does not fit.
  TimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds = 0);
  // Fractions round to the nearest millisecond; ArgumentException for NaN or out of range.
  static TimeSpan FromDays(double v);
  static TimeSpan FromHours(double v);
  static TimeSpan FromMinutes(double v);
  static TimeSpan FromSeconds(double v);
  static TimeSpan FromMilliseconds(double v);

  int64_t ticks() const { return ticks_; }
  int days() const { return static_cast<int>(ticks_ / TicksPerDay); }
  int hours() const { return static_cast<int>(ticks_ / TicksPerHour % 24); }
  int minutes() const { return static_cast<int>(ticks_ / TicksPerMinute % 60); }
  int seconds() const { return static_cast<int>(ticks_ / TicksPerSecond % 60); }
  int milliseconds() const { return static_cast<int>(ticks_ / TicksPerMillisecond % 1000); }
  double totalDays() const { return static_cast<double>(ticks_) / TicksPerDay; }
  double totalHours() const { return static_cast<double>(ticks_) / TicksPerHour; }
  double totalMinutes() const { return static_cast<double>(ticks_) / TicksPerMinute; }
  double totalSeconds() const { return static_cast<double>(ticks_) / TicksPerSecond; }
  double totalMilliseconds() const { return static_cast<double>(ticks_) / TicksPerMillisecond; }

  // ArgumentException on overflow.
  TimeSpan Add(const TimeSpan& other) const;
  TimeSpan Subtract(const TimeSpan& other) const;
  TimeSpan Negate() const;
  TimeSpan Duration() const;
  int CompareTo(const TimeSpan& other) const { return ticks_ < other.ticks_ ? -1 : ticks_ > other.ticks_ ? 1 : 0; }
  bool operator==(const TimeSpan&) const = default;

  // "[-][d.]hh:mm:ss[.fffffff]", the fraction only when there is one.
  std::string ToString() const;

 private:
  int64_t ticks_ = 0;
};

enum class DateTimeKind : int32_t { Unspecified = 0, Utc = 1, Local = 2 };
enum class DayOfWeek : int32_t { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

class DateTime {
 public:
  static constexpr int64_t MaxTicks = 3'652'059LL * TimeSpan::TicksPerDay - 1;  // 9999-12-31 23:59:59.9999999

  constexpr DateTime() = default;
  // ArgumentException outside 0..MaxTicks.
  explicit DateTime(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);
  // ArgumentException naming the part out of range (month 13, 30 February ...).
  DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
           DateTimeKind kind = DateTimeKind::Unspecified);

  static DateTime Now();
  static DateTime UtcNow();
  static DateTime Today();
  static bool IsLeapYear(int year);
  static int DaysInMonth(int year, int month);
  // Seconds since 1970-01-01 UTC, as servers send them.
  static DateTime FromUnixSeconds(int64_t seconds);
  // "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss[.f...]" and RFC 3339's
  // "yyyy-MM-ddTHH:mm:ss[.f...](Z|+hh:mm|-hh:mm)": a fraction of any number of
  // digits (kept to 100 ns), an offset giving universal time. FormatException otherwise.
  static DateTime Parse(std::string_view text);

  int64_t ticks() const { return ticks_; }
  DateTimeKind kind() const { return kind_; }
  int year() const;
  int month() const;
  int day() const;
  int hour() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerHour % 24); }
  int minute() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerMinute % 60); }
  int second() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerSecond % 60); }
  int millisecond() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerMillisecond % 1000); }
  DayOfWeek dayOfWeek() const;
  int dayOfYear() const;
  DateTime date() const { return DateTime(ticks_ - ticks_ % TimeSpan::TicksPerDay, kind_); }
  TimeSpan timeOfDay() const { return TimeSpan(ticks_ % TimeSpan::TicksPerDay); }
  int64_t ToUnixSeconds() const;  // of the universal time

  // All throw ArgumentException when the result leaves years 1 to 9999.
  DateTime Add(const TimeSpan& span) const { return AddTicks(span.ticks()); }
  DateTime AddTicks(int64_t ticks) const;
  DateTime AddMilliseconds(double v) const;
  DateTime AddSeconds(double v) const;
  DateTime AddMinutes(double v) const;
  DateTime AddHours(double v) const;
  DateTime AddDays(double v) const;
  // The day is clamped to the length of the new month (31 January + 1 month = 28 or 29 February).
  DateTime AddMonths(int months) const;
  DateTime AddYears(int years) const { return AddMonths(years * 12); }
  TimeSpan Subtract(const DateTime& other) const { return TimeSpan(ticks_ - other.ticks_); }
  DateTime Subtract(const TimeSpan& span) const { return AddTicks(-span.ticks()); }

  // Local to universal and back by the machine's time zone; a universal date stays as it is
  // for ToUniversalTime, a local one for ToLocalTime. An unspecified date counts as local for
  // ToUniversalTime and as universal for ToLocalTime, as on the platform.
  DateTime ToUniversalTime() const;
  DateTime ToLocalTime() const;

  // Compares the ticks alone, as the platform does.
  int CompareTo(const DateTime& other) const { return ticks_ < other.ticks_ ? -1 : ticks_ > other.ticks_ ? 1 : 0; }
  bool operator==(const DateTime& other) const { return ticks_ == other.ticks_; }

  // "MM/dd/yyyy HH:mm:ss".
  std::string ToString() const;
  // Custom patterns: yyyy yy MMMM MMM MM M dddd ddd dd d HH H hh h mm m ss s fff ff f tt,
  // 'quoted' and \escaped literals; other characters are copied. FormatException for an
  // unterminated quote.
  std::string ToString(std::string_view format) const;

 private:
  int64_t ticks_ = 0;
  DateTimeKind kind_ = DateTimeKind::Unspecified;
};

// The machine's time zone, as the C library reports it (TZ or /etc/localtime).
class TimeZone {
 public:
  static std::string StandardName();
  static std::string DaylightName();
  // Local minus universal time at that moment; a local or unspecified date is read as local.
  static TimeSpan GetUtcOffset(const DateTime& time);
  static bool IsDaylightSavingTime(const DateTime& time);
};

}  // namespace engine
