// The global search: students, staff, subjects, classes and streams, and
// activities (discipline cases, applications, transfers), at most eight hits
// per group. A group is left out when the user may not open its screen.
#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>
#include <set>

#include "areas/frontoffice/frontoffice.hpp"
#include "areas/frontoffice/search_index.hpp"
#include "envelope.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

constexpr std::size_t kHitsPerGroup = 8;

// The text trimmed and in lower case, for the substring tests: instr() takes
// "%", "_" and quotes as plain text. SQLite's lower() folds ASCII only, and so
// does this.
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

// One group's queries, each giving id, label, sub label, route and query, with
// ?1 the school. First the records with words that begin with the typed
// words (?2 the word index's query), best first; then, for texts of three
// characters or more, those with the text anywhere in them (?2 the folded
// text), which finds the middle of a name or the last digits of a phone.
struct Group {
  std::string_view key;       // the reply's list
  std::string_view module;    // the "view" right its screen asks for
  std::string_view words;     // at most 8 rows
  std::string_view anywhere;  // at most 16 rows, as some may be among the first 8
};

#define STUDENT_HIT                                                                                 \
  "SELECT s.id, s.name, 'Adm ' || s.admission_number || ' · Form ' || s.form || rtrim(' ' || s.stream) || " \
  "CASE WHEN s.is_active = 0 THEN ' · left' ELSE '' END, '/students', s.admission_number "
#define STAFF_HIT                                                                                   \
  "SELECT s.id, s.name, trim(COALESCE(r.name, '') || ' · ' || s.email, ' ·'), '/staff', s.name "
#define SUBJECT_HIT "SELECT s.id, s.name, s.code, '/subjects', s.name "
#define CLASS_HIT \
  "SELECT 'class-' || c.id AS id, c.name AS name, 'Class' AS sub, '/classes' AS route, c.name AS query, 0 AS kind "
#define STREAM_HIT "SELECT 'stream-' || c.id, c.name, 'Stream', '/classes', c.name, 1 "
#define CASE_HIT                                                                                     \
  "SELECT 'case-' || d.id AS id, d.type || ': ' || s.name AS label, 'Discipline · ' || d.incident_date AS sub, " \
  "'/discipline' AS route, s.name AS query, d.created_at AS at "
#define APPLICATION_HIT \
  "SELECT 'application-' || a.id, 'Application: ' || a.name, 'Form ' || a.form || ' · ' || a.status, '/admissions', a.name, a.applied_at "
#define TRANSFER_HIT                                                                                      \
  "SELECT 'transfer-' || t.id, 'Transfer: ' || t.student_name, replace(t.transfer_type, '_', ' ') || ' · ' || t.status, " \
  "'/transfers', t.student_name, t.created_at "

