// The operations area: its schema, its routes and its part of the demo school.
#include "areas/operations/operations.hpp"

#include <ctime>
#include <fmt/format.h>

#include "seed.hpp"

namespace corvalen::server {

// Money is integer cents; store quantities are real numbers (kilograms and
// litres come in parts). Statutory pay settings are national, so they carry no
// school: each row is one kind of rule in force from its date until the next.
const std::vector<std::string> kOperationsMigrations = {
    R"sql(
CREATE TABLE store_categories (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE (school_id, name)
);
CREATE TABLE store_items (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT 'pieces',
  quantity_in_stock REAL NOT NULL DEFAULT 0 CHECK (quantity_in_stock >= 0),
  reorder_level REAL NOT NULL DEFAULT 0,
  unit_cost_cents INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX store_items_school ON store_items (school_id, name);
CREATE TABLE store_issuances (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  item_id INTEGER NOT NULL REFERENCES store_items(id) ON DELETE CASCADE,
  quantity REAL NOT NULL CHECK (quantity > 0),
  issued_to TEXT NOT NULL,
  issued_to_id INTEGER NOT NULL DEFAULT 0,
  issued_to_type TEXT NOT NULL,
  issued_by_id INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX store_issuances_school ON store_issuances (school_id, id);

CREATE TABLE library_books (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  author TEXT NOT NULL,
  isbn TEXT NOT NULL DEFAULT '',
  publisher TEXT NOT NULL DEFAULT '',
  published_year INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  total_copies INTEGER NOT NULL DEFAULT 1 CHECK (total_copies >= 0),
  shelf_location TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  cover_url TEXT NOT NULL DEFAULT '',
  hidden INTEGER NOT NULL DEFAULT 0  -- deleted from the catalogue, kept for its loans
);
CREATE UNIQUE INDEX library_books_isbn ON library_books (school_id, isbn) WHERE isbn <> '' AND hidden = 0;
CREATE INDEX library_books_school ON library_books (school_id, hidden, title COLLATE NOCASE);
CREATE TABLE library_borrows (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  book_id INTEGER NOT NULL REFERENCES library_books(id),
  borrower_type TEXT NOT NULL CHECK (borrower_type IN ('student', 'staff')),
  borrower_id INTEGER NOT NULL,
  borrowed_at TEXT NOT NULL,
  due_date TEXT NOT NULL,
  returned_at TEXT NOT NULL DEFAULT '',
  is_returned INTEGER NOT NULL DEFAULT 0,
  overdue_fine_cents INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT ''
);
CREATE INDEX library_borrows_open ON library_borrows (school_id, is_returned, due_date);
CREATE INDEX library_borrows_book ON library_borrows (book_id, is_returned);
-- The fine per whole day late, a setting of each school (KES 10 unless changed).
CREATE TABLE library_settings (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  daily_fine_cents INTEGER NOT NULL DEFAULT 1000 CHECK (daily_fine_cents >= 0)
);

-- The last earnings saved for a staff member: the month's draft starts from them.
CREATE TABLE pay_profiles (
  staff_id INTEGER PRIMARY KEY REFERENCES staff(id) ON DELETE CASCADE,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  basic_salary INTEGER NOT NULL DEFAULT 0,
  house_allowance INTEGER NOT NULL DEFAULT 0,
  commuter_allowance INTEGER NOT NULL DEFAULT 0,
  class_teacher_allow INTEGER NOT NULL DEFAULT 0,
  extra_duties INTEGER NOT NULL DEFAULT 0,
  remedial_pay INTEGER NOT NULL DEFAULT 0,
  sacco_deduction INTEGER NOT NULL DEFAULT 0,
  other_deductions INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE payroll_entries (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  staff_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  month INTEGER NOT NULL CHECK (month BETWEEN 1 AND 12),
  year INTEGER NOT NULL,
  basic_salary INTEGER NOT NULL DEFAULT 0,
  house_allowance INTEGER NOT NULL DEFAULT 0,
  commuter_allowance INTEGER NOT NULL DEFAULT 0,
  class_teacher_allow INTEGER NOT NULL DEFAULT 0,
  extra_duties INTEGER NOT NULL DEFAULT 0,
  remedial_pay INTEGER NOT NULL DEFAULT 0,
  gross_pay INTEGER NOT NULL DEFAULT 0,
  paye INTEGER NOT NULL DEFAULT 0,
  nhif INTEGER NOT NULL DEFAULT 0,
  nssf INTEGER NOT NULL DEFAULT 0,
  housing_levy INTEGER NOT NULL DEFAULT 0,
  sacco_deduction INTEGER NOT NULL DEFAULT 0,
  other_deductions INTEGER NOT NULL DEFAULT 0,
  net_pay INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  paid_at TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (school_id, staff_id, year, month)
);
CREATE INDEX payroll_entries_period ON payroll_entries (school_id, year, month);
-- Statutory pay rules by kind and effective date; `rule` is JSON with amounts
-- in cents and rates in basis points (1/100 of a per cent).
CREATE TABLE statutory_rates (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('paye', 'health', 'nssf', 'housing_levy')),
  effective_from TEXT NOT NULL,
  rule TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  UNIQUE (kind, effective_from)
);
-- PAYE: monthly bands (upper limit in cents, null for the top band), the
-- personal relief, and what comes off pay before tax.
INSERT INTO statutory_rates (kind, effective_from, rule, note) VALUES
 ('paye', '2023-07-01',
  '{"bands":[[2400000,1000],[3233300,2500],[50000000,3000],[80000000,3250],[null,3500]],"personal_relief":240000,"deductible":["nssf"]}',
  'Finance Act 2023'),
 ('paye', '2024-12-27',
  '{"bands":[[2400000,1000],[3233300,2500],[50000000,3000],[80000000,3250],[null,3500]],"personal_relief":240000,"deductible":["nssf","health","housing_levy"]}',
  'Tax Laws (Amendment) Act 2024: SHIF and the housing levy come off taxable pay'),
-- Bands are [upper limit, inclusive; null for the last, rate or amount].
-- Health: NHIF's fixed amounts by gross pay, then SHIF at a rate with a floor.
 ('health', '2015-04-01',
  '{"bands":[[599999,15000],[799999,30000],[1199999,40000],[1499999,50000],[1999999,60000],[2499999,75000],[2999999,85000],[3499999,90000],[3999999,95000],[4499999,100000],[4999999,110000],[5999999,120000],[6999999,130000],[7999999,140000],[8999999,150000],[9999999,160000],[null,170000]]}',
  'NHIF'),
 ('health', '2024-10-01', '{"rate":275,"minimum":30000}', 'SHIF'),
-- NSSF: Tiers I and II at one rate up to the upper earnings limit.
 ('nssf', '2023-02-01', '{"rate":600,"lower_limit":600000,"upper_limit":1800000}', 'NSSF Act 2013, year 1'),
 ('nssf', '2024-02-01', '{"rate":600,"lower_limit":700000,"upper_limit":3600000}', 'NSSF Act 2013, year 2'),
 ('nssf', '2025-02-01', '{"rate":600,"lower_limit":800000,"upper_limit":7200000}', 'NSSF Act 2013, year 3'),
 ('housing_levy', '2024-03-19', '{"rate":150}', 'Affordable Housing Act 2024');

CREATE TABLE id_card_templates (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  header_bg TEXT NOT NULL DEFAULT '#1D2B3A',
  header_text TEXT NOT NULL DEFAULT '#FFFFFF',
  accent_color TEXT NOT NULL DEFAULT '#1D9E75',
  card_bg TEXT NOT NULL DEFAULT '#FFFFFF',
  card_text TEXT NOT NULL DEFAULT '#1A1A1A',
  show_photo INTEGER NOT NULL DEFAULT 1,
  show_qr INTEGER NOT NULL DEFAULT 1,
  show_footer INTEGER NOT NULL DEFAULT 1,
  font_size TEXT NOT NULL DEFAULT 'medium',
  show_school_name INTEGER NOT NULL DEFAULT 1,
  photo_x INTEGER NOT NULL DEFAULT 6,
  photo_y INTEGER NOT NULL DEFAULT 16,
  photo_w INTEGER NOT NULL DEFAULT 20,
  photo_h INTEGER NOT NULL DEFAULT 25
);
-- When each holder's card was last printed.
CREATE TABLE id_card_prints (
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  holder_type TEXT NOT NULL CHECK (holder_type IN ('student', 'staff')),
  holder_id INTEGER NOT NULL,
  printed_at TEXT NOT NULL,
  PRIMARY KEY (holder_type, holder_id)
);
)sql",
    // A trigram index over the catalogue's title, author and ISBN, so that a
    // search for any part of them does not read every book.
    R"sql(
CREATE VIRTUAL TABLE library_books_text USING fts5(title, author, isbn, content='library_books', content_rowid='id',
                                                   tokenize='trigram');
CREATE TRIGGER library_books_text_insert AFTER INSERT ON library_books BEGIN
  INSERT INTO library_books_text (rowid, title, author, isbn) VALUES (new.id, new.title, new.author, new.isbn);
END;
CREATE TRIGGER library_books_text_delete AFTER DELETE ON library_books BEGIN
  INSERT INTO library_books_text (library_books_text, rowid, title, author, isbn)
    VALUES ('delete', old.id, old.title, old.author, old.isbn);
END;
CREATE TRIGGER library_books_text_update AFTER UPDATE OF title, author, isbn ON library_books BEGIN
  INSERT INTO library_books_text (library_books_text, rowid, title, author, isbn)
    VALUES ('delete', old.id, old.title, old.author, old.isbn);
  INSERT INTO library_books_text (rowid, title, author, isbn) VALUES (new.id, new.title, new.author, new.isbn);
END;
INSERT INTO library_books_text (library_books_text) VALUES ('rebuild');
)sql",
};

// Registers the store, library, payroll and identity-card routes on the one router.
void addOperationsArea(Router& router) {
  operations::addStoreRoutes(router);
  operations::addLibraryRoutes(router);
  operations::addPayrollRoutes(router);
  operations::addIdCardRoutes(router);
}

// Adds two roles with one staff member in each, gives an existing staff member read overrides, and
// then seeds the store, library and payroll data.
void seedOperationsDemo(db::Connection& conn, const DemoSchool& school) {
  using P = auth::Permission;
  // The role gets the dashboard and students with the first flag set, and library with all four
  // flags set; Permission's fields are positional.
  std::int64_t librarian = seed::addRole(conn, school.id, "Librarian",
                                         {P{"dashboard", true}, P{"students", true}, P{"library", true, true, true, true}});
  std::int64_t storekeeper = seed::addRole(conn, school.id, "Storekeeper",
                                           {P{"dashboard", true}, P{"students", true}, P{"store", true, true, true, true}});
  // The roles are created first because addStaff takes a role id. Both new staff members get the
  // demo school's password.
  seed::addStaff(conn, school.id, "Ruth Njeri Kariuki", "librarian@tumainihills.sc.ke", "0722 100 013", librarian,
                 school.password);
  seed::addStaff(conn, school.id, "Daniel Kiptoo Chelimo", "stores@tumainihills.sc.ke", "0722 100 014", storekeeper,
                 school.password);
  // The bursar looks over the store's stock and the library's fines, changing neither.
  if (auto bursar = conn.scalar("SELECT id FROM staff WHERE school_id = ? AND email = 'bursar@tumainihills.sc.ke'", {school.id})) {
    // The overrides apply only when a staff member with that email exists in this school;
    // otherwise the step is skipped.
    seed::setOverride(conn, *bursar, P{"store", true});
    seed::setOverride(conn, *bursar, P{"library", true});
  }
  // These run after the staff are added: seedLibrary picks borrowers from the staff table and
  // skips its loans when it finds none.
  operations::seedStore(conn, school);
  operations::seedLibrary(conn, school);
  operations::seedPayroll(conn, school);
}

namespace operations {

// Looks up a student's or staff member's name within one school. Any type other than "student"
// reads the staff table, and an id from another school gives nullopt.
std::optional<std::string> personName(db::Connection& conn, std::int64_t schoolId, std::string_view type,
                                      std::int64_t id) {
  db::Query q(conn, type == "student" ? "SELECT name FROM students WHERE id = ? AND school_id = ?"
                                      : "SELECT name FROM staff WHERE id = ? AND school_id = ?");
  q.bind(1, id).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return q.text(0);
}

// Returns the current Unix time in whole seconds, taken from std::time.
std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Formats a Unix time as UTC with second precision in the fixed shape YYYY-MM-DDTHH:MM:SSZ.
std::string utcTimestamp(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  // gmtime_r fills the caller's own tm, so no shared static result is involved.
  gmtime_r(&t, &utc);
  char text[32];
  // The 20 characters plus the terminator fit the 32-byte buffer. The fixed width makes text order
  // match time order for four-digit years, which the overdue query depends on.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Gives the number of the school's calendar day that holds a Unix time. The time is shifted by
// kSchoolUtcOffset into local seconds and then divided by 86400.
std::int64_t schoolDay(std::int64_t unixSeconds) {
  std::int64_t local = unixSeconds + kSchoolUtcOffset;
  // Rounds down for negative values: local -1 gives (-1 - 86399) / 86400 = -1, the day before day
  // 0, where plain division would truncate to 0.
  return local >= 0 ? local / 86400 : (local - 86399) / 86400;
}

// Turns a timestamp in utcTimestamp's shape back into Unix seconds, or returns nullopt.
std::optional<std::int64_t> parseUtc(std::string_view text) {
  std::tm tm{};
  // Only the first 20 characters are examined. Shorter text, such as an empty returned_at, fails
  // the size test, and a text with a fractional second fails because its twentieth character is
  // not Z.
  std::string copy(text.substr(0, 20));
  if (copy.size() != 20 || copy[19] != 'Z') return std::nullopt;
  // strptime must consume the whole copy; a character it leaves unparsed makes the text rejected.
  const char* end = strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  if (!end || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC, whereas mktime would apply the machine's local zone.
  return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace operations
}  // namespace corvalen::server
