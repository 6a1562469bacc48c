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
  t.weekday = static_cast<int>((std::chrono::weekday{day}.c_encoding() + 6) % 7);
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
    if (wd != 0 && wd != 6) days.insert(days.begin(), isoDate(day));
  }
  return days;
}

bool isCalendarDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      char c = text[starts[i] + k];
      if (c < '0' || c > '9') return false;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  std::chrono::year_month_day ymd{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                                  std::chrono::day(static_cast<unsigned>(parts[2]))};
  return parts[0] >= 1900 && ymd.ok();
}

}  // namespace corvalen::server