const Group kGroups[] = {
    // Learners who have left come after those on the register.
    {"students", "students",
     STUDENT_HIT "FROM students_words JOIN students s ON s.id = students_words.rowid "
     "WHERE students_words MATCH ?2 AND s.school_id = ?1 "
     "ORDER BY s.is_active DESC, bm25(students_words, 4, 2, 1), s.name COLLATE NOCASE LIMIT 8",
     // The register's trigram index takes the text as one quoted phrase.
     STUDENT_HIT "FROM students s WHERE s.school_id = ?1 AND s.id IN (SELECT rowid FROM students_search "
     "WHERE students_search MATCH '\"' || replace(?2, '\"', '\"\"') || '\"') "
     "ORDER BY s.is_active DESC, s.name COLLATE NOCASE LIMIT 16"},
    {"staff", "rbac",
     STAFF_HIT "FROM staff_words JOIN staff s ON s.id = staff_words.rowid LEFT JOIN roles r ON r.id = s.role_id "
     "WHERE staff_words MATCH ?2 AND s.school_id = ?1 "
     "ORDER BY s.is_active DESC, bm25(staff_words, 4, 2, 1), s.name COLLATE NOCASE LIMIT 8",
     STAFF_HIT "FROM staff s LEFT JOIN roles r ON r.id = s.role_id WHERE s.school_id = ?1 AND (instr(lower(s.name), ?2) "
     "OR instr(lower(s.email), ?2) OR instr(lower(COALESCE(r.name, '')), ?2)) "
     "ORDER BY s.is_active DESC, s.name COLLATE NOCASE LIMIT 16"},
    {"subjects", "departments",
     SUBJECT_HIT "FROM subjects_words JOIN subjects s ON s.id = subjects_words.rowid "
     "WHERE subjects_words MATCH ?2 AND s.school_id = ?1 "
     "ORDER BY bm25(subjects_words, 2, 1), s.name COLLATE NOCASE LIMIT 8",
     SUBJECT_HIT "FROM subjects s WHERE s.school_id = ?1 AND (instr(lower(s.name), ?2) OR instr(lower(s.code), ?2)) "
     "ORDER BY s.name COLLATE NOCASE LIMIT 16"},
    // Classes, then streams.
    {"classes", "classes",
     "SELECT id, name, sub, route, query FROM ("
     CLASS_HIT "FROM classes_words JOIN classes c ON c.id = classes_words.rowid "
     "WHERE classes_words MATCH ?2 AND c.school_id = ?1 UNION ALL "
     STREAM_HIT "FROM streams_words JOIN streams c ON c.id = streams_words.rowid "
     "WHERE streams_words MATCH ?2 AND c.school_id = ?1) ORDER BY kind, name COLLATE NOCASE LIMIT 8",
     CLASS_HIT "FROM classes c WHERE c.school_id = ?1 AND instr(lower(c.name), ?2) UNION ALL "
     STREAM_HIT "FROM streams c WHERE c.school_id = ?1 AND instr(lower(c.name), ?2) LIMIT 16"},
    // The latest first, whatever their kind.
    {"activities", "students",
     "SELECT id, label, sub, route, query FROM ("
     CASE_HIT "FROM discipline_cases_words JOIN discipline_cases d ON d.id = discipline_cases_words.rowid "
     " JOIN students s ON s.id = d.student_id WHERE discipline_cases_words MATCH ?2 AND d.school_id = ?1 UNION ALL "
     APPLICATION_HIT "FROM admissions_words JOIN admissions a ON a.id = admissions_words.rowid "
     " WHERE admissions_words MATCH ?2 AND a.school_id = ?1 UNION ALL "
     TRANSFER_HIT "FROM transfers_words JOIN transfers t ON t.id = transfers_words.rowid "
     " WHERE transfers_words MATCH ?2 AND t.school_id = ?1"
     ") ORDER BY at DESC LIMIT 8",
     "SELECT id, label, sub, route, query FROM ("
     CASE_HIT "FROM discipline_cases d JOIN students s ON s.id = d.student_id WHERE d.school_id = ?1 "
     " AND (instr(lower(s.name), ?2) OR instr(lower(d.type), ?2) OR instr(lower(d.description), ?2)) UNION ALL "
     APPLICATION_HIT "FROM admissions a WHERE a.school_id = ?1 AND instr(lower(a.name), ?2) UNION ALL "
     TRANSFER_HIT "FROM transfers t WHERE t.school_id = ?1 AND instr(lower(t.student_name), ?2)"
     ") ORDER BY at DESC LIMIT 16"},
};

#undef STUDENT_HIT
#undef STAFF_HIT
#undef SUBJECT_HIT
#undef CLASS_HIT
#undef STREAM_HIT
#undef CASE_HIT
#undef APPLICATION_HIT
#undef TRANSFER_HIT

// Characters, not bytes, of UTF-8 text.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
  return n;
}

// Adds the query's rows not listed yet, up to eight in all.
void addHits(db::Connection& conn, std::string_view sql, std::int64_t schoolId, const std::string& text,
             std::set<std::string>& listed, json::array& hits) {
  db::Query rows(conn, sql);
  rows.bind(1, schoolId).bind(2, text);
  while (hits.size() < kHitsPerGroup && rows.next()) {
    std::string key = rows.text(0);
    if (!listed.insert(key).second) continue;
    hits.push_back(hit(keyOf(key), rows.text(1), rows.text(2), rows.text(3), rows.text(4)));
  }
}

// GET search?q=
Response search(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not properly encoded");
  auto q = params->find("q");
  return ok(searchHits(call.conn, call.principal(), q == params->end() ? std::string_view{} : std::string_view(q->second)));
}

}  // namespace

json::object searchHits(db::Connection& conn, const auth::Principal& who, std::string_view typed) {
  const std::string text = folded(typed);
  const std::string words = wordPrefixQuery(text);
  const bool anywhere = characters(text) >= 3;
  json::object reply;
  for (const Group& group : kGroups) {
    if (!who.allows(group.module, "view")) continue;
    json::array hits;
    std::set<std::string> listed;
    if (!words.empty()) addHits(conn, group.words, who.schoolId, words, listed, hits);
    if (anywhere) addHits(conn, group.anywhere, who.schoolId, text, listed, hits);
    reply[group.key] = std::move(hits);
  }
  return reply;
}

void addSearchRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/search", Gate::perm("dashboard", "view"), search);
}

}  // namespace corvalen::server
