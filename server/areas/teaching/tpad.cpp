// TPAD appraisals: one per teacher, term and year, seeded with the teaching
// standards; ratings line by line; the summary the regulatory overview shows.
#include <array>
#include <map>
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/operations/body.hpp"
#include "documents.hpp"
#include "areas/school_helpers.hpp"
#include "areas/teaching/teaching.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;
using operations::BodyReader;

// Keeps TPAD appraisals for each school, one per teacher, term and year, each seeded with a rating
// line per teaching standard when created. Create and update run readAppraisal for field checks
// and duplicate for the teacher, term and year rule before writing. Reads share kSelect, which
// also computes the overall rating and line count, and fetch adds the lines. rate changes one line
// and stamps its appraisal's updated_at, which summary reports as last_synced. The PDF is rendered
// from fetch's JSON, and seedTPADDemo fills a demo school with appraisals in each of the four
// statuses.
const std::vector<std::string> kTPADMigrations = {
    R"sql(
CREATE TABLE tpad_appraisals (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  teacher_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  appraiser_id INTEGER REFERENCES staff(id) ON DELETE SET NULL,
  term INTEGER NOT NULL,
  year INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  teacher_comments TEXT NOT NULL DEFAULT '',
  appraiser_comments TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (school_id, teacher_id, term, year)
);
CREATE INDEX tpad_appraisals_period ON tpad_appraisals(school_id, year, term);
CREATE TABLE tpad_ratings (
  id INTEGER PRIMARY KEY,
  appraisal_id INTEGER NOT NULL REFERENCES tpad_appraisals(id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL,
  standard TEXT NOT NULL,
  self_rating INTEGER NOT NULL DEFAULT 0,
  appraiser_rating INTEGER NOT NULL DEFAULT 0,
  evidence TEXT NOT NULL DEFAULT '',
  comment TEXT NOT NULL DEFAULT ''
);
CREATE INDEX tpad_ratings_appraisal ON tpad_ratings(appraisal_id, sort_order);
)sql",
};

