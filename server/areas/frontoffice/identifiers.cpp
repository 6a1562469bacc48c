// QR identifiers and employee numbers, and the QR lookup that reads them.
#include "areas/frontoffice/identifiers.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/frontoffice/frontoffice.hpp"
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
};

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::int64_t> firstId(db::Connection& conn, std::string_view sql, std::int64_t schoolId,
                                    const std::string& text) {
  return conn.scalar(sql, {schoolId, text});
}

std::string column(db::Connection& conn, std::string_view sql, std::int64_t id) {
  db::Query q(conn, sql);
  q.bind(1, id);
  return q.next() ? q.text(0) : std::string{};
}

}  // namespace

std::optional<PersonMatch> findByIdentifier(db::Connection& conn, std::int64_t schoolId, std::string_view text) {
  const std::string wanted(trimmed(text));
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
  for (const auto& [kind, sql] : searches)
    if (auto id = firstId(conn, sql, schoolId, wanted)) return PersonMatch{kind, *id};
  return std::nullopt;
}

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

json::object describeStudent(db::Connection& conn, std::int64_t id) {
  db::Query q(conn, "SELECT name, admission_number, form, stream, is_active, qr_code FROM students WHERE id = ?");
  q.bind(1, id);
  if (!q.next()) return {{"found", false}};
  std::string detail = fmt::format("Form {}{}{} · Adm {}", q.i64(2), q.text(3).empty() ? "" : " ", q.text(3), q.text(1));
  if (q.i64(4) == 0) detail += " · Left the school";
  return {{"found", true},   {"type", "Student"},        {"id", id},
          {"name", q.text(0)}, {"detail", detail},      {"admission_number", q.text(1)},
          {"qr", q.text(5)}};
}

json::object describeStaff(db::Connection& conn, std::int64_t id) {
  db::Query q(conn,
              "SELECT s.name, COALESCE(r.name, ''), s.employee_number, s.is_active, s.qr_code "
              "FROM staff s LEFT JOIN roles r ON r.id = s.role_id WHERE s.id = ?");
  q.bind(1, id);
  if (!q.next()) return {{"found", false}};
  std::string detail = fmt::format("{} · {}", q.text(1).empty() ? "Staff" : q.text(1), q.text(2));
  if (q.i64(3) == 0) detail += " · Inactive";
  return {{"found", true},    {"type", "Staff"},  {"id", id},
          {"name", q.text(0)}, {"detail", detail}, {"employee_number", q.text(2)},
          {"qr", q.text(4)}};
}

// GET qr-lookup?q=: who carries this identifier; no match is an answer, not an error.
Response qrLookup(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not properly encoded");
  auto q = params->find("q");
  const std::string text = q == params->end() ? std::string{} : q->second;
  auto match = findByIdentifier(call.conn, call.schoolId(), text);
  if (!match) return ok(json::object{{"found", false}, {"query", std::string(trimmed(text))}});
  return ok(match->kind == PersonMatch::Kind::Student ? describeStudent(call.conn, match->id)
                                                      : describeStaff(call.conn, match->id));
}

}  // namespace

void addQrLookupRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/qr-lookup", Gate::perm("students", "view"), qrLookup);
}

}  // namespace corvalen::server
