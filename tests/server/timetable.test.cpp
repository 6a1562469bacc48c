// The timetable and attendance as the server keeps them: the demo school's
// generated week checked against its own data, generation on a worker with
// its status and events, the settings' rules, slot moves, availability, the
// views and print, and the attendance register.
#include <array>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <map>
#include <set>
#include <thread>

#include "areas/school_clock.hpp"
#include "areas/timetable/timetable.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Every hard constraint of the stored week, read from the database on its
// own terms (not through the generator's reading of it).
std::vector<std::string> storedViolations(db::Connection& conn, std::int64_t school) {
  // Collects one description per kind of fault, so an empty vector means the stored week holds.
  std::vector<std::string> found;
  // Runs a count query bound to the school, and a missing value counts as 0.
  auto count = [&](const std::string& sql) { return conn.scalar(sql, {school}).value_or(0); };
  // Groups lessons by day, period and class-stream, and any group with more than one row is a
  // clash. The next check does the same for a teacher.
  if (count("SELECT COUNT(*) FROM (SELECT 1 FROM timetable_slots WHERE school_id = ? GROUP BY day, period, class_id, stream_id HAVING COUNT(*) > 1)"))
    found.push_back("a class-stream twice in a period");
  if (count("SELECT COUNT(*) FROM (SELECT 1 FROM timetable_slots WHERE school_id = ? GROUP BY day, period, teacher_id HAVING COUNT(*) > 1)"))
    found.push_back("a teacher twice in a period");
  // Days are 0-based and periods 1-based, checked against the school's stored settings.
  timetable::Config config = timetable::loadConfig(conn, school);
  // With five days and ten periods, day 0 to 4 and period 1 to 10 pass, while day 5 or period 11
  // is out.
  if (conn.scalar("SELECT COUNT(*) FROM timetable_slots WHERE school_id = ? AND (day < 0 OR day >= ? OR period < 1 OR period > ?)",
                  {school, std::int64_t{config.daysPerWeek}, std::int64_t{config.periodsPerDay}}).value_or(0))
    found.push_back("a lesson outside the teaching periods");
  // Maps day numbers 0 to 3 to the three-letter names the availability table uses, and any other
  // day number to Fri.
  if (count("SELECT COUNT(*) FROM timetable_slots s JOIN teacher_availability a ON a.teacher_id = s.teacher_id AND a.is_available = 0 "
            "AND a.period = s.period AND a.day_of_week = CASE s.day WHEN 0 THEN 'Mon' WHEN 1 THEN 'Tue' WHEN 2 THEN 'Wed' "
            "WHEN 3 THEN 'Thu' ELSE 'Fri' END WHERE s.school_id = ?"))
    found.push_back("a teacher in a period marked unavailable");
  // Each lesson needs an assignment of that teacher to that subject and class, either for its own
  // stream or for stream 0, which this query accepts for any stream.
  if (count("SELECT COUNT(*) FROM timetable_slots s WHERE s.school_id = ? AND NOT EXISTS (SELECT 1 FROM teacher_assignments a "
            "WHERE a.teacher_id = s.teacher_id AND a.subject_id = s.subject_id AND a.class_id = s.class_id AND a.stream_id IN (0, s.stream_id))"))
    found.push_back("a teacher without an assignment");
  // Doubles: pairs of consecutive periods of one day, no break between.
  std::set<int> breaks = {config.shortBreak1After, config.shortBreak2After, config.lunchAfter};
  {
    // Sorting by class, stream, subject, day and period puts the two halves of each double next to
    // each other, so the rows pair up two by two.
    db::Query q(conn, "SELECT class_id, stream_id, subject_id, day, period FROM timetable_slots WHERE school_id = ? AND is_double = 1 "
                      "ORDER BY class_id, stream_id, subject_id, day, period");
    q.bind(1, school);
    std::vector<std::array<std::int64_t, 5>> rows;
    while (q.next()) rows.push_back({q.i64(0), q.i64(1), q.i64(2), q.i64(3), q.i64(4)});
    // An odd number of double rows means some half has no partner.
    if (rows.size() % 2) found.push_back("half a double lesson");
    // Pairs rows 0 and 1, 2 and 3, and so on. A pair fails if class, stream, subject or day
    // differ, if the second period is not the first plus one, or if a break follows the first
    // period: periods 4 and 5 fail when a break comes after 4.
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
      auto &a = rows[i], &b = rows[i + 1];
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3] || b[4] != a[4] + 1 || breaks.contains(static_cast<int>(a[4])))
        found.push_back("a double across a break or split");
    }
  }
  return found;
}

