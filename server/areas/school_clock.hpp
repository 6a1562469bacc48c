// The school's clock. Schools keep East Africa Time (UTC+3, no summer time),
// whatever zone the server's machine runs in: "today" for attendance and the
// lesson in progress are the school's, not the machine's.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvalen::server {

struct SchoolTime {
  std::string date;  // "YYYY-MM-DD"
  int weekday = 0;   // 0 Monday .. 6 Sunday
  int minutes = 0;   // since midnight
};

SchoolTime schoolTime(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
std::string schoolToday();
// The `count` weekdays before today at the school, oldest first.
std::vector<std::string> pastSchoolDays(int count);

}  // namespace corvalen::server
