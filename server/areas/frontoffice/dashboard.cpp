// The dashboard: one reply built from one function per area, each filling
// its own keys. Keys whose area has not landed keep their empty value.
#include <algorithm>
#include <any>
#include <chrono>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <map>
#include <unordered_map>

#include "areas/fees/balance.hpp"
#include "areas/fees/book.hpp"
#include "areas/fees/money.hpp"
#include "areas/frontoffice/frontoffice.hpp"
#include "areas/operations/operations.hpp"
#include "areas/performance.hpp"
#include "areas/school_helpers.hpp"
#include "areas/timetable/timetable.hpp"
#include "envelope.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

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

// Marks: this term's mean per subject (over every learner with a mark in it,
// which is its classes' and streams' means weighted by their learners) and
// the learners at risk (mean below the marks area's line), both from one read
// of the learners' subject percentages.
void termPerformance(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  const auto marks = performance::subjectMarks(conn, schoolId, performance::currentSitting(conn, schoolId));
  std::unordered_map<std::int64_t, std::string> subjectNames;
  {
    db::Query q(conn, "SELECT id, name FROM subjects WHERE school_id = ?");
    q.bind(1, schoolId);
    while (q.next()) subjectNames.emplace(q.i64(0), q.text(1));
  }
  struct Mean {
    double sum = 0;
    std::int64_t count = 0;
    void add(double percent) { sum += percent, ++count; }
    double value() const { return sum / static_cast<double>(count); }
  };
  std::map<std::string, Mean> bySubject;
  std::unordered_map<std::int64_t, Mean> byLearner;
  for (const auto& m : marks) {
    if (auto name = subjectNames.find(m.subjectId); name != subjectNames.end()) bySubject[name->second].add(m.percent);
    byLearner[m.studentId].add(m.percent);
  }
  json::array rows;
  for (const auto& [subject, m] : bySubject) {
    const double mean = m.value();
    rows.push_back(json::object{{"subject_name", subject}, {"avg_marks", oneDecimal(mean)}, {"color", bandColour(mean)}});
  }
  reply["subj_perfs"] = std::move(rows);
  std::int64_t atRisk = 0;
  for (const auto& [learner, m] : byLearner)
    if (m.value() < performance::kAtRiskBelow - 1e-9) ++atRisk;
  reply["at_risk_count"] = atRisk;
}

// "just now", "5 min ago", "3 h ago", "2 days ago" for a past moment.
std::string ago(std::int64_t seconds) {
  if (seconds < 60) return "just now";
  if (seconds < 3600) return fmt::format("{} min ago", seconds / 60);
  if (seconds < 86400) return fmt::format("{} h ago", seconds / 3600);
  const std::int64_t days = seconds / 86400;
  return days == 1 ? "1 day ago" : fmt::format("{} days ago", days);
}

// What an audit row's action reads as in the feed, and its dot's colour.
struct Verb {
  std::string_view action, words, dot;
};
constexpr Verb kVerbs[] = {
    {"create", "added", "#3fb950"},         {"update", "updated", "#58a6ff"},
    {"delete", "deleted", "#f85149"},       {"login", "signed in", "#bc8cff"},
    {"logout", "signed out", "#8b949e"},    {"download", "downloaded", "#8b949e"},
    {"login_failed", "failed to sign in", "#d29922"},
};

// The audit log: the school's ten latest events.
void activityFeed(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  db::Query q(conn,
              "SELECT staff_name, action, entity_type, entity_id, "
              "CAST(strftime('%s', 'now') AS INTEGER) - CAST(strftime('%s', created_at) AS INTEGER) "
              "FROM audit_logs WHERE school_id = ? ORDER BY created_at DESC, id DESC LIMIT 10");
  q.bind(1, schoolId);
  json::array feed;
  while (q.next()) {
    const std::string action = q.text(1);
    std::string words = action, dot = "#d29922";
    for (const auto& v : kVerbs)
      if (v.action == action) words = v.words, dot = v.dot;
    std::string title = fmt::format("{} {}", q.text(0).empty() ? "Someone" : q.text(0), words);
    std::string entity = q.text(2);
    std::replace(entity.begin(), entity.end(), '_', ' ');
    if (!entity.empty() && entity != "session") title += " " + entity;
    if (q.i64(3) > 0) title += fmt::format(" #{}", q.i64(3));
    feed.push_back(json::object{{"title", title}, {"time", ago(std::max<std::int64_t>(0, q.i64(4)))}, {"dot", dot}});
  }
  reply["feed"] = std::move(feed);
}

