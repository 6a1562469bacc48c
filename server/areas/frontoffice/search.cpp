// The global search: students, staff, subjects, classes and streams, and
// activities (discipline cases, applications, transfers), at most eight hits
// per group. A group is left out when the user may not open its screen.
#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>

#include "areas/frontoffice/frontoffice.hpp"
#include "envelope.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

// Matching is a case-insensitive substring test with instr(), so "%", "_"
// and quotes in the text are only text. SQLite's lower() folds ASCII only,
// and so does this.
std::string folded(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  std::string out(text.substr(first, text.find_last_not_of(blanks) - first + 1));
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

json::object hit(json::value id, std::string label, std::string subLabel, std::string_view route, std::string query) {
  json::object o{{"id", std::move(id)}, {"label", std::move(label)}, {"route", route}};
  if (!subLabel.empty()) o["sub_label"] = std::move(subLabel);
  if (!query.empty()) o["query"] = std::move(query);
  return o;
}

// A record id is a number; keys that join several kinds ("case-4") stay text.
json::value keyOf(const std::string& key) {
  if (!key.empty() && key.size() < 18 && key.find_first_not_of("0123456789") == std::string::npos)
    return std::stoll(key);
  return json::value(key);
}

// One group's query: ?1 is the school, ?2 the folded text; eight rows at most.
// A group with an `indexed` form uses it for texts of three characters or
// more, with ?2 the text as a trigram index's phrase (shorter texts have no
// trigram, so they are matched row by row).
struct Group {
  std::string_view key;      // the reply's list
  std::string_view module;   // the "view" right its screen asks for
  std::string_view sql;      // id, label, sub label, route, query
  std::string_view indexed = {};
};

// The students' columns and order, with their match condition.
#define STUDENT_HITS(match)                                                                                       \
  "SELECT id, name, 'Adm ' || admission_number || ' · Form ' || form || rtrim(' ' || stream) || "                 \
  "CASE WHEN is_active = 0 THEN ' · left' ELSE '' END, '/students', admission_number FROM students "              \
  "WHERE school_id = ?1 AND " match " ORDER BY is_active DESC, name COLLATE NOCASE LIMIT 8"

const Group kGroups[] = {
    {"students", "students",
     STUDENT_HITS("(instr(lower(name), ?2) OR instr(lower(admission_number), ?2) OR instr(guardian_phone, ?2))"),
     STUDENT_HITS("id IN (SELECT rowid FROM students_search WHERE students_search MATCH ?2)")},
    {"staff", "rbac",
     "SELECT s.id, s.name, trim(COALESCE(r.name, '') || ' · ' || s.email, ' ·'), '/staff', s.name FROM staff s "
     "LEFT JOIN roles r ON r.id = s.role_id WHERE s.school_id = ?1 AND (instr(lower(s.name), ?2) "
     "OR instr(lower(s.email), ?2) OR instr(lower(COALESCE(r.name, '')), ?2)) "
     "ORDER BY s.is_active DESC, s.name COLLATE NOCASE LIMIT 8"},
    {"subjects", "departments",
     "SELECT id, name, code, '/subjects', name FROM subjects WHERE school_id = ?1 "
     "AND (instr(lower(name), ?2) OR instr(lower(code), ?2)) ORDER BY name COLLATE NOCASE LIMIT 8"},
    {"classes", "classes",
     "SELECT 'class-' || id, name, 'Class', '/classes', name FROM classes WHERE school_id = ?1 "
     "AND instr(lower(name), ?2) UNION ALL "
     "SELECT 'stream-' || id, name, 'Stream', '/classes', name FROM streams WHERE school_id = ?1 "
     "AND instr(lower(name), ?2) LIMIT 8"},
    // The latest first, whatever their kind.
    {"activities", "students",
     "SELECT id, label, sub, route, query FROM ("
     " SELECT 'case-' || d.id AS id, d.type || ': ' || s.name AS label, "
     "  'Discipline · ' || d.incident_date AS sub, '/discipline' AS route, s.name AS query, d.created_at AS at "
     " FROM discipline_cases d JOIN students s ON s.id = d.student_id WHERE d.school_id = ?1 "
     " AND (instr(lower(s.name), ?2) OR instr(lower(d.type), ?2) OR instr(lower(d.description), ?2)) "
     " UNION ALL SELECT 'application-' || id, 'Application: ' || name, 'Form ' || form || ' · ' || status, "
     "  '/admissions', name, applied_at FROM admissions WHERE school_id = ?1 AND instr(lower(name), ?2) "
     " UNION ALL SELECT 'transfer-' || id, 'Transfer: ' || student_name, "
     "  replace(transfer_type, '_', ' ') || ' · ' || status, '/transfers', student_name, created_at "
     " FROM transfers WHERE school_id = ?1 AND instr(lower(student_name), ?2)"
     ") ORDER BY at DESC LIMIT 8"},
};

#undef STUDENT_HITS

// Characters, not bytes, of UTF-8 text.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
  return n;
}

// The text as one phrase of the index's query language: quoted, its quotes doubled.
std::string phrase(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

// GET search?q=: every group the user may open, each a list (empty when nothing matches).
Response search(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not properly encoded");
  auto q = params->find("q");
  const std::string text = folded(q == params->end() ? std::string_view{} : std::string_view(q->second));
  json::object reply;
  for (const Group& group : kGroups) {
    if (!call.principal().allows(group.module, "view")) continue;
    json::array hits;
    if (!text.empty()) {
      const bool indexed = !group.indexed.empty() && characters(text) >= 3;
      db::Query rows(call.conn, indexed ? group.indexed : group.sql);
      rows.bind(1, call.schoolId()).bind(2, indexed ? phrase(text) : text);
      while (rows.next()) {
        hits.push_back(hit(keyOf(rows.text(0)), rows.text(1), rows.text(2), rows.text(3), rows.text(4)));
      }
    }
    reply[group.key] = std::move(hits);
  }
  return ok(std::move(reply));
}

}  // namespace

void addSearchRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/search", Gate::perm("dashboard", "view"), search);
}

}  // namespace corvalen::server
