// The performance views of examination results and the entry of marks.
#include <boost/json.hpp>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <set>

#include "areas/areas.hpp"
#include "areas/marks/marks.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server::marks {
namespace json = boost::json;
using performance::Sitting;

namespace {

// Serves the academic endpoints: read-only views of one sitting's marks, and a bulk route that
// saves marks. The view handlers read the query through queryOf or viewQuery and resolve the
// sitting, plus the class and stream for class views. They then load the learners and their
// per-subject percentages through marksOfClass and shape the result as JSON. saveMarks reads and
// checks every entry and refuses the whole list on any field problem or repeat. It checks the
// marks right only for entries that would alter a stored mark, then writes everything in one
// transaction. addAcademicRoutes registers each handler behind its gate.
constexpr const char* kAcademic = "/edu/api/v1/academic/";

// Marks travel as percentages with two decimals at most.
double asMark(double percent) { return std::round(percent * 100.0) / 100.0; }

// The query, or the answer to a malformed one.
std::optional<Params> queryOf(const Call& call, Response& refusal) {
  auto params = call.request.queryParams();
  // The refusal is written only on failure, so a caller must return it whenever the optional comes
  // back empty.
  if (!params) refusal = failure(400, code::invalidQuery, "The query has a malformed %-escape");
  return params;
}

// What the summary views read from their query: the sitting and, for the
// class views, the class (and stream).
struct ViewQuery {
  Params params;
  Sitting sitting;
  // Filled only when viewQuery ran with WithClass::Yes; it is empty otherwise.
  std::optional<ClassPick> pick;
};
// Tells viewQuery whether to resolve the class and stream parameters as well as the sitting.
enum class WithClass { No, Yes };

// The view's query, or (nothing, with `refusal` set) the answer to a
// malformed query or to values that name nothing of the school.
std::optional<ViewQuery> viewQuery(Call& call, NoExam noExam, WithClass withClass, Response& refusal) {
  auto params = queryOf(call, refusal);
  if (!params) return std::nullopt;
  FieldErrors errors;
  std::optional<ClassPick> pick;
  // The class and the sitting are both resolved before anything is checked, so one refusal reports
  // the problems of both.
  if (withClass == WithClass::Yes)
    pick = findClass(call.conn, call.schoolId(), param(*params, "class"), param(*params, "stream"), errors);
  Sitting sitting = readSitting(call.conn, call.schoolId(), *params, noExam, errors);
  // A missing pick with no recorded error is still refused, so every caller that passed
  // WithClass::Yes and got a value may dereference pick.
  if (!errors.empty() || (withClass == WithClass::Yes && !pick)) {
    refusal = invalidQuery(errors);
    return std::nullopt;
  }
  return ViewQuery{std::move(*params), sitting, std::move(pick)};
}

// Each learner's percentage per subject of the sitting, for one class.
std::map<std::int64_t, std::map<std::int64_t, double>> marksOfClass(db::Connection& conn, std::int64_t schoolId,
                                                                     const Sitting& sitting,
                                                                     const std::vector<Learner>& learners) {
  // subjectMarks returns the whole school's marks for the sitting; the id set keeps only this
  // class's learners. A learner with no marks gets no entry in the result, and a later row for the
  // same learner and subject overwrites an earlier one.
  std::set<std::int64_t> ids;
  for (const auto& l : learners) ids.insert(l.id);
  std::map<std::int64_t, std::map<std::int64_t, double>> out;
  for (const auto& m : performance::subjectMarks(conn, schoolId, sitting))
    if (ids.contains(m.studentId)) out[m.studentId][m.subjectId] = m.percent;
  return out;
}

// Plain unweighted average of the subject percentages: 60 and 80 give 70. An empty map gives 0
// instead of dividing by zero.
double meanOf(const std::map<std::int64_t, double>& marks) {
  double sum = 0;
  for (const auto& [subject, percent] : marks) sum += percent;
  return marks.empty() ? 0 : sum / static_cast<double>(marks.size());
}

// GET academic/class-performance. With a class: the learners of the class
// (and stream) and their marks in one subject and exam. With only a subject
// id, the structure screens' view of the classes taking the subject.
Response classPerformance(Call& call) {
  Response refusal;
  auto params = queryOf(call, refusal);
  if (!params) return refusal;
  // An empty class parameter switches to the subject-only view. The route gate only requires
  // sign-in, so the right each branch needs is checked here.
  if (param(*params, "class").empty()) {
    if (!call.principal().allows("departments", "view")) return forbidden("departments", "view");
    return subjectClassPerformance(call);
  }
  if (!call.principal().allows("classes", "view")) return forbidden("classes", "view");
  FieldErrors errors;
  auto pick = findClass(call.conn, call.schoolId(), param(*params, "class"), param(*params, "stream"), errors);
  Sitting sitting = readSitting(call.conn, call.schoolId(), *params, NoExam::EndTerm, errors);
  // 0 means no subject was asked for; in that case the students are still listed but results stays
  // empty.
  std::int64_t subjectId = 0;
  if (auto text = param(*params, "subject_id"); !text.empty()) {
    auto id = parseWhole(text);
    // A non-numeric id, an id of zero or below, and an id of another school all record the same
    // field error.
    if (!id || *id <= 0 || !allOfSchool(call.conn, "subjects", call.schoolId(), {*id}))
      errors["subject_id"] = "names no subject of this school";
    else subjectId = *id;
  }
  // The class, sitting and subject problems are reported together in one invalid-query answer.
  if (!errors.empty()) return invalidQuery(errors);

  auto learners = learnersOf(call.conn, call.schoolId(), *pick);
  auto marks = marksOfClass(call.conn, call.schoolId(), sitting, learners);
  json::array students, results;
  for (const auto& l : learners) {
    // remote_id carries the same value as id.
    students.push_back(json::object{{"id", l.id},
                                    {"remote_id", l.id},
                                    {"admission_number", l.admissionNumber},
                                    {"name", l.name},
                                    {"stream", l.stream}});
    auto found = marks.find(l.id);
    // Learners with no marks in the sitting, or none in the chosen subject, still appear under
    // students but get no results row.
    if (subjectId == 0 || found == marks.end()) continue;
    if (auto m = found->second.find(subjectId); m != found->second.end())
      results.push_back(json::object{{"student_id", l.id}, {"marks", asMark(m->second)}});
  }
  return ok(json::object{{"students", std::move(students)}, {"results", std::move(results)}});
}

Response summary(Call& call) {
  Response refusal;
  // NoExam::Aggregate is the choice readSitting receives for a query that names no exam; the views
  // below pass the same value.
  auto view = viewQuery(call, NoExam::Aggregate, WithClass::No, refusal);
  if (!view) return refusal;
  return ok(performance::summaryJson(performance::summaryRows(call.conn, call.schoolId(), view->sitting)));
}

Response atRisk(Call& call) {
  Response refusal;
  auto view = viewQuery(call, NoExam::Aggregate, WithClass::No, refusal);
  if (!view) return refusal;
  return ok(performance::atRiskJson(performance::atRisk(call.conn, call.schoolId(), view->sitting)));
}

// GET academic/rankings: the class's (or stream's) learners by mean, highest
// first; equal means (as shown, to one decimal) share a rank.
Response rankings(Call& call) {
  Response refusal;
  auto view = viewQuery(call, NoExam::Aggregate, WithClass::Yes, refusal);
  if (!view) return refusal;

  auto learners = learnersOf(call.conn, call.schoolId(), *view->pick);
  auto marks = marksOfClass(call.conn, call.schoolId(), view->sitting, learners);
  // Holds a pointer into learners, which outlives rows because both are locals of this handler.
  struct Row {
    const Learner* learner;
    double mean;
  };
  std::vector<Row> rows;
  for (const auto& l : learners)
    if (auto m = marks.find(l.id); m != marks.end()) rows.push_back({&l, oneDecimal(meanOf(m->second))});
  // stable_sort keeps the learnersOf order among learners with equal means.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.mean > b.mean; });
  json::array out;
  std::int64_t rank = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Competition ranking: the rank jumps to position plus one only when the mean drops. Means
    // 80.0, 80.0 and 75.5 get ranks 1, 1 and 3.
    if (i == 0 || rows[i].mean < rows[i - 1].mean) rank = static_cast<std::int64_t>(i) + 1;
    out.push_back(json::object{{"rank", rank},
                               {"student_id", rows[i].learner->id},
                               {"admission_number", rows[i].learner->admissionNumber},
                               {"name", rows[i].learner->name},
                               {"stream", rows[i].learner->stream},
                               {"mean", rows[i].mean},
                               {"grade", gradeOf(rows[i].mean)}});
  }
  return ok(std::move(out));
}

