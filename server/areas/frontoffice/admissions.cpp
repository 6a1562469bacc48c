// Admission applications: recorded while "pending", reviewed to "accepted",
// "rejected" or "waitlisted", and enrolled (only from "accepted") into the
// register in one transaction.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/frontoffice/common.hpp"
#include "areas/frontoffice/frontoffice.hpp"
#include "areas/school_helpers.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;
using namespace frontoffice;

namespace {

using T = FieldType;

// The table is built once and shared. The same rules serve create, which enforces required fields,
// and update, which checks only the keys sent.
const std::vector<Field>& applicationFields() {
  static const std::vector<Field> fields = {
      {.name = "name", .required = true, .maxLength = 120},
      {.name = "dob", .maxLength = 40},  // RFC 3339; only its date is kept
      {.name = "gender", .oneOf = {"M", "F"}},
      {.name = "previous_school", .maxLength = 160},
      {.name = "form", .type = T::Integer, .required = true, .range = {{1, 12}}},
      {.name = "guardian_name", .maxLength = 120},
      {.name = "guardian_phone", .maxLength = 30},
      {.name = "guardian_email", .maxLength = 120},
      {.name = "phone", .maxLength = 30},
      {.name = "county", .maxLength = 80},
      {.name = "sub_county", .maxLength = 80},
  };
  return fields;
}

// The column order here fixes the indexes that applicationJson reads, from 0 for id to 18 for
// admission_number.
constexpr const char* kColumns =
    "id, name, dob, gender, previous_school, form, guardian_name, guardian_phone, guardian_email, phone, county, "
    "sub_county, status, reviewed_by, review_notes, applied_at, reviewed_at, student_id, admission_number";

// Empty texts are left out, as the client's record leaves them out.
json::object applicationJson(const db::Query& q) {
  json::object o;
  o["id"] = q.i64(0);
  o["name"] = q.text(1);
  // dob is stored as a bare date and returned through dateTimestamp.
  if (!q.text(2).empty()) o["dob"] = dateTimestamp(q.text(2));
  const char* texts[] = {"gender", "previous_school"};
  for (int i = 0; i < 2; ++i)
    if (!q.text(3 + i).empty()) o[texts[i]] = q.text(3 + i);
  o["form"] = q.i64(5);
  const char* more[] = {"guardian_name", "guardian_phone", "guardian_email", "phone", "county", "sub_county"};
  for (int i = 0; i < 6; ++i)
    if (!q.text(6 + i).empty()) o[more[i]] = q.text(6 + i);
  o["status"] = q.text(12);
  // reviewed_by, reviewed_at and student_id stay NULL until review or enrolment, and are omitted
  // while NULL.
  if (!q.isNull(13)) o["reviewed_by"] = q.i64(13);
  if (!q.text(14).empty()) o["review_notes"] = q.text(14);
  o["applied_at"] = q.text(15);
  if (!q.isNull(16)) o["reviewed_at"] = q.text(16);
  if (!q.isNull(17)) o["student_id"] = q.i64(17);
  if (!q.text(18).empty()) o["admission_number"] = q.text(18);
  return o;
}

std::optional<json::object> fetchApplication(db::Connection& conn, std::int64_t schoolId, std::int64_t id) {
  // Matching school_id as well as id means another school's application reads as not found.
  db::Query q(conn, fmt::format("SELECT {} FROM admissions WHERE id = ? AND school_id = ?", kColumns));
  q.bind(1, id).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return applicationJson(q);
}

std::optional<std::string> statusOf(db::Connection& conn, std::int64_t schoolId, std::int64_t id) {
  db::Query q(conn, "SELECT status FROM admissions WHERE id = ? AND school_id = ?");
  q.bind(1, id).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return q.text(0);
}

Response wrongStatus(std::string_view status, std::string_view allowed) {
  // This returns a 409 naming the current status, such as "The application is enrolled; only an
  // accepted application can be enrolled".
  return failure(409, code::conflict, fmt::format("The application is {}; {}", status, allowed));
}

bool validDate(std::string_view d) {
  // This checks only the YYYY-MM-DD shape, month 1–12 and day 1–31. "2009-13-01" fails on the
  // month.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  int month = (d[5] - '0') * 10 + (d[6] - '0'), day = (d[8] - '0') * 10 + (d[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A date of birth as RFC 3339 text (or a bare date); keeps the date it names.
std::optional<std::string> birthDate(const std::string& text) {
  // Empty text is kept as empty. "2009-05-14T08:00:00Z" and "2009-05-14" both give "2009-05-14",
  // while "2009-05-14 08:00" is rejected because the character after the date must be 'T' or 't'.
  if (text.empty()) return text;
  std::string_view date = std::string_view(text).substr(0, 10);
  if (!validDate(date)) return std::nullopt;
  if (text.size() > 10 && text[10] != 'T' && text[10] != 't') return std::nullopt;
  return std::string(date);
}

// The application's values from a body; problems are answered per field.
std::optional<Values> readApplication(const json::object& body, bool creating, FieldErrors& errors) {
  // Type, length and choice errors from readValues and the dob check gather in the same map. Any
  // error at all yields nullopt.
  auto v = readValues(applicationFields(), body, creating, errors);
  if (!v) return std::nullopt;
  if (auto dob = v->find("dob"); dob != v->end()) {
    auto date = birthDate(std::get<std::string>(dob->second));
    if (!date) errors["dob"] = "must be an RFC 3339 timestamp";
    else dob->second = *date;
  }
  if (!errors.empty()) return std::nullopt;
  return v;
}

// GET admissions?status=: the applications, newest first, and the counts of every status.
Response list(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not properly encoded");
  std::string status;
  // A missing status or "all" leaves status empty. The "? = ''" test then matches every row.
  if (auto s = params->find("status"); s != params->end() && s->second != "all") status = s->second;
  json::array applications;
  {
    db::Query q(call.conn, fmt::format("SELECT {} FROM admissions WHERE school_id = ? AND (? = '' OR status = ?) "
                                       "ORDER BY applied_at DESC, id DESC",
                                       kColumns));
    q.bind(1, call.schoolId()).bind(2, status).bind(3, status);
    while (q.next()) applications.push_back(applicationJson(q));
  }
  // The five known statuses start at 0, so absent ones still appear. Any other status in the table
  // is added under its own key, and total counts every row.
  json::object counts{{"pending", 0}, {"accepted", 0}, {"rejected", 0}, {"enrolled", 0}, {"waitlisted", 0}};
  std::int64_t total = 0;
  db::Query q(call.conn, "SELECT status, COUNT(*) FROM admissions WHERE school_id = ? GROUP BY status");
  q.bind(1, call.schoolId());
  while (q.next()) {
    counts[q.text(0)] = q.i64(1);
    total += q.i64(1);
  }
  counts["total"] = total;
  return ok(json::object{{"applications", std::move(applications)}, {"counts", std::move(counts)}});
}

Response get(Call& call) {
  auto found = fetchApplication(call.conn, call.schoolId(), call.ids.at(0));
  return found ? ok(std::move(*found)) : notFound("No such application");
}

Response create(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // Passing true makes name and form required on creation.
  auto v = readApplication(*body, true, errors);
  if (!v) return invalidFields(errors);
  auto& values = *v;
  call.conn.run(
      "INSERT INTO admissions (school_id, name, dob, gender, previous_school, form, guardian_name, guardian_phone, "
      "guardian_email, phone, county, sub_county, applied_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {call.schoolId(), values["name"], values["dob"], values["gender"], values["previous_school"], values["form"],
       values["guardian_name"], values["guardian_phone"], values["guardian_email"], values["phone"],
       values["county"], values["sub_county"], utcNow()});
  // The row is read back so that the 201 body has the same shape as list and get.
  return ok(*fetchApplication(call.conn, call.schoolId(), call.conn.lastInsertId()), 201);
}

// PUT admissions/{id}: the keys sent change; only while the application is pending.
Response update(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto v = readApplication(*body, false, errors);
  if (!v) return invalidFields(errors);
  // The status check and the column updates run in one transaction. An early return skips
  // commit().
  db::Transaction tx(call.conn);
  auto status = statusOf(call.conn, call.schoolId(), call.ids.at(0));
  if (!status) return notFound("No such application");
  if (*status != "pending") return wrongStatus(*status, "only a pending application can be edited");
  for (const auto& [column, value] : *v) {
    // Required fields are not enforced on update, so an explicit empty name or a form of 0 is
    // refused here.
    if (column == "name" && std::get<std::string>(value).empty()) return invalidFields({{"name", "is required"}});
    if (column == "form" && std::get<std::int64_t>(value) == 0) return invalidFields({{"form", "is required"}});
    // The column names come from our own field table, never from the body.
    call.conn.run(fmt::format("UPDATE admissions SET {} = ? WHERE id = ?", column), {value, call.ids.at(0)});
  }
  tx.commit();
  return ok(*fetchApplication(call.conn, call.schoolId(), call.ids.at(0)));
}

// POST admissions/{id}/review {status, review_notes}: from "pending" or "waitlisted".
Response review(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {
      {.name = "status", .required = true, .oneOf = {"accepted", "rejected", "waitlisted"}},
      {.name = "review_notes", .maxLength = 2000}};
  FieldErrors errors;
  auto v = readValues(fields, *body, true, errors);
  if (!v) return invalidFields(errors);
  db::Transaction tx(call.conn);
  auto status = statusOf(call.conn, call.schoolId(), call.ids.at(0));
  if (!status) return notFound("No such application");
  // A waitlisted application can be reviewed again. Accepted, rejected and enrolled applications
  // cannot.
  if (*status != "pending" && *status != "waitlisted")
    return wrongStatus(*status, "only a pending or waitlisted application can be reviewed");
  call.conn.run("UPDATE admissions SET status = ?, review_notes = ?, reviewed_by = ?, reviewed_at = ? WHERE id = ?",
                {(*v)["status"], (*v)["review_notes"], call.principal().staffId, utcNow(), call.ids.at(0)});
  tx.commit();
  return ok(*fetchApplication(call.conn, call.schoolId(), call.ids.at(0)));
}

// The school's next free admission number: one past its highest numeric one.
std::string nextAdmissionNumber(db::Connection& conn, std::int64_t schoolId) {
  // Admission numbers containing any non-digit are ignored. With "4105", "4200" and "A12" the
  // result is "4201", and with none it is "1".
  std::int64_t next = conn.scalar("SELECT COALESCE(MAX(CAST(admission_number AS INTEGER)), 0) + 1 FROM students "
                                  "WHERE school_id = ? AND admission_number <> '' "
                                  "AND admission_number NOT GLOB '*[^0-9]*'",
                                  {schoolId})
                          .value_or(1);
  return std::to_string(next);
}

// POST admissions/{id}/enroll {admission_number?}: the accepted applicant
// becomes a student of the form applied for, in its emptiest stream.
Response enroll(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {{.name = "admission_number", .maxLength = 40}};
  FieldErrors errors;
  auto v = readValues(fields, *body, true, errors);
  if (!v) return invalidFields(errors);
  std::string number = std::get<std::string>((*v)["admission_number"]);

  db::Transaction tx(call.conn);
  const std::int64_t school = call.schoolId(), id = call.ids.at(0);
  db::Query q(call.conn,
              "SELECT status, name, dob, gender, form, guardian_name, guardian_phone, guardian_email "
              "FROM admissions WHERE id = ? AND school_id = ?");
  q.bind(1, id).bind(2, school);
  if (!q.next()) return notFound("No such application");
  // Enrolment moves the status to "enrolled", so this check also stops a second enrolment of the
  // same application.
  if (q.text(0) != "accepted") return wrongStatus(q.text(0), "only an accepted application can be enrolled");
  const std::int64_t form = q.i64(4);
  // The form must match the level of at least one class of the school before a student is created.
  if (!call.conn.scalar("SELECT 1 FROM classes WHERE school_id = ? AND level = ?", {school, form}))
    return failure(400, code::invalidField, fmt::format("The school has no class for Form {}", form),
                   {{"form", "names no class of this school"}});
  if (number.empty()) {
    number = nextAdmissionNumber(call.conn, school);
  } else if (call.conn.scalar("SELECT 1 FROM students WHERE school_id = ? AND admission_number = ?", {school, number})) {
    return failure(409, code::conflict, fmt::format("Admission number {} is already taken", number),
                   {{"admission_number", "is already taken"}});
  }
  const int year = currentTerm(call.conn, school).year;
  // Expected graduation is the current year plus the forms left to 4, never less than the current
  // year. Form 1 in 2025 gives 2028, and form 5 gives 2025. The applicant's details are still read
  // from q, which stays open.
  call.conn.run(
      "INSERT INTO students (school_id, admission_number, name, form, stream, is_active, guardian_name, "
      "guardian_phone, guardian_email, dob, gender, date_enrolled, enrolled_form, enrolled_year, "
      "expected_graduation_year) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {school, number, q.text(1), form, emptiestStream(call.conn, school, form), q.text(5), q.text(6), q.text(7),
       q.text(2), q.text(3), localToday(), form, std::int64_t{year}, std::int64_t{year + std::max<std::int64_t>(0, 4 - form)}});
  const std::int64_t studentId = call.conn.lastInsertId();
  // The application keeps the new student's id and the admission number used.
  call.conn.run("UPDATE admissions SET status = 'enrolled', student_id = ?, admission_number = ? WHERE id = ?",
                {studentId, number, id});
  tx.commit();
  return ok(json::object{{"student_id", studentId}, {"admission_number", number}});
}

}  // namespace

