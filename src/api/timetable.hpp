// The timetable and attendance operations of the server: the settings as a
// record, everything else handed to the page as the server's data.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "json/record.hpp"

namespace corvalen::api {

// The school day's settings. `lessons_per_day` and the break positions (the
// lesson after which each break comes, 0 for none) let the screens draw the
// real day; a server that sends no `lessons_per_day` gets `periods_per_day`.
struct TimetableConfig {
  int periods_per_day = 0;
  int days_per_week = 0;
  std::string start_time;
  std::string end_time;
  std::vector<std::string> break_times;
  int lessons_per_day = 0;
  int short_break1_after_slot = 0;
  int short_break2_after_slot = 0;
  int lunch_after_slot = 0;

  static constexpr std::array omit_empty{"break_times"};
};
BOOST_DESCRIBE_STRUCT(TimetableConfig, (),
                      (periods_per_day, days_per_week, start_time, end_time, break_times, lessons_per_day,
                       short_break1_after_slot, short_break2_after_slot, lunch_after_slot))

// The class level a class name stands for: its first run of digits ("" when none).
std::string classLevelOf(std::string_view className);

Result<boost::json::value> GetTimetable(const Client& client);
Result<TimetableConfig> GetTimetableConfig(const Client& client);
Status UpdateTimetableConfig(const Client& client, const boost::json::value& body);
Status GenerateTimetable(const Client& client);
Result<boost::json::value> GetTimetableStatus(const Client& client);
Status ClearTimetable(const Client& client);
Result<boost::json::value> GetBlockTimetable(const Client& client);
Status UpdateTimetableSlot(const Client& client, const boost::json::value& body);
Status UpdateDoubleLessons(const Client& client, const boost::json::value& body);
Result<boost::json::value> GetTeacherTimetable(const Client& client, std::uint64_t teacherId);
Result<boost::json::value> GetClassTimetable(const Client& client, std::string_view className, std::string_view stream);
Result<boost::json::value> GetSchoolTimetable(const Client& client);
Result<boost::json::value> ListCustomTimetables(const Client& client);
Result<boost::json::value> GetCustomTimetable(const Client& client, std::uint64_t id);
Result<boost::json::value> ListTeacherAvailability(const Client& client, std::uint64_t teacherId);
Status SetTeacherAvailability(const Client& client, const boost::json::value& body);

Result<boost::json::value> GetAttendance(const Client& client, std::string_view date, std::string_view form,
                                         std::string_view stream);
Status SaveAttendance(const Client& client, const boost::json::value& body);

}  // namespace corvalen::api
