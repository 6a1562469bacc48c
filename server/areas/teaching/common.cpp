/*
 * Shared helpers for the teaching handlers: fixed lists of appraisal standards and observation
 * criteria, turning a request body into a JSON object, checking placement fields and a date
 * against the caller's school, option lists for forms, and an owner-or-principal check. A handler
 * first calls bodyObject, wraps the result in a BodyReader, then passes that reader to
 * readPlacement and readDate. Those two record problems on the reader instead of returning them,
 * so the caller checks the reader once at the end.
 */
#include <boost/json.hpp>
#include <fmt/format.h>

#include "fields.hpp"

#include "areas/teaching/teaching.hpp"

namespace corvalen::server::teaching {
namespace json = boost::json;

// The function-local static is built on the first call, so the returned reference stays valid for
// the life of the program.
const std::vector<std::string>& tpadStandards() {
  static const std::vector<std::string> standards = {
      "Professional knowledge and application",
      "Time management",
      "Innovation and creativity in teaching",
      "Learner protection, safety, discipline and welfare",
      "Promotion of co-curricular activities",
      "Professional development",
      "Collaboration with parents, guardians and other stakeholders",
  };
  return standards;
}

// Order matters: callers store each criterion with sort_order equal to its index plus one, and
// fixed ten-element rating arrays line up with these ten entries by position.
const std::vector<std::string>& observationCriteria() {
  static const std::vector<std::string> criteria = {
      "Lesson planning and preparation (scheme of work, lesson plan)",
      "Introduction and set induction",
      "Mastery and presentation of content",
      "Learner involvement and participation",
      "Use of teaching and learning resources",
      "Questioning techniques and feedback",
      "Classroom management and organisation",
      "Integration of core competencies, values and PCIs",
      "Assessment for learning during the lesson",
      "Lesson conclusion and summary",
  };
  return criteria;
}

Result<json::object> bodyObject(const Call& call) {
  if (call.request.body.empty()) return fail("The request body must be a JSON object");
  json::error_code ec;
  json::value v = json::parse(call.request.body, ec);
  if (ec) return fail("The request body is not valid JSON");
  // A body that parses to a JSON string is parsed a second time, so a doubly encoded object still
  // yields an object. Only one level is unwrapped.
  if (v.is_string()) {
    v = json::parse(v.get_string(), ec);
    if (ec) return fail("The request body's text is not valid JSON");
  }
  if (!v.is_object()) return fail("The request body must be a JSON object");
  return std::move(v.get_object());
}

namespace {
// The table name is formatted into the SQL text, so only the fixed table names used in this file
// belong here. The id and school are bound as parameters.
bool ofSchool(db::Connection& conn, const char* table, std::int64_t school, std::int64_t id) {
  return conn.scalar(fmt::format("SELECT 1 FROM {} WHERE id = ? AND school_id = ?", table), {id, school}).has_value();
}
}  // namespace

// For subject_id and class_id, 0 means none. When subjectAndClassRequired is set, a 0 is reported
// as required. Any positive id must belong to the caller's school.
Placement readPlacement(Call& call, operations::BodyReader& in, bool subjectAndClassRequired) {
  Placement p;
  const std::int64_t school = call.schoolId();
  struct Ref {
    const char* key;
    const char* table;
    const char* what;
    std::int64_t* out;
  } refs[] = {{"subject_id", "subjects", "subject", &p.subject}, {"class_id", "classes", "class", &p.cls}};
  for (const auto& r : refs) {
    *r.out = in.whole(r.key, 0, 0, INT64_MAX);
    // A key that whole() already rejected skips the further checks, so each key gets at most one
    // message.
    if (in.errors.count(r.key)) continue;
    if (*r.out == 0 && subjectAndClassRequired) in.fail(r.key, "is required");
    else if (*r.out > 0 && !ofSchool(call.conn, r.table, school, *r.out))
      in.fail(r.key, fmt::format("names no {} of this school", r.what));
  }
  p.stream = in.text("stream", 100);
  // The stream is matched by name without regard to case, so "east" matches a stored "East". An
  // empty stream means none and is not looked up.
  if (!p.stream.empty() && !in.errors.count("stream") &&
      !call.conn.scalar("SELECT 1 FROM streams WHERE school_id = ? AND name = ? COLLATE NOCASE", {school, p.stream}))
    in.fail("stream", "names no stream of this school");
  p.term = in.whole("term", 0, 1, 3);
  p.year = in.whole("year", 0, 2000, 2100);
  // has() tells an absent key apart from one that whole() defaulted to 0, so term and year are
  // always required.
  if (!in.has("term")) in.fail("term", "is required");
  if (!in.has("year")) in.fail("year", "is required");
  return p;
}

std::string readDate(operations::BodyReader& in) {
  std::string date = in.text("date", 10);
  // An empty date is accepted; only a non-empty one must be a real calendar date.
  if (!date.empty() && !isCalendarDate(date)) in.fail("date", "must be a real date written YYYY-MM-DD");
  return date;
}

json::object options(db::Connection& conn, std::int64_t schoolId) {
  // named binds the school id as the query's only parameter and turns each row into an {id, name}
  // object.
  auto named = [&](const char* sql) {
    json::array out;
    db::Query q(conn, sql);
    q.bind(1, schoolId);
    while (q.next()) out.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}});
    return out;
  };
  json::array streams;
  db::Query q(conn, "SELECT name FROM streams WHERE school_id = ? ORDER BY name");
  q.bind(1, schoolId);
  while (q.next()) streams.push_back(json::string(q.text(0)));
  // Subjects sort by name without regard to case, classes by level and then name, and streams by
  // plain name.
  return {{"subjects", named("SELECT id, name FROM subjects WHERE school_id = ? ORDER BY name COLLATE NOCASE")},
          {"classes", named("SELECT id, name FROM classes WHERE school_id = ? ORDER BY level, name")},
          {"streams", std::move(streams)}};
}

std::string schoolName(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn, "SELECT name FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  // Yields an empty string when no school has this id.
  return q.next() ? q.text(0) : std::string();
}

// An owner returns early without a query. Otherwise the staff member's role name is lowercased
// before comparing, so "Principal" and "PRINCIPAL" both qualify.
bool ownerOrPrincipal(Call& call) {
  if (call.principal().isOwner) return true;
  return call.conn
      .scalar("SELECT 1 FROM staff s JOIN roles r ON r.id = s.role_id WHERE s.id = ? AND lower(r.name) = 'principal'",
              {call.principal().staffId})
      .has_value();
}

}  // namespace corvalen::server::teaching
