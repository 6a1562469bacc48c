// The front office's part of the demo school: applications in every state
// the clerk meets, and a few transfers already made.
#include <fmt/format.h>

#include <vector>

#include "areas/frontoffice/common.hpp"
#include "areas/frontoffice/frontoffice.hpp"

namespace corvalen::server {

namespace {

// One admissions row for the demo, with every field given as text except the form and how many
// days ago the application came in.
struct DemoApplication {
  const char* name;
  const char* dob;
  const char* gender;
  const char* previousSchool;
  int form;
  const char* guardian;
  const char* phone;
  const char* county;
  const char* status;
  const char* notes;
  int daysAgo;
};

// Two pending applications and one each accepted, waitlisted and rejected, their applied dates
// spread from 2 to 20 days back.
constexpr DemoApplication kApplications[] = {
    {"Wanjiru Akinyi Njoroge", "2012-03-09", "F", "Kilimani Primary School", 1, "Mrs. Lucy Njoroge", "0712 334 501",
     "Nairobi", "pending", "", 2},
    {"Brian Kiptoo Langat", "2012-07-21", "M", "Kapsabet Academy", 1, "Mr. Joseph Langat", "0723 880 412",
     "Nandi", "pending", "", 4},
    {"Halima Said Abdi", "2011-11-02", "F", "Garissa Township Primary", 2, "Mr. Said Abdi", "0733 205 118",
     "Garissa", "accepted", "Strong KPSEA results; transfer papers seen.", 9},
    {"Kevin Otieno Ouma", "2012-01-15", "M", "Kisumu Central School", 1, "Mrs. Rose Ouma", "0701 556 873",
     "Kisumu", "waitlisted", "Form 1 full this term; offer when a place frees.", 12},
    {"Mercy Nafula Wekesa", "2010-05-30", "F", "Bungoma Hills Secondary", 3, "Mr. Peter Wekesa", "0745 112 690",
     "Bungoma", "rejected", "No place in Form 3.", 20},
};

// Subtracts whole days of 86400 seconds from the current time and formats the result in UTC with a
// trailing "Z". For example, daysAgo(2) is the moment exactly 48 hours before now, not midnight of
// that day.
std::string daysAgo(int days) {
  std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

void seedFrontOfficeDemo(db::Connection& conn, const DemoSchool& school) {
  // The staff member whose email begins "principal@" reviews the applications and makes the
  // transfers; when the school has none, the id is 0.
  const std::int64_t principal =
      conn.scalar("SELECT id FROM staff WHERE school_id = ? AND email LIKE 'principal@%'", {school.id}).value_or(0);
  for (const auto& a : kApplications) {
    // Every status other than "pending" counts as reviewed. Such a row gets the principal as
    // reviewer and a reviewed_at one day after applied_at: applied 9 days ago means reviewed 8
    // days ago. A pending row gets an empty db::Value for both.
    const bool reviewed = std::string_view(a.status) != "pending";
    conn.run("INSERT INTO admissions (school_id, name, dob, gender, previous_school, form, guardian_name, "
             "guardian_phone, county, status, reviewed_by, review_notes, applied_at, reviewed_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, a.name, a.dob, a.gender, a.previousSchool, std::int64_t{a.form}, a.guardian, a.phone,
              a.county, a.status, reviewed ? db::Value{principal} : db::Value{}, a.notes, daysAgo(a.daysAgo),
              reviewed ? db::Value{daysAgo(a.daysAgo - 1)} : db::Value{}});
  }
  // Two stream changes already made, one each way between Form 2 East and
  // West, so the streams keep their sizes; the register shows the students
  // where the transfers put them.
  struct Move {
    const char* from;
    const char* to;
    const char* reason;
    int daysAgo;
  } moves[] = {{"East", "West", "Parent's request: sibling in the same stream", 6},
               {"West", "East", "Takes Computer Studies, taught in East", 15}};
  std::vector<std::pair<std::int64_t, std::string>> students;
  // Both students are looked up before any stream is changed. Otherwise the student just moved
  // from East to West could be picked again as the West student for the second move. If either
  // stream has no active Form 2 student, the function returns before any update or transfer is
  // written.
  for (const auto& m : moves) {
    db::Query q(conn, "SELECT id, name FROM students WHERE school_id = ? AND form = 2 AND stream = ? "
                      "AND is_active = 1 ORDER BY id LIMIT 1");
    q.bind(1, school.id).bind(2, std::string(m.from));
    if (!q.next()) return;
    students.emplace_back(q.i64(0), q.text(1));
  }
  // students[i] belongs to moves[i]; this loop only runs once both lookups have succeeded.
  for (std::size_t i = 0; i < students.size(); ++i) {
    const auto& m = moves[i];
    const auto& [student, name] = students[i];
    conn.run("UPDATE students SET stream = ? WHERE id = ?", {std::string(m.to), student});
    // One timestamp serves as both created_at and completed_at, because the seeded transfers are
    // already finished.
    const std::string when = daysAgo(m.daysAgo);
    conn.run("INSERT INTO transfers (school_id, student_id, student_name, from_form, to_form, from_stream, to_stream, "
             "reason, transfer_type, status, transferred_by, created_at, completed_at) "
             "VALUES (?, ?, ?, 2, 2, ?, ?, ?, 'stream_change', 'completed', ?, ?, ?)",
             {school.id, student, name, std::string(m.from), std::string(m.to), std::string(m.reason), principal,
              when, when});
  }
}

}  // namespace corvalen::server