// GET academic/matrix: every learner of the class (and stream) with a mark per
// subject of the class, keyed by subject id.
Response matrix(Call& call) {
  Response refusal;
  auto view = viewQuery(call, NoExam::EndTerm, WithClass::Yes, refusal);
  if (!view) return refusal;
  const ClassPick& pick = *view->pick;

  json::array subjects;
  {
    // With streamId 0 (the whole class), every subject of the class matches. With a stream,
    // class-wide rows (stream_id 0) and that stream's own rows match. DISTINCT merges a subject
    // listed both ways.
    db::Query q(call.conn,
                "SELECT DISTINCT s.id, s.name, s.code FROM class_subjects cs JOIN subjects s ON s.id = cs.subject_id "
                "WHERE cs.class_id = ? AND (? = 0 OR cs.stream_id = 0 OR cs.stream_id = ?) "
                "ORDER BY s.name COLLATE NOCASE");
    // The stream id is bound twice because the SQL tests it at two placeholders.
    q.bind(1, pick.classId).bind(2, pick.streamId).bind(3, pick.streamId);
    while (q.next()) subjects.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}, {"code", q.text(2)}});
  }
  auto learners = learnersOf(call.conn, call.schoolId(), pick);
  auto marks = marksOfClass(call.conn, call.schoolId(), view->sitting, learners);
  json::array students;
  for (const auto& l : learners) {
    json::object byId;
    // operator[] inserts an empty map for a learner with no marks. That learner is still listed,
    // with an empty marks object, a mean of 0 and an empty grade.
    const auto& own = marks[l.id];
    // JSON object keys are text, so each subject id becomes its decimal string, e.g. "12".
    for (const auto& [subject, percent] : own) byId[std::to_string(subject)] = asMark(percent);
    double mean = meanOf(own);
    students.push_back(json::object{{"id", l.id},
                                    {"name", l.name},
                                    {"admission_number", l.admissionNumber},
                                    {"stream", l.stream},
                                    {"marks", std::move(byId)},
                                    {"mean", oneDecimal(mean)},
                                    {"grade", own.empty() ? "" : gradeOf(mean)}});
  }
  return ok(json::object{{"students", std::move(students)}, {"subjects", std::move(subjects)}});
}

