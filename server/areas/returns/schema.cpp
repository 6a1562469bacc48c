// The area's own tables: each learner's UPI, national assessment results for
// placement, SBA scores, and the log of returns sent.
#include "areas/returns/returns.hpp"

namespace corvalen::server {

// The partial unique index lets many learners have an empty UPI while a non-empty one stays unique
// within a school. The unique key on placement_results is the conflict target of the import's
// upsert, and its 0 to 100 check matches the import's own range check. The placement_weights
// defaults match the Weights struct used when no row exists. knec_scores allows one score per
// learner, area, term and year, and the ranking averages all of them across terms and years.
// Deleting a student or school removes these rows through ON DELETE CASCADE.
const std::vector<std::string> kReturnsMigrations = {
    R"sql(
ALTER TABLE students ADD COLUMN upi TEXT NOT NULL DEFAULT '';
-- A UPI names one learner of the school.
CREATE UNIQUE INDEX students_upi ON students (school_id, upi) WHERE upi <> '';
-- KJSEA (Grade 9) and KPSEA (Grade 6) results, one per learner, type and year.
CREATE TABLE placement_results (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  assessment_type TEXT NOT NULL CHECK (assessment_type IN ('KJSEA', 'KPSEA')),
  year INTEGER NOT NULL,
  score REAL NOT NULL CHECK (score BETWEEN 0 AND 100),
  UNIQUE (student_id, assessment_type, year)
);
-- The composite's weights in percent, per school; the defaults until set.
CREATE TABLE placement_weights (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  w_kjsea REAL NOT NULL DEFAULT 60,
  w_kpsea REAL NOT NULL DEFAULT 20,
  w_sba REAL NOT NULL DEFAULT 20
);
-- School-based assessment scores, one per learner, learning area, term and year.
CREATE TABLE knec_scores (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  teacher_id INTEGER NOT NULL DEFAULT 0,
  grade INTEGER NOT NULL,
  term INTEGER NOT NULL CHECK (term BETWEEN 1 AND 3),
  year INTEGER NOT NULL,
  assessment_type TEXT NOT NULL DEFAULT 'SBA',
  score REAL NOT NULL CHECK (score BETWEEN 0 AND 100),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (student_id, subject_id, term, year)
);
CREATE INDEX knec_scores_by_grade ON knec_scores (school_id, grade, year, term);
-- Files produced for a national body (KNEC exports; KEMIS ones live in kemis_uploads).
CREATE TABLE return_exports (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  module TEXT NOT NULL,
  record_count INTEGER NOT NULL DEFAULT 0,
  file_name TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE kemis_uploads (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  type TEXT NOT NULL CHECK (type IN ('export', 'import')),
  grade INTEGER NOT NULL DEFAULT 0,
  record_count INTEGER NOT NULL DEFAULT 0,
  file_name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'completed' CHECK (status IN ('completed', 'pending', 'failed')),
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
)sql",
};

}  // namespace corvalen::server
