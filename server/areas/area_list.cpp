// The server's areas, one line each (see areas.hpp). An area's functions are
// declared here beside its line, so that adding an area edits only this file.
#include "areas/areas.hpp"

namespace corvalen::server {

void addStaffArea(Router& router);
extern const std::vector<std::string> kStaffMigrations;
void seedStaffDemo(db::Connection& conn, const DemoSchool& school);

const std::vector<Area>& areas() {
  static const std::vector<Area> list = {
      {"auth", addAuthArea},
      {"discipline", addDisciplineArea},  // before the students, whose paths it shares
      {"students", addStudentsArea},
      {"structure", addStructureArea},
      {"settings", addSettingsArea},
      {"staff", addStaffArea, &kStaffMigrations, seedStaffDemo},
  };
  return list;
}

}  // namespace corvalen::server
