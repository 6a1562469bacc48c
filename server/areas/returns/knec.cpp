// KNEC CBA: SBA scores of the assessed grades (4, 5, 7, 8 and 9, where they
// exist as CBC grade classes), the grid of one grade and learning area with
// its upload readiness, the bulk save (all or nothing) and the portal file.
#include <boost/json.hpp>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>

#include "areas/returns/csv.hpp"
#include "areas/returns/returns.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server::returns {
namespace {
namespace json = boost::json;

// Only grade classes at these levels take part in any score, grid or export of this file.
constexpr int kAssessedGrades[] = {4, 5, 7, 8, 9};

struct Band {
  const char *code, *label;
  double min, max;
};
// Sent to the client with the grid so it can show the bands. The achievement text on each score
// comes from achievementOf, not from this table.
constexpr Band kBands[] = {{"EE", "Exceeding Expectations", 80, 100},
                           {"ME", "Meeting Expectations", 60, 79},
                           {"AE", "Approaching Expectations", 40, 59},
                           {"BE", "Below Expectations", 0, 39}};

// Keeps gradeClasses' order. That order decides which grade select falls back to first.
std::vector<GradeClass> assessedGrades(db::Connection& conn, std::int64_t school) {
  std::vector<GradeClass> out;
  for (auto& g : gradeClasses(conn, school))
    if (std::find(std::begin(kAssessedGrades), std::end(kAssessedGrades), g.level) != std::end(kAssessedGrades))
      out.push_back(std::move(g));
  return out;
}

// Returns a pointer into `grades`, so the vector must outlive any Selection that holds the
// pointer.
const GradeClass* findGrade(const std::vector<GradeClass>& grades, std::int64_t level) {
  for (const auto& g : grades)
    if (g.level == level) return &g;
  return nullptr;
}

struct Subject {
  std::int64_t id = 0;
  std::string name, code;
};
// The learning areas linked to the grade's class.
std::vector<Subject> subjectsOf(db::Connection& conn, std::int64_t school, std::int64_t classId) {
  std::vector<Subject> out;
  // DISTINCT collapses a subject linked to the class more than once, for example under several
  // streams, into one learning area.
  db::Query q(conn, "SELECT DISTINCT s.id, s.name, s.code FROM class_subjects cs JOIN subjects s ON s.id = cs.subject_id "
                    "WHERE cs.school_id = ? AND cs.class_id = ? ORDER BY s.name");
  q.bind(1, school).bind(2, classId);
  while (q.next()) out.push_back({q.i64(0), q.text(1), q.text(2)});
  return out;
}

struct Learner {
  std::int64_t id = 0;
  std::string name, admission, assessment;
};
// Learners are matched by form equal to the grade level, only active ones, ordered by name then id
// so the grid is stable.
std::vector<Learner> learnersOf(db::Connection& conn, std::int64_t school, int level) {
  std::vector<Learner> out;
  db::Query q(conn, "SELECT id, name, admission_number, assessment_number FROM students "
                    "WHERE school_id = ? AND is_active = 1 AND form = ? ORDER BY name, id");
  q.bind(1, school).bind(2, std::int64_t{level});
  while (q.next()) out.push_back({q.i64(0), q.text(1), q.text(2), q.text(3)});
  return out;
}

std::string centreCode(db::Connection& conn, std::int64_t school) {
  db::Query q(conn, "SELECT kneec_center_code FROM schools WHERE id = ?");
  q.bind(1, school);
  // An empty string means the school has no centre code set. The readiness and export checks both
  // treat it that way.
  return q.next() ? q.text(0) : std::string();
}

// Grade, term and year from the query: 0 or absent lets the server choose
// (the first assessed grade, the current term and year).
struct Selection {
  const GradeClass* grade = nullptr;
  int term = 0, year = 0;
};
// A zero or absent value lets the server choose. A grade that is not assessed falls back to the
// first assessed grade instead of failing; exportFile refuses that case itself. When both term and
// year are bad, only the year message is kept.
std::optional<Selection> select(Call& call, const std::vector<GradeClass>& grades, std::string& problem) {
  auto grade = queryWhole(call, "grade", 0), term = queryWhole(call, "term", 0), year = queryWhole(call, "year", 0);
  if (!grade || !term || !year) {
    problem = "grade, term and year must be whole numbers";
    return std::nullopt;
  }
  const SchoolTerm now = currentTerm(call.conn, call.schoolId());
  // For example, term=0 with no year gives the school's current term and year from currentTerm.
  Selection s{findGrade(grades, *grade), static_cast<int>(*term ? *term : now.term), static_cast<int>(*year ? *year : now.year)};
  if (!s.grade && !grades.empty()) s.grade = &grades.front();
  if (s.term < 1 || s.term > 3) problem = "term must be 1, 2 or 3";
  if (s.year < 2000 || s.year > 2100) problem = "year must be between 2000 and 2100";
  if (!problem.empty()) return std::nullopt;
  return s;
}

struct Readiness {
  int learners = 0, subjects = 0;
  std::int64_t recorded = 0;
  std::vector<std::string> missingAssess;
  std::string centre;
  std::string status, message;
};

// Counts stored scores for the term and year, limited to active learners of this form and to
// learning areas linked to this grade's class. This is the same population judge compares against
// learners × subjects.
std::int64_t recordedFor(db::Connection& conn, std::int64_t school, const GradeClass& g, int term, int year) {
  return conn
      .scalar("SELECT COUNT(*) FROM knec_scores k JOIN students s ON s.id = k.student_id "
              "WHERE k.school_id = ? AND k.term = ? AND k.year = ? AND s.is_active = 1 AND s.form = ? "
              "AND k.subject_id IN (SELECT subject_id FROM class_subjects WHERE class_id = ?)",
              {school, std::int64_t{term}, std::int64_t{year}, std::int64_t{g.level}, g.classId})
      .value_or(0);
}

// The expected count is learners × learning areas. For example, 30 learners and 8 areas with 200
// scores give "200 of 240 SBA scores recorded". A missing centre code makes the status
// not_configured whatever else is missing, though the message still lists every gap.
void judge(Readiness& r) {
  const std::int64_t expected = std::int64_t{r.learners} * r.subjects;
  std::vector<std::string> missing;
  if (r.centre.empty()) missing.push_back("the KNEC centre code is not set");
  if (!r.missingAssess.empty()) missing.push_back(fmt::format("{} learner(s) have no assessment number", r.missingAssess.size()));
  if (r.recorded < expected) missing.push_back(fmt::format("{} of {} SBA scores recorded", r.recorded, expected));
  r.status = r.centre.empty() ? "not_configured" : missing.empty() ? "ready" : "incomplete";
  r.message = missing.empty() ? "Ready to export for the KNEC CBA portal" : "Missing: " + fmt::format("{}", fmt::join(missing, "; "));
}

// "Latest" here is by id, the order export rows were inserted.
std::string lastExport(db::Connection& conn, std::int64_t school, std::string_view module) {
  db::Query q(conn, "SELECT created_at FROM return_exports WHERE school_id = ? AND module = ? ORDER BY id DESC LIMIT 1");
  q.bind(1, school).bind(2, std::string(module));
  return q.next() ? q.text(0) : std::string();
}

// Adds up all assessed grades for the current term. Each grade has its own learners × subjects, so
// the total expected is placed in `learners` and `subjects` is set to 1. For example, 30×8 and
// 25×10 give learners 490 and subjects 1, so judge still compares recorded against 490.
Response summary(Call& call) {
  const std::int64_t school = call.schoolId();
  const SchoolTerm now = currentTerm(call.conn, school);
  Readiness all;
  all.centre = centreCode(call.conn, school);
  std::int64_t expected = 0;
  const auto grades = assessedGrades(call.conn, school);
  for (const auto& g : grades) {
    const auto learners = learnersOf(call.conn, school, g.level);
    const auto subjects = subjectsOf(call.conn, school, g.classId);
    for (const auto& l : learners)
      if (l.assessment.empty()) all.missingAssess.push_back(l.name);
    all.recorded += recordedFor(call.conn, school, g, now.term, now.year);
    expected += static_cast<std::int64_t>(learners.size() * subjects.size());
  }
  all.learners = static_cast<int>(expected);
  all.subjects = 1;
  judge(all);
  // Without any assessed grade the counts are all zero. This message replaces judge's verdict to
  // explain why.
  if (grades.empty()) {
    all.status = "not_configured";
    all.message = "No assessed CBC grade (4, 5, 7, 8 or 9) exists as a class";
  }
  return ok(json::object{{"module", "knec_cba"},
                         {"status", all.status},
                         {"message", all.message},
                         {"last_synced", lastExport(call.conn, school, "knec_cba")},
                         {"record_count", all.recorded}});
}

Response grid(Call& call) {
  const std::int64_t school = call.schoolId();
  const auto grades = assessedGrades(call.conn, school);
  std::string problem;
  auto sel = select(call, grades, problem);
  if (!sel) return failure(400, code::invalidQuery, problem);
  // subject_id defaults to 0. The grid then lists learners and readiness but no scores.
  auto subjectId = queryWhole(call, "subject_id", 0);
  if (!subjectId) return failure(400, code::invalidQuery, "subject_id must be a whole number");

  json::array options, subjects, rows, bands, missing;
  for (const auto& g : grades) options.push_back(json::object{{"level", g.level}, {"name", g.name}});
  for (const auto& b : kBands)
    bands.push_back(json::object{{"code", b.code}, {"label", b.label}, {"min_percent", b.min}, {"max_percent", b.max}});
  json::object out{{"grade_options", std::move(options)}, {"term", sel->term}, {"year", sel->year},
                   {"bands", std::move(bands)}};
  Readiness r;
  r.centre = centreCode(call.conn, school);
  out["center_code"] = r.centre;
  out["missing_center_code"] = r.centre.empty();
  std::int64_t selected = 0;
  if (sel->grade) {
    const auto subjectList = subjectsOf(call.conn, school, sel->grade->classId);
    for (const auto& s : subjectList) {
      subjects.push_back(json::object{{"id", s.id}, {"name", s.name}, {"code", s.code}});
      // Only an area linked to the selected grade is taken. Any other subject_id leaves selected
      // at 0 and loads no scores.
      if (s.id == *subjectId) selected = s.id;
    }
    // Scores for the chosen area, term and year, keyed by student. Rows of other grades in this
    // map find no learner in the loop below.
    std::map<std::int64_t, double> scores;
    if (selected) {
      db::Query q(call.conn, "SELECT student_id, score FROM knec_scores WHERE school_id = ? AND subject_id = ? AND term = ? AND year = ?");
      q.bind(1, school).bind(2, selected).bind(3, std::int64_t{sel->term}).bind(4, std::int64_t{sel->year});
      while (q.next()) scores[q.i64(0)] = q.f64(1);
    }
    const auto learners = learnersOf(call.conn, school, sel->grade->level);
    for (const auto& l : learners) {
      auto it = scores.find(l.id);
      // A learner without a stored score gets empty score and achievement text and has_score
      // false, so the client can tell "not entered" from 0.
      rows.push_back(json::object{{"student_id", l.id},
                      {"name", l.name},
                      {"admission_no", l.admission},
                      {"assessment_no", l.assessment},
                      {"score", it == scores.end() ? std::string() : scoreText(it->second)},
                      {"has_score", it != scores.end()},
                      {"achievement", it == scores.end() ? std::string() : achievementOf(it->second)}});
      // Learners without an assessment number are listed with their admission number, such as
      // "Jane (1234)", because the export leaves them out.
      if (l.assessment.empty()) {
        r.missingAssess.push_back(l.name);
        missing.push_back(json::value(l.name + " (" + l.admission + ")"));
      }
    }
    // Readiness covers every learning area of the grade, not only the selected one.
    // scores_expected is computed from the same two numbers.
    r.learners = static_cast<int>(learners.size());
    r.subjects = static_cast<int>(subjectList.size());
    r.recorded = recordedFor(call.conn, school, *sel->grade, sel->term, sel->year);
    judge(r);
    out["selected_grade"] = sel->grade->level;
    out["grade_name"] = sel->grade->name;
  } else {
    // Reached only when the school has no assessed grade class at all, since select otherwise
    // falls back to the first one.
    r.status = "not_configured";
    r.message = "No assessed CBC grade (4, 5, 7, 8 or 9) exists as a class";
    out["selected_grade"] = 0;
    out["grade_name"] = "";
  }
  out["subjects"] = std::move(subjects);
  out["selected_subject_id"] = selected;
  out["grid"] = std::move(rows);
  out["students_total"] = r.learners;
  out["missing_assess"] = std::move(missing);
  out["subject_count"] = r.subjects;
  out["scores_recorded"] = r.recorded;
  out["scores_expected"] = r.learners * r.subjects;
  out["status"] = r.status;
  out["message"] = r.message;
  return ok(std::move(out));
}

// What one score needs: an assessed grade of the school, a term, a real
// year, a learning area taught in the grade.
struct ScoreContext {
  GradeClass grade;
  int term = 0, year = 0;
  std::int64_t subjectId = 0;
  std::map<std::int64_t, Learner> learners;  // active learners of the grade
};

// Checks grade, term, year and subject all at once, so one reply lists every bad field. The
// taught-area check runs only when both the grade and the subject are usable.
std::variant<ScoreContext, Response> contextOf(Call& call, const json::object& body) {
  FieldErrors errors;
  auto grade = wholeMember(body, "grade", true), term = wholeMember(body, "term", true),
       year = wholeMember(body, "year", true), subject = wholeMember(body, "subject_id", true);
  const auto grades = assessedGrades(call.conn, call.schoolId());
  const GradeClass* g = grade ? findGrade(grades, *grade) : nullptr;
  // Names the refused grade when it parsed, or passes on wholeMember's own parse message when it
  // did not.
  if (!g) errors["grade"] = grade ? fmt::format("Grade {} is not an assessed CBC grade of this school", *grade) : grade.error().message;
  if (!term || *term < 1 || *term > 3) errors["term"] = "must be 1, 2 or 3";
  if (!year || *year < 2000 || *year > 2100) errors["year"] = "must be a year between 2000 and 2100";
  // A subject_id of 0 is treated as missing.
  if (!subject || *subject == 0) errors["subject_id"] = "a learning area is required";
  ScoreContext ctx;
  if (g && subject && *subject) {
    bool taught = false;
    for (const auto& s : subjectsOf(call.conn, call.schoolId(), g->classId)) taught = taught || s.id == *subject;
    if (!taught) errors["subject_id"] = fmt::format("learning area {} is not taught in {}", *subject, g->name);
  }
  if (!errors.empty()) return invalidFields(errors);
  // The GradeClass is copied because `grades` is local and ends with this call. A pointer would
  // dangle in the returned context.
  ctx.grade = *g;
  ctx.term = static_cast<int>(*term);
  ctx.year = static_cast<int>(*year);
  ctx.subjectId = *subject;
  // Only active learners of the grade, keyed by id, so callers can test membership and fetch names
  // in one lookup.
  for (auto& l : learnersOf(call.conn, call.schoolId(), g->level)) ctx.learners.emplace(l.id, std::move(l));
  return ctx;
}

void store(Call& call, const ScoreContext& ctx, std::int64_t student, double score) {
  // Upserts on (student, subject, term, year). A repeat save replaces the score, grade and teacher
  // and stamps updated_at in UTC. school_id and assessment_type keep their first values.
  call.conn.run("INSERT INTO knec_scores (school_id, student_id, subject_id, teacher_id, grade, term, year, score) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (student_id, subject_id, term, year) DO UPDATE SET "
                "score = excluded.score, grade = excluded.grade, teacher_id = excluded.teacher_id, "
                "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')",
                {call.schoolId(), student, ctx.subjectId, call.principal().staffId, std::int64_t{ctx.grade.level},
                 std::int64_t{ctx.term}, std::int64_t{ctx.year}, score});
}

bool validScore(const json::value& v, double& out) {
  // Only JSON numbers are accepted, so "75" as a string is refused. Integers and decimals both
  // pass, from 0 to 100 inclusive.
  if (!v.is_number()) return false;
  out = v.to_number<double>();
  return std::isfinite(out) && out >= 0 && out <= 100;
}

// Every entry is validated before anything is written. One bad entry refuses the whole batch with
// all problems listed. Accepted scores are then written inside one transaction.
Response bulk(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  auto ctx = contextOf(call, *body);
  if (auto* refused = std::get_if<Response>(&ctx)) return std::move(*refused);
  const auto& c = std::get<ScoreContext>(ctx);
  const json::value* scores = body->if_contains("scores");
  if (!scores || !scores->is_object()) return invalidFields({{"scores", "must be an object of student id to score"}});
  std::vector<std::string> problems;
  std::vector<std::pair<std::int64_t, double>> accepted;
  for (const auto& [key, value] : scores->get_object()) {
    // The object's keys are student ids as text, such as {"12": 75}. A key that is not a whole
    // number finds no learner and is reported like an unknown id.
    auto id = parseWhole(key);
    // Learners outside the grade, inactive ones and ids of other schools are all reported as not
    // in the grade.
    auto learner = id ? c.learners.find(*id) : c.learners.end();
    if (learner == c.learners.end()) {
      problems.push_back(fmt::format("learner {} is not in {}", std::string(key), c.grade.name));
      continue;
    }
    double score = 0;
    if (!validScore(value, score)) {
      problems.push_back(fmt::format("{} ({}): score {} is not from 0 to 100", learner->second.name,
                                     learner->second.admission,
                                     value.is_number() ? scoreText(value.to_number<double>()) : json::serialize(value)));
      continue;
    }
    accepted.emplace_back(*id, score);
  }
  if (!problems.empty())
    return failure(400, code::invalidField, fmt::format("No score was saved: {}", fmt::join(problems, "; ")));
  db::Transaction tx(call.conn);
  for (const auto& [student, score] : accepted) store(call, c, student, score);
  tx.commit();
  // Counts the accepted entries. An empty scores object saves nothing and reports 0.
  return ok(json::object{{"saved", accepted.size()}});
}

// The trailing space lets callers append a WHERE clause directly. The column order fixes the
// indices scoreJson reads.
constexpr const char* kScoreSelect =
    "SELECT k.id, k.student_id, s.name, s.admission_number, k.subject_id, sub.name, k.teacher_id, k.grade, k.term, "
    "k.year, k.assessment_type, k.score FROM knec_scores k JOIN students s ON s.id = k.student_id "
    "JOIN subjects sub ON sub.id = k.subject_id ";

json::object scoreJson(const db::Query& q) {
  return {{"id", q.i64(0)},        {"student_id", q.i64(1)},     {"student_name", q.text(2)},
          {"admission_number", q.text(3)}, {"subject_id", q.i64(4)}, {"subject_name", q.text(5)},
          {"teacher_id", q.i64(6)}, {"grade", q.i64(7)},         {"term", q.i64(8)},
          {"year", q.i64(9)},       {"assessment_type", q.text(10)}, {"score", q.f64(11)},
          {"achievement_level", achievementOf(q.f64(11))}};
}

// Scoped to the school, so another school's score id reads as not found.
std::optional<json::object> scoreById(db::Connection& conn, std::int64_t school, std::int64_t id) {
  db::Query q(conn, std::string(kScoreSelect) + "WHERE k.school_id = ? AND k.id = ?");
  q.bind(1, school).bind(2, id);
  if (!q.next()) return std::nullopt;
  return scoreJson(q);
}

Response listScores(Call& call) {
  auto grade = queryWhole(call, "grade", 0), term = queryWhole(call, "term", 0), year = queryWhole(call, "year", 0),
       subject = queryWhole(call, "subject_id", 0);
  if (!grade || !term || !year || !subject) return failure(400, code::invalidQuery, "filters must be whole numbers");
  // Each filter is bound twice, and 0 turns it off. The grade filter uses the level stored on the
  // score row, and at most 5000 rows come back.
  db::Query q(call.conn, std::string(kScoreSelect) +
                             "WHERE k.school_id = ? AND (? = 0 OR k.grade = ?) AND (? = 0 OR k.term = ?) "
                             "AND (? = 0 OR k.year = ?) AND (? = 0 OR k.subject_id = ?) ORDER BY s.name, sub.name LIMIT 5000");
  q.bind(1, call.schoolId()).bind(2, *grade).bind(3, *grade).bind(4, *term).bind(5, *term).bind(6, *year)
      .bind(7, *year).bind(8, *subject).bind(9, *subject);
  json::array out;
  while (q.next()) out.push_back(scoreJson(q));
  return ok(json::object{{"scores", std::move(out)}});
}

// Create (no id) or replace (id) one score from a full request.
Response writeOne(Call& call, std::int64_t id) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // A replace first checks the score exists in this school. Its old values are not reused, since
  // the body must give every field again.
  if (id && !scoreById(call.conn, call.schoolId(), id)) return notFound("No such score");
  auto ctx = contextOf(call, *body);
  if (auto* refused = std::get_if<Response>(&ctx)) return std::move(*refused);
  const auto& c = std::get<ScoreContext>(ctx);
  auto student = wholeMember(*body, "student_id", true);
  // The learner must be an active learner of the chosen grade, as loaded by contextOf.
  if (!student || !c.learners.count(*student))
    return invalidFields({{"student_id", fmt::format("is not a learner of {}", c.grade.name)}});
  double score = 0;
  const json::value* v = body->if_contains("score");
  if (!v || !validScore(*v, score)) return invalidFields({{"score", "must be a number from 0 to 100"}});
  const std::vector<db::Value> key{*student, c.subjectId, std::int64_t{c.term}, std::int64_t{c.year}};
  auto existing = call.conn.scalar("SELECT id FROM knec_scores WHERE student_id = ? AND subject_id = ? AND term = ? AND year = ?", key);
  // Another row already holding this learner, area, term and year blocks the write with 409.
  // Updating a row under its own key passes, because existing equals id.
  if (existing && *existing != id)
    return failure(409, code::conflict, "The learner already has a score for this learning area and term");
  if (id) {
    call.conn.run("UPDATE knec_scores SET student_id = ?, subject_id = ?, grade = ?, term = ?, year = ?, score = ?, "
                  "teacher_id = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
                  {*student, c.subjectId, std::int64_t{c.grade.level}, std::int64_t{c.term}, std::int64_t{c.year}, score,
                   call.principal().staffId, id});
  } else {
    // Reaching here on create means no row had the key. store's upsert therefore inserts, and
    // lastInsertId is the new score's id.
    store(call, c, *student, score);
    id = call.conn.lastInsertId();
  }
  // A create returns 201. A replace that keeps the row's own key finds existing equal to id and
  // returns 200.
  return ok(*scoreById(call.conn, call.schoolId(), id), existing ? 200 : 201);
}

