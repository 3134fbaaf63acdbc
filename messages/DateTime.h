#pragma once
// A local date-time held as days since 30 December 1899 00:00 (the fraction is the time of day),
// the form the fiscal files and the operator's settings were designed around. The zero value,
// 30/12/1899 00:00:00, means "no date".
#include <compare>
#include <optional>

namespace fiscal {

class TDateTime {
 public:
  struct Fields {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
  };

  constexpr TDateTime() = default;
  static constexpr TDateTime FromDays(double days) { return TDateTime(days); }

  // Empty when a field is out of range (month 13, 31 February, hour 24, ...).
  static std::optional<TDateTime> TryEncode(const Fields& f);
  static std::optional<TDateTime> TryEncode(int year, int month, int day, int hour = 0,
                                            int minute = 0, int second = 0, int millisecond = 0);
  // The local wall-clock time now.
  static TDateTime Now();
  // From seconds since the Unix epoch, converted to local time.
  static TDateTime FromUnixLocal(long long unixSeconds);

  constexpr double Days() const { return days_; }
  constexpr bool IsZero() const { return days_ == 0.0; }
  // Rounded to the millisecond, as the fields are kept.
  Fields Decode() const;
  // Whole-day part only (time 00:00:00).
  TDateTime DatePart() const;

  friend constexpr auto operator<=>(const TDateTime&, const TDateTime&) = default;

 private:
  constexpr explicit TDateTime(double days) : days_(days) {}
  double days_ = 0.0;
};

}  // namespace fiscal