// Lessons per week each class-stream should have of each subject, from the
// class's subjects and the restrictions. `formsOnly`: the Forms alone, as the
// seeded week was generated before the Junior School's grades were added.
std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> expectedLessons(db::Connection& conn, std::int64_t school,
                                                                                          bool formsOnly = false) {
  // Keyed by class, stream and subject, holding the weekly lesson count.
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> want;
  // Crosses each class with every stream of the school, and a class subject for stream 0 applies
  // to each stream. A subject restricted for the class is kept only for a stream the restriction
  // names, or for every stream when a restriction names stream 0.
  db::Query q(conn,
              "SELECT c.id, st.id, cs.subject_id, cs.lessons_per_week FROM classes c JOIN streams st ON st.school_id = c.school_id "
              "JOIN class_subjects cs ON cs.class_id = c.id AND cs.stream_id IN (0, st.id) WHERE c.school_id = ? "
              "AND (? = 0 OR c.name LIKE 'Form %') AND (NOT EXISTS (SELECT 1 FROM subject_restrictions r WHERE r.class_id = c.id AND r.subject_id = cs.subject_id) "
              "OR EXISTS (SELECT 1 FROM subject_restrictions r WHERE r.class_id = c.id AND r.subject_id = cs.subject_id AND r.stream_id IN (0, st.id)))");
  // The second parameter is 0 to take every class, or 1 to take only names starting with Form.
  q.bind(1, school).bind(2, std::int64_t{formsOnly});
  while (q.next()) want[{q.i64(0), q.i64(1), q.i64(2)}] = q.i64(3);
  return want;
}

// Counts stored rows per class, stream and subject. A double is two rows, so the count is lessons,
// comparable with lessons_per_week.
std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> storedLessons(db::Connection& conn, std::int64_t school) {
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> got;
  db::Query q(conn, "SELECT class_id, stream_id, subject_id, COUNT(*) FROM timetable_slots WHERE school_id = ? GROUP BY 1, 2, 3");
  q.bind(1, school);
  while (q.next()) got[{q.i64(0), q.i64(1), q.i64(2)}] = q.i64(3);
  return got;
}

class Timetable : public PrincipalSuite {
 protected:
  // Returns the data part of a GET sent as the principal.
  json::value get(const std::string& path) { return dataOf(principal().get(path)); }
  // Parses the body locally first, so a malformed literal throws inside the test instead of
  // reaching the server. Returns the error text, which is empty when the request was taken.
  std::string send(const std::string& method, const std::string& path, const std::string& body) {
    auto value = json::parse(body);
    return errorText(principal().doJSON(method, path, std::optional<json::value>(value)));
  }
  // Polls the status every 50 ms up to 400 times, about 20 seconds. Returns the last status read
  // whether or not it matched.
  json::object waitForStatus(const std::string& wanted) {
    json::object status;
    for (int i = 0; i < 400; ++i) {
      status = get("/edu/api/v1/timetable/generate/status").as_object();
      if (status.at("status").as_string() == wanted) break;
      std::this_thread::sleep_for(50ms);
    }
    return status;
  }
};

TEST_F(Timetable, TheDemoWeekHoldsEveryHardConstraintAndEveryLesson) {
  auto conn = srv().server().database().connection();
  EXPECT_EQ(storedViolations(*conn, 1), std::vector<std::string>{});
  // Only the Forms are expected here, since the seeded week was generated before the other grades
  // existed.
  EXPECT_EQ(storedLessons(*conn, 1), expectedLessons(*conn, 1, true));
  auto status = get("/edu/api/v1/timetable/generate/status");
  EXPECT_EQ(status.at("status"), "completed");
  EXPECT_TRUE(status.at("unplaced").as_array().empty()) << json::serialize(status);
  // Every view has data at once.
  EXPECT_FALSE(get("/edu/api/v1/timetable").at("slots").as_array().empty());
  EXPECT_FALSE(get("/edu/api/v1/timetable/school").at("class_keys").as_array().empty());
  // The demo data holds two custom timetables.
  EXPECT_EQ(get("/edu/api/v1/timetable/custom").as_array().size(), 2u);
  EXPECT_FALSE(get("/edu/api/v1/timetable/restrictions/teacher-availability").as_array().empty());
}

