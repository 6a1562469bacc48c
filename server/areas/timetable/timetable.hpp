// The timetable area's shared pieces: the school day's settings, the stored
// slots as JSON, generation, and the figures the dashboard shows.
#pragma once

#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/areas.hpp"
#include "areas/timetable/generator.hpp"
#include "database.hpp"
#include "router.hpp"

namespace corvalen::server::timetable {

inline constexpr std::array<std::string_view, 5> kDayNames = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
inline constexpr std::array<std::string_view, 5> kDayKeys = {"Mon", "Tue", "Wed", "Thu", "Fri"};

// The school day. Periods are numbered from 1; a break follows the period
// named by each *_after_slot (0: none).
struct Config {
  int periodsPerDay = 8;
  int daysPerWeek = 5;
  int startMinutes = 8 * 60;
  int lessonMinutes = 40;
  int shortBreak1After = 2;
  int shortBreak2After = 4;
  int lunchAfter = 6;
  int shortBreakMinutes = 20;
  int lunchMinutes = 60;

  Week week() const;
  int periodStart(int period) const;  // minutes since midnight
  int periodEnd(int period) const { return periodStart(period) + lessonMinutes; }
  int dayEnd() const { return periodEnd(periodsPerDay); }
};

std::string clockText(int minutes);  // "08:00"
Config loadConfig(db::Connection& conn, std::int64_t schoolId);
boost::json::object configJson(const Config& config);

// Slots of the school as the screens read them; `where` narrows with "s." columns.
boost::json::array slotsJson(db::Connection& conn, std::int64_t schoolId, const Config& config,
                             const std::string& where = "", const std::vector<db::Value>& params = {});

// The lessons the school must timetable, read into the generator's terms,
// with what is needed to store and describe a solution.
struct SchoolProblem {
  Problem problem;
  struct ClassStream {
    std::int64_t classId, streamId;
    int level;
    std::string className, streamName;
  };
  std::vector<ClassStream> classStreams;
};
SchoolProblem readProblem(db::Connection& conn, std::int64_t schoolId, const Config& config);

void addGenerationRoutes(Router& router);
// Answers the generation status of the school.
boost::json::object statusJson(db::Connection& conn, std::int64_t schoolId);
bool generating(db::Connection& conn, std::int64_t schoolId);

// Generates and stores the school's timetable at once (the demo seed).
void generateNow(db::Connection& conn, std::int64_t schoolId);

}  // namespace corvalen::server::timetable

namespace corvalen::server {

// The dashboard's figures from the timetable: `total_slots` (lessons
// timetabled in the week), `is_after_hours` (no lesson runs now at the
// school) and `live_allocs` (the lessons in progress: teacher_name, class,
// subject, status).
boost::json::object timetableDashboard(db::Connection& conn, std::int64_t schoolId,
                                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace corvalen::server
