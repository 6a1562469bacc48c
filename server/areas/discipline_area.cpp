// Discipline cases and merits: the collection, resolving a case and the text
// message that tells the guardian.
#include <boost/json.hpp>
#include <ctime>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "areas/school_helpers.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using T = FieldType;

// Formats the current UTC time with strftime; the two formats used here give either a
// ten-character date or a timestamp ending in Z, both well inside the 32-byte buffer.
std::string utcNow(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// Each case names its learner, so a list can show any learner of the register.
void addStudentName(db::Connection& conn, json::object& record) {
  // Looks up the case's student by id alone; when no row comes back, the record is returned
  // without the name fields rather than failing the listing.
  db::Query q(conn, "SELECT name, admission_number FROM students WHERE id = ?");
  // at() throws when the record has no student_id, so every expanded record must carry that field.
  q.bind(1, record.at("student_id").to_number<std::int64_t>());
  if (!q.next()) return;
  record["student_name"] = q.text(0);
  record["admission_number"] = q.text(1);
}

// Describes the discipline table to the generic collection code: the field checks, the filter by
// student, free-text search over three columns, the students reference, and the name expansion
// applied to each listed record.
Collection cases() {
  Collection c;
  c.path = "/edu/api/v1/students/discipline";
  c.table = "discipline_cases";
  c.module = "students";
  // Fields marked writable false are not taken from the request body; prepare, resolve and
  // notifyGuardian fill resolved_at, resolved_by and guardian_notified instead.
  c.fields = {
      {.name = "student_id", .type = T::Unsigned, .required = true},
      {.name = "type", .required = true, .maxLength = 40},
      {.name = "category", .oneOf = {"discipline", "merit"}, .defaultValue = std::string("discipline")},
      {.name = "severity", .oneOf = {"low", "medium", "high"}, .defaultValue = std::string("low")},
      {.name = "incident_date", .date = true},
      {.name = "description", .required = true, .maxLength = 2000},
      {.name = "action_taken", .maxLength = 1000},
      {.name = "term", .type = T::Integer, .range = {{0, 3}}},
      {.name = "year", .type = T::Integer, .range = {{0, 9999}}},
      {.name = "resolved", .type = T::Boolean},
      {.name = "resolved_at", .writable = false},
      {.name = "resolved_by", .type = T::Unsigned, .writable = false},
      {.name = "guardian_notified", .type = T::Boolean, .writable = false},
      {.name = "created_at", .writable = false},
  };
  c.filters = {{"student_id", "student_id", T::Unsigned}};
  c.search = {"type", "description", "action_taken"};
  c.references = {{"student_id", "students"}};
  // id DESC orders cases that share an incident date, so the order stays the same from one page to
  // the next.
  c.orderBy = "incident_date DESC, id DESC";
  c.expand = addStudentName;
  c.perPage = 500;
  c.maxPerPage = 1000;
  // Runs before a case is saved. On create, an empty category, severity or incident_date gets its
  // default, so a blank date becomes today's UTC date.
  c.prepare = [](Values& v, bool creating, const auth::Principal& who) {
    if (creating) {
      if (v["category"] == db::Value{std::string{}}) v["category"] = std::string("discipline");
      if (v["severity"] == db::Value{std::string{}}) v["severity"] = std::string("low");
      if (v["incident_date"] == db::Value{std::string{}}) v["incident_date"] = utcNow("%Y-%m-%d");
    }
    // A case logged or saved as resolved is resolved by whoever saved it.
    auto resolved = v.find("resolved");
    if (resolved == v.end()) return;
    // The value is read as an integer, so any nonzero value counts as resolved. Saving resolved as
    // false clears resolved_at to an empty string and resolved_by to 0.
    bool yes = std::get<std::int64_t>(resolved->second) != 0;
    v["resolved_at"] = yes ? utcNow("%Y-%m-%dT%H:%M:%SZ") : std::string{};
    v["resolved_by"] = yes ? who.staffId : std::int64_t{0};
  };
  return c;
}

Response resolve(Call& call, const Collection& c) {
  const std::int64_t id = call.ids.at(0);
  // The resolved = 0 condition makes a repeated call harmless, because a resolved case keeps its
  // first resolved_at and resolved_by. The school_id condition leaves other schools' cases
  // untouched.
  call.conn.run(
      "UPDATE discipline_cases SET resolved = 1, resolved_at = ?, resolved_by = ? "
      "WHERE id = ? AND school_id = ? AND resolved = 0",
      {utcNow("%Y-%m-%dT%H:%M:%SZ"), call.principal().staffId, id, call.schoolId()});
  // Read back after the update, so the response shows the stored resolution; an id that matches no
  // case of the school gives 404.
  auto record = fetchRecord(call.conn, c, call.schoolId(), id);
  if (!record) return notFound("No such case");
  return ok(std::move(*record));
}

// Queues a text message to the guardian once; asking again sends no second one.
Response notifyGuardian(Call& call, const Collection& c) {
  const std::int64_t id = call.ids.at(0);
  // The transaction spans the read of guardian_notified, the queued message and the flag update,
  // so the check and the setting of the flag commit together.
  db::Transaction tx(call.conn);
  std::string phone, message;
  bool notified = false;
  {
    db::Query q(call.conn,
                "SELECT st.guardian_phone, st.guardian_name, st.name, st.admission_number, d.type, d.category, "
                "d.incident_date, d.description, d.action_taken, d.guardian_notified, sc.name, sc.phone "
                "FROM discipline_cases d JOIN students st ON st.id = d.student_id JOIN schools sc ON sc.id = d.school_id "
                "WHERE d.id = ? AND d.school_id = ?");
    q.bind(1, id).bind(2, call.schoolId());
    if (!q.next()) return notFound("No such case");
    phone = q.text(0);
    notified = q.i64(9) != 0;
    // The guardian's name is used when present. Otherwise the message reads like "<school>: Dear
    // Parent/Guardian, <student> (Adm <number>) was involved in a discipline matter (<type>) on
    // <date>. <description>".
    std::string greeting = q.text(1).empty() ? "Dear Parent/Guardian" : "Dear " + q.text(1);
    std::string what = q.text(5) == "merit" ? fmt::format("has been recognised: {}", q.text(4))
                                             : fmt::format("was involved in a discipline matter ({})", q.text(4));
    message = fmt::format("{}: {}, {} (Adm {}) {} on {}. {}", q.text(10), greeting, q.text(2), q.text(3), what,
                          q.text(6), q.text(7));
    if (!q.text(8).empty()) message += " Action taken: " + q.text(8) + ".";
    if (!q.text(11).empty()) message += " Please contact the school on " + q.text(11) + ".";
  }
  // When the guardian was already notified, nothing is queued and the current record is returned
  // with 200. A missing phone number only fails the call when a message would actually be sent.
  if (!notified) {
    if (phone.empty())
      return failure(400, code::invalidField, "The student's guardian has no phone number",
                     {{"guardian_phone", "is not set for this student"}});
    queueMessage(call.conn, call.schoolId(), "sms", phone, "", message, "discipline_alert", id,
                 call.principal().staffId);
    // Keyed by id alone; the select above has already matched the case to this school inside the
    // same transaction.
    call.conn.run("UPDATE discipline_cases SET guardian_notified = 1 WHERE id = ?", {id});
  }
  tx.commit();
  return ok(*fetchRecord(call.conn, c, call.schoolId(), id));
}

}  // namespace

// Adds the generic collection routes and two POST actions that need the students edit permission.
// Both lambdas capture the same collection reference, so the actions return records in the
// collection's own shape.
void addDisciplineArea(Router& router) {
  CollectionRef c = addCollection(router, cases());
  router.add("POST", "/edu/api/v1/students/discipline/{id}/resolve", Gate::perm("students", "edit"),
             [c](Call& call) { return resolve(call, *c); });
  router.add("POST", "/edu/api/v1/students/discipline/{id}/notify-guardian", Gate::perm("students", "edit"),
             [c](Call& call) { return notifyGuardian(call, *c); });
}

}  // namespace corvalen::server