// An id from the query: "" and "0" are 0 (any).
std::int64_t idParam(const Params& params, std::string_view key, FieldErrors& errors) {
  // Returns 0 both for an absent value and for a rejected one; only the errors map tells the two
  // apart.
  std::string text = param(params, key);
  if (text.empty()) return 0;
  auto id = parseWhole(text);
  // Zero passes and means "any", the same as an absent value; non-numeric and negative text is
  // refused.
  if (!id || *id < 0) {
    errors[std::string(key)] = "must be an id";
    return 0;
  }
  return *id;
}

// GET academic/marks-permission: always about the signed-in member, whoever
// the query names.
Response marksPermission(Call& call) {
  Response refusal;
  auto params = queryOf(call, refusal);
  if (!params) return refusal;
  FieldErrors errors;
  std::int64_t classId = idParam(*params, "class_id", errors);
  std::int64_t streamId = idParam(*params, "stream_id", errors);
  std::int64_t subjectId = idParam(*params, "subject_id", errors);
  // Any malformed id refuses the whole query before a permission is looked up.
  if (!errors.empty()) return invalidQuery(errors);
  // Without a subject the answer is false and maySetMarks is not called. Class and stream of 0 are
  // passed on as they were given.
  bool allowed = subjectId > 0 && maySetMarks(call.conn, call.principal(), subjectId, classId, streamId);
  return ok(json::object{{"allowed", allowed}});
}

