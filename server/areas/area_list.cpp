// The server's areas, one line each (see areas.hpp). An area's functions are
// declared in its own header or here beside its line, so that adding an area
// edits only this file. Seeds run in this order: the fee book posts through
// the books, and the books and the rest read the fee book's demo data.
#include "areas/areas.hpp"
#include "areas/fees/fees.hpp"
#include "areas/frontoffice/frontoffice.hpp"
#include "areas/operations/operations.hpp"
#include "areas/teaching/teaching.hpp"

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
      {"staff", addStaffArea, &kStaffMigrations, seedStaffDemo},
      {"sms", addSmsArea, &kSmsMigrations, seedSmsDemo},
      {"notices", addNoticesArea, &kNoticeMigrations, seedNoticesDemo},
      {"notifications", addNotificationsArea, &kNotificationMigrations, seedNotificationsDemo},
      {"meetings", addMeetingsArea, &kMeetingMigrations, seedMeetingsDemo},
      {"fees", addFeesArea, &kFeesMigrations, seedFeesDemo},
      {"accounting", addAccountingArea, &kAccountingMigrations, seedAccountingDemo},
      {"frontoffice", addFrontOfficeArea, &kFrontOfficeMigrations, seedFrontOfficeDemo},
      {"marks", addMarksArea, &kMarksMigrations, seedMarksDemo},
      {"timetable", addTimetableArea, &kTimetableMigrations, seedTimetableDemo},
      {"attendance", addAttendanceArea, &kAttendanceMigrations, seedAttendanceDemo},
      {"operations", addOperationsArea, &kOperationsMigrations, seedOperationsDemo},
      {"tpad", addTPADArea, &kTPADMigrations, seedTPADDemo},
      {"teaching_records", addTeachingRecordsArea, &kTeachingRecordMigrations, seedTeachingRecordsDemo},
      {"observation", addObservationArea, &kObservationMigrations, seedObservationDemo},
  };
  return list;
}

}  // namespace corvalen::server
