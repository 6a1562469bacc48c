/*
 * Shared helpers for request handlers: reading text and id lists out of a JSON body, checking ids
 * against a school, reading the school's term, mapping percentages to grades, rounding, and
 * inserting outbox rows for later sending.
 */
#include "areas/school_helpers.hpp"

#include <boost/json.hpp>
#include <cmath>
#include <ctime>
#include <fmt/format.h>

namespace corvalen::server {
namespace json = boost::json;

std::string textOf(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string{};
}

std::vector<std::int64_t> idList(const json::object& body, std::string_view key, FieldErrors& errors) {
  std::vector<std::int64_t> ids;
  auto* v = body.if_contains(key);
  if (!v || v->is_null()) return ids;
  if (!v->is_array()) {
    errors[std::string(key)] = "must be a list of ids";
    return ids;
  }
  for (const auto& item : v->get_array()) {
    // Ids must be positive, and an unsigned value is accepted only while it fits in int64; any
    // other element discards the whole list and records one error under the key.
    if (item.is_int64() && item.get_int64() > 0) ids.push_back(item.get_int64());
    else if (item.is_uint64() && item.get_uint64() <= INT64_MAX) ids.push_back(static_cast<std::int64_t>(item.get_uint64()));
    else {
      errors[std::string(key)] = "must be a list of ids";
      return {};
    }
  }
  // More than 500 ids records an error but still returns the list, so callers must look at errors
  // before using it.
  if (ids.size() > 500) errors[std::string(key)] = "must hold at most 500 ids";
  return ids;
}

bool allOfSchool(db::Connection& conn, std::string_view table, std::int64_t schoolId,
                 const std::vector<std::int64_t>& ids) {
  // The table name is ours, never outside input.
  const std::string sql = fmt::format("SELECT 1 FROM {} WHERE id = ? AND school_id = ?", table);
  // One query per id, stopping at the first id not found; an empty list answers true.
  for (auto id : ids)
    if (!conn.scalar(sql, {id, schoolId})) return false;
  return true;
}

int calendarYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

SchoolTerm currentTerm(db::Connection& conn, std::int64_t schoolId) {
  SchoolTerm t{calendarYear(), 1};
  db::Query q(conn, "SELECT academic_year, current_term FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  if (!q.next()) return t;
  std::string year = q.text(0);
  // Takes the first run of four digits, so "2024/2025" gives 2024; with no such run the calendar
  // year stays.
  for (std::size_t i = 0; i + 4 <= year.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(year[i])) && std::isdigit(static_cast<unsigned char>(year[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(year[i + 2])) && std::isdigit(static_cast<unsigned char>(year[i + 3]))) {
      t.year = std::stoi(year.substr(i, 4));
      break;
    }
  }
  // A term outside 1 to 3 keeps the default 1.
  if (q.i64(1) >= 1 && q.i64(1) <= 3) t.term = static_cast<int>(q.i64(1));
  return t;
}

std::string gradeOf(double p) {
  struct Band {
    double from;
    const char* grade;
  };
  static constexpr Band kBands[] = {{80, "A"},  {75, "A-"}, {70, "B+"}, {65, "B"},  {60, "B-"}, {55, "C+"},
                                    {50, "C"},  {45, "C-"}, {40, "D+"}, {35, "D"},  {30, "D-"}};
  // Bands run from highest down and the first match wins: 72.4 gives B+, while 29.9 and NaN fall
  // through to E.
  for (const auto& b : kBands)
    if (p >= b.from) return b.grade;
  return "E";
}

// 12.345 becomes 123.45, rounds to 123 and gives 12.3; NaN and infinities become 0.
double oneDecimal(double value) { return std::isfinite(value) ? std::round(value * 10.0) / 10.0 : 0.0; }

std::int64_t queueMessage(db::Connection& conn, std::int64_t schoolId, std::string_view channel,
                          std::string_view recipient, std::string_view subject, std::string_view body,
                          std::string_view kind, std::int64_t relatedId, std::int64_t staffId) {
  conn.run(
      "INSERT INTO outbox (school_id, channel, recipient, subject, body, kind, related_id, created_by) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {schoolId, std::string(channel), std::string(recipient), std::string(subject), std::string(body),
       std::string(kind), relatedId, staffId});
  // The id is read from the connection's last insert, so nothing else may insert on conn between
  // these two calls.
  return conn.lastInsertId();
}

}  // namespace corvalen::server
