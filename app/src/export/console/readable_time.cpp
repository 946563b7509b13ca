#include "export/console/readable_time.hpp"

#include <algorithm>
#include <cstdint>

#include "export/console/decimal_digits.hpp"

namespace wakemark::span_export {
namespace {

constexpr std::uint32_t MAX_CALENDAR_YEAR = 262143;

struct CivilDate {
  std::uint32_t year;
  std::uint32_t month;  // 1 to 12
  std::uint32_t day;    // 1 to 31
};

// Days since 1970-01-01 to the proleptic Gregorian date, after C. Neri and L. Schneider's
// "Euclidean affine functions and their application to calendar algorithms" (2022): each
// division is a multiplication and a shift, and this runs twice per span. The days are
// shifted by 82 eras of 400 years so that all of it is unsigned 32-bit arithmetic; int64
// nanoseconds end in 2262, far within that.
CivilDate civil_from_days(std::uint32_t days_since_epoch) noexcept {
  constexpr std::uint32_t ERAS = 82;
  constexpr std::uint32_t SHIFT =
      719'468 + 146'097 * ERAS;  // 0000-03-01 to 1970-01-01, plus the eras
  const std::uint32_t days = days_since_epoch + SHIFT;
  // The century, and the day within it.
  const std::uint32_t century_count = 4 * days + 3;
  const std::uint32_t century = century_count / 146'097;
  const std::uint32_t day_of_century = century_count % 146'097 / 4;
  // The year within the century (from March), and the day within that year.
  const std::uint64_t year_product = std::uint64_t{2'939'745} * (4 * day_of_century + 3);
  const auto year_of_century = static_cast<std::uint32_t>(year_product >> 32);
  const std::uint32_t day_of_year = static_cast<std::uint32_t>(year_product) / 2'939'745 / 4;
  // Month (March is 3) and day, from the day of the year.
  const std::uint32_t month_product = 2'141 * day_of_year + 197'913;
  const std::uint32_t month = month_product >> 16;
  const std::uint32_t day = (month_product & 0xFFFF) / 2'141;
  // January and February belong to the next calendar year.
  const std::uint32_t next_year = day_of_year >= 306 ? 1 : 0;
  return {100 * century + year_of_century - 400 * ERAS + next_year,
          next_year != 0 ? month - 12 : month, day + 1};
}

}  // namespace

char* write_readable_time(tracing::SystemTime time, char* text) noexcept {
  const auto nanos =
      static_cast<std::uint64_t>(std::max<std::int64_t>(time.time_since_epoch().count(), 0));
  const std::uint64_t seconds = nanos / 1'000'000'000;
  const auto millis = static_cast<unsigned>(nanos % 1'000'000'000 / 1'000'000);
  const auto second_of_day = static_cast<unsigned>(seconds % 86'400);
  const CivilDate date = civil_from_days(static_cast<std::uint32_t>(seconds / 86'400));
  if (date.year > MAX_CALENDAR_YEAR) {
    return nullptr;
  }
  // Years past 9999 keep their last four digits, as before: the calendar of the console's
  // readable times ends there.
  const unsigned year_digits = date.year % 10000;
  write_two_digits(year_digits / 100, text);
  write_two_digits(year_digits % 100, text + 2);
  text[4] = '-';
  write_two_digits(date.month, text + 5);
  text[7] = '-';
  write_two_digits(date.day, text + 8);
  text[10] = ' ';
  write_two_digits(second_of_day / 3600, text + 11);
  text[13] = ':';
  write_two_digits(second_of_day / 60 % 60, text + 14);
  text[16] = ':';
  write_two_digits(second_of_day % 60, text + 17);
  text[19] = '.';
  text[20] = static_cast<char>('0' + millis / 100);
  write_two_digits(millis % 100, text + 21);
  return text + READABLE_TIME_SIZE;
}

bool append_readable_time(DocumentBuffer& out, tracing::SystemTime time) {
  char* const end = write_readable_time(time, out.reserve(READABLE_TIME_SIZE));
  if (end == nullptr) {
    return false;
  }
  out.commit(READABLE_TIME_SIZE);
  return true;
}

}  // namespace wakemark::span_export
