// The server's areas, one line each (see areas.hpp). An area's functions are
// declared here beside its line, so that adding an area edits only this file.
#include "areas/areas.hpp"
#include "areas/operations/operations.hpp"
#include "areas/frontoffice/frontoffice.hpp"

namespace corvalen::server {

const std::vector<Area>& areas() {
  static const std::vector<Area> list = {
      {"auth", addAuthArea},
      {"discipline", addDisciplineArea},  // before the students, whose paths it shares
      {"students", addStudentsArea},
      {"structure", addStructureArea},
      {"settings", addSettingsArea},
      {"operations", addOperationsArea, &kOperationsMigrations, seedOperationsDemo},
      {"frontoffice", addFrontOfficeArea, &kFrontOfficeMigrations},
      {"accounting", addAccountingArea, &kAccountingMigrations, seedAccountingDemo},
  };
  return list;
}

}  // namespace corvalen::server
