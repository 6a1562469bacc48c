// QR identifiers and employee numbers, and the QR lookup that reads them.
#include "areas/frontoffice/identifiers.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/frontoffice/frontoffice.hpp"
#include "areas/frontoffice/search_index.hpp"
#include "envelope.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Numbered steps of the front office's own schema (see areas.hpp).
const std::vector<std::string> kFrontOfficeMigrations = {
    // 1: QR identifiers for students and staff, employee numbers for staff;
    // existing rows are filled in and triggers fill every new one.
    R"sql(
ALTER TABLE students ADD COLUMN qr_code TEXT NOT NULL DEFAULT '';
ALTER TABLE staff ADD COLUMN qr_code TEXT NOT NULL DEFAULT '';
ALTER TABLE staff ADD COLUMN employee_number TEXT NOT NULL DEFAULT '';
UPDATE students SET qr_code = printf('STU-%06d', id) WHERE qr_code = '';
UPDATE staff SET qr_code = printf('STF-%06d', id) WHERE qr_code = '';
UPDATE staff SET employee_number = printf('EMP-%04d',
  (SELECT COUNT(*) FROM staff s WHERE s.school_id = staff.school_id AND s.id <= staff.id))
WHERE employee_number = '';
CREATE UNIQUE INDEX students_by_qr ON students (qr_code COLLATE NOCASE) WHERE qr_code <> '';
CREATE INDEX students_by_admission_any_case ON students (school_id, admission_number COLLATE NOCASE);
CREATE UNIQUE INDEX staff_by_qr ON staff (qr_code COLLATE NOCASE) WHERE qr_code <> '';
CREATE UNIQUE INDEX staff_by_employee_number ON staff (school_id, employee_number COLLATE NOCASE)
  WHERE employee_number <> '';
CREATE TRIGGER students_qr_code AFTER INSERT ON students WHEN NEW.qr_code = ''
BEGIN
  UPDATE students SET qr_code = printf('STU-%06d', NEW.id) WHERE id = NEW.id;
END;
-- The next employee number is one past the school's highest "EMP-" number.
CREATE TRIGGER staff_identifiers AFTER INSERT ON staff
WHEN NEW.qr_code = '' OR NEW.employee_number = ''
BEGIN
  UPDATE staff SET
    qr_code = CASE WHEN qr_code = '' THEN printf('STF-%06d', NEW.id) ELSE qr_code END,
    employee_number = CASE WHEN employee_number <> '' THEN employee_number ELSE printf('EMP-%04d', 1 +
      (SELECT COALESCE(MAX(CAST(substr(s.employee_number, 5) AS INTEGER)), 0) FROM staff s
       WHERE s.school_id = NEW.school_id AND s.employee_number GLOB 'EMP-[0-9]*')) END
  WHERE id = NEW.id;
END;
)sql",
    // 2: admission applications and transfers
    R"sql(
CREATE TABLE admissions (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  dob TEXT NOT NULL DEFAULT '',
  gender TEXT NOT NULL DEFAULT '',
  previous_school TEXT NOT NULL DEFAULT '',
  form INTEGER NOT NULL DEFAULT 1,
  guardian_name TEXT NOT NULL DEFAULT '',
  guardian_phone TEXT NOT NULL DEFAULT '',
  guardian_email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  county TEXT NOT NULL DEFAULT '',
  sub_county TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  reviewed_by INTEGER REFERENCES staff(id) ON DELETE SET NULL,
  review_notes TEXT NOT NULL DEFAULT '',
  applied_at TEXT NOT NULL,
  reviewed_at TEXT,
  student_id INTEGER REFERENCES students(id) ON DELETE SET NULL,
  admission_number TEXT NOT NULL DEFAULT ''
);
CREATE INDEX admissions_by_school ON admissions (school_id, applied_at);
CREATE TABLE transfers (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  student_name TEXT NOT NULL DEFAULT '',
  from_form INTEGER NOT NULL DEFAULT 0,
  to_form INTEGER NOT NULL DEFAULT 0,
  from_stream TEXT NOT NULL DEFAULT '',
  to_stream TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  transfer_type TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  transferred_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  completed_at TEXT
);
CREATE INDEX transfers_by_school ON transfers (school_id, created_at);
)sql",
    // 3: the register's searched texts in a trigram index, so the global
    // search finds any part of a name, admission number or guardian's phone
    // without reading every student; triggers keep it in step
    R"sql(