TEST_F(Timetable, GenerationRunsOnAWorkerRefusesASecondRunAndSendsItsEvents) {
  auto anotherPrincipal = srv().signedIn(kPrincipal);
  // Opens the events socket with the principal's cookie, then waits up to five seconds for the
  // server to count the client, so no status event goes out before it is registered.
  WebSocketClient events(srv().port(), "/edu/ws/events", principal().CookieHeader("/edu/ws/events"));
  ASSERT_TRUE(events.connected());
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (srv().server().eventClients() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);

  auto first = principal().doJSON("POST", "/edu/api/v1/timetable/generate");
  ASSERT_TRUE(first) << first.error().message;
  // A second session of the same role asks again at once. If it is refused, the refusal must be
  // the conflict message.
  auto second = errorText(anotherPrincipal->doJSON("POST", "/edu/api/v1/timetable/generate"));
  // The demo week takes long enough that the second request meets the first.
  if (!second.empty()) EXPECT_EQ(second, "[conflict] A timetable is already being generated for this school");
  auto done = waitForStatus("completed");
  // Placed equal to total means nothing went unplaced.
  EXPECT_EQ(done.at("placed"), done.at("total"));

  std::vector<std::string> seen;
  // Reads events until next returns an empty message or the completed status arrives.
  for (std::string message; !(message = events.next(2s)).empty();) {
    auto v = json::parse(message);
    EXPECT_EQ(v.at("type"), "timetable_status");
    seen.push_back(std::string(v.at("data").at("status").as_string()));
    if (seen.back() == "completed") break;
  }
  ASSERT_FALSE(seen.empty());
  // The first event must be generating and the last completed. Events in between are not checked.
  EXPECT_EQ(seen.front(), "generating");
  EXPECT_EQ(seen.back(), "completed");

  auto conn = srv().server().database().connection();
  EXPECT_EQ(storedViolations(*conn, 1), std::vector<std::string>{});
  // The regenerated week covers every class, so all classes' lessons are expected, not only the
  // Forms.
  EXPECT_EQ(storedLessons(*conn, 1), expectedLessons(*conn, 1));
}

TEST_F(Timetable, SettingsAreCheckedAndCarryTheBreaks) {
  auto config = get("/edu/api/v1/timetable/config").as_object();
  EXPECT_EQ(config.at("lessons_per_day"), config.at("periods_per_day"));
  EXPECT_EQ(config.at("break_times").as_array().size(), 3u);
  const std::string path = "/edu/api/v1/timetable/config";
  // Each case is one PUT to the config path, and an empty error means it was accepted.
  struct Case {
    std::string body, error;
  } cases[] = {
      {R"({"periods_per_day":0})", kInvalid + "(periods_per_day: must be a whole number from 1 to 12)"},
      {R"({"days_per_week":6})", kInvalid + "(days_per_week: must be a whole number from 1 to 5)"},
      {R"({"start_time":"25:00"})", kInvalid + "(start_time: must be a time of day written HH:MM)"},
      {R"({"lunch_after_slot":10})", kInvalid + "(lunch_after_slot: must come before the last lesson of the day (0 for none))"},
      {R"({"end_time":"12:00"})", kInvalid + "(end_time: follows from the start, the lessons and the breaks (here 16:20))"},
      // The stored week has ten lessons a day: eight would not hold it.
      {R"({"periods_per_day":8})", "[conflict] The stored timetable has lessons these settings would not hold; clear or regenerate it first"},
      {R"({"start_time":"07:30","end_time":"15:50"})", ""},
  };
  // The end-time case shows 16:20 for the stored settings. The accepted last case moves start and
  // end by the same 30 minutes, 07:30 to 15:50, which is then read back.
  for (const auto& c : cases) EXPECT_EQ(send("PUT", path, c.body), c.error) << c.body;
  EXPECT_EQ(get(path).at("start_time"), "07:30");
  // Restores the start so later tests see the original settings. A start sent on its own is
  // accepted.
  EXPECT_EQ(send("PUT", path, R"({"start_time":"08:00"})"), "");
}