// GET academic/authorised-subjects: the subjects the signed-in member may mark
// (in the class and stream when given).
Response authorisedSubjects(Call& call) {
  Response refusal;
  auto params = queryOf(call, refusal);
  if (!params) return refusal;
  FieldErrors errors;
  std::int64_t classId = idParam(*params, "class_id", errors);
  std::int64_t streamId = idParam(*params, "stream_id", errors);
  if (!errors.empty()) return invalidQuery(errors);
  // Academic admins get every subject of the school and "all": true, without a check per subject.
  const bool all = isAcademicAdmin(call.principal());
  json::array subjects;
  db::Query q(call.conn, "SELECT id, name, code FROM subjects WHERE school_id = ? ORDER BY name COLLATE NOCASE");
  q.bind(1, call.schoolId());
  // All subject rows are read into memory before any maySetMarks call. The subjects query has
  // finished stepping before those calls run their own queries on the same connection.
  std::vector<std::tuple<std::int64_t, std::string, std::string>> rows;
  while (q.next()) rows.emplace_back(q.i64(0), q.text(1), q.text(2));
  for (const auto& [id, name, code] : rows)
    if (all || maySetMarks(call.conn, call.principal(), id, classId, streamId))
      subjects.push_back(json::object{{"id", id}, {"name", name}, {"code", code}});
  return ok(json::object{{"all", all}, {"subjects", std::move(subjects)}});
}

// ---- saving marks ----

struct Entry {
  // examId is the exam resolved from the entry's exam_type text, not a value the client sends.
  std::int64_t studentId = 0, subjectId = 0, examId = 0;
  int term = 0, year = 0;
  // Keep when marks is absent or null, Remove for -1, Set for a percentage from 0 to 100.
  enum class Change { Keep, Set, Remove } change = Change::Keep;
  // Meaningful only when change is Set.
  double percent = 0;
};

// A whole number member in [lo, hi]; records a problem otherwise.
std::int64_t wholeIn(const json::object& o, std::string_view key, std::int64_t lo, std::int64_t hi,
                     const std::string& at, std::string_view what, FieldErrors& errors) {
  // A missing key, a string, a fraction or a huge number all record the error and return 0. An
  // integral double such as 2.0 is accepted, while 2.5 is not.
  const json::value* v = o.if_contains(key);
  std::int64_t n = 0;
  if (v && v->is_int64()) n = v->get_int64();
  else if (v && v->is_uint64() && v->get_uint64() <= INT64_MAX) n = static_cast<std::int64_t>(v->get_uint64());
  else if (v && v->is_double() && std::trunc(v->get_double()) == v->get_double() && std::abs(v->get_double()) < 1e15)
    n = static_cast<std::int64_t>(v->get_double());
  else {
    errors[at + std::string(key)] = fmt::format("must be {}", what);
    return 0;
  }
  // An out-of-range number records the error but is still returned. readEntry relies on the errors
  // map, not on the value.
  if (n < lo || n > hi) errors[at + std::string(key)] = fmt::format("must be {}", what);
  return n;
}

// Reads and checks one entry; problems are keyed "<index>.<key>".
Entry readEntry(db::Connection& conn, std::int64_t schoolId, const json::value& item, std::size_t index,
                FieldErrors& errors) {
  // Index 3 gives the prefix "3.", so problems read "3.term" or "3.marks".
  const std::string at = fmt::format("{}.", index);
  Entry e;
  if (!item.is_object()) {
    errors[std::to_string(index)] = "must be a mark entry object";
    return e;
  }
  const json::object& o = item.get_object();
  e.studentId = wholeIn(o, "student_id", 1, INT64_MAX, at, "a student id", errors);
  // The school lookup runs only for an id that passed wholeIn, so each key gets at most one
  // message.
  if (e.studentId > 0 && !allOfSchool(conn, "students", schoolId, {e.studentId}))
    errors[at + "student_id"] = "names no student of this school";
  e.subjectId = wholeIn(o, "subject_id", 1, INT64_MAX, at, "a subject id", errors);
  if (e.subjectId > 0 && !allOfSchool(conn, "subjects", schoolId, {e.subjectId}))
    errors[at + "subject_id"] = "names no subject of this school";
  e.term = static_cast<int>(wholeIn(o, "term", 1, 3, at, "1, 2 or 3", errors));
  e.year = static_cast<int>(wholeIn(o, "year", 1000, 9999, at, "a calendar year", errors));
  std::string exam = textOf(o, "exam_type");
  // An empty exam_type is reported as required; any other unmatched text as naming no exam.
  if (auto id = performance::examByType(conn, schoolId, exam)) e.examId = *id;
  else errors[at + "exam_type"] = exam.empty() ? "is required" : "names no exam of this school";

  const json::value* mark = o.if_contains("marks");
  // Keep entries return here, with no mark value checks.
  if (!mark || mark->is_null()) return e;  // left as it is
  if (!mark->is_number()) {
    errors[at + "marks"] = "must be a number from 0 to 100, -1 or null";
    return e;
  }
  double value = mark->to_number<double>();
  // Only exactly -1 removes a mark. Values such as -0.5 or 100.5 fall through to the error.
  if (value == -1) e.change = Entry::Change::Remove;
  else if (std::isfinite(value) && value >= 0 && value <= 100) {
    e.change = Entry::Change::Set;
    e.percent = value;
  } else errors[at + "marks"] = "must be a number from 0 to 100, -1 or null";
  return e;
}