CREATE VIRTUAL TABLE students_search USING fts5(name, admission_number, guardian_phone, content = 'students',
  content_rowid = 'id', tokenize = 'trigram');
INSERT INTO students_search (students_search) VALUES ('rebuild');
CREATE TRIGGER students_search_insert AFTER INSERT ON students BEGIN
  INSERT INTO students_search (rowid, name, admission_number, guardian_phone)
    VALUES (NEW.id, NEW.name, NEW.admission_number, NEW.guardian_phone);
END;
CREATE TRIGGER students_search_delete AFTER DELETE ON students BEGIN
  INSERT INTO students_search (students_search, rowid, name, admission_number, guardian_phone)
    VALUES ('delete', OLD.id, OLD.name, OLD.admission_number, OLD.guardian_phone);
END;
CREATE TRIGGER students_search_update AFTER UPDATE OF name, admission_number, guardian_phone ON students BEGIN
  INSERT INTO students_search (students_search, rowid, name, admission_number, guardian_phone)
    VALUES ('delete', OLD.id, OLD.name, OLD.admission_number, OLD.guardian_phone);
  INSERT INTO students_search (rowid, name, admission_number, guardian_phone)
    VALUES (NEW.id, NEW.name, NEW.admission_number, NEW.guardian_phone);
END;
)sql",
    // 4: the global search's word indexes, filled from the rows already there
    // (search_index.cpp); a step once released never changes, so a change to
    // the indexes is a new step
    searchIndexMigration(),
};

namespace {

// Returns the view between the first and last character that is not a space, tab, return, newline,
// vertical tab or form feed. Empty or all-blank text gives an empty view. The result points into
// the caller's text, so it is only good while that text lives; for example "  STU-000123\n" gives
// "STU-000123".
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The length is last minus first plus one; for " ab " that is 2 - 1 + 1 = 2, giving "ab". Once
  // first is found, find_last_not_of cannot be npos.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Binds the school id to the first placeholder and the text to the second, so every search passed
// in must put them in that order. findByIdentifier treats an empty result as no match and goes on
// to the next search.
std::optional<std::int64_t> firstId(db::Connection& conn, std::string_view sql, std::int64_t schoolId,
                                    const std::string& text) {
  return conn.scalar(sql, {schoolId, text});
}

// Binds the id to the query's one placeholder and answers the first column of its first row as
// text. When no row comes back it answers "", which is what the three identifier getters give for
// an unknown id.
std::string column(db::Connection& conn, std::string_view sql, std::int64_t id) {
  db::Query q(conn, sql);
  q.bind(1, id);
  return q.next() ? q.text(0) : std::string{};
}

}  // namespace

// Trims the text once, then runs the searches in turn and stops at the first that yields an id. So
// a text that is both a student's QR identifier and some admission number resolves to the QR
// holder. Each search is limited to the caller's school, and each compares without regard to case.
std::optional<PersonMatch> findByIdentifier(db::Connection& conn, std::int64_t schoolId, std::string_view text) {
  const std::string wanted(trimmed(text));
  // Blank or empty text is no match and never reaches the database; qrLookup answers it as found:
  // false, not as an error.
  if (wanted.empty()) return std::nullopt;
  using K = PersonMatch::Kind;
  // In order: QR identifiers, then admission numbers, then employee numbers.
  const std::pair<K, std::string_view> searches[] = {
      {K::Student, "SELECT id FROM students WHERE school_id = ? AND qr_code = ? COLLATE NOCASE AND qr_code <> ''"},
      {K::Staff, "SELECT id FROM staff WHERE school_id = ? AND qr_code = ? COLLATE NOCASE AND qr_code <> ''"},
      {K::Student, "SELECT id FROM students WHERE school_id = ? AND admission_number = ? COLLATE NOCASE "
                   "ORDER BY is_active DESC, id LIMIT 1"},
      {K::Staff, "SELECT id FROM staff WHERE school_id = ? AND employee_number = ? COLLATE NOCASE "
                 "AND employee_number <> ''"},
  };
  // The `<> ''` guards repeat the WHERE clauses of the partial indexes on qr_code and
  // employee_number, so SQLite can use those indexes. Admission numbers may repeat, so that search
  // takes active students first, then the lowest id.
  for (const auto& [kind, sql] : searches)
    if (auto id = firstId(conn, sql, schoolId, wanted)) return PersonMatch{kind, *id};
  // None of the four searches matched.
  return std::nullopt;
}

