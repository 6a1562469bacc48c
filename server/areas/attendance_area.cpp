// Daily class attendance: the register of a day for a form and stream, and the
// save of a whole day's marks in one transaction.
#include <boost/json.hpp>
#include <fmt/format.h>
#include <set>

#include "areas/areas.hpp"
#include "areas/school_clock.hpp"
#include "envelope.hpp"
#include "fields.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

extern const std::vector<std::string> kAttendanceMigrations;
// Append-only list of the area's migrations. UNIQUE (student_id, date) allows one mark per learner
// per day, which the upsert in saveRegister relies on.
const std::vector<std::string> kAttendanceMigrations = {R"sql(
CREATE TABLE attendance (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  is_present INTEGER NOT NULL,
  recorded_by INTEGER NOT NULL DEFAULT 0,
  recorded_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (student_id, date)
);
CREATE INDEX attendance_by_day ON attendance (school_id, date);
)sql"};

namespace {

// GET attendance?date&form&stream: the active students of the form (and
// stream), the day's saved marks, and counts of saved marks only (a day never
// saved counts 0 present and 0 absent). Without a date: today at the school.
Response getRegister(Call& call) {
  auto query = call.request.queryParams();
  // Returns 400 when the query string has a malformed escape, before any database work.
  if (!query) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  // A missing key reads as "", the same as a key sent empty.
  auto param = [&](std::string_view key) {
    auto it = query->find(key);
    return it == query->end() ? std::string() : it->second;
  };
  std::string date = param("date");
  if (date.empty()) date = schoolToday();
  if (!isCalendarDate(date)) return invalidFields({{"date", "must be a real date written YYYY-MM-DD"}});
  std::string formText = param("form");
  // Form 0 means every form; the SQL's `? = 0` test turns the filter off.
  std::int64_t form = 0;
  if (!formText.empty()) {
    auto parsed = parseWhole(formText);
    if (!parsed || *parsed < 0) return invalidFields({{"form", "must be a class level (a whole number)"}});
    form = *parsed;
  }
  std::string stream = param("stream");
  // "All Streams" means no stream filter. Named streams match without regard to case.
  if (stream == "All Streams") stream.clear();

  json::array students;
  json::object marks;
  std::int64_t present = 0, absent = 0;
  // The LEFT JOIN keeps learners with no mark that day, and their is_present is NULL. The bound
  // values follow the placeholders: date, school, form twice, stream twice.
  db::Query q(call.conn,
              "SELECT s.id, s.name, s.admission_number, s.form, s.stream, a.is_present FROM students s "
              "LEFT JOIN attendance a ON a.student_id = s.id AND a.date = ? "
              "WHERE s.school_id = ? AND s.is_active = 1 AND (? = 0 OR s.form = ?) "
              "AND (? = '' OR s.stream = ? COLLATE NOCASE) ORDER BY s.form, s.stream, s.name");
  q.bindAll({date, call.schoolId(), form, form, stream, stream});
  while (q.next()) {
    std::int64_t id = q.i64(0);
    students.push_back(json::object{{"id", id},
                                    {"name", q.text(1)},
                                    {"admission_number", q.text(2)},
                                    {"form", q.i64(3)},
                                    {"stream", q.text(4)}});
    // Unmarked learners appear in the list but not in the map or the counts.
    if (q.isNull(5)) continue;
    bool here = q.i64(5) != 0;
    // The map is keyed by the id as text, because JSON object keys are strings.
    marks[std::to_string(id)] = here;
    ++(here ? present : absent);
  }
  // Counts every listed learner, so total minus present minus absent gives the unmarked learners.
  std::int64_t total = static_cast<std::int64_t>(students.size());
  return ok(json::object{{"date", date},
                         {"form", form},
                         {"stream", stream},
                         {"total_students", total},
                         {"present", present},
                         {"absent", absent},
                         {"students", std::move(students)},
                         {"attendance_map", std::move(marks)}});
}

// POST attendance {date, records: [{student_id, is_present}]}: every record
// or none. A date that is not real or lies ahead, or a learner who is not of
// this school, refuses the whole day.
Response saveRegister(Call& call) {
  // Every field error is collected before the database is touched, so one answer lists all
  // problems.
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  const json::value* dateValue = body->if_contains("date");
  std::string date = dateValue && dateValue->is_string() ? std::string(dateValue->get_string()) : "";
  // The text comparison works because both dates are written YYYY-MM-DD, where text order equals
  // date order.
  if (!isCalendarDate(date)) errors["date"] = "must be a real date written YYYY-MM-DD";
  else if (date > schoolToday()) errors["date"] = "lies in the future";

  const json::value* recordsValue = body->if_contains("records");
  std::vector<std::pair<std::int64_t, bool>> records;
  // Refuses a missing list, a value that is not an array, and an empty array alike.
  if (!recordsValue || !recordsValue->is_array() || recordsValue->get_array().empty()) {
    errors["records"] = "must be a non-empty list of {student_id, is_present}";
  } else {
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < recordsValue->get_array().size(); ++i) {
      const json::value& item = recordsValue->get_array()[i];
      const json::object* o = item.if_object();
      const json::value* id = o ? o->if_contains("student_id") : nullptr;
      const json::value* here = o ? o->if_contains("is_present") : nullptr;
      std::int64_t sid = 0;
      if (id) {
        auto value = fromJson(*id, FieldType::Unsigned);
        if (value && std::holds_alternative<std::int64_t>(*value)) sid = std::get<std::int64_t>(*value);
      }
      if (sid <= 0 || !here || !here->is_bool()) {
        errors[fmt::format("records[{}]", i)] = "needs a student_id and an is_present of true or false";
        continue;
      }
      // Refuses a learner listed twice, since the upsert would otherwise let the later record
      // overwrite the earlier one.
      if (!seen.insert(sid).second) {
        errors[fmt::format("records[{}]", i)] = "names a learner already in the list";
        continue;
      }
      records.emplace_back(sid, here->get_bool());
    }
  }
  if (!errors.empty()) return invalidFields(errors);