namespace frontoffice {
// Every stream of the school is ordered by its active students in the given form, with ties broken
// by name. With East at 30 and West at 28, West is chosen. A school with no streams gets an empty
// string.
std::string emptiestStream(db::Connection& conn, std::int64_t schoolId, std::int64_t form) {
  db::Query q(conn,
              "SELECT st.name FROM streams st WHERE st.school_id = ? ORDER BY "
              "(SELECT COUNT(*) FROM students s WHERE s.school_id = st.school_id AND s.form = ? AND s.stream = st.name "
              "AND s.is_active = 1), st.name LIMIT 1");
  q.bind(1, schoolId).bind(2, form);
  return q.next() ? q.text(0) : std::string{};
}
}  // namespace frontoffice

void addAdmissionRoutes(Router& router) {
  const std::string base = "/edu/api/v1/admissions";
  // All admission routes are gated on the students module. Review needs edit permission, and enrol
  // needs create permission, because it adds a student.
  router.add("GET", base, Gate::perm("students", "view"), list);
  router.add("POST", base, Gate::perm("students", "create"), create);
  router.add("GET", base + "/{id}", Gate::perm("students", "view"), get);
  router.add("PUT", base + "/{id}", Gate::perm("students", "edit"), update);
  router.add("POST", base + "/{id}/review", Gate::perm("students", "edit"), review);
  router.add("POST", base + "/{id}/enroll", Gate::perm("students", "create"), enroll);
}

}  // namespace corvalen::server