Response removeScore(Call& call) {
  // Removing no row, whether the id is unknown or belongs to another school, gives 404.
  if (!call.conn.run("DELETE FROM knec_scores WHERE school_id = ? AND id = ?", {call.schoolId(), call.ids.at(0)}))
    return notFound("No such score");
  return ok(nullptr);
}

// The file's columns, in order.
constexpr const char* kExportColumns[] = {"centre_code", "assessment_no", "admission_no", "name", "grade", "term",
                                          "year", "learning_area_code", "learning_area", "score", "achievement_level"};

// Checks run in a fixed order: the centre code, the query, that an assessed grade exists, then
// that an explicitly asked grade was not silently replaced. Only after these is the file built and
// the export logged.
Response exportFile(Call& call) {
  const std::int64_t school = call.schoolId();
  const std::string centre = centreCode(call.conn, school);
  if (centre.empty()) return failure(409, code::conflict, "Set the KNEC centre code in Settings");
  const auto grades = assessedGrades(call.conn, school);
  std::string problem;
  auto sel = select(call, grades, problem);
  if (!sel) return failure(400, code::invalidQuery, problem);
  if (!sel->grade) return failure(409, code::conflict, "No assessed CBC grade (4, 5, 7, 8 or 9) exists as a class");
  // select falls back to the first assessed grade, so asking for grade 6 when the first is 4 would
  // export grade 4. This check refuses that with 400. An absent grade or grade 0 keeps the
  // fallback.
  if (auto asked = queryWhole(call, "grade", 0); asked && *asked && *asked != sel->grade->level)
    return failure(400, code::invalidQuery, fmt::format("Grade {} is not an assessed CBC grade of this school", *asked));
  std::string text = csv::row({std::begin(kExportColumns), std::end(kExportColumns)});
  // Learners without an assessment number cannot be uploaded; the readiness card lists them.
  db::Query q(call.conn, R"sql(
SELECT s.assessment_number, s.admission_number, s.name, sub.code, sub.name, k.score
FROM knec_scores k JOIN students s ON s.id = k.student_id JOIN subjects sub ON sub.id = k.subject_id
WHERE k.school_id = ? AND k.term = ? AND k.year = ? AND s.is_active = 1 AND s.form = ? AND s.assessment_number <> ''
  AND k.subject_id IN (SELECT subject_id FROM class_subjects WHERE class_id = ?)
ORDER BY s.name, s.id, sub.name)sql");
  // The parameters follow the SQL's placeholders in order: school, term, year, form and class.
  q.bind(1, school).bind(2, std::int64_t{sel->term}).bind(3, std::int64_t{sel->year})
      .bind(4, std::int64_t{sel->grade->level}).bind(5, sel->grade->classId);
  std::int64_t count = 0;
  // Grade, term and year are the same on every row, so they are turned to text once.
  const std::string grade = std::to_string(sel->grade->level), term = std::to_string(sel->term),
                    year = std::to_string(sel->year);
  while (q.next()) {
    ++count;
    // Cells follow kExportColumns exactly, with the centre code first and the score and
    // achievement derived from the stored score last.
    text += csv::row({centre, q.text(0), q.text(1), q.text(2), grade, term, year, q.text(3), q.text(4),
                      scoreText(q.f64(5)), achievementOf(q.f64(5))});
  }
  // For example, grade 7 and term 2 give "knec_cba_g7_t2_<year>.csv".
  const std::string name = fmt::format("knec_cba_g{}_t{}_{}.csv", grade, term, year);
  // The export is recorded even when no row matched. The summary's last_synced reads this log.
  call.conn.run("INSERT INTO return_exports (school_id, module, record_count, file_name, created_by) VALUES (?, 'knec_cba', ?, ?, ?)",
                {school, count, name, call.principal().staffId});
  return ok(json::object{{"csv", std::move(text)}, {"filename", name}});
}

}  // namespace

// Reading the summary, grid, export or score list needs academic view. Bulk and single saves need
// academic create. Replacing and deleting a score need edit and delete.
void addKnecRoutes(Router& router) {
  const std::string base = "/edu/api/v1/regulatory/knec-cba";
  router.add("GET", base, Gate::perm("academic", "view"), summary);
  router.add("GET", base + "/grid-data", Gate::perm("academic", "view"), grid);
  router.add("GET", base + "/export", Gate::perm("academic", "view"), exportFile);
  router.add("GET", base + "/scores", Gate::perm("academic", "view"), listScores);
  router.add("POST", base + "/scores/bulk", Gate::perm("academic", "create"), bulk);
  router.add("POST", base + "/scores", Gate::perm("academic", "create"), [](Call& call) { return writeOne(call, 0); });
  router.add("PUT", base + "/scores/{id}", Gate::perm("academic", "edit"),
             [](Call& call) { return writeOne(call, call.ids.at(0)); });
  router.add("DELETE", base + "/scores/{id}", Gate::perm("academic", "delete"), removeScore);
}

}  // namespace corvalen::server::returns