  // Commit runs only after every record has passed, so a foreign learner at any index returns
  // before commit.
  db::Transaction tx(call.conn);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Checks only that the learner belongs to this school; inactive learners are still accepted.
    if (!call.conn.scalar("SELECT 1 FROM students WHERE id = ? AND school_id = ?", {records[i].first, call.schoolId()}))
      return invalidFields({{fmt::format("records[{}]", i), "names no learner of this school"}});
    // A second save of the same day replaces the mark, the recorder and the time.
    call.conn.run(
        "INSERT INTO attendance (school_id, student_id, date, is_present, recorded_by) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (student_id, date) DO UPDATE SET is_present = excluded.is_present, "
        "recorded_by = excluded.recorded_by, recorded_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')",
        {call.schoolId(), records[i].first, date, std::int64_t{records[i].second}, call.principal().staffId});
  }
  tx.commit();
  // `saved` is the number of records sent, whether each was new or replaced.
  return ok(json::object{{"date", date}, {"saved", static_cast<std::int64_t>(records.size())}});
}

// The last five school days before today, for most of the school: most
// learners present, a few absent.
void seedAttendance(db::Connection& conn, const DemoSchool& school) {
  std::vector<std::string> days = pastSchoolDays(5);
  std::vector<std::int64_t> students;
  {
    db::Query q(conn, "SELECT id FROM students WHERE school_id = ? AND is_active = 1 ORDER BY id");
    q.bind(1, school.id);
    while (q.next()) students.push_back(q.i64(0));
  }
  std::uint64_t n = 0;
  for (const std::string& day : days)
    for (std::int64_t id : students) {
      // `n` counts every insert across all days, so the absent learners shift from day to day.
      // Example: id 1 at n=6 gives 13, which divides by 13, so that learner is absent.
      bool here = (id * 7 + static_cast<std::int64_t>(++n)) % 13 != 0;
      conn.run("INSERT INTO attendance (school_id, student_id, date, is_present) VALUES (?, ?, ?, ?)",
               {school.id, id, day, std::int64_t{here}});
    }
}

}  // namespace

void addAttendanceArea(Router& router) {
  // GET and POST share one path but need different rights: view to read, create to save.
  router.add("GET", "/edu/api/v1/attendance", Gate::perm("attendance", "view"), getRegister);
  router.add("POST", "/edu/api/v1/attendance", Gate::perm("attendance", "create"), saveRegister);
}

void seedAttendanceDemo(db::Connection& conn, const DemoSchool& school) { seedAttendance(conn, school); }

}  // namespace corvalen::server