// The stored percentage of an entry's mark, if any.
std::optional<double> storedPercent(db::Connection& conn, const Entry& e) {
  // Scores are stored on the exam's own scale and turned back into a percentage with out_of: a
  // score of 30 with out_of 50 gives 60.0. No row gives nullopt.
  db::Query q(conn,
              "SELECT m.score * 100.0 / x.out_of FROM marks m JOIN exam_configs x ON x.id = m.exam_config_id "
              "WHERE m.student_id = ? AND m.subject_id = ? AND m.exam_config_id = ? AND m.year = ? AND m.term = ?");
  q.bind(1, e.studentId).bind(2, e.subjectId).bind(3, e.examId).bind(4, std::int64_t{e.year}).bind(5, std::int64_t{e.term});
  if (!q.next()) return std::nullopt;
  return q.f64(0);
}

// Whether the signed-in member may change this learner's mark in the subject.
bool mayChange(db::Connection& conn, const auth::Principal& who, const Entry& e) {
  // The learner's class is the lowest-id class whose level equals their form, or -1 if none
  // exists. The stream is the one named like the learner's stream text, or 0 if none matches.
  db::Query q(conn,
              "SELECT COALESCE((SELECT c.id FROM classes c WHERE c.school_id = st.school_id AND c.level = st.form "
              "ORDER BY c.id LIMIT 1), -1), "
              "COALESCE((SELECT s.id FROM streams s WHERE s.school_id = st.school_id AND s.name = st.stream), 0) "
              "FROM students st WHERE st.id = ?");
  q.bind(1, e.studentId);
  // An unknown student id means no right to change anything.
  if (!q.next()) return false;
  return maySetMarks(conn, who, e.subjectId, q.i64(0), q.i64(1));
}

