// Numbered schema migrations. Append new steps at the end; never edit one that
// has shipped, since databases out there have already applied it.
#include <string>
#include <vector>

#include "database.hpp"

namespace corvalen::server::db {
namespace {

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
};

}  // namespace

void migrate(Connection& conn) {
  std::int64_t applied = conn.scalar("PRAGMA user_version").value_or(0);
  for (std::size_t step = static_cast<std::size_t>(applied); step < kMigrations.size(); ++step) {
    Transaction tx(conn);
    conn.script(kMigrations[step]);
    // PRAGMA takes no parameters; the number is ours, not outside input.
    conn.script("PRAGMA user_version = " + std::to_string(step + 1));
    tx.commit();
  }
}

}  // namespace corvalen::server::db
