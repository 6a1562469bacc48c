/*
 * Works out the school's local date, weekday and minute of day from a system-clock instant by
 * adding a fixed three-hour offset, and lists earlier school weekdays from the same shifted clock.
 */
#include "areas/school_clock.hpp"

#include <fmt/format.h>

namespace corvalen::server {

namespace {

constexpr auto kSchoolOffset = std::chrono::hours(3);

std::string isoDate(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

}  // namespace

SchoolTime schoolTime(std::chrono::system_clock::time_point now) {
  auto local = now + kSchoolOffset;
  auto day = std::chrono::floor<std::chrono::days>(local);
  SchoolTime t;
  t.date = isoDate(day);
  // c_encoding counts Sunday as 0, so adding 6 modulo 7 makes Monday 0 and Sunday 6.
  t.weekday = static_cast<int>((std::chrono::weekday{day}.c_encoding() + 6) % 7);
  // For 22:30 UTC the shifted time is 01:30 the next day, so minutes is 90.
  t.minutes = static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(local - day).count());
  return t;
}

std::string schoolToday() { return schoolTime().date; }

std::vector<std::string> pastSchoolDays(int count) {
  auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now() + kSchoolOffset);
  std::vector<std::string> days;
  while (static_cast<int>(days.size()) < count) {
    day -= std::chrono::days(1);
    unsigned wd = std::chrono::weekday{day}.c_encoding();
    // Saturday (6) and Sunday (0) are skipped, and inserting at the front keeps the oldest day
    // first; a count of zero or less gives an empty list.
    if (wd != 0 && wd != 6) days.insert(days.begin(), isoDate(day));
  }
  return days;
}

}  // namespace corvalen::server