// Picks a single lesson and another lesson of the same class-stream, tries moves that must all be
// refused, then checks that the stored week still holds.
TEST_F(Timetable, AMoveThatBreaksAHardConstraintIsRefused) {
  auto slots = get("/edu/api/v1/timetable").at("slots").as_array();
  // A single lesson and another lesson of the same class-stream.
  const json::object* single = nullptr;
  // Doubles are skipped, so a move affects one slot only.
  for (const auto& v : slots)
    if (!v.at("is_double").as_bool()) {
      single = &v.as_object();
      break;
    }
  ASSERT_NE(single, nullptr);
  const json::object* sibling = nullptr;
  for (const auto& v : slots)
    if (v.at("class_id") == single->at("class_id") && v.at("stream_id") == single->at("stream_id") && v.at("id") != single->at("id")) {
      sibling = &v.as_object();
      break;
    }
  ASSERT_NE(sibling, nullptr);
  auto id = single->at("id").as_int64();
  auto body = [&](const std::string& extra) { return "{\"id\":" + std::to_string(id) + extra + "}"; };
  // Moving to the sibling's day and period would put the class in two lessons at once.
  std::string clash = ",\"day\":" + json::serialize(sibling->at("day")) + ",\"period\":" + json::serialize(sibling->at("period"));
  EXPECT_EQ(send("PUT", "/edu/api/v1/timetable/slot", body(clash)), "[conflict] The lesson cannot move there: the class has another lesson then");
  // Period 11 lies beyond the ten lessons a day of the stored week.
  EXPECT_EQ(send("PUT", "/edu/api/v1/timetable/slot", body(",\"period\":11")), "[conflict] The lesson cannot move there: the day has no such lesson");
  // A subject change would alter lessons per week, so it is refused as invalid input rather than
  // as a conflict.
  EXPECT_EQ(send("PUT", "/edu/api/v1/timetable/slot", body(",\"subject_id\":999")),
            kInvalid + "(subject_id: cannot change: the class's lessons per week would change)");
  EXPECT_EQ(send("PUT", "/edu/api/v1/timetable/slot", body(",\"day\":\"Sunday\"")),
            kInvalid + "(day: must be a weekday from Monday to Friday (or Mon to Fri))");
  auto conn = srv().server().database().connection();
  // No refused move was written.
  EXPECT_EQ(storedViolations(*conn, 1), std::vector<std::string>{});
}

TEST_F(Timetable, ViewsAndTheFormRule) {
  // The stream is given in lower case, yet the lessons come back labelled East.
  auto form2 = get("/edu/api/v1/timetable/class?form=2&stream=east").at("slots").as_array();
  ASSERT_FALSE(form2.empty());
  for (const auto& s : form2) {
    EXPECT_EQ(s.at("form"), 2);
    EXPECT_EQ(s.at("stream"), "East");
  }
  EXPECT_EQ(errorText(principal().get("/edu/api/v1/timetable/class?form=")), kInvalid + "(form: must be a class level (a whole number above 0))");
  auto school = get("/edu/api/v1/timetable/school").as_object();
  EXPECT_EQ(school.at("class_keys").as_array().front(), "1-East");
  // Takes the teacher of the first Form 2 East lesson, whose week must list only that teacher's
  // lessons.
  auto teacherId = form2.front().at("teacher_id").as_int64();
  // Held in a variable: a range-for over get(...).at("slots") would walk a destroyed temporary.
  auto teacherWeek = get("/edu/api/v1/timetable/teacher/" + std::to_string(teacherId));
  ASSERT_FALSE(teacherWeek.at("slots").as_array().empty());
  for (const auto& s : teacherWeek.at("slots").as_array()) EXPECT_EQ(s.at("teacher_id"), teacherId);
  // Fetched raw because the print route returns PDF bytes, not JSON.
  auto pdf = principal().GetHTTPClient().send({"GET", srv().url() + "/edu/api/v1/timetable/print?form=2&stream=East", {}, {}});
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->body.substr(0, 5), "%PDF-");
}

