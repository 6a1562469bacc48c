// The server's areas, one line each (see areas.hpp). An area's functions are
// declared here beside its line, so that adding an area edits only this file.
#include "areas/areas.hpp"
#include "areas/fees/fees.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kSmsMigrations;
void addSmsArea(Router& router);
void seedSmsDemo(db::Connection& conn, const DemoSchool& school);
extern const std::vector<std::string> kNoticeMigrations, kNotificationMigrations, kMeetingMigrations;
void addNoticesArea(Router& router);
void addNotificationsArea(Router& router);
void addMeetingsArea(Router& router);
void seedNoticesDemo(db::Connection& conn, const DemoSchool& school);
void seedNotificationsDemo(db::Connection& conn, const DemoSchool& school);
void seedMeetingsDemo(db::Connection& conn, const DemoSchool& school);
#include "areas/operations/operations.hpp"
#include "areas/frontoffice/frontoffice.hpp"

namespace corvalen::server {

void addMarksArea(Router& router);
extern const std::vector<std::string> kMarksMigrations;
void seedMarksDemo(db::Connection& conn, const DemoSchool& school);
void addStaffArea(Router& router);
extern const std::vector<std::string> kStaffMigrations;
void seedStaffDemo(db::Connection& conn, const DemoSchool& school);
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
      {"sms", addSmsArea, &kSmsMigrations, seedSmsDemo},
      {"notices", addNoticesArea, &kNoticeMigrations, seedNoticesDemo},
      {"notifications", addNotificationsArea, &kNotificationMigrations, seedNotificationsDemo},
      {"meetings", addMeetingsArea, &kMeetingMigrations, seedMeetingsDemo},
      {"fees", addFeesArea, &kFeesMigrations, seedFeesDemo},
      {"frontoffice", addFrontOfficeArea, &kFrontOfficeMigrations, seedFrontOfficeDemo},
      {"marks", addMarksArea, &kMarksMigrations, seedMarksDemo},
      {"operations", addOperationsArea, &kOperationsMigrations, seedOperationsDemo},
      {"frontoffice", addFrontOfficeArea, &kFrontOfficeMigrations},
      {"accounting", addAccountingArea, &kAccountingMigrations, seedAccountingDemo},
      {"marks", addMarksArea, &kMarksMigrations, seedMarksDemo},
      {"accounting", addAccountingArea, &kAccountingMigrations, seedAccountingDemo},
      {"fees", addFeesArea, &kFeesMigrations, seedFeesDemo},
      {"staff", addStaffArea, &kStaffMigrations, seedStaffDemo},
      {"timetable", addTimetableArea, &kTimetableMigrations, seedTimetableDemo},
      {"attendance", addAttendanceArea, &kAttendanceMigrations, seedAttendanceDemo},
  };
  return list;
}

}  // namespace corvalen::server