namespace {

// These are the only statuses readAppraisal accepts. update sets any of them from any other, with
// no order between them.
const std::vector<std::string> kStatuses = {"draft", "self_assessed", "appraised", "agreed"};

// The overall figure: per rated line the appraiser's rating, else the self
// rating; the mean of those, two decimals; 0 when no line is rated.
constexpr const char* kSelect =
    "SELECT a.id, a.teacher_id, COALESCE(t.name, ''), COALESCE(a.appraiser_id, 0), COALESCE(p.name, ''), a.term, "
    " a.year, a.status, a.teacher_comments, a.appraiser_comments, "
    " COALESCE((SELECT ROUND(AVG(CASE WHEN r.appraiser_rating > 0 THEN r.appraiser_rating ELSE r.self_rating END), 2) "
    "  FROM tpad_ratings r WHERE r.appraisal_id = a.id AND (r.self_rating > 0 OR r.appraiser_rating > 0)), 0), "
    " (SELECT COUNT(*) FROM tpad_ratings r WHERE r.appraisal_id = a.id) "
    "FROM tpad_appraisals a LEFT JOIN staff t ON t.id = a.teacher_id LEFT JOIN staff p ON p.id = a.appraiser_id ";

// Maps kSelect by position: 0 id, 1 teacher, 2 teacher name, 3 appraiser (0 when none), 4
// appraiser name, 5 term, 6 year, 7 status, 8 and 9 comments, 10 overall rating, 11 line count.
// Take lines rated (self 4, appraiser 0), (self 3, appraiser 5) and (0, 0): the third is skipped
// and the overall figure is (4 + 5) / 2 = 4.5.
json::object appraisalJson(const db::Query& q) {
  json::object o{{"id", q.i64(0)},          {"teacher_id", q.i64(1)},        {"appraiser_id", q.i64(3)},
                 {"term", q.i64(5)},        {"year", q.i64(6)},              {"status", q.text(7)},
                 {"teacher_comments", q.text(8)}, {"appraiser_comments", q.text(9)},
                 {"overall_rating", q.f64(10)},   {"ratings_count", q.i64(11)}};
  // A name is left out, rather than sent empty, when the staff row is gone or unnamed;
  // appraisalPdf therefore reads names through a contains check.
  if (!q.text(2).empty()) o["teacher_name"] = q.text(2);
  if (!q.text(4).empty()) o["appraiser_name"] = q.text(4);
  return o;
}

json::object ratingJson(const db::Query& q) {
  return {{"id", q.i64(0)},          {"appraisal_id", q.i64(1)},     {"sort_order", q.i64(2)},
          {"standard", q.text(3)},   {"self_rating", q.i64(4)},      {"appraiser_rating", q.i64(5)},
          {"evidence", q.text(6)},   {"comment", q.text(7)}};
}

// Shared by fetch and rate, so ratingJson's indexes 0 to 7 hold for both.
constexpr const char* kRatingColumns =
    "r.id, r.appraisal_id, r.sort_order, r.standard, r.self_rating, r.appraiser_rating, r.evidence, r.comment";

// The appraisal with its rating lines, or nothing when the school has no such appraisal.
std::optional<json::object> fetch(db::Connection& conn, std::int64_t school, std::int64_t id) {
  // kSelect ends with its joins, so the WHERE clause is appended directly.
  db::Query q(conn, std::string(kSelect) + "WHERE a.id = ? AND a.school_id = ?");
  q.bind(1, id).bind(2, school);
  if (!q.next()) return std::nullopt;
  json::object out = appraisalJson(q);
  // Ordering by sort_order keeps the lines in tpadStandards order, and id breaks ties.
  db::Query r(conn, fmt::format("SELECT {} FROM tpad_ratings r WHERE r.appraisal_id = ? ORDER BY r.sort_order, r.id",
                                kRatingColumns));
  r.bind(1, id);
  json::array ratings;
  while (r.next()) ratings.push_back(ratingJson(r));
  out["ratings"] = std::move(ratings);
  return out;
}

// True when the staff id exists and belongs to this school; used for both teacher and appraiser.
bool staffOfSchool(db::Connection& conn, std::int64_t school, std::int64_t staffId) {
  return conn.scalar("SELECT 1 FROM staff WHERE id = ? AND school_id = ?", {staffId, school}).has_value();
}

std::string staffName(db::Connection& conn, std::int64_t staffId) {
  db::Query q(conn, "SELECT name FROM staff WHERE id = ?");
  q.bind(1, staffId);
  // Falls back to "Teacher #<id>", such as "Teacher #42", when the staff row is missing.
  return q.next() ? q.text(0) : fmt::format("Teacher #{}", staffId);
}

// The members an appraisal body may carry, checked one by one. `creating`:
// teacher, term and year are required; otherwise an absent key (and a teacher
// id of 0, which the typed request always carries) leaves the stored value.
struct AppraisalFields {
  // Each member is set only when its key was read. update keeps the stored value for every member
  // left empty.
  std::optional<std::int64_t> teacher, appraiser, term, year;
  std::optional<std::string> status, teacherComments, appraiserComments;
};

// Returns the fields, or returns nothing with errors filled. Every check runs before returning, so
// one reply lists every bad key.
std::optional<AppraisalFields> readAppraisal(Call& call, const json::object& body, bool creating, FieldErrors& errors) {
  BodyReader in(body);
  AppraisalFields f;
  // When creating, teacher_id is read even if absent, so its default 0 reaches the required check.
  // The in.ok() test keeps an earlier error on that key, such as an out-of-range value, from being
  // replaced.
  if (in.has("teacher_id") || creating) {
    auto id = in.whole("teacher_id", 0, 0, INT64_MAX);
    if (id > 0) f.teacher = id;
    else if (creating && in.ok()) in.fail("teacher_id", "is required");
  }
  // An appraiser_id of 0 is kept as a request to clear the appraiser; create and update store it
  // as NULL.
  if (in.has("appraiser_id")) f.appraiser = in.whole("appraiser_id", 0, 0, INT64_MAX);
  if (in.has("term") || creating) f.term = in.whole("term", 0, 1, 3);
  if (in.has("year") || creating) f.year = in.whole("year", 0, 2000, 2100);
  if (in.has("status")) {
    f.status = in.text("status", 20);
    if (std::find(kStatuses.begin(), kStatuses.end(), *f.status) == kStatuses.end())
      in.fail("status", "must be one of: draft, self_assessed, appraised, agreed");
  }
  if (in.has("teacher_comments")) f.teacherComments = in.text("teacher_comments", 5000);
  if (in.has("appraiser_comments")) f.appraiserComments = in.text("appraiser_comments", 5000);
  // A create must carry term and year as keys of its own.
  if (creating && in.has("term") == false) in.fail("term", "is required");
  if (creating && in.has("year") == false) in.fail("year", "is required");
  // The staff lookup runs only for a teacher id that passed its own checks, so a bad id gets one
  // error, not two.
  if (f.teacher && !in.errors.count("teacher_id") && !staffOfSchool(call.conn, call.schoolId(), *f.teacher))
    in.fail("teacher_id", "names no staff member of this school");
  if (f.appraiser && *f.appraiser > 0 && !staffOfSchool(call.conn, call.schoolId(), *f.appraiser))
    in.fail("appraiser_id", "names no staff member of this school");
  // The errors are moved out for the caller whether or not any were found.
  errors = std::move(in.errors);
  if (!errors.empty()) return std::nullopt;
  return f;
}

// The refusal when another appraisal holds the teacher, term and year.
std::optional<Response> duplicate(Call& call, std::int64_t teacher, std::int64_t term, std::int64_t year,
                                  std::int64_t except) {
  // except is the appraisal being updated, so it cannot clash with itself; create passes 0. A
  // clash is answered with a 409 before the table's UNIQUE (school_id, teacher_id, term, year)
  // would reject the write.
  if (!call.conn.scalar("SELECT 1 FROM tpad_appraisals WHERE school_id = ? AND teacher_id = ? AND term = ? AND "
                        "year = ? AND id <> ?",
                        {call.schoolId(), teacher, term, year, except}))
    return std::nullopt;
  return failure(409, code::conflict,
                 fmt::format("{} already has an appraisal for Term {}, {}", staffName(call.conn, teacher), term, year));
}

Response summary(Call& call) {
  // The counts are taken for the school's current term and year, as currentTerm reports them.
  const SchoolTerm now = currentTerm(call.conn, call.schoolId());
  // Teachers are active staff whose role name is teacher or hod in any letter case, or who hold
  // any teacher assignment. The LEFT JOIN keeps staff without a role, so the assignment test can
  // still count them.
  const std::int64_t teachers =
      *call.conn.scalar("SELECT COUNT(*) FROM staff st LEFT JOIN roles r ON r.id = st.role_id WHERE st.school_id = ? "
                        "AND st.is_active = 1 AND (lower(r.name) IN ('teacher', 'hod') OR EXISTS "
                        "(SELECT 1 FROM teacher_assignments a WHERE a.teacher_id = st.id))",
                        {call.schoolId()});
  // SUM(status = 'agreed') counts matching rows because the comparison yields 1 or 0. COALESCE
  // makes a term with no appraisals give 0 rather than NULL.
  db::Query q(call.conn,
              "SELECT COUNT(*), COALESCE(SUM(status = 'agreed'), 0) FROM tpad_appraisals WHERE school_id = ? AND "
              "term = ? AND year = ?");
  q.bind(1, call.schoolId()).bind(2, std::int64_t{now.term}).bind(3, std::int64_t{now.year});
  q.next();
  const std::int64_t started = q.i64(0), agreed = q.i64(1);
  // These two figures span every term: the total count of appraisals and the latest updated_at,
  // which is empty when there are none.
  db::Query all(call.conn, "SELECT COUNT(*), COALESCE(MAX(updated_at), '') FROM tpad_appraisals WHERE school_id = ?");
  all.bind(1, call.schoolId());
  all.next();
  // "complete" needs every started appraisal agreed and at least as many agreed as counted
  // teachers. With 10 teachers, 8 started and 8 agreed, the status is in_progress and the message
  // ends "8 of 10 teachers agreed; 2 without an appraisal".
  std::string status = started == 0 ? "not_started" : (agreed >= teachers && agreed == started ? "complete" : "in_progress");
  std::string message = fmt::format("Term {}, {}: {} of {} teachers agreed", now.term, now.year, agreed, teachers);
  if (teachers > started) message += fmt::format("; {} without an appraisal", teachers - started);
  if (started > agreed) message += fmt::format("; {} still open", started - agreed);
  return ok(json::object{{"module", "tpad"},
                         {"status", status},
                         {"message", message},
                         {"last_synced", all.text(1)},
                         {"record_count", all.i64(0)}});
}

// Filters by term, year and status from the query string, always within the caller's school.
Response list(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not well formed");
  std::string where = "WHERE a.school_id = ?";
  std::vector<db::Value> binds{call.schoolId()};
  for (const char* key : {"term", "year"}) {
    std::string text = operations::param(*params, key);
    if (text.empty()) continue;
    auto n = parseWhole(text);
    if (!n) return failure(400, code::invalidQuery, fmt::format("{} must be a whole number", key));
    // A term or year of 0 or less is accepted but adds no filter, so term=0 lists every term.
    if (*n <= 0) continue;
    where += fmt::format(" AND a.{} = ?", key);
    binds.push_back(*n);
  }
  // status is matched exactly and not checked against kStatuses, so an unknown status returns an
  // empty list.
  if (std::string status = operations::param(*params, "status"); !status.empty()) {
    where += " AND a.status = ?";
    binds.push_back(status);
  }
  // Newest period first, then teacher name ignoring case, with id breaking ties.
  db::Query q(call.conn, std::string(kSelect) + where + " ORDER BY a.year DESC, a.term DESC, t.name COLLATE NOCASE, a.id");
  q.bindAll(binds);
  json::array out;
  while (q.next()) out.push_back(appraisalJson(q));
  // The list is wrapped in an object under "appraisals", while the teaching lists are returned as
  // bare arrays.
  return ok(json::object{{"appraisals", std::move(out)}});
}

Response get(Call& call) {
  auto a = fetch(call.conn, call.schoolId(), call.ids.at(0));
  if (!a) return notFound("No such appraisal");
  return ok(std::move(*a));
}

Response create(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto f = readAppraisal(call, *body, true, errors);
  if (!f) return invalidFields(errors);
  // readAppraisal succeeded in creating mode, so teacher, term and year are all set here.
  if (auto refused = duplicate(call, *f->teacher, *f->term, *f->year, 0)) return std::move(*refused);
  // An absent status becomes draft and absent comments become empty. An absent or 0 appraiser
  // becomes NULL, and created_by is the signed-in staff member.
  call.conn.run(
      "INSERT INTO tpad_appraisals (school_id, teacher_id, appraiser_id, term, year, status, teacher_comments, "
      "appraiser_comments, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {call.schoolId(), *f->teacher, f->appraiser && *f->appraiser > 0 ? db::Value{*f->appraiser} : db::Value{},
       *f->term, *f->year, f->status.value_or("draft"), f->teacherComments.value_or(""),
       f->appraiserComments.value_or(""), call.principal().staffId});
  const std::int64_t id = call.conn.lastInsertId();
  const auto& standards = teaching::tpadStandards();
  // Adds one line per standard, with sort_order counting from 1 in list order. Both ratings keep
  // their column default 0, meaning unrated.
  for (std::size_t i = 0; i < standards.size(); ++i)
    call.conn.run("INSERT INTO tpad_ratings (appraisal_id, sort_order, standard) VALUES (?, ?, ?)",
                  {id, static_cast<std::int64_t>(i + 1), standards[i]});
  return ok(*fetch(call.conn, call.schoolId(), id), 201);
}

