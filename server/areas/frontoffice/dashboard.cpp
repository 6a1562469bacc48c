// The dashboard: one reply built from one function per area, each filling
// its own keys. Keys whose area has not landed keep their empty value.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/frontoffice/frontoffice.hpp"
#include "areas/school_helpers.hpp"
#include "envelope.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using Part = void (*)(db::Connection&, std::int64_t schoolId, json::object& reply);

void schoolSummary(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  db::Query q(conn, "SELECT id, name, county, academic_year, current_term FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  if (q.next())
    reply["school"] = json::object{{"id", q.i64(0)},           {"name", q.text(1)},
                                   {"county", q.text(2)},      {"academic_year", q.text(3)},
                                   {"current_term", q.i64(4)}};
}

// Register and staff: active students, teachers (those who teach a subject
// or hold a teacher's role) and all active staff.
void headCounts(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  reply["student_count"] =
      conn.scalar("SELECT COUNT(*) FROM students WHERE school_id = ? AND is_active = 1", {schoolId}).value_or(0);
  reply["staff_count"] =
      conn.scalar("SELECT COUNT(*) FROM staff WHERE school_id = ? AND is_active = 1", {schoolId}).value_or(0);
  reply["teacher_count"] =
      conn.scalar("SELECT COUNT(*) FROM staff s WHERE s.school_id = ? AND s.is_active = 1 AND ("
                  " EXISTS (SELECT 1 FROM teacher_assignments t WHERE t.teacher_id = s.id) OR"
                  " EXISTS (SELECT 1 FROM roles r WHERE r.id = s.role_id AND instr(lower(r.name), 'teacher')))",
                  {schoolId})
          .value_or(0);
}

// The bar colour of a mean, by the result screens' bands.
std::string_view bandColour(double percent) {
  if (percent >= 70) return "#3fb950";
  if (percent >= 50) return "#58a6ff";
  if (percent >= 40) return "#d29922";
  return "#f85149";
}

// Marks: this term's mean per subject (all exams of the term, as percentages).
void subjectPerformance(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  SchoolTerm term = currentTerm(conn, schoolId);
  db::Query q(conn,
              "SELECT s.name, AVG(m.score * 100.0 / e.out_of) AS mean FROM marks m "
              "JOIN exam_configs e ON e.id = m.exam_config_id JOIN subjects s ON s.id = m.subject_id "
              "WHERE m.school_id = ? AND m.year = ? AND m.term = ? AND e.out_of > 0 "
              "GROUP BY s.id ORDER BY mean DESC, s.name");
  q.bind(1, schoolId).bind(2, std::int64_t{term.year}).bind(3, std::int64_t{term.term});
  json::array rows;
  while (q.next())
    rows.push_back(json::object{
        {"subject_name", q.text(0)}, {"avg_marks", oneDecimal(q.f64(1))}, {"color", bandColour(q.f64(1))}});
  reply["subj_perfs"] = std::move(rows);
}

// One per area. Still to come, each filling its own keys:
//   timetable: live_allocs, is_after_hours, total_slots
//   stores:    low_stock_items
//   fees:      fee_expected, fee_collected, fee_outstanding, collection_rate
//   marks:     at_risk_count (the at-risk list's own function)
//   audit log: feed
const Part kParts[] = {schoolSummary, headCounts, subjectPerformance};

// GET dashboard: every key is present, empty or 0 until its area fills it.
Response dashboard(Call& call) {
  json::object reply{{"school", nullptr},         {"student_count", 0},     {"teacher_count", 0},
                     {"staff_count", 0},          {"total_slots", 0},       {"at_risk_count", 0},
                     {"fee_expected", 0.0},       {"fee_collected", 0.0},   {"fee_outstanding", 0.0},
                     {"collection_rate", 0.0},    {"low_stock_items", json::array()},
                     {"subj_perfs", json::array()}, {"live_allocs", json::array()},
                     {"feed", json::array()},     {"is_after_hours", false}};
  for (Part part : kParts) part(call.conn, call.schoolId(), reply);
  return ok(std::move(reply));
}

}  // namespace

void addDashboardRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/dashboard", Gate::perm("dashboard", "view"), dashboard);
}

}  // namespace corvalen::server
