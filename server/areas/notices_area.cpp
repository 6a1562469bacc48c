// Official notices: circulars from KNEC, KICD, the ministry and TSC, and the
// school's own. Any signed-in user lists them; creating needs academic/create.
#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Declared in area_list.cpp; external so that the list can name it.
extern const std::vector<std::string> kNoticeMigrations;
// Holds one SQL step creating the notices table. audience, status and created_by are stored but
// never selected by kColumns, so replies do not carry them.
const std::vector<std::string> kNoticeMigrations = {
    R"sql(
CREATE TABLE notices (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  slug TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT 'general',
  source TEXT NOT NULL DEFAULT '',
  source_url TEXT NOT NULL DEFAULT '',
  audience TEXT NOT NULL DEFAULT 'both',
  status TEXT NOT NULL DEFAULT 'draft',
  pinned INTEGER NOT NULL DEFAULT 0,
  published_at TEXT,
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX notices_school ON notices(school_id, category);
)sql",
};

namespace {

using T = FieldType;

// noticeJson depends on this order: index 9 is pinned and index 10 is published_at.
constexpr const char* kColumns = "id, school_id, title, slug, summary, body, category, source, source_url, pinned, published_at";

// pinned is returned as a JSON boolean, and published_at as null for a notice never published,
// such as a draft.
json::object noticeJson(const db::Query& q) {
  return {{"id", q.i64(0)},         {"school_id", q.i64(1)}, {"title", q.text(2)},    {"slug", q.text(3)},
          {"summary", q.text(4)},   {"body", q.text(5)},     {"category", q.text(6)}, {"source", q.text(7)},
          {"source_url", q.text(8)}, {"pinned", q.i64(9) != 0},
          {"published_at", q.isNull(10) ? json::value(nullptr) : json::value(q.text(10))}};
}

// Keeps lowercase letters and digits and turns each run of other bytes into one hyphen. Leading
// runs are dropped and trailing hyphens removed. "Form 4 Parents' Meeting" becomes
// "form-4-parents-meeting". Bytes outside ASCII letters and digits count as separators.
std::string slugOf(std::string_view title) {
  std::string slug;
  for (unsigned char c : title) {
    if (std::isalnum(c)) slug += static_cast<char>(std::tolower(c));
    else if (!slug.empty() && slug.back() != '-') slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.substr(0, 80);
}

// Shows every category when the parameter is absent or "all". Unlike meetings, the reply is a bare
// array.
Response list(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not well formed");
  std::string category = params->count("category") ? params->at("category") : "";
  if (category == "all") category.clear();
  db::Query q(call.conn, fmt::format("SELECT {} FROM notices WHERE school_id = ? AND (? = '' OR category = ?) "
                                     "ORDER BY pinned DESC, COALESCE(published_at, created_at) DESC, id DESC LIMIT 500",
                                     kColumns));
  q.bind(1, call.schoolId()).bind(2, category).bind(3, category);
  json::array out;
  while (q.next()) out.push_back(noticeJson(q));
  // Pinned notices come first, then the most recently published, falling back to creation time for
  // drafts.
  return ok(std::move(out));
}

Response create(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {
      {.name = "title", .required = true, .maxLength = 200},
      {.name = "summary", .maxLength = 1000},
      {.name = "body", .maxLength = 50000},
      {.name = "category", .oneOf = {"knec", "kicd", "moe", "tsc", "general"}},
      {.name = "source", .maxLength = 200},
      {.name = "source_url", .maxLength = 500},
      {.name = "audience", .oneOf = {"both", "public", "schools"}},
      {.name = "status", .oneOf = {"draft", "published"}},
      {.name = "pinned", .type = T::Boolean},
  };
  FieldErrors errors;
  auto values = readValues(fields, *body, true, errors);
  if (!values) return invalidFields(errors);
  auto text = [&](const char* key) { return std::get<std::string>((*values)[key]); };
  // The prefix check is case-sensitive and only looks at the start of the address.
  const std::string url = text("source_url");
  if (!url.empty() && url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
    return invalidFields({{"source_url", "must be an http or https address"}});
  // An empty value means the field was not given, so the table's default is written explicitly.
  auto orDefault = [&](const char* key, const char* fallback) { return text(key).empty() ? std::string(fallback) : text(key); };
  const std::string status = orDefault("status", "draft");
  std::string slug = slugOf(text("title"));
  // A title with no letters or digits, such as "!!!", would give an empty slug, so it becomes
  // "notice".
  if (slug.empty()) slug = "notice";
  db::Transaction tx(call.conn);
  // A slug already used in this school gets the next id across the whole table as a suffix. If
  // MAX(id) is 41, the slug gains "-42". The check and insert share the transaction.
  if (call.conn.scalar("SELECT 1 FROM notices WHERE school_id = ? AND slug = ?", {call.schoolId(), slug}))
    slug += fmt::format("-{}", call.conn.scalar("SELECT COALESCE(MAX(id), 0) + 1 FROM notices").value_or(1));
  // status is bound twice: once for the column and once for the CASE, which stamps published_at
  // only for "published" and leaves it NULL otherwise.
  call.conn.run("INSERT INTO notices (school_id, title, slug, summary, body, category, source, source_url, audience, status, "
                "pinned, published_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "CASE WHEN ? = 'published' THEN strftime('%Y-%m-%dT%H:%M:%SZ', 'now') END, ?)",
                {call.schoolId(), text("title"), slug, text("summary"), text("body"), orDefault("category", "general"),
                 text("source"), url, orDefault("audience", "both"), status, (*values)["pinned"], status,
                 call.principal().staffId});
  const std::int64_t id = call.conn.lastInsertId();
  tx.commit();
  // The read-back uses only the id returned by this insert, so no school filter is needed here.
  db::Query q(call.conn, fmt::format("SELECT {} FROM notices WHERE id = ?", kColumns));
  q.bind(1, id);
  q.next();
  return ok(noticeJson(q), 201);
}

}  // namespace

// Any signed-in user may list notices; creating one needs the academic create permission.
void addNoticesArea(Router& router) {
  router.add("GET", "/edu/api/v1/notices", Gate::signedIn(), list);
  router.add("POST", "/edu/api/v1/notices", Gate::perm("academic", "create"), create);
}

// Seeds four notices: three published, one of them pinned, and one draft.
void seedNoticesDemo(db::Connection& conn, const DemoSchool& school) {
  struct Seeded {
    const char *title, *summary, *body, *category, *source, *url;
    bool pinned;
    const char* status;
    int daysAgo;
  };
  const Seeded notices[] = {
      {"KCSE Registration Deadline", "Candidates' registration for this year's KCSE closes at the end of the month.",
       "<p>All schools must complete <strong>KCSE candidate registration</strong> on the KNEC portal before the deadline.</p>",
       "knec", "Kenya National Examinations Council", "https://www.knec.ac.ke", true, "published", 3},
      {"Revised CBC Assessment Rubrics", "KICD has released revised rubrics for Grade 9 school-based assessment.",
       "<p>The revised rubrics apply from this term.</p>", "kicd", "Kenya Institute of Curriculum Development",
       "https://kicd.ac.ke", false, "published", 10},
      {"Capitation Disbursement", "The second tranche of free day secondary capitation has been released.",
       "<p>Schools should confirm receipt with the sub-county office.</p>", "moe", "Ministry of Education", "", false,
       "published", 15},
      {"Half-term Arrangements", "Draft circular to parents on half-term dates and transport.",
       "<p>School closes on Friday at noon.</p>", "general", "Principal's Office", "", false, "draft", 1},
  };
  for (const auto& n : notices) {
    // One offset such as "-3 days" serves both created_at and published_at, so a published demo
    // notice appears published when it was created.
    const std::string when = fmt::format("-{} days", n.daysAgo);
    conn.run("INSERT INTO notices (school_id, title, slug, summary, body, category, source, source_url, status, pinned, "
             "published_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
             "CASE WHEN ? = 'published' THEN strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?) END, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?))",
             {school.id, std::string(n.title), slugOf(n.title), std::string(n.summary), std::string(n.body),
              std::string(n.category), std::string(n.source), std::string(n.url), std::string(n.status),
              std::int64_t{n.pinned}, std::string(n.status), when, when});
  }
}

}  // namespace corvalen::server
