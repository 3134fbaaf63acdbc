/*
 * Converts between calendar fields and TDateTime's day count from kEpoch, using std::chrono's
 * civil-calendar arithmetic. TryEncode validates the fields and builds the value, and Decode
 * reverses it at millisecond resolution. FromUnixLocal and Now go through the C library's
 * local-time conversion and then through TryEncode.
 */
#include "messages/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace fiscal {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr sys_days kEpoch = sys_days{std::chrono::year{1899} / 12 / 30};
// Milliseconds in one day, the scale between the fraction of days_ and the clock fields.
constexpr long long kMsPerDay = 86'400'000LL;

}  // namespace

std::optional<TDateTime> TDateTime::TryEncode(const Fields& f) {
  const year_month_day ymd{std::chrono::year{f.year}, std::chrono::month{static_cast<unsigned>(f.month)},
                           std::chrono::day{static_cast<unsigned>(f.day)}};
  // ymd.ok() catches a day past the end of its month, such as 31 April or 29 February in a
  // non-leap year, while the explicit checks hold the year to 1..9999.
  if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 || !ymd.ok()) {
    return std::nullopt;
  }
  if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 ||
      f.second > 59 || f.millisecond < 0 || f.millisecond > 999) {
    return std::nullopt;
  }
  // Example: 1900-01-01 12:00 gives dayCount 2 and frac 0.5, so 2.5. For 1899-12-29 06:00 the
  // result is -1 - 0.25 = -1.25, which Decode reads back the same way.
  const auto dayCount = (sys_days{ymd} - kEpoch).count();
  const double frac =
      (((f.hour * 60.0 + f.minute) * 60.0 + f.second) * 1000.0 + f.millisecond) / kMsPerDay;
  // Before the epoch the fraction counts away from zero, as in the original day-number form.
  return TDateTime(dayCount >= 0 ? dayCount + frac : dayCount - frac);
}

std::optional<TDateTime> TDateTime::TryEncode(int year, int month, int day, int hour, int minute,
                                              int second, int millisecond) {
  return TryEncode(Fields{year, month, day, hour, minute, second, millisecond});
}

TDateTime TDateTime::FromUnixLocal(long long unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // A leap second (tm_sec 60) is clamped to 59. Fields that do not encode give the zero date.
  return TryEncode(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                   tm.tm_sec > 59 ? 59 : tm.tm_sec)
      .value_or(TDateTime());
}

TDateTime TDateTime::Now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Whole seconds go through the local-time conversion, and the remaining milliseconds are added
  // afterwards as a fraction of a day.
  TDateTime whole = FromUnixLocal(ms / 1000);
  const double frac = static_cast<double>(ms % 1000) / kMsPerDay;
  return TDateTime(whole.days_ + frac);
}

TDateTime::Fields TDateTime::Decode() const {
  const double whole = std::trunc(days_);
  long long dayCount = static_cast<long long>(whole);
  // A fraction close to 1 can round to a full day, for example 0.99999999999. The carry then moves
  // the day one step away from zero and restarts the clock at 00:00:00.000.
  long long ms = std::llround(std::fabs(days_ - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    dayCount += days_ >= 0 ? 1 : -1;
  }
  const year_month_day ymd{kEpoch + days{dayCount}};
  Fields f;
  f.year = static_cast<int>(ymd.year());
  f.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  f.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  f.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  f.second = static_cast<int>(ms % 60);
  ms /= 60;
  f.minute = static_cast<int>(ms % 60);
  f.hour = static_cast<int>(ms / 60);
  return f;
}

TDateTime TDateTime::DatePart() const { return TDateTime(std::trunc(days_)); }

}  // namespace fiscal