// Marking a teacher unavailable in a period they already teach is refused. The day name is cut to
// three letters because the route takes Mon to Fri.
TEST_F(Timetable, AvailabilityCannotBlockATeacherWhoTeachesThen) {
  auto slot = get("/edu/api/v1/timetable").at("slots").as_array().front().as_object();
  std::string day = std::string(slot.at("day").as_string()).substr(0, 3);
  std::string body = fmt::format(R"({{"teacher_id":{},"day_of_week":"{}","period":{},"is_available":false,"reason":"Training"}})",
                                 slot.at("teacher_id").as_int64(), day, slot.at("period").as_int64());
  EXPECT_EQ(send("POST", "/edu/api/v1/timetable/restrictions/teacher-availability", body),
            "[conflict] The teacher has a lesson in that period; move it or regenerate the timetable first");
  // Sat is outside the teaching days, so the route refuses it as invalid.
  EXPECT_EQ(send("POST", "/edu/api/v1/timetable/restrictions/teacher-availability",
                 R"({"teacher_id":2,"day_of_week":"Sat","period":1,"is_available":false})"),
            kInvalid + "(day_of_week: must be a teaching day, Mon to Fri)");
}

class Attendance : public PrincipalSuite {};

TEST_F(Attendance, ADayIsSavedWholeAndCountsOnlySavedMarks) {
  const std::string day = pastSchoolDays(10).front();  // older than the seeded week
  auto reg = dataOf(principal().get("/edu/api/v1/attendance?date=" + day + "&form=2&stream=East")).as_object();
  // A day with no saved marks counts nobody present or absent, even though its students are
  // listed.
  EXPECT_EQ(reg.at("present"), 0);
  EXPECT_EQ(reg.at("absent"), 0);
  EXPECT_TRUE(reg.at("attendance_map").as_object().empty());
  auto students = reg.at("students").as_array();
  ASSERT_GE(students.size(), 2u);
  json::array records;
  // The first student is marked absent and all the others present.
  for (std::size_t i = 0; i < students.size(); ++i)
    records.push_back(json::object{{"student_id", students[i].at("id")}, {"is_present", i != 0}});
  auto saved = principal().doJSON("POST", "/edu/api/v1/attendance", std::optional<json::value>(json::object{{"date", day}, {"records", records}}));
  ASSERT_TRUE(saved) << saved.error().message;
  reg = dataOf(principal().get("/edu/api/v1/attendance?date=" + day + "&form=2&stream=East")).as_object();
  EXPECT_EQ(reg.at("absent"), 1);
  EXPECT_EQ(reg.at("present").as_int64(), static_cast<std::int64_t>(students.size()) - 1);
  // The attendance map is keyed by student id written as a string, and the absent student maps to
  // false.
  EXPECT_EQ(reg.at("attendance_map").at(std::to_string(students[0].at("id").as_int64())), false);

  // Refusals leave the day as it was.
  srv().addSecondSchool();
  auto otherSchool = srv().server().database().connection()->scalar("SELECT id FROM students WHERE school_id = 2");
  ASSERT_TRUE(otherSchool);
  // Copies the saved records with every mark set to absent and, if given, appends one extra
  // learner. A refusal that still wrote would therefore change the absent count.
  auto withRecords = [&](const std::string& date, std::int64_t extra) {
    json::array r = records;
    for (auto& x : r) x.as_object()["is_present"] = false;
    if (extra) r.push_back(json::object{{"student_id", extra}, {"is_present", true}});
    return errorText(principal().doJSON("POST", "/edu/api/v1/attendance", std::optional<json::value>(json::object{{"date", date}, {"records", r}})));
  };
  EXPECT_EQ(withRecords("2026-02-30", 0), kInvalid + "(date: must be a real date written YYYY-MM-DD)");
  EXPECT_EQ(withRecords("2999-01-01", 0), kInvalid + "(date: lies in the future)");
  // The extra learner sits at index records.size(), so with 30 students the message names
  // records[30].
  EXPECT_EQ(withRecords(day, *otherSchool), kInvalid + "(records[" + std::to_string(records.size()) + "]: names no learner of this school)");
  reg = dataOf(principal().get("/edu/api/v1/attendance?date=" + day + "&form=2&stream=East")).as_object();
  // Still one absent, so none of the refused saves wrote any marks.
  EXPECT_EQ(reg.at("absent"), 1) << "a refused save changed the day";
}

}  // namespace
}  // namespace corvalen::server::testing
