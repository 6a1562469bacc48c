// The audit trail as the screens read it: filtered and paged on the server,
// newest first.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/accounting/area.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server::accounting {
namespace json = boost::json;

namespace {

// Rows per page, which is also the step between page offsets.
constexpr std::int64_t kPerPage = 50;

// Wraps the term in % for a contains match and puts a backslash before %, _ and backslash, the
// ESCAPE character the query names, so "50%" becomes "%50\%%" and matches a literal percent sign.
std::string likePattern(std::string_view term) {
  std::string p = "%";
  for (char ch : term) {
    if (ch == '%' || ch == '_' || ch == '\\') p.push_back('\\');
    p.push_back(ch);
  }
  p.push_back('%');
  return p;
}

// The day after a "YYYY-MM-DD" date, so that date_to includes the whole day.
std::string dayAfter(const std::string& date) {
  std::tm t{};
  t.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  // Adding one to the day and letting mktime normalize rolls over month and year ends, so the last
  // day of February gives the first of March; noon keeps a daylight-saving shift from moving the
  // result onto another day.
  t.tm_mday = std::stoi(date.substr(8, 2)) + 1;
  t.tm_hour = 12;
  std::mktime(&t);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &t);
  return text;
}

Response listAuditLogs(Call& call) {
  auto query = call.request.queryParams();
  if (!query) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  auto param = [&](const char* key) {
    auto it = query->find(key);
    return it == query->end() ? std::string{} : it->second;
  };
  // Problems are collected in errors rather than returned at once, so one reply names every bad
  // parameter; where and args grow together so that each ? lines up with its value.
  FieldErrors errors;
  std::string where = "school_id = ?";
  std::vector<db::Value> args{call.schoolId()};
  if (auto staff = param("staff_id"); !staff.empty()) {
    auto id = parseWhole(staff);
    if (!id || *id < 0) errors["staff_id"] = "must be a staff id";
    else where += " AND staff_id = ?", args.emplace_back(*id);
  }
  if (auto type = param("entity_type"); !type.empty()) where += " AND entity_type = ?", args.emplace_back(type);
  if (auto action = param("action"); !action.empty()) where += " AND action = ?", args.emplace_back(action);
  if (auto from = param("date_from"); !from.empty()) {
    if (!ledger::isDate(from)) errors["date_from"] = "must be a date written YYYY-MM-DD";
    else where += " AND created_at >= ?", args.emplace_back(from);
  }
  // created_at is compared as text against the following day, so a timestamp at any time on the
  // date_to day is included.
  if (auto to = param("date_to"); !to.empty()) {
    if (!ledger::isDate(to)) errors["date_to"] = "must be a date written YYYY-MM-DD";
    else where += " AND created_at < ?", args.emplace_back(dayAfter(to));
  }
  // One pattern serves all five columns through the numbered parameter ?N, where N is args.size()
  // + 1, the place the pattern takes once pushed; with only the school bound that is ?2. The LIMIT
  // and OFFSET binds below are numbered from args.size() in the same way, so they come after it.
  if (auto search = param("search"); !search.empty()) {
    if (search.size() > 200) {
      errors["search"] = "must be at most 200 characters";
    } else {
      where += fmt::format(" AND (staff_name LIKE ?{0} ESCAPE '\\' OR action LIKE ?{0} ESCAPE '\\' OR "
                           "entity_type LIKE ?{0} ESCAPE '\\' OR details LIKE ?{0} ESCAPE '\\' OR "
                           "ip_address LIKE ?{0} ESCAPE '\\')",
                           args.size() + 1);
      args.emplace_back(likePattern(search));
    }
  }
  std::int64_t page = 1;
  if (auto p = param("page"); !p.empty()) {
    auto v = parseWhole(p);
    if (!v || *v < 1 || *v > INT32_MAX) errors["page"] = "must be a whole number from 1";
    else page = *v;
  }
  if (!errors.empty()) return failure(400, code::invalidQuery, "Some query values are invalid", errors);

  // Counts with the same filter but no paging to give total and total_pages, and no count reads as
  // 0.
  std::int64_t total = call.conn.scalar("SELECT COUNT(*) FROM audit_logs WHERE " + where, args).value_or(0);
  json::array logs;
  // A page past the end skips the select and returns no logs: with 120 matching rows, page 3
  // passes (2 <= 2) and reads rows 101 to 120, while page 4 is skipped.
  if (page - 1 <= total / kPerPage) {
    db::Query q(call.conn, "SELECT id, staff_id, staff_name, action, entity_type, entity_id, details, ip_address, "
                           "created_at FROM audit_logs WHERE " + where + " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    q.bindAll(args);
    q.bind(static_cast<int>(args.size() + 1), kPerPage);
    q.bind(static_cast<int>(args.size() + 2), (page - 1) * kPerPage);
    while (q.next())
      logs.push_back(json::object{{"id", q.i64(0)},          {"staff_id", q.i64(1)},   {"staff_name", q.text(2)},
                                  {"action", q.text(3)},     {"entity_type", q.text(4)}, {"entity_id", q.i64(5)},
                                  {"details", q.text(6)},    {"ip_address", q.text(7)}, {"created_at", q.text(8)}});
  }
  // Entity types and staff come from their own tables, filtered only by school, so these lists do
  // not narrow with the filters above.
  json::array types, staff;
  {
    db::Query q(call.conn, "SELECT entity_type FROM audit_entity_types WHERE school_id = ? AND entity_type <> '' "
                           "ORDER BY entity_type");
    q.bind(1, call.schoolId());
    while (q.next()) types.push_back(json::value(q.text(0)));
  }
  {
    db::Query q(call.conn, "SELECT a.staff_id, s.name FROM audit_staff a JOIN staff s ON s.id = a.staff_id "
                           "WHERE a.school_id = ? ORDER BY s.name");
    q.bind(1, call.schoolId());
    while (q.next()) staff.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}});
  }
  PageMeta meta{page, kPerPage, total};
  json::object data{{"logs", std::move(logs)},          {"entity_types", std::move(types)},
                    {"staff_list", std::move(staff)},   {"total", total},
                    {"total_pages", meta.totalPages()}, {"page", page}};
  return okPage(std::move(data), meta);
}

}  // namespace

void addAuditLogRoutes(Router& router) {
  router.add("GET", path("/audit-logs"), Gate::perm("fees", "view"), listAuditLogs);
}

}  // namespace corvalen::server::accounting