Response update(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // An empty object is refused before the appraisal is looked up.
  if (body->empty()) return failure(400, code::invalidField, "Nothing to update: the request carries no field");
  auto stored = fetch(call.conn, call.schoolId(), call.ids.at(0));
  if (!stored) return notFound("No such appraisal");
  FieldErrors errors;
  auto f = readAppraisal(call, *body, false, errors);
  if (!f) return invalidFields(errors);
  // Each absent field falls back to its stored value, and the duplicate check sees the merged
  // teacher, term and year. Moving an appraisal to a period its teacher already has is refused
  // with a 409.
  const std::int64_t teacher = f->teacher.value_or(stored->at("teacher_id").as_int64());
  const std::int64_t term = f->term.value_or(stored->at("term").as_int64());
  const std::int64_t year = f->year.value_or(stored->at("year").as_int64());
  if (auto refused = duplicate(call, teacher, term, year, call.ids.at(0))) return std::move(*refused);
  // kSelect's COALESCE reads a NULL appraiser as 0, so 0 maps back to NULL here. A body
  // appraiser_id of 0 then clears it.
  db::Value appraiser = stored->at("appraiser_id").as_int64() > 0 ? db::Value{stored->at("appraiser_id").as_int64()}
                                                                  : db::Value{};
  if (f->appraiser) appraiser = *f->appraiser > 0 ? db::Value{*f->appraiser} : db::Value{};
  // Every column is rewritten with the merged values, and updated_at is stamped.
  call.conn.run(
      "UPDATE tpad_appraisals SET teacher_id = ?, appraiser_id = ?, term = ?, year = ?, status = ?, "
      "teacher_comments = ?, appraiser_comments = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
      "WHERE id = ? AND school_id = ?",
      {teacher, appraiser, term, year, f->status.value_or(std::string(stored->at("status").as_string())),
       f->teacherComments.value_or(std::string(stored->at("teacher_comments").as_string())),
       f->appraiserComments.value_or(std::string(stored->at("appraiser_comments").as_string())), call.ids.at(0),
       call.schoolId()});
  return ok(*fetch(call.conn, call.schoolId(), call.ids.at(0)));
}

