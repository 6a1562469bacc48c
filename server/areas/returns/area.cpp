// The area's routes and the helpers its parts share.
#include <boost/json.hpp>
#include <cmath>
#include <fmt/format.h>

#include "areas/returns/returns.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

void addReturnsArea(Router& router) {
  returns::addCurriculumRoutes(router);
  returns::addPlacementRoutes(router);
  returns::addKnecRoutes(router);
  returns::addKemisRoutes(router);
}

namespace returns {

// Level 4 gives "Grade 4".
std::string gradeName(int level) { return fmt::format("Grade {}", level); }

std::vector<GradeClass> gradeClasses(db::Connection& conn, std::int64_t schoolId) {
  std::vector<GradeClass> out;
  // Only classes named exactly "Grade " followed by their level count: a level 7 class named
  // "Grade 7" is kept, while "Grade 7 East" or "Form 2" is skipped.
  db::Query q(conn, "SELECT id, level, name FROM classes WHERE school_id = ? AND name = 'Grade ' || level ORDER BY level");
  q.bind(1, schoolId);
  while (q.next()) out.push_back({q.i64(0), static_cast<int>(q.i64(1)), q.text(2)});
  return out;
}

Result<json::object> objectOrString(const Call& call) {
  json::error_code ec;
  json::value v = json::parse(call.request.body, ec);
  // A body that is a JSON string holding an object is unwrapped and parsed again; any other body
  // falls through to call.object().
  if (!ec && v.is_string()) {
    json::value inner = json::parse(v.get_string(), ec);
    if (ec || !inner.is_object())
      return std::unexpected(Error{"The request body must be a JSON object or a JSON string holding one"});
    return std::move(inner.get_object());
  }
  return call.object();
}

std::optional<std::int64_t> queryWhole(const Call& call, std::string_view key, std::int64_t fallback) {
  auto params = call.request.queryParams();
  if (!params) return std::nullopt;
  auto it = params->find(key);
  // A missing or empty parameter gives the fallback, a query string that cannot be read gives
  // nothing, and any other value goes to parseWhole.
  if (it == params->end() || it->second.empty()) return fallback;
  return parseWhole(it->second);
}

std::string achievementOf(double score) {
  // The bands start at 80, 60 and 40, so 79.9 gives "ME" and 39.5 gives "BE".
  if (score >= 80) return "EE";
  if (score >= 60) return "ME";
  if (score >= 40) return "AE";
  return "BE";
}

std::string scoreText(double score) { return fmt::format("{}", score); }

}  // namespace returns
}  // namespace corvalen::server