// POST academic/marks [entries]: all or nothing. A mark of -1 removes the
// stored one, null leaves it. Entries that change nothing need no right, so
// the screens may resend a whole grid.
Response saveMarks(Call& call) {
  json::error_code ec;
  json::value body = json::parse(call.request.body, ec);
  if (ec) return badBody(Error{"The request body is not valid JSON"});
  if (!body.is_array()) return badBody(Error{"The request body must be a list of mark entries"});
  const json::array& list = body.get_array();
  // The size cap is checked before the transaction opens or any entry is read.
  if (list.size() > 20000) return invalidFields({{"entries", "must be at most 20000 in one request"}});

  // Opened before the entries are read, so the existence checks and the writes share one
  // transaction. Every early return below leaves without calling commit.
  db::Transaction tx(call.conn);
  FieldErrors errors;
  std::vector<Entry> entries;
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, int, int>, std::size_t> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    Entry e = readEntry(call.conn, call.schoolId(), list[i], i, errors);
    auto key = std::make_tuple(e.studentId, e.subjectId, e.examId, e.year, e.term);
    // Repeats are checked only while no error has been recorded; after the first bad entry, later
    // repeats go unreported. If entries 0 and 4 share student, subject, exam, year and term, entry
    // 4 gets "repeats entry 0".
    if (errors.empty()) {
      if (auto [it, fresh] = seen.emplace(key, i); !fresh)
        errors[std::to_string(i)] = fmt::format("repeats entry {}", it->second);
    }
    // Entries with problems are kept too; the request is refused as a whole just below.
    entries.push_back(e);
  }
  if (!errors.empty()) return invalidFields(errors);

  // The marks right, for every entry that changes a stored mark.
  std::vector<std::pair<const Entry*, std::optional<double>>> changes;
  FieldErrors refused;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.change == Entry::Change::Keep) continue;
    auto stored = storedPercent(call.conn, e);
    // A Remove is unchanged when nothing is stored. A Set is unchanged when the stored value is
    // within 0.005: a stored 66.667 against a sent 66.67 differ by 0.003 and are skipped.
    bool same = e.change == Entry::Change::Remove ? !stored : stored && std::abs(*stored - e.percent) < 0.005;
    if (same) continue;
    // The loop goes on after a refusal, so the 403 lists every refused entry index, not just the
    // first.
    if (!mayChange(call.conn, call.principal(), e))
      refused[std::to_string(i)] = "you may not enter marks for this subject and class";
    // The stored pointers stay valid because entries is not resized after this loop.
    changes.emplace_back(&e, stored);
  }
  if (!refused.empty())
    return failure(403, code::forbidden, "You are not authorised to enter some of these marks", refused);

  std::int64_t saved = 0, removed = 0;
  for (const auto& [e, stored] : changes) {
    if (e->change == Entry::Change::Remove) {
      // removed adds the row count that run reports, so it counts rows actually deleted.
      removed += call.conn.run(
          "DELETE FROM marks WHERE student_id = ? AND subject_id = ? AND exam_config_id = ? AND year = ? AND term = ?",
          {e->studentId, e->subjectId, e->examId, std::int64_t{e->year}, std::int64_t{e->term}});
      continue;
    }
    // The score is rebuilt from the percentage: 75 with out_of 40 stores 30. Inserting through a
    // SELECT on exam_configs writes nothing if that exam row is gone. A conflict on the
    // five-column key replaces only the score.
    call.conn.run(
        "INSERT INTO marks (school_id, student_id, subject_id, exam_config_id, year, term, score) "
        "SELECT ?, ?, ?, id, ?, ?, ? * out_of / 100.0 FROM exam_configs WHERE id = ? "
        "ON CONFLICT (student_id, subject_id, exam_config_id, year, term) DO UPDATE SET score = excluded.score",
        {call.schoolId(), e->studentId, e->subjectId, std::int64_t{e->year}, std::int64_t{e->term}, e->percent,
         e->examId});
    // saved counts each Set change that was issued, whether the statement inserted or updated.
    ++saved;
  }
  tx.commit();
  // unchanged counts both Keep entries and entries whose value matched the stored mark.
  return ok(json::object{{"saved", saved},
                         {"removed", removed},
                         {"unchanged", static_cast<std::int64_t>(entries.size() - changes.size())}});
}

std::string path(std::string_view rest) { return std::string(kAcademic) + std::string(rest); }

}  // namespace

// All routes share the academic prefix that path builds.
void addAcademicRoutes(Router& router) {
  // Gated inside: classes/view for a class's marks, departments/view for the
  // structure screens' subject-only query.
  router.add("GET", path("class-performance"), Gate::signedIn(), classPerformance);
  router.add("GET", path("performance-summary"), Gate::perm("classes", "view"), summary);
  router.add("GET", path("at-risk"), Gate::perm("classes", "view"), atRisk);
  router.add("GET", path("rankings"), Gate::perm("classes", "view"), rankings);
  router.add("GET", path("matrix"), Gate::perm("classes", "view"), matrix);
  // The permission queries only need classes/view; the actual right to enter marks is worked out
  // inside the handlers.
  router.add("GET", path("marks-permission"), Gate::perm("classes", "view"), marksPermission);
  router.add("GET", path("authorised-subjects"), Gate::perm("classes", "view"), authorisedSubjects);
  router.add("POST", path("marks"), Gate::perm("academic", "edit"), saveMarks);
}

}  // namespace corvalen::server::marks
