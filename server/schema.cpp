// Numbered schema migrations. Append new steps at the end; never edit one that
// has shipped, since databases out there have already applied it.
#include <string>
#include <vector>

#include "areas/areas.hpp"
#include "database.hpp"

namespace corvalen::server::db {
namespace {

// Index i holds migration i+1, and the database's user_version holds how many have run. Order
// matters: step 2 alters the schools table that step 1 creates, and its triggers and foreign keys
// name step 1's tables. A database at version 1 runs only the second entry. Each entry is one
// script that may hold many statements, so a step can create tables, indexes and triggers
// together.
const std::vector<std::string> kMigrations = {
    // 1: schools, staff, roles and permissions, sessions, school structure, students
    R"sql(
CREATE TABLE schools (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  county TEXT NOT NULL DEFAULT '',
  sub_county TEXT NOT NULL DEFAULT '',
  motto TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  postal_address TEXT NOT NULL DEFAULT '',
  academic_year TEXT NOT NULL DEFAULT '',
  current_term INTEGER NOT NULL DEFAULT 1,
  logo_url TEXT NOT NULL DEFAULT '',
  owner_staff_id INTEGER
);
CREATE TABLE roles (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  UNIQUE (school_id, name)
);
CREATE TABLE role_permissions (
  role_id INTEGER NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  module TEXT NOT NULL,
  can_view INTEGER NOT NULL DEFAULT 0,
  can_create INTEGER NOT NULL DEFAULT 0,
  can_edit INTEGER NOT NULL DEFAULT 0,
  can_delete INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (role_id, module)
);
CREATE TABLE staff (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  email TEXT NOT NULL COLLATE NOCASE,
  phone TEXT NOT NULL DEFAULT '',
  role_id INTEGER REFERENCES roles(id) ON DELETE SET NULL,
  is_active INTEGER NOT NULL DEFAULT 1,
  password_hash TEXT NOT NULL,
  UNIQUE (school_id, email)
);
-- Per-staff overrides: a row replaces the role's rights for that module.
CREATE TABLE staff_permissions (
  staff_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  module TEXT NOT NULL,
  can_view INTEGER NOT NULL DEFAULT 0,
  can_create INTEGER NOT NULL DEFAULT 0,
  can_edit INTEGER NOT NULL DEFAULT 0,
  can_delete INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (staff_id, module)
);
-- Only a hash of the session token is kept.
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  staff_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE classes (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  level INTEGER NOT NULL,
  UNIQUE (school_id, name)
);
CREATE TABLE streams (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  UNIQUE (school_id, name)
);
CREATE TABLE students (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  admission_number TEXT NOT NULL,
  assessment_number TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  form INTEGER NOT NULL DEFAULT 1,
  stream TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1,
  photo_url TEXT NOT NULL DEFAULT '',
  guardian_name TEXT NOT NULL DEFAULT '',
  guardian_phone TEXT NOT NULL DEFAULT '',
  guardian_email TEXT NOT NULL DEFAULT '',
  dob TEXT NOT NULL DEFAULT '',
  gender TEXT NOT NULL DEFAULT '',
  date_enrolled TEXT NOT NULL DEFAULT '',
  enrolled_form INTEGER NOT NULL DEFAULT 0,
  enrolled_year INTEGER NOT NULL DEFAULT 0,
  expected_graduation_year INTEGER NOT NULL DEFAULT 0,
  UNIQUE (school_id, admission_number)
);
CREATE INDEX students_by_class ON students (school_id, form, stream);
CREATE INDEX students_by_name ON students (school_id, name COLLATE NOCASE, id);
)sql",
    // 2: subjects and departments, class subjects, teaching assignments, class
    // teachers, the term calendar, exams and marks, subject restrictions,
    // settings, discipline cases, parent access codes and the message outbox
    R"sql(
ALTER TABLE schools ADD COLUMN kneec_center_code TEXT NOT NULL DEFAULT '';
-- Keys of the school record that no column holds, kept as the screen sent them.
ALTER TABLE schools ADD COLUMN extra TEXT NOT NULL DEFAULT '{}';
CREATE TABLE org_config (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  paybill_number TEXT NOT NULL DEFAULT '',
  enable_sms INTEGER NOT NULL DEFAULT 0,
  auto_invoicing INTEGER NOT NULL DEFAULT 0,
  require_daily_attendance INTEGER NOT NULL DEFAULT 0,
  use_assessment_numbers INTEGER NOT NULL DEFAULT 0,
  extra TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE departments (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  hod TEXT NOT NULL DEFAULT '',
  UNIQUE (school_id, name)
);
CREATE TABLE subjects (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  code TEXT NOT NULL DEFAULT '',
  department TEXT NOT NULL DEFAULT '',
  is_optional INTEGER NOT NULL DEFAULT 0,
  UNIQUE (school_id, name)
);
-- Subjects taught in a class: for every stream (stream_id 0) or for one.
CREATE TABLE class_subjects (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL DEFAULT 0,
  lessons_per_week INTEGER NOT NULL DEFAULT 5,
  UNIQUE (class_id, stream_id, subject_id)
);
CREATE TABLE teacher_assignments (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  teacher_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL DEFAULT 0,
  UNIQUE (teacher_id, subject_id, class_id, stream_id)
);
CREATE TABLE class_teachers (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL DEFAULT 0,
  teacher_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  UNIQUE (class_id, stream_id)
);
CREATE TABLE term_dates (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  term INTEGER NOT NULL,
  year INTEGER NOT NULL,
  opening_date TEXT NOT NULL,
  closing_date TEXT NOT NULL,
  UNIQUE (school_id, year, term)
);
CREATE TABLE exam_configs (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  code TEXT NOT NULL DEFAULT '',
  out_of REAL NOT NULL DEFAULT 100,
  weight REAL NOT NULL DEFAULT 0,
  calculate_aggregate INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0
);
-- One mark of a student in one subject and exam of a term.
CREATE TABLE marks (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  exam_config_id INTEGER NOT NULL REFERENCES exam_configs(id) ON DELETE CASCADE,
  year INTEGER NOT NULL,
  term INTEGER NOT NULL,
  score REAL NOT NULL,
  UNIQUE (student_id, subject_id, exam_config_id, year, term)
);
CREATE INDEX marks_by_term ON marks (school_id, year, term, student_id);
CREATE TABLE subject_restrictions (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE discipline_cases (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT 'discipline',
  severity TEXT NOT NULL DEFAULT 'low',
  incident_date TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  action_taken TEXT NOT NULL DEFAULT '',
  term INTEGER NOT NULL DEFAULT 0,
  year INTEGER NOT NULL DEFAULT 0,
  resolved INTEGER NOT NULL DEFAULT 0,
  resolved_at TEXT NOT NULL DEFAULT '',
  resolved_by INTEGER NOT NULL DEFAULT 0,
  guardian_notified INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX discipline_by_student ON discipline_cases (school_id, student_id);
-- The code a guardian uses to follow the student; shown to staff, so kept as it is.
CREATE TABLE parent_access_codes (
  student_id INTEGER PRIMARY KEY REFERENCES students(id) ON DELETE CASCADE,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
-- A stream id of 0 means "every stream", so these columns carry no foreign
-- key; a deleted stream takes its rows along here instead.
CREATE TRIGGER stream_deleted AFTER DELETE ON streams BEGIN
  DELETE FROM class_subjects WHERE stream_id = OLD.id;
  DELETE FROM teacher_assignments WHERE stream_id = OLD.id;
  DELETE FROM class_teachers WHERE stream_id = OLD.id;
  DELETE FROM subject_restrictions WHERE stream_id = OLD.id;
END;
-- Text messages and e-mails waiting for the gateway.
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL,
  kind TEXT NOT NULL,
  related_id INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'queued',
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
)sql",
};

}  // namespace

// Brings the database up to date in two passes: first the shared numbered steps tracked by
// user_version, then each area's own steps tracked by name in area_versions. Steps already applied
// are skipped, so calling it on every start is expected. An up-to-date database runs no numbered
// step, though the area_versions create below still runs each time because of its IF NOT EXISTS.
void migrate(Connection& conn) {
  // A new database reports 0, and an absent result also counts as 0, so every step runs.
  std::int64_t applied = conn.scalar("PRAGMA user_version").value_or(0);
  // Starts at the first step not yet applied. With user_version 1 and two entries, step takes only
  // the value 1 and runs the second script. A user_version at or above the list's size runs
  // nothing.
  for (std::size_t step = static_cast<std::size_t>(applied); step < kMigrations.size(); ++step) {
    // One transaction per step, so a database is never left holding half of one step's script.
    Transaction tx(conn);
    // Runs the step's whole script inside the step's transaction.
    conn.script(kMigrations[step]);
    // PRAGMA takes no parameters; the number is ours, not outside input.
    conn.script("PRAGMA user_version = " + std::to_string(step + 1));
    // The commit comes after both the script and the version bump, so the schema change and the
    // count that records it land together.
    tx.commit();
  }
  // Then each area's own steps, counted per area, so areas built side by side
  // never compete for one step number.
  conn.script("CREATE TABLE IF NOT EXISTS area_versions (area TEXT PRIMARY KEY, version INTEGER NOT NULL)");
  // Areas may add tables of their own; their numbering is kept apart from user_version in
  // area_versions, keyed by area name.
  for (const Area& area : areas()) {
    // An area without migrations of its own has no row in area_versions and is skipped.
    if (!area.migrations) continue;
    // The name is bound as a query parameter and stored as a row key, so it is held as a
    // std::string here.
    const std::string name(area.name);
    // An area with no row yet has applied none of its steps.
    std::int64_t done = 0;
    {
      // The braces around this query end it before the loop below opens transactions and writes to
      // area_versions.
      Query q(conn, "SELECT version FROM area_versions WHERE area = ?");
      q.bind(1, name);
      // At most one row matches, since area is the table's primary key.
      if (q.next()) done = q.i64(0);
    }
    // Position i in this list is the area's step i+1, counted the same way as kMigrations.
    const auto& steps = *area.migrations;
    // An area whose stored version is 1 and whose list holds three scripts runs steps[1] and
    // steps[2] only.
    for (std::size_t step = static_cast<std::size_t>(done); step < steps.size(); ++step) {
      Transaction tx(conn);
      conn.script(steps[step]);
      // The first step of an area inserts its row; each later one updates it. With three steps run
      // from scratch the stored version goes 1, 2, 3, so it always equals the number of steps
      // applied.
      conn.run("INSERT INTO area_versions (area, version) VALUES (?, ?) "
               "ON CONFLICT (area) DO UPDATE SET version = excluded.version",
               {name, static_cast<std::int64_t>(step + 1)});
      // As with the numbered steps, the script and its version row commit together.
      tx.commit();
    }
  }
}

}  // namespace corvalen::server::db