Response remove(Call& call) {
  // The schema declares the rating lines ON DELETE CASCADE from their appraisal. A count of 0
  // means an unknown id or another school's appraisal.
  if (call.conn.run("DELETE FROM tpad_appraisals WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such appraisal");
  return ok(nullptr);
}

// Sets only the members the body carries; an empty body is refused so that a
// screen never believes a cleared rating was stored.
Response rate(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const char* const kKeys[] = {"self_rating", "appraiser_rating", "evidence", "comment"};
  bool any = false;
  // The presence check runs before the lookup and the field reads, so a body holding only unknown
  // keys gets a 400 even for an unknown line.
  for (const char* key : kKeys) any = any || body->contains(key);
  if (!any)
    return failure(400, code::invalidField,
                   "Nothing to update: send self_rating, appraiser_rating (1 to 5), evidence or comment");
  // Joins to the appraisal to confine the line to this school and to learn which appraisal to
  // stamp.
  auto appraisal = call.conn.scalar(
      "SELECT r.appraisal_id FROM tpad_ratings r JOIN tpad_appraisals a ON a.id = r.appraisal_id "
      "WHERE r.id = ? AND a.school_id = ?",
      {call.ids.at(0), call.schoolId()});
  if (!appraisal) return notFound("No such rating line");
  BodyReader in(*body);
  std::vector<std::pair<std::string, db::Value>> sets;
  for (const char* key : {"self_rating", "appraiser_rating"})
    if (in.has(key)) sets.emplace_back(key, in.whole(key, 0, 0, 5));
  for (const char* key : {"evidence", "comment"})
    if (in.has(key)) sets.emplace_back(key, in.text(key, 2000));
  if (!in.ok()) return invalidFields(in.errors);
  for (const auto& [column, value] : sets)
    call.conn.run(fmt::format("UPDATE tpad_ratings SET {} = ? WHERE id = ?", column), {value, call.ids.at(0)});
  // Stamping the parent moves the appraisal's updated_at and therefore summary's last_synced.
  call.conn.run("UPDATE tpad_appraisals SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
                {*appraisal});
  db::Query q(call.conn, fmt::format("SELECT {} FROM tpad_ratings r WHERE r.id = ?", kRatingColumns));
  q.bind(1, call.ids.at(0));
  q.next();
  return ok(ratingJson(q));
}

// The appraisal as a printable document with the three signature lines.
Response appraisalPdf(Call& call) {
  auto a = fetch(call.conn, call.schoolId(), call.ids.at(0));
  if (!a) return notFound("No such appraisal");
  // A missing key, such as an absent teacher_name, reads as an empty string.
  auto str = [&](const char* key) { return a->contains(key) ? std::string(a->at(key).as_string()) : std::string(); };
  // An unrated 0 prints as "-".
  auto rating = [](std::int64_t n) { return n > 0 ? std::to_string(n) : std::string("-"); };
  const std::string teacher = str("teacher_name");
  PdfWriter pdf;
  pdf.heading(teaching::schoolName(call.conn, call.schoolId()));
  pdf.text("TEACHER PERFORMANCE APPRAISAL AND DEVELOPMENT (TPAD)", {14, true, false, PdfWriter::Align::Centre, 10});
  pdf.rule();
  pdf.labelled("Teacher", teacher);
  pdf.labelled("Appraiser", str("appraiser_name").empty() ? "-" : str("appraiser_name"));
  pdf.labelled("Period", fmt::format("Term {}, {}", a->at("term").as_int64(), a->at("year").as_int64()));
  static const std::map<std::string, std::string> kLabels = {
      {"draft", "Draft"}, {"self_assessed", "Self-Assessed"}, {"appraised", "Appraised"}, {"agreed", "Agreed"}};
  // A stored status outside the map prints as stored.
  pdf.labelled("Status", kLabels.contains(str("status")) ? kLabels.at(str("status")) : str("status"));
  // For example, 4.5 prints as "4.50 / 5".
  pdf.labelled("Overall rating", fmt::format("{:.2f} / 5", a->at("overall_rating").to_number<double>()));
  pdf.space(8);
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : a->at("ratings").as_array()) {
    const auto& o = r.as_object();
    rows.push_back({std::string(o.at("standard").as_string()), rating(o.at("self_rating").as_int64()),
                    rating(o.at("appraiser_rating").as_int64()), std::string(o.at("evidence").as_string()),
                    std::string(o.at("comment").as_string())});
  }
  pdf.table({"Teaching standard", "Self", "Appraiser", "Evidence", "Comment"}, rows);
  pdf.space(8);
  pdf.labelled("Teacher's comments", str("teacher_comments").empty() ? "-" : str("teacher_comments"));
  pdf.labelled("Appraiser's comments", str("appraiser_comments").empty() ? "-" : str("appraiser_comments"));
  pdf.space(16);
  pdf.signature("Teacher (appraisee)");
  pdf.signature("Appraiser");
  pdf.signature("Principal");
  auto bytes = pdf.finish();
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf",
                       safeFileName(fmt::format("TPAD_{}_Term{}_{}.pdf", teacher, a->at("term").as_int64(),
                                                a->at("year").as_int64())),
                       std::move(*bytes)});
}

}  // namespace

