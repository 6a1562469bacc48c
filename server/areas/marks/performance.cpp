/*
 * Computes each learner's percentage per subject for a sitting in SQL and reshapes the results
 * into per-class subject summaries and an at-risk list, each with a JSON form. Every query embeds
 * the `sm` CTE from kSubjectMarks, and bindSitting fills its placeholders ?1 to ?4, so new queries
 * must keep that numbering; atRisk also binds ?5. examByType resolves a screen's exam text to an
 * exam id, and currentSitting gives the school's present term with exam 0, which selects the
 * aggregate. Only learners whose is_active is 1 appear in the results.
 */
#include "areas/performance.hpp"

#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>

#include "areas/school_helpers.hpp"

namespace corvalen::server::performance {
namespace json = boost::json;

namespace {

// A screen's exam text as the codes are written: lower-case letters and digits.
std::string normalised(std::string_view text) {
  // "End Term" becomes "endterm" and "Mid-Term" becomes "midterm"; anything other than ASCII
  // letters and digits is dropped.
  std::string out;
  for (unsigned char ch : text)
    if (std::isalnum(ch)) out.push_back(static_cast<char>(std::tolower(ch)));
  return out;
}

// Each learner's percentage per subject in the sitting (?1 school, ?2 year,
// ?3 term, ?4 exam or 0). A single exam gives its own percentage; the
// aggregate is the weighted mean of the exams that count towards it (a plain
// mean when none carries a weight).
constexpr const char* kSubjectMarks =
    "sm AS (SELECT m.student_id, m.subject_id, "
    "  CASE WHEN SUM(e.weight) > 0 THEN SUM(m.score * 100.0 / e.out_of * e.weight) / SUM(e.weight) "
    "  ELSE AVG(m.score * 100.0 / e.out_of) END AS percent "
    " FROM marks m JOIN exam_configs e ON e.id = m.exam_config_id "
    " WHERE m.school_id = ?1 AND m.year = ?2 AND m.term = ?3 "
    "   AND ((?4 = 0 AND e.calculate_aggregate = 1) OR m.exam_config_id = ?4) "
    " GROUP BY m.student_id, m.subject_id)";

// The class a learner's form belongs to, by the school's own class names.
constexpr const char* kClassName =
    "COALESCE((SELECT c.name FROM classes c WHERE c.school_id = st.school_id AND c.level = st.form "
    "ORDER BY c.id LIMIT 1), 'Form ' || st.form)";

// The bind order must match kSubjectMarks: ?1 school, ?2 year, ?3 term, ?4 exam id (0 for the
// aggregate).
void bindSitting(db::Query& q, std::int64_t schoolId, const Sitting& s) {
  q.bind(1, schoolId).bind(2, std::int64_t{s.year}).bind(3, std::int64_t{s.term}).bind(4, s.examId);
}

}  // namespace

std::optional<std::int64_t> examByType(db::Connection& conn, std::int64_t schoolId, std::string_view examType) {
  const std::string wanted = normalised(examType);
  // A text with no letters or digits finds no exam, instead of matching every exam whose code also
  // normalises to "".
  if (wanted.empty()) return std::nullopt;
  // When two exams normalise to the same text, the one earliest by sort_order, then by id, wins.
  db::Query q(conn, "SELECT id, code, name FROM exam_configs WHERE school_id = ? ORDER BY sort_order, id");
  q.bind(1, schoolId);
  while (q.next())
    if (normalised(q.text(1)) == wanted || normalised(q.text(2)) == wanted) return q.i64(0);
  return std::nullopt;
}

Sitting currentSitting(db::Connection& conn, std::int64_t schoolId) {
  SchoolTerm now = currentTerm(conn, schoolId);
  // An exam id of 0 makes kSubjectMarks average the exams marked calculate_aggregate.
  return {now.year, now.term, 0};
}

std::vector<SubjectMark> subjectMarks(db::Connection& conn, std::int64_t schoolId, const Sitting& sitting) {
  // The percentages are computed for all learners, and the join then drops those no longer active.
  db::Query q(conn, fmt::format("WITH {} SELECT sm.student_id, sm.subject_id, sm.percent FROM sm "
                                "JOIN students st ON st.id = sm.student_id WHERE st.is_active = 1",
                                kSubjectMarks));
  bindSitting(q, schoolId, sitting);
  std::vector<SubjectMark> out;
  while (q.next()) out.push_back({q.i64(0), q.i64(1), q.f64(2)});
  return out;
}

std::vector<SummaryRow> summaryRows(db::Connection& conn, std::int64_t schoolId, const Sitting& sitting) {
  // Rows are grouped by form and stream, not by class id, and the class name is the school's
  // lowest-id class at that level, or "Form N" if it has none.
  db::Query q(conn, fmt::format("WITH {} SELECT {}, st.stream, s.name, st.form, s.id, AVG(sm.percent), COUNT(*) "
                                "FROM sm JOIN students st ON st.id = sm.student_id AND st.is_active = 1 "
                                "JOIN subjects s ON s.id = sm.subject_id "
                                "GROUP BY st.form, st.stream, s.id "
                                "ORDER BY st.form, st.stream, s.name COLLATE NOCASE",
                                kSubjectMarks, kClassName));
  bindSitting(q, schoolId, sitting);
  std::vector<SummaryRow> rows;
  while (q.next()) {
    // COUNT(*) is the number of learners with a percentage in that subject, class and stream; the
    // grade comes from the unrounded mean.
    SummaryRow r{q.text(0), q.text(1), q.text(2), q.i64(3), q.i64(4), q.f64(5), gradeOf(q.f64(5)), q.i64(6)};
    rows.push_back(std::move(r));
  }
  return rows;
}

json::array summaryJson(const std::vector<SummaryRow>& rows) {
  json::array out;
  for (const auto& r : rows)
    out.push_back(json::object{{"class", r.classAndStream()},
                               {"class_name", r.className},
                               {"stream", r.stream},
                               {"level", r.classLevel},
                               {"subject", r.subject},
                               {"subject_id", r.subjectId},
                               {"mean_score", oneDecimal(r.meanScore)},
                               {"mean_grade", r.meanGrade},
                               {"student_count", r.studentCount}});
  return out;
}

std::vector<AtRiskLearner> atRisk(db::Connection& conn, std::int64_t schoolId, const Sitting& sitting) {
  // The weakest subject: the lowest percentage, by name on a tie.
  db::Query q(conn,
              fmt::format("WITH {}, means AS (SELECT student_id, AVG(percent) AS mean FROM sm GROUP BY student_id) "
                          "SELECT st.id, st.name, st.admission_number, {}, st.stream, means.mean, "
                          " (SELECT s.name FROM sm x JOIN subjects s ON s.id = x.subject_id WHERE x.student_id = st.id "
                          "  ORDER BY x.percent, s.name COLLATE NOCASE LIMIT 1), "
                          " (SELECT MIN(x.percent) FROM sm x WHERE x.student_id = st.id) "
                          "FROM means JOIN students st ON st.id = means.student_id AND st.is_active = 1 "
                          "WHERE means.mean < ?5 ORDER BY means.mean, st.name COLLATE NOCASE, st.id",
                          kSubjectMarks, kClassName));
  bindSitting(q, schoolId, sitting);
  // The bound sits just under kAtRiskBelow, so a mean equal to the threshold, or within 1e-9 below
  // it, is not listed.
  q.bind(5, kAtRiskBelow - 1e-9);
  std::vector<AtRiskLearner> out;
  while (q.next()) {
    // The class name and stream are joined with a space only when a stream is set, for example
    // "Form 2 East" or just "Form 2".
    std::string classStream = q.text(3);
    if (!q.text(4).empty()) classStream += " " + q.text(4);
    out.push_back({q.i64(0), q.text(1), q.text(2), std::move(classStream), q.f64(5), q.text(6), q.f64(7)});
  }
  return out;
}

json::array atRiskJson(const std::vector<AtRiskLearner>& learners) {
  json::array out;
  for (const auto& l : learners)
    out.push_back(json::object{{"student_id", l.studentId},
                               {"name", l.name},
                               {"admission_number", l.admissionNumber},
                               {"class_stream", l.classStream},
                               {"marks", oneDecimal(l.mean)},
                               {"mean", oneDecimal(l.mean)},
                               {"grade", gradeOf(l.mean)},
                               {"subject", l.weakestSubject},
                               {"subject_marks", oneDecimal(l.weakestMark)}});
  return out;
}

}  // namespace corvalen::server::performance
