// Schemes of work with their weekly entries, records of work covered and
// lesson plans. Each is kept with its author; a scheme entry ticked as covered
// keeps the school's date of the day it was ticked.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/operations/body.hpp"
#include "documents.hpp"
#include "areas/school_clock.hpp"
#include "areas/teaching/teaching.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;
using operations::BodyReader;

// Stores and serves three kinds of teaching paperwork for each school: schemes of work with
// numbered weekly lesson entries, records of work covered, and lesson plans. Every handler scopes
// its reads and writes by the caller's school id, and every new row takes the signed-in staff
// member's id as its author. Create handlers read the body through teaching::bodyObject and a
// BodyReader, collect every field error before writing, and refuse with the whole set. Scheme
// reads go through fetchScheme, which joins the subject, class and author names and appends the
// entries in week and lesson order. The PDF handler renders that same JSON, so a field added there
// reaches both the screen and the document.
const std::vector<std::string> kTeachingRecordMigrations = {
    R"sql(
CREATE TABLE teaching_schemes (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream TEXT NOT NULL DEFAULT '',
  term INTEGER NOT NULL,
  year INTEGER NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  author_id INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX teaching_schemes_school ON teaching_schemes(school_id, year, term);
CREATE TABLE teaching_scheme_entries (
  id INTEGER PRIMARY KEY,
  scheme_id INTEGER NOT NULL REFERENCES teaching_schemes(id) ON DELETE CASCADE,
  week_no INTEGER NOT NULL,
  lesson_no INTEGER NOT NULL,
  strand TEXT NOT NULL,
  sub_strand TEXT NOT NULL DEFAULT '',
  specific_outcomes TEXT NOT NULL DEFAULT '',
  key_inquiry TEXT NOT NULL DEFAULT '',
  learning_experiences TEXT NOT NULL DEFAULT '',
  resources TEXT NOT NULL DEFAULT '',
  assessment TEXT NOT NULL DEFAULT '',
  reflection TEXT NOT NULL DEFAULT '',
  covered INTEGER NOT NULL DEFAULT 0,
  covered_date TEXT NOT NULL DEFAULT '',
  author_id INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX teaching_scheme_entries_scheme ON teaching_scheme_entries(scheme_id, week_no, lesson_no);
CREATE TABLE teaching_records (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream TEXT NOT NULL DEFAULT '',
  date TEXT NOT NULL DEFAULT '',
  week_no INTEGER NOT NULL DEFAULT 0,
  lesson_no INTEGER NOT NULL DEFAULT 0,
  term INTEGER NOT NULL,
  year INTEGER NOT NULL,
  work_covered TEXT NOT NULL,
  remarks TEXT NOT NULL DEFAULT '',
  scheme_id INTEGER,
  author_id INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX teaching_records_school ON teaching_records(school_id, date);
CREATE TABLE lesson_plans (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream TEXT NOT NULL DEFAULT '',
  date TEXT NOT NULL DEFAULT '',
  duration TEXT NOT NULL DEFAULT '',
  week_no INTEGER NOT NULL DEFAULT 0,
  lesson_no INTEGER NOT NULL DEFAULT 0,
  roll INTEGER NOT NULL DEFAULT 0,
  term INTEGER NOT NULL,
  year INTEGER NOT NULL,
  strand TEXT NOT NULL DEFAULT '',
  sub_strand TEXT NOT NULL DEFAULT '',
  specific_outcomes TEXT NOT NULL DEFAULT '',
  key_inquiry TEXT NOT NULL DEFAULT '',
  core_competencies TEXT NOT NULL DEFAULT '',
  "values" TEXT NOT NULL DEFAULT '',
  pcis TEXT NOT NULL DEFAULT '',
  resources TEXT NOT NULL DEFAULT '',
  introduction TEXT NOT NULL DEFAULT '',
  development TEXT NOT NULL DEFAULT '',
  conclusion TEXT NOT NULL DEFAULT '',
  extended_activities TEXT NOT NULL DEFAULT '',
  reflection TEXT NOT NULL DEFAULT '',
  author_id INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX lesson_plans_school ON lesson_plans(school_id, date);
)sql",
};

namespace {

using teaching::Placement;

// Subject, class and author as the screens read them: {id, name} objects.
constexpr const char* kNames =
    "COALESCE(su.name, ''), COALESCE(c.name, ''), COALESCE(au.name, '') ";
// Any query that uses these joins must alias its main table as x. The LEFT JOINs keep a row whose
// subject, class or author is gone, and COALESCE turns the missing name into an empty string.
constexpr const char* kJoins =
    "LEFT JOIN subjects su ON su.id = x.subject_id LEFT JOIN classes c ON c.id = x.class_id "
    "LEFT JOIN staff au ON au.id = x.author_id ";

// Builds the {id, name} pair the screens read; for example, named(4, "Maths") gives {"id": 4,
// "name": "Maths"}.
json::object named(std::int64_t id, std::string name) { return {{"id", id}, {"name", std::move(name)}}; }

// ---- schemes ----

constexpr const char* kSchemeSelect =
    "SELECT x.id, x.subject_id, x.class_id, x.author_id, x.stream, x.term, x.year, x.title, x.created_at, "
    " COALESCE(su.name, ''), COALESCE(c.name, ''), COALESCE(au.name, ''), "
    " (SELECT COUNT(*) FROM teaching_scheme_entries e WHERE e.scheme_id = x.id), "
    " (SELECT COUNT(*) FROM teaching_scheme_entries e WHERE e.scheme_id = x.id AND e.covered = 1) "
    "FROM teaching_schemes x ";

// Maps a kSchemeSelect row by position: columns 0 to 8 are the scheme's own fields, 9 to 11 are
// the subject, class and author names, 12 is the entry count and 13 is the count ticked covered. A
// scheme with five entries, two of them ticked, gives entries_count 5 and covered_count 2.
// Reordering the SELECT means changing these indexes.
json::object schemeJson(const db::Query& q) {
  return {{"id", q.i64(0)},         {"subject_id", q.i64(1)}, {"class_id", q.i64(2)},
          {"subject", named(q.i64(1), q.text(9))},          {"class", named(q.i64(2), q.text(10))},
          {"author", named(q.i64(3), q.text(11))},          {"author_id", q.i64(3)},
          {"stream", q.text(4)},    {"term", q.i64(5)},       {"year", q.i64(6)},
          {"title", q.text(7)},     {"created_at", q.text(8)},
          {"entries_count", q.i64(12)}, {"covered_count", q.i64(13)}};
}

// One column list shared by every entry read, so entryJson's indexes 0 to 13 stay in step with the
// three queries that use it.
constexpr const char* kEntryColumns =
    "id, scheme_id, week_no, lesson_no, strand, sub_strand, specific_outcomes, key_inquiry, learning_experiences, "
    "resources, assessment, reflection, covered, covered_date";

// covered is stored as 0 or 1 and returned as a JSON boolean.
json::object entryJson(const db::Query& q) {
  return {{"id", q.i64(0)},          {"scheme_id", q.i64(1)},         {"week_no", q.i64(2)},
          {"lesson_no", q.i64(3)},   {"strand", q.text(4)},           {"sub_strand", q.text(5)},
          {"specific_outcomes", q.text(6)}, {"key_inquiry", q.text(7)}, {"learning_experiences", q.text(8)},
          {"resources", q.text(9)},  {"assessment", q.text(10)},      {"reflection", q.text(11)},
          {"covered", q.i64(12) != 0}, {"covered_date", q.text(13)}};
}

// Returns nothing when the id is unknown or belongs to another school; callers turn that into a
// 404.
std::optional<json::object> fetchScheme(db::Connection& conn, std::int64_t school, std::int64_t id) {
  db::Query q(conn, std::string(kSchemeSelect) + kJoins + "WHERE x.id = ? AND x.school_id = ?");
  q.bind(1, id).bind(2, school);
  if (!q.next()) return std::nullopt;
  json::object out = schemeJson(q);
  // The entries need no school filter because the scheme row was just found under this school. The
  // id tie-break orders two entries that share a week and lesson.
  db::Query e(conn, fmt::format("SELECT {} FROM teaching_scheme_entries WHERE scheme_id = ? "
                                "ORDER BY week_no, lesson_no, id",
                                kEntryColumns));
  e.bind(1, id);
  json::array entries;
  while (e.next()) entries.push_back(entryJson(e));
  out["entries"] = std::move(entries);
  return out;
}

// Both options routes share this handler; it returns the school's subjects, classes and streams
// for the screens' pickers.
Response options(Call& call) { return ok(teaching::options(call.conn, call.schoolId())); }

Response listSchemes(Call& call) {
  // Returns at most 1000 schemes, newest year and term first, then by subject name, class name and
  // id.
  db::Query q(call.conn, std::string(kSchemeSelect) + kJoins +
                             "WHERE x.school_id = ? ORDER BY x.year DESC, x.term DESC, su.name, c.name, x.id LIMIT 1000");
  q.bind(1, call.schoolId());
  json::array out;
  while (q.next()) out.push_back(schemeJson(q));
  return ok(std::move(out));
}

Response getScheme(Call& call) {
  // ids.at(0) is the {id} segment of the route.
  auto s = fetchScheme(call.conn, call.schoolId(), call.ids.at(0));
  if (!s) return notFound("No such scheme of work");
  return ok(std::move(*s));
}

Response createScheme(Call& call) {
  auto body = teaching::bodyObject(call);
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  // true makes subject and class required. readPlacement records its errors in `in`, so they are
  // reported together with the title's.
  Placement p = teaching::readPlacement(call, in, true);
  std::string title = in.text("title", 200);
  if (!in.ok()) return invalidFields(in.errors);
  call.conn.run("INSERT INTO teaching_schemes (school_id, subject_id, class_id, stream, term, year, title, author_id) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), p.subject, p.cls, p.stream, p.term, p.year, title, call.principal().staffId});
  // The row was just inserted under this school, so the fetch finds it. The reply is the full
  // scheme with an empty entries list, under status 201.
  return ok(*fetchScheme(call.conn, call.schoolId(), call.conn.lastInsertId()), 201);
}

Response addEntry(Call& call) {
  auto body = teaching::bodyObject(call);
  if (!body) return badBody(body.error());
  // The scheme is checked before any field is read, so an entry for an unknown or foreign scheme
  // gets a 404 even when its fields are also invalid.
  if (!call.conn.scalar("SELECT 1 FROM teaching_schemes WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}))
    return notFound("No such scheme of work");
  BodyReader in(*body);
  // Week must be 1 to 60 and lesson 1 to 20; each defaults to 1 when absent.
  const std::int64_t week = in.whole("week_no", 1, 1, 60), lesson = in.whole("lesson_no", 1, 1, 20);
  const std::string strand = in.text("strand", 500, true);
  std::vector<db::Value> texts;
  // These keys follow the column order of the INSERT below, sub_strand through reflection. A key
  // added here needs its column and placeholder added there too.
  static const char* const kTexts[] = {"sub_strand", "specific_outcomes", "key_inquiry", "learning_experiences",
                                       "resources",  "assessment",        "reflection"};
  for (const char* key : kTexts) texts.emplace_back(in.text(key, 5000));
  if (!in.ok()) return invalidFields(in.errors);
  // The values go in placeholder order: scheme, week, lesson and strand, then the seven texts,
  // then the author. That makes twelve values for the twelve question marks.
  std::vector<db::Value> values{call.ids.at(0), week, lesson, strand};
  values.insert(values.end(), texts.begin(), texts.end());
  values.emplace_back(call.principal().staffId);
  call.conn.run("INSERT INTO teaching_scheme_entries (scheme_id, week_no, lesson_no, strand, sub_strand, "
                "specific_outcomes, key_inquiry, learning_experiences, resources, assessment, reflection, author_id) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                values);
  // Reads the new row back so the reply carries the column defaults: covered 0 and an empty
  // covered_date.
  db::Query q(call.conn, fmt::format("SELECT {} FROM teaching_scheme_entries WHERE id = ?", kEntryColumns));
  q.bind(1, call.conn.lastInsertId());
  q.next();
  return ok(entryJson(q), 201);
}

// Ticks or unticks an entry; ticking records the school's date of today.
Response toggleEntry(Call& call) {
  // The join with teaching_schemes limits the toggle to entries of this school's schemes. The
  // stored covered value decides the new one.
  auto covered = call.conn.scalar(
      "SELECT e.covered FROM teaching_scheme_entries e JOIN teaching_schemes s ON s.id = e.scheme_id "
      "WHERE e.id = ? AND s.school_id = ?",
      {call.ids.at(0), call.schoolId()});
  if (!covered) return notFound("No such scheme entry");
  // now is the new state: a stored 0 becomes ticked, and anything else becomes unticked.
  const bool now = *covered == 0;
  call.conn.run("UPDATE teaching_scheme_entries SET covered = ?, covered_date = ? WHERE id = ?",
                {std::int64_t{now}, now ? schoolToday() : std::string(), call.ids.at(0)});
  db::Query q(call.conn, fmt::format("SELECT {} FROM teaching_scheme_entries WHERE id = ?", kEntryColumns));
  q.bind(1, call.ids.at(0));
  q.next();
  return ok(entryJson(q));
}

// The scheme as a printable document with signature lines, for inspections.
Response schemePdf(Call& call) {
  auto s = fetchScheme(call.conn, call.schoolId(), call.ids.at(0));
  if (!s) return notFound("No such scheme of work");
  // Every key read with str is stored as a string by schemeJson or entryJson; as_string would
  // throw on any other kind.
  auto str = [](const json::value& v) { return std::string(v.as_string()); };
  const std::string subject = str(s->at("subject").at("name")), cls = str(s->at("class").at("name"));
  PdfWriter pdf;
  pdf.heading(teaching::schoolName(call.conn, call.schoolId()));
  pdf.text("SCHEME OF WORK", {14, true, false, PdfWriter::Align::Centre, 10});
  pdf.rule();
  pdf.labelled("Subject", subject);
  // When a stream is set, it follows the class after a space; for example, class Form 2 with
  // stream East prints "Form 2 East".
  pdf.labelled("Class", cls + (str(s->at("stream")).empty() ? "" : " " + str(s->at("stream"))));
  pdf.labelled("Term", fmt::format("Term {}, {}", s->at("term").as_int64(), s->at("year").as_int64()));
  if (!str(s->at("title")).empty()) pdf.labelled("Title", str(s->at("title")));
  pdf.labelled("Prepared by", str(s->at("author").at("name")));
  pdf.space(8);
  std::vector<std::vector<std::string>> rows;
  for (const auto& e : s->at("entries").as_array()) {
    const auto& o = e.as_object();
    // Adds one row per entry, in week and lesson order. Key inquiry, learning experiences,
    // assessment and reflection are left out of the printed table, and a ticked entry shows "Yes"
    // followed by its covered date.
    rows.push_back({std::to_string(o.at("week_no").as_int64()), std::to_string(o.at("lesson_no").as_int64()),
                    str(o.at("strand")), str(o.at("sub_strand")), str(o.at("specific_outcomes")),
                    str(o.at("resources")), o.at("covered").as_bool() ? "Yes " + str(o.at("covered_date")) : "No"});
  }
  // A scheme with no entries prints a sentence instead of an empty table.
  if (rows.empty()) pdf.paragraph("No weekly entries yet.");
  else pdf.table({"Wk", "Lsn", "Strand", "Sub-strand", "Specific outcomes", "Resources", "Covered"}, rows);
  pdf.space(16);
  pdf.signature("Teacher");
  pdf.signature("Head of Department");
  pdf.signature("Principal");
  auto bytes = pdf.finish();
  // A failed render becomes a 500 that carries the writer's message.
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  // The file name is built from subject, class, term and year, then passed through safeFileName
  // before it goes into the reply.
  return sendDocument({"application/pdf",
                       safeFileName(fmt::format("Scheme_of_Work_{}_{}_Term{}_{}.pdf", subject, cls,
                                                s->at("term").as_int64(), s->at("year").as_int64())),
                       std::move(*bytes)});
}

// ---- records of work ----

Response listRecords(Call& call) {
  // The record's own columns are 0 to 12, so kNames lands at 13 to 15. A NULL scheme_id reads back
  // as 0.
  db::Query q(call.conn,
              std::string("SELECT x.id, x.subject_id, x.class_id, x.author_id, x.stream, x.date, x.week_no, x.lesson_no, "
                          "x.term, x.year, x.work_covered, x.remarks, COALESCE(x.scheme_id, 0), ") +
                  kNames + "FROM teaching_records x " + kJoins +
                  "WHERE x.school_id = ? ORDER BY x.date DESC, x.id DESC LIMIT 1000");
  q.bind(1, call.schoolId());
  json::array out;
  while (q.next())
    out.push_back(json::object{{"id", q.i64(0)},          {"subject", named(q.i64(1), q.text(13))},
                               {"class", named(q.i64(2), q.text(14))}, {"author", named(q.i64(3), q.text(15))},
                               {"subject_id", q.i64(1)},  {"class_id", q.i64(2)},   {"stream", q.text(4)},
                               {"date", q.text(5)},       {"week_no", q.i64(6)},    {"lesson_no", q.i64(7)},
                               {"term", q.i64(8)},        {"year", q.i64(9)},       {"work_covered", q.text(10)},
                               {"remarks", q.text(11)},   {"scheme_id", q.i64(12)}});
  return ok(std::move(out));
}

Response createRecord(Call& call) {
  auto body = teaching::bodyObject(call);
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  Placement p = teaching::readPlacement(call, in, true);
  // The date is either empty or "YYYY-MM-DD", as readDate checks.
  const std::string date = teaching::readDate(in);
  // Unlike scheme entries, week and lesson may be 0 here, which is the default and means not
  // given.
  const std::int64_t week = in.whole("week_no", 0, 0, 60), lesson = in.whole("lesson_no", 0, 0, 20);
  const std::string work = in.text("work_covered", 5000, true), remarks = in.text("remarks", 2000);
  // A scheme_id of 0 or an absent one ties the record to no scheme. A positive id must name a
  // scheme of this school; if it does not, the failure joins the other field errors instead of
  // ending the request.
  const std::int64_t scheme = in.whole("scheme_id", 0, 0, INT64_MAX);
  if (scheme > 0 && !call.conn.scalar("SELECT 1 FROM teaching_schemes WHERE id = ? AND school_id = ?",
                                      {scheme, call.schoolId()}))
    in.fail("scheme_id", "names no scheme of work of this school");
  if (!in.ok()) return invalidFields(in.errors);
  // A scheme of 0 is stored as NULL, which listRecords reads back as 0.
  call.conn.run("INSERT INTO teaching_records (school_id, subject_id, class_id, stream, date, week_no, lesson_no, term, "
                "year, work_covered, remarks, scheme_id, author_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), p.subject, p.cls, p.stream, date, week, lesson, p.term, p.year, work, remarks,
                 scheme > 0 ? db::Value{scheme} : db::Value{}, call.principal().staffId});
  // Only the new id is returned, whereas createScheme returns the full row.
  return ok(json::object{{"id", call.conn.lastInsertId()}}, 201);
}

// ---- lesson plans ----

const std::vector<std::string> kPlanTexts = {"strand",         "sub_strand", "specific_outcomes", "key_inquiry",
                                             "core_competencies", "values",  "pcis",              "resources",
                                             "introduction",   "development", "conclusion",       "extended_activities",
                                             "reflection"};

// kPlanTexts drives both this column list and the INSERT in createPlan. "values" is quoted because
// VALUES is an SQL keyword.
Response listPlans(Call& call) {
  std::string columns;
  // Builds text like `, x."strand", x."sub_strand"`, with one quoted column for each text.
  for (const auto& t : kPlanTexts) columns += fmt::format(", x.\"{}\"", t);
  // The plan's own columns are 0 to 11, kNames fills 12 to 14, and the thirteen texts follow from
  // 15 in kPlanTexts order.
  db::Query q(call.conn,
              "SELECT x.id, x.subject_id, x.class_id, x.author_id, x.stream, x.date, x.duration, x.week_no, x.lesson_no, "
              "x.roll, x.term, x.year, " + std::string(kNames) + columns + " FROM lesson_plans x " + kJoins +
                  "WHERE x.school_id = ? ORDER BY x.date DESC, x.id DESC LIMIT 1000");
  q.bind(1, call.schoolId());
  json::array out;
  while (q.next()) {
    json::object o{{"id", q.i64(0)},        {"subject", named(q.i64(1), q.text(12))},
                   {"class", named(q.i64(2), q.text(13))}, {"author", named(q.i64(3), q.text(14))},
                   {"subject_id", q.i64(1)}, {"class_id", q.i64(2)}, {"stream", q.text(4)},  {"date", q.text(5)},
                   {"duration", q.text(6)},  {"week_no", q.i64(7)},  {"lesson_no", q.i64(8)}, {"roll", q.i64(9)},
                   {"term", q.i64(10)},      {"year", q.i64(11)}};
    // Text i sits at column 15 + i; for example, reflection, the thirteenth, is at 27.
    for (std::size_t i = 0; i < kPlanTexts.size(); ++i) o[kPlanTexts[i]] = q.text(15 + static_cast<int>(i));
    out.push_back(std::move(o));
  }
  return ok(std::move(out));
}

Response createPlan(Call& call) {
  auto body = teaching::bodyObject(call);
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  Placement p = teaching::readPlacement(call, in, true);
  const std::string date = teaching::readDate(in), duration = in.text("duration", 50);
  // Week and lesson default to 0, meaning unset, with caps of 60 and 20; roll is 0 to 500.
  const std::int64_t week = in.whole("week_no", 0, 0, 60), lesson = in.whole("lesson_no", 0, 0, 20),
                     roll = in.whole("roll", 0, 0, 500);
  // Eleven fixed values for the eleven fixed placeholders, in the INSERT's column order.
  std::vector<db::Value> values{call.schoolId(), p.subject, p.cls, p.stream, date, duration, week, lesson, roll,
                                p.term, p.year};
  std::string columns, marks;
  // Each text adds its value, its quoted column and one placeholder in the same step, so the three
  // lists stay aligned.
  for (const auto& t : kPlanTexts) {
    values.emplace_back(in.text(t, 5000));
    columns += fmt::format(", \"{}\"", t);
    marks += ", ?";
  }
  if (!in.ok()) return invalidFields(in.errors);
  // The author comes last, matching the final placeholder.
  values.emplace_back(call.principal().staffId);
  call.conn.run("INSERT INTO lesson_plans (school_id, subject_id, class_id, stream, date, duration, week_no, lesson_no, "
                "roll, term, year" + columns + ", author_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?" + marks + ", ?)",
                values);
  return ok(json::object{{"id", call.conn.lastInsertId()}}, 201);
}

Response deletePlan(Call& call) {
  // run returns the number of rows deleted. A count of 0 covers both an unknown id and a plan of
  // another school.
  if (call.conn.run("DELETE FROM lesson_plans WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such lesson plan");
  return ok(nullptr);
}

}  // namespace

// All routes sit under /edu/api/v1/teaching behind academic permissions: view for reads, create
// for new rows, edit for the tick and delete for removing a plan. Schemes, entries and records
// have no delete route here.
void addTeachingRecordsArea(Router& router) {
  const std::string base = "/edu/api/v1/teaching";
  router.add("GET", base + "/options", Gate::perm("academic", "view"), options);
  router.add("GET", base + "/schemes", Gate::perm("academic", "view"), listSchemes);
  router.add("POST", base + "/schemes", Gate::perm("academic", "create"), createScheme);
  router.add("GET", base + "/schemes/{id}", Gate::perm("academic", "view"), getScheme);
  router.add("GET", base + "/schemes/{id}/pdf", Gate::perm("academic", "view"), schemePdf);
  router.add("POST", base + "/schemes/{id}/entries", Gate::perm("academic", "create"), addEntry);
  router.add("POST", base + "/entries/{id}/toggle", Gate::perm("academic", "edit"), toggleEntry);
  router.add("GET", base + "/records", Gate::perm("academic", "view"), listRecords);
  router.add("POST", base + "/records", Gate::perm("academic", "create"), createRecord);
  router.add("GET", base + "/lesson-plans/options", Gate::perm("academic", "view"), options);
  router.add("GET", base + "/lesson-plans", Gate::perm("academic", "view"), listPlans);
  router.add("POST", base + "/lesson-plans", Gate::perm("academic", "create"), createPlan);
  router.add("DELETE", base + "/lesson-plans/{id}", Gate::perm("academic", "delete"), deletePlan);
}

}  // namespace corvalen::server