// The summary sits at the base path used by the regulatory overview, and the appraisal and rating
// routes sit beneath it.
void addTPADArea(Router& router) {
  router.add("GET", "/edu/api/v1/regulatory/tpad", Gate::perm("academic", "view"), summary);
  router.add("GET", "/edu/api/v1/regulatory/tpad/appraisals", Gate::perm("academic", "view"), list);
  router.add("POST", "/edu/api/v1/regulatory/tpad/appraisals", Gate::perm("academic", "create"), create);
  router.add("GET", "/edu/api/v1/regulatory/tpad/appraisals/{id}", Gate::perm("academic", "view"), get);
  router.add("GET", "/edu/api/v1/regulatory/tpad/appraisals/{id}/pdf", Gate::perm("academic", "view"), appraisalPdf);
  router.add("PUT", "/edu/api/v1/regulatory/tpad/appraisals/{id}", Gate::perm("academic", "edit"), update);
  router.add("DELETE", "/edu/api/v1/regulatory/tpad/appraisals/{id}", Gate::perm("academic", "delete"), remove);
  router.add("PUT", "/edu/api/v1/regulatory/tpad/ratings/{id}", Gate::perm("academic", "edit"), rate);
}

// Appraisals in every status for this term, and last year's agreed one.
void seedTPADDemo(db::Connection& conn, const DemoSchool& school) {
  // Dereferences the lookup, so each email used below must belong to a staff member already seeded
  // for this school.
  auto staffId = [&](const char* email) {
    return *conn.scalar("SELECT id FROM staff WHERE school_id = ? AND email = ?", {school.id, std::string(email)});
  };
  // The principal is both appraiser and creator of every demo appraisal.
  const std::int64_t principal = staffId("principal@tumainihills.sc.ke");
  struct Seeded {
    const char* teacher;
    int term, yearOffset;
    const char* status;
    std::array<int, 7> self, appraiser;
    const char *teacherComments, *appraiserComments;
  };
  // Each self and appraiser array holds seven ratings, read by index for each standard, so
  // tpadStandards must list no more than seven. {} leaves every appraiser rating at 0, and
  // yearOffset -1 places the last appraisal in the year before school.year.
  const Seeded appraisals[] = {
      {"teacher@tumainihills.sc.ke", 1, 0, "draft", {4, 3, 0, 0, 0, 0, 0}, {}, "", ""},
      {"p.kirimi@tumainihills.sc.ke", 1, 0, "self_assessed", {4, 4, 3, 4, 3, 3, 4}, {},
       "Covered the syllabus on time; need more practical sessions in Physics.", ""},
      {"h.abdi@tumainihills.sc.ke", 1, 0, "appraised", {4, 3, 4, 4, 3, 4, 3}, {4, 4, 3, 4, 3, 3, 3},
       "Started a debating club for Form 2.", "Strong lesson preparation; keep up the co-curricular work."},
      {"j.korir@tumainihills.sc.ke", 1, 0, "agreed", {5, 4, 4, 4, 5, 3, 4}, {4, 4, 4, 4, 5, 3, 4},
       "Led the athletics team to the county finals.", "Agreed. Attend the CBC training in April."},
      {"a.mogaka@tumainihills.sc.ke", 3, -1, "agreed", {4, 4, 3, 4, 3, 4, 4}, {4, 3, 3, 4, 3, 4, 4},
       "Improved the Kiswahili mean by 0.8.", "Agreed at the end of the year review."},
  };
  for (const auto& a : appraisals) {
    conn.run("INSERT INTO tpad_appraisals (school_id, teacher_id, appraiser_id, term, year, status, teacher_comments, "
             "appraiser_comments, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, staffId(a.teacher), principal, std::int64_t{a.term}, std::int64_t{school.year + a.yearOffset},
              std::string(a.status), std::string(a.teacherComments), std::string(a.appraiserComments), principal});
    const std::int64_t id = conn.lastInsertId();
    const auto& standards = teaching::tpadStandards();
    // Only the first line gets evidence text, and only when its self rating is set.
    for (std::size_t i = 0; i < standards.size(); ++i)
      conn.run("INSERT INTO tpad_ratings (appraisal_id, sort_order, standard, self_rating, appraiser_rating, evidence) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {id, static_cast<std::int64_t>(i + 1), standards[i], std::int64_t{a.self[i]},
                std::int64_t{a.appraiser[i]},
                std::string(a.self[i] > 0 && i == 0 ? "Schemes of work and lesson plans up to date" : "")});
  }
}

}  // namespace corvalen::server
