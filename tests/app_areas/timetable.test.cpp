// Timetable and attendance: every method's request and reply, the class
// level read from a class name, and the gates.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using TimetableCalls = AreaCalls;

// These slots serve as both the reply and the expected result for several timetable reads, which
// pass the reply through unchanged.
const std::string kSlots = R"({"slots":[{"id":1,"day":"Monday","period":1,"form":2,"stream":"East"}]})";

TEST_F(TimetableCalls, ReadsAndWrites) {
  // Every write returns null whatever the server replies: {}, [], a removed count or a status.
  // UpdateTimetableConfig sends unknown keys such as extra along in the body.
  // ListTeacherAvailability adds teacher_id only when the id is non-zero. GenerateTimetable treats
  // 202 as success, and a 409 conflict envelope becomes the error text.
  const Call calls[] = {
      {"GetTimetable", "[]", "GET /edu/api/v1/timetable", "", ok(kSlots), kSlots},
      {"GetTimetableStatus", "[]", "GET /edu/api/v1/timetable/generate/status", "", ok(R"({"status":"idle"})"), R"({"status":"idle"})"},
      {"GetBlockTimetable", "[]", "GET /edu/api/v1/timetable/block", "", ok(kSlots), kSlots},
      {"GetSchoolTimetable", "[]", "GET /edu/api/v1/timetable/school", "", ok(kSlots), kSlots},
      {"GetTeacherTimetable", "[7]", "GET /edu/api/v1/timetable/teacher/7", "", ok(kSlots), kSlots},
      {"ListCustomTimetables", "[]", "GET /edu/api/v1/timetable/custom", "", ok("[]"), "[]"},
      {"GetCustomTimetable", "[3]", "GET /edu/api/v1/timetable/custom/3", "", ok(R"({"id":3})"), R"({"id":3})"},
      // Availability: id 0 sends no query at all.
      {"ListTeacherAvailability", "[0]", "GET /edu/api/v1/timetable/restrictions/teacher-availability", "", ok("[]"), "[]"},
      {"ListTeacherAvailability", "[12]", "GET /edu/api/v1/timetable/restrictions/teacher-availability?teacher_id=12", "",
       ok("[]"), "[]"},
      {"SetTeacherAvailability", R"([{"teacher_id":12,"day_of_week":"Mon","period":2,"is_available":false}])",
       "POST /edu/api/v1/timetable/restrictions/teacher-availability",
       R"({"teacher_id":12,"day_of_week":"Mon","period":2,"is_available":false})", ok("[]"), "null"},
      {"UpdateTimetableConfig", R"([{"periods_per_day":9,"extra":"kept"}])", "PUT /edu/api/v1/timetable/config",
       R"({"periods_per_day":9,"extra":"kept"})", ok("{}"), "null"},
      {"UpdateTimetableSlot", R"([{"id":4,"day":"Tue","period":3}])", "PUT /edu/api/v1/timetable/slot",
       R"({"id":4,"day":"Tue","period":3})", ok("{}"), "null"},
      {"UpdateDoubleLessons", R"([{"class_id":1,"subject_id":2,"doubles_per_week":1}])", "PUT /edu/api/v1/timetable/double-lessons",
       R"({"class_id":1,"subject_id":2,"doubles_per_week":1})", ok("[]"), "null"},
      {"ClearTimetable", "[]", "DELETE /edu/api/v1/timetable/clear", "", ok(R"({"removed":3})"), "null"},
      {"GenerateTimetable", "[]", "POST /edu/api/v1/timetable/generate", "", ok(R"({"status":"generating"})"), "null", 202},
      {"GenerateTimetable", "[]", "POST /edu/api/v1/timetable/generate", "",
       R"({"success":false,"error":{"code":"conflict","message":"A timetable is already being generated for this school"}})",
       "error: [conflict] A timetable is already being generated for this school", 409},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(TimetableCalls, GenerateSendsNoBodyButAJsonContentType) {
  // A null data reply gives null here as well.
  check({"GenerateTimetable", "[]", "POST /edu/api/v1/timetable/generate", "", ok("null"), "null"});
  // GenerateTimetable sends an empty body.
  EXPECT_EQ(lastRequest().body, "");
  // The JSON content type is still set even though the body is empty.
  EXPECT_EQ(lastRequest().header("Content-Type"), "application/json");
}

TEST_F(TimetableCalls, TheClassLevelIsTheFirstRunOfDigits) {
  const std::string reply = ok(R"({"slots":[]})");
  // Only the first run of digits in the class name is taken. "Form 2" gives 2, "Grade 10B" gives
  // 10, "F3 and 4" gives 3, and "Remedial" has no digits, so form= is still sent but empty. An
  // empty stream leaves out the stream parameter.
  const Call calls[] = {
      {"GetClassTimetable", R"(["Form 2",""])", "GET /edu/api/v1/timetable/class?form=2", "", reply, R"({"slots":[]})"},
      {"GetClassTimetable", R"(["Grade 10B","East"])", "GET /edu/api/v1/timetable/class?form=10&stream=East", "", reply,
       R"({"slots":[]})"},
      {"GetClassTimetable", R"(["F3 and 4","West"])", "GET /edu/api/v1/timetable/class?form=3&stream=West", "", reply,
       R"({"slots":[]})"},
      {"GetClassTimetable", R"(["Remedial",""])", "GET /edu/api/v1/timetable/class?form=", "", reply, R"({"slots":[]})"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(TimetableCalls, TheSettingsRecord) {
  // The config is read into a fixed record. In the first reply the empty break_times and the
  // unknown extra are dropped, lessons_per_day is missing and so takes periods_per_day (8), and
  // each missing after_slot field becomes 0. In the second, break_times is kept and only
  // short_break2_after_slot falls back to 0.
  const Call calls[] = {
      // Without breaks the record carries no break_times; lessons_per_day falls back to periods_per_day.
      {"GetTimetableConfig", "[]", "GET /edu/api/v1/timetable/config", "",
       ok(R"({"periods_per_day":8,"days_per_week":5,"start_time":"08:00","end_time":"15:20","break_times":[],"extra":1})"),
       R"({"periods_per_day":8,"days_per_week":5,"start_time":"08:00","end_time":"15:20","lessons_per_day":8,
           "short_break1_after_slot":0,"short_break2_after_slot":0,"lunch_after_slot":0})"},
      {"GetTimetableConfig", "[]", "GET /edu/api/v1/timetable/config", "",
       ok(R"({"periods_per_day":10,"lessons_per_day":10,"days_per_week":5,"start_time":"08:00","end_time":"16:40",
              "break_times":["09:20-09:40"],"short_break1_after_slot":2,"lunch_after_slot":7})"),
       R"({"periods_per_day":10,"days_per_week":5,"start_time":"08:00","end_time":"16:40","break_times":["09:20-09:40"],
           "lessons_per_day":10,"short_break1_after_slot":2,"short_break2_after_slot":0,"lunch_after_slot":7})"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(TimetableCalls, Attendance) {
  // An empty register; GetAttendance returns it as it came.
  const std::string reg = R"({"total_students":0,"present":0,"absent":0,"students":[],"attendance_map":{}})";
  // Empty date, form and stream send no query at all. "All Streams" leaves out the stream
  // parameter, while any other stream name is sent. SaveAttendance discards the {"saved":1} reply
  // and returns null.
  const Call calls[] = {
      {"GetAttendance", R"(["2026-03-02","2","All Streams"])", "GET /edu/api/v1/attendance?date=2026-03-02&form=2", "", ok(reg), reg},
      {"GetAttendance", R"(["2026-03-02","2","East"])", "GET /edu/api/v1/attendance?date=2026-03-02&form=2&stream=East", "", ok(reg), reg},
      {"GetAttendance", R"(["","",""])", "GET /edu/api/v1/attendance", "", ok(reg), reg},
      {"SaveAttendance", R"([{"date":"2026-03-02","records":[{"student_id":4,"is_present":true}]}])", "POST /edu/api/v1/attendance",
       R"({"date":"2026-03-02","records":[{"student_id":4,"is_present":true}]})", ok(R"({"saved":1})"), "null"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(TimetableCalls, Gates) {
  // Attendance methods have gates of their own, attendance/view and attendance/create. Every other
  // method uses timetable view, edit, or delete for ClearTimetable.
  const std::string gates[][3] = {
      {"GetTimetable", "[]", "timetable/view"},          {"GetTimetableConfig", "[]", "timetable/view"},
      {"UpdateTimetableConfig", "[{}]", "timetable/edit"}, {"GenerateTimetable", "[]", "timetable/edit"},
      {"GetTimetableStatus", "[]", "timetable/view"},    {"ClearTimetable", "[]", "timetable/delete"},
      {"GetBlockTimetable", "[]", "timetable/view"},     {"UpdateTimetableSlot", "[{}]", "timetable/edit"},
      {"UpdateDoubleLessons", "[{}]", "timetable/edit"}, {"GetTeacherTimetable", "[1]", "timetable/view"},
      {"GetClassTimetable", R"(["Form 1",""])", "timetable/view"}, {"GetSchoolTimetable", "[]", "timetable/view"},
      {"ListCustomTimetables", "[]", "timetable/view"},  {"GetCustomTimetable", "[1]", "timetable/view"},
      {"ListTeacherAvailability", "[0]", "timetable/view"}, {"SetTeacherAvailability", "[{}]", "timetable/edit"},
      {"GetAttendance", R"(["","",""])", "attendance/view"}, {"SaveAttendance", "[{}]", "attendance/create"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