// The timetable: lessons timetabled, the lessons in progress, after hours.
void timetableFigures(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  for (auto& [key, value] : timetableDashboard(conn, schoolId)) reply[key] = std::move(value);
}

// The store: items at or below their reorder level.
void storeFigures(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  reply["low_stock_items"] = lowStockItems(conn, schoolId);
}

// The fee book: this term's charges and collections, and all that is owed.
void feeFigures(db::Connection& conn, std::int64_t schoolId, json::object& reply) {
  const auto totals = fees::schoolTotals(conn, schoolId);
  const std::int64_t collected = fees::collectedSince(conn, schoolId, fees::termStart(conn, schoolId));
  reply["fee_expected"] = fees::shillings(totals.termChargeCents);
  reply["fee_collected"] = fees::shillings(collected);
  reply["fee_outstanding"] = fees::shillings(totals.outstandingCents);
  reply["collection_rate"] =
      totals.termChargeCents > 0 ? oneDecimal(100.0 * static_cast<double>(collected) / totals.termChargeCents) : 0.0;
}

// One per area, each filling its own keys.
constexpr DashboardPart kParts[] = {
    {"school", schoolSummary},
    {"head counts", headCounts},
    {"marks", termPerformance},
    {"audit feed", activityFeed, true},     // "5 min ago"
    {"timetable", timetableFigures, true},  // the lessons in progress
    {"stores", storeFigures},
    {"fees", feeFigures},
};

// How long figures are kept at most, however still the database: a bound on
// anything they might read from the calendar.
constexpr auto kKeptFor = std::chrono::seconds(30);

// The keys of the parts that read only the database. Kept with the
// connection, per school, while its change stamp stays the same, so they are
// worked out again after any commit (this process's or another's); never
// inside a transaction, whose own writes may yet be rolled back.
json::object databaseFigures(db::Connection& conn, std::int64_t schoolId) {
  auto workOut = [&] {
    json::object figures;
    for (const DashboardPart& part : kParts)
      if (!part.readsClock) part.fill(conn, schoolId, figures);
    return figures;
  };
  if (conn.inTransaction()) return workOut();
  struct Kept {
    db::ChangeStamp stamp;
    std::chrono::steady_clock::time_point at;
    json::object figures;
  };
  using BySchool = std::unordered_map<std::int64_t, Kept>;
  std::any& slot = conn.memo("dashboard figures");
  if (!slot.has_value()) slot = BySchool{};
  auto& kept = std::any_cast<BySchool&>(slot);
  const db::ChangeStamp stamp = conn.changeStamp();
  const auto now = std::chrono::steady_clock::now();
  if (auto it = kept.find(schoolId); it != kept.end() && it->second.stamp == stamp && now - it->second.at < kKeptFor)
    return it->second.figures;
  // Stamped before reading: a commit made meanwhile makes the next reply work them out again.
  return kept.insert_or_assign(schoolId, Kept{stamp, now, workOut()}).first->second.figures;
}

// GET dashboard
Response dashboard(Call& call) { return ok(dashboardReply(call.conn, call.schoolId())); }

}  // namespace

std::span<const DashboardPart> dashboardParts() { return kParts; }

// Every key is present, empty or 0 until its area fills it.
json::object dashboardReply(db::Connection& conn, std::int64_t schoolId) {
  json::object reply{{"school", nullptr},         {"student_count", 0},     {"teacher_count", 0},
                     {"staff_count", 0},          {"total_slots", 0},       {"at_risk_count", 0},
                     {"fee_expected", 0.0},       {"fee_collected", 0.0},   {"fee_outstanding", 0.0},
                     {"collection_rate", 0.0},    {"low_stock_items", json::array()},
                     {"subj_perfs", json::array()}, {"live_allocs", json::array()},
                     {"feed", json::array()},     {"is_after_hours", false}};
  for (auto& [key, value] : databaseFigures(conn, schoolId)) reply[key] = std::move(value);
  for (const DashboardPart& part : kParts)
    if (part.readsClock) part.fill(conn, schoolId, reply);
  return reply;
}

void addDashboardRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/dashboard", Gate::perm("dashboard", "view"), dashboard);
}

}  // namespace corvalen::server
