// The server's areas, one line each (see areas.hpp). An area's functions are
// declared here beside its line, so that adding an area edits only this file.
#include "areas/areas.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kTimetableMigrations;
void addTimetableArea(Router& router);
void seedTimetableDemo(db::Connection& conn, const DemoSchool& school);
extern const std::vector<std::string> kAttendanceMigrations;
void addAttendanceArea(Router& router);
void seedAttendanceDemo(db::Connection& conn, const DemoSchool& school);

const std::vector<Area>& areas() {
  static const std::vector<Area> list = {
      {"auth", addAuthArea},
      {"discipline", addDisciplineArea},  // before the students, whose paths it shares
      {"students", addStudentsArea},
      {"structure", addStructureArea},
      {"settings", addSettingsArea},
      {"timetable", addTimetableArea, &kTimetableMigrations, seedTimetableDemo},
      {"attendance", addAttendanceArea, &kAttendanceMigrations, seedAttendanceDemo},
  };
  return list;
}

}  // namespace corvalen::server