// These getters look a row up by id alone, with no school filter. They answer "" for an unknown id
// through column.
std::string studentQr(db::Connection& conn, std::int64_t studentId) {
  return column(conn, "SELECT qr_code FROM students WHERE id = ?", studentId);
}
std::string staffQr(db::Connection& conn, std::int64_t staffId) {
  return column(conn, "SELECT qr_code FROM staff WHERE id = ?", staffId);
}
std::string employeeNumber(db::Connection& conn, std::int64_t staffId) {
  return column(conn, "SELECT employee_number FROM staff WHERE id = ?", staffId);
}

namespace {

// Builds the lookup's reply for a student. An id with no row answers only found: false.
json::object describeStudent(db::Connection& conn, std::int64_t id) {
  db::Query q(conn, "SELECT name, admission_number, form, stream, is_active, qr_code FROM students WHERE id = ?");
  q.bind(1, id);
  if (!q.next()) return {{"found", false}};
  // A student in form 2, stream "East", admission number "1234" reads "Form 2 East · Adm 1234". A
  // blank stream drops the space, giving "Form 2 · Adm 1234".
  std::string detail = fmt::format("Form {}{}{} · Adm {}", q.i64(2), q.text(3).empty() ? "" : " ", q.text(3), q.text(1));
  // Former students are still found, because the admission search ranks active students first but
  // does not exclude the others. The note marks them.
  if (q.i64(4) == 0) detail += " · Left the school";
  return {{"found", true},   {"type", "Student"},        {"id", id},
          {"name", q.text(0)}, {"detail", detail},      {"admission_number", q.text(1)},
          {"qr", q.text(5)}};
}

// The LEFT JOIN keeps a staff member with no role or an unknown role; the role name then comes
// back "" and the detail shows "Staff".
json::object describeStaff(db::Connection& conn, std::int64_t id) {
  db::Query q(conn,
              "SELECT s.name, COALESCE(r.name, ''), s.employee_number, s.is_active, s.qr_code "
              "FROM staff s LEFT JOIN roles r ON r.id = s.role_id WHERE s.id = ?");
  q.bind(1, id);
  if (!q.next()) return {{"found", false}};
  // The role name and employee number joined, such as "Teacher · EMP-0007", with " · Inactive"
  // added for staff who are not active.
  std::string detail = fmt::format("{} · {}", q.text(1).empty() ? "Staff" : q.text(1), q.text(2));
  if (q.i64(3) == 0) detail += " · Inactive";
  return {{"found", true},    {"type", "Staff"},  {"id", id},
          {"name", q.text(0)}, {"detail", detail}, {"employee_number", q.text(2)},
          {"qr", q.text(4)}};
}

// GET qr-lookup?q=: who carries this identifier; no match is an answer, not an error.
Response qrLookup(Call& call) {
  // A query string that cannot be decoded is the only error this route gives. A missing q becomes
  // empty text, which findByIdentifier answers as no match.
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not properly encoded");
  auto q = params->find("q");
  const std::string text = q == params->end() ? std::string{} : q->second;
  auto match = findByIdentifier(call.conn, call.schoolId(), text);
  // Echoes the trimmed text, so the caller sees what was actually searched for.
  if (!match) return ok(json::object{{"found", false}, {"query", std::string(trimmed(text))}});
  // The match's kind picks which describer builds the reply.
  return ok(match->kind == PersonMatch::Kind::Student ? describeStudent(call.conn, match->id)
                                                      : describeStaff(call.conn, match->id));
}

}  // namespace

// Staff matches are also gated on the permission to view students.
void addQrLookupRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/qr-lookup", Gate::perm("students", "view"), qrLookup);
}

}  // namespace corvalen::server
