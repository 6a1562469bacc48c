// The marks area: marks and the performance views, report forms and the
// school's analyses; its tables and its part of the demo school.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "areas/marks/marks.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kMarksMigrations = {
    // 1: report remarks, kept per learner, term, year and exam
    R"sql(
CREATE TABLE report_remarks (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  year INTEGER NOT NULL,
  term INTEGER NOT NULL,
  exam_config_id INTEGER NOT NULL REFERENCES exam_configs(id) ON DELETE CASCADE,
  class_teacher_remarks TEXT NOT NULL DEFAULT '',
  principal_remarks TEXT NOT NULL DEFAULT '',
  updated_by INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (student_id, year, term, exam_config_id)
);
CREATE INDEX report_remarks_by_term ON report_remarks (school_id, year, term, exam_config_id);
)sql",
    // 2: a term's marks read from the index alone (the summaries, at-risk
    // list and dashboard aggregate every mark of a sitting); it starts with
    // the columns of the index it replaces
    R"sql(
CREATE INDEX marks_of_sitting ON marks (school_id, year, term, student_id, subject_id, exam_config_id, score);
DROP INDEX marks_by_term;
)sql",
};

void addMarksArea(Router& router) {
  marks::addAcademicRoutes(router);
  marks::addReportRoutes(router);
  marks::addAnalysisRoutes(router);
}

namespace {

// Deterministic noise, so every demo database holds the same marks.
class Noise {
 public:
  int between(int lo, int hi) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::uint64_t state_ = 0x6d61726b73ULL;
};

}  // namespace

// An Opener exam that does not count towards the aggregate, and this term's
// Opener, Mid Term and End Term marks, close to each learner's CAT 1.
void seedMarksDemo(db::Connection& conn, const DemoSchool& school) {
  conn.run(
      "INSERT INTO exam_configs (school_id, name, code, out_of, weight, calculate_aggregate, sort_order) "
      "VALUES (?, 'Opener', 'opener', 100, 0, 0, 0)",
      {school.id});
  struct Exam {
    std::int64_t id;
    double outOf;
    int drift;
  };
  std::vector<Exam> exams;
  for (const char* code : {"opener", "midterm", "endterm"}) {
    db::Query q(conn, "SELECT id, out_of FROM exam_configs WHERE school_id = ? AND code = ?");
    q.bind(1, school.id).bind(2, std::string(code));
    if (q.next()) exams.push_back({q.i64(0), q.f64(1), std::string_view(code) == "opener" ? -4 : 2});
  }
  struct Cat {
    std::int64_t student, subject;
    double percent;
  };
  std::vector<Cat> cats;
  {
    db::Query q(conn,
                "SELECT m.student_id, m.subject_id, m.score * 100.0 / e.out_of FROM marks m "
                "JOIN exam_configs e ON e.id = m.exam_config_id WHERE m.school_id = ? AND m.year = ? AND m.term = 1 "
                "AND e.code = 'cat1' ORDER BY m.student_id, m.subject_id");
    q.bind(1, school.id).bind(2, std::int64_t{school.year});
    while (q.next()) cats.push_back({q.i64(0), q.i64(1), q.f64(2)});
  }
  Noise noise;
  for (const auto& c : cats)
    for (const auto& e : exams) {
      double percent = std::clamp(c.percent + e.drift + noise.between(-8, 8), 5.0, 99.0);
      conn.run(
          "INSERT INTO marks (school_id, student_id, subject_id, exam_config_id, year, term, score) "
          "VALUES (?, ?, ?, ?, ?, 1, ?)",
          {school.id, c.student, c.subject, e.id, std::int64_t{school.year}, std::round(percent * e.outOf) / 100.0});
    }
}

}  // namespace corvalen::server
