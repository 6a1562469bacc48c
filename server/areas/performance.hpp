// Examination results as every area reads them: which exam a screen's
// "exam type" names, learners' percentages per subject for one sitting, the
// per-class/stream/subject summary and the learners at risk. The marks area
// serves them; the dashboard and other areas call them directly.
#pragma once

#include <boost/json/array.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"

namespace corvalen::server::performance {

// Below this mean (percent) a learner needs support.
inline constexpr double kAtRiskBelow = 40.0;

// One term's exam, or (examId 0) the term's aggregate: the weighted mean of
// the exams that count towards it.
struct Sitting {
  int year = 0;
  int term = 1;
  std::int64_t examId = 0;
};

// The exam configuration a screen's exam type names ("Endterm", "End Term",
// "CAT1", "Opener", ...): by code or name, ignoring case, spaces and
// punctuation. Nothing when the school has no such exam.
std::optional<std::int64_t> examByType(db::Connection& conn, std::int64_t schoolId, std::string_view examType);

// The school's current term, aggregate over its exams.
Sitting currentSitting(db::Connection& conn, std::int64_t schoolId);

// One row per class, stream and subject with marks in the sitting.
struct SummaryRow {
  std::string className;  // "Form 2"
  std::string stream;     // "East" ("" for learners without a stream)
  std::string subject;
  std::int64_t classLevel = 0;
  std::int64_t subjectId = 0;
  double meanScore = 0;  // percent
  std::string meanGrade;
  std::int64_t studentCount = 0;  // learners with a mark
  std::string classAndStream() const { return stream.empty() ? className : className + " " + stream; }
};
std::vector<SummaryRow> summaryRows(db::Connection& conn, std::int64_t schoolId, const Sitting& sitting);
// As the screens read them: `class` ("Form 2 East"), `class_name`, `stream`,
// `subject`, `subject_id`, `level`, `mean_score`, `mean_grade`, `student_count`.
boost::json::array summaryJson(const std::vector<SummaryRow>& rows);

// A learner whose mean over the sitting's subjects is below 40 percent.
struct AtRiskLearner {
  std::int64_t studentId = 0;
  std::string name;
  std::string admissionNumber;
  std::string classStream;  // "Form 2 East"
  double mean = 0;          // percent
  std::string weakestSubject;
  double weakestMark = 0;  // percent
};
// Lowest mean first.
std::vector<AtRiskLearner> atRisk(db::Connection& conn, std::int64_t schoolId, const Sitting& sitting);
// `student_id`, `name`, `admission_number`, `class_stream`, `marks` (the
// mean), `mean`, `grade`, `subject` (the weakest), `subject_marks`.
boost::json::array atRiskJson(const std::vector<AtRiskLearner>& learners);

// Every learner's percentage in every subject of the sitting (active learners
// only), for the views built on them.
struct SubjectMark {
  std::int64_t studentId = 0;
  std::int64_t subjectId = 0;
  double percent = 0;
};
std::vector<SubjectMark> subjectMarks(db::Connection& conn, std::int64_t schoolId, const Sitting& sitting);

}  // namespace corvalen::server::performance
