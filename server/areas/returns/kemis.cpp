// KEMIS: a UPI on each learner (unique in the school), the learner master as
// a CSV file, UPIs assigned in bulk from a file, and the log of uploads
// (exports and imports are logged as they happen; the log can be edited).
#include <boost/json.hpp>
#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>
#include <set>

#include "areas/returns/csv.hpp"
#include "areas/returns/returns.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server::returns {
namespace {
namespace json = boost::json;

// One table of the learner master's columns: heading and the SQL giving it.
struct Column {
  // The CSV header cell for this column.
  const char* heading;
  // The SQL expression spliced into the SELECT list. Row field i is read as q.text(i), so this
  // entry's position must match its heading's position.
  const char* sql;
};
// The grade column falls back to "Level n" when no class of the school holds the learner's form,
// so every exported row still carries a grade.
constexpr Column kMasterColumns[] = {
    {"upi", "s.upi"},
    {"admission_no", "s.admission_number"},
    {"assessment_no", "s.assessment_number"},
    {"name", "s.name"},
    {"gender", "s.gender"},
    {"date_of_birth", "s.dob"},
    {"grade", "COALESCE(c.name, 'Level ' || s.form)"},
    {"stream", "s.stream"},
};

// A learner's class: the class whose level the learner's form holds.
constexpr const char* kLearnerFrom =
    " FROM students s LEFT JOIN classes c ON c.id = (SELECT id FROM classes WHERE school_id = s.school_id AND level = s.form "
    "ORDER BY name LIMIT 1) WHERE s.school_id = ? AND s.is_active = 1 AND (? = 0 OR s.form = ?) ";

// Gives one option per level, named by the alphabetically first class at that level. This matches
// the ORDER BY name LIMIT 1 join in kLearnerFrom, so an option's name agrees with the grade shown
// on rows of that level.
json::array gradeOptions(db::Connection& conn, std::int64_t school) {
  json::array out;
  db::Query q(conn, "SELECT level, MIN(name) FROM classes WHERE school_id = ? GROUP BY level ORDER BY level");
  q.bind(1, school);
  while (q.next()) out.push_back(json::object{{"level", q.i64(0)}, {"name", q.text(1)}});
  return out;
}

// An absent grade defaults to 0, meaning every grade. A negative value is turned into no value, so
// callers give the same "whole number" error as for text that is not a number.
std::optional<std::int64_t> gradeQuery(Call& call) {
  auto grade = queryWhole(call, "grade", 0);
  if (grade && *grade < 0) return std::nullopt;
  return grade;
}

Response learners(Call& call) {
  auto grade = gradeQuery(call);
  if (!grade) return failure(400, code::invalidQuery, "grade must be a whole number");
  db::Query q(call.conn, std::string("SELECT s.name, s.admission_number, s.upi, COALESCE(c.name, ''), s.form, s.stream, s.gender") +
                             kLearnerFrom + "ORDER BY s.form, s.stream, s.name, s.id");
  // Grade is bound twice for `(? = 0 OR s.form = ?)`. With 0 the filter is off and every active
  // learner of the school is listed.
  q.bind(1, call.schoolId()).bind(2, *grade).bind(3, *grade);
  json::array rows;
  int withUpi = 0;
  while (q.next()) {
    const std::string upi = q.text(2);
    // Adds 1 for each non-empty UPI. A learner whose UPI is blank counts toward missing_upi.
    withUpi += !upi.empty();
    rows.push_back(json::object{{"name", q.text(0)}, {"admission", q.text(1)}, {"upi", upi}, {"has_upi", !upi.empty()},
                    {"grade", q.text(3)}, {"grade_level", q.i64(4)}, {"stream", q.text(5)}, {"gender", q.text(6)}});
  }
  // missing_upi is derived from the rows actually returned. For example, 40 rows with 31 UPIs
  // gives 9 missing.
  const int total = static_cast<int>(rows.size());
  return ok(json::object{{"grade_options", gradeOptions(call.conn, call.schoolId())},
                         {"selected_grade", *grade},
                         {"total", total},
                         {"with_upi", withUpi},
                         {"missing_upi", total - withUpi},
                         {"rows", std::move(rows)}});
}

// Every export and import adds a 'completed' log row credited to the caller's staff id. These rows
// feed the summary's last_synced and record_count.
void logUpload(Call& call, std::string_view type, std::int64_t grade, std::int64_t count, std::string_view file) {
  call.conn.run("INSERT INTO kemis_uploads (school_id, type, grade, record_count, file_name, status, created_by) "
                "VALUES (?, ?, ?, ?, ?, 'completed', ?)",
                {call.schoolId(), std::string(type), grade, count, std::string(file), call.principal().staffId});
}

// The SELECT list, header and row width all come from kMasterColumns, and rows are ordered as in
// the learners view. Every cell is read as text, so numbers and dates appear as the database
// renders them.
Response exportFile(Call& call) {
  auto grade = gradeQuery(call);
  if (!grade) return failure(400, code::invalidQuery, "grade must be a whole number");
  std::vector<std::string> headings, columns;
  for (const auto& c : kMasterColumns) {
    headings.emplace_back(c.heading);
    columns.emplace_back(c.sql);
  }
  db::Query q(call.conn, fmt::format("SELECT {}{}ORDER BY s.form, s.stream, s.name, s.id", fmt::join(columns, ", "), kLearnerFrom));
  q.bind(1, call.schoolId()).bind(2, *grade).bind(3, *grade);
  std::string text = csv::row(headings);
  std::int64_t count = 0;
  // One buffer of the header's width is reused for each row, so a row never has more or fewer
  // cells than the header.
  std::vector<std::string> fields(headings.size());
  while (q.next()) {
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) fields[i] = q.text(i);
    text += csv::row(fields);
    ++count;
  }
  // Grade 3 gives "kemis_learners_grade3.csv", and grade 0 gives "kemis_learners_all.csv".
  const std::string name = *grade ? fmt::format("kemis_learners_grade{}.csv", *grade) : "kemis_learners_all.csv";
  // The export is logged even when no learner matched, with a record count of 0.
  logUpload(call, "export", *grade, count, name);
  return ok(json::object{{"csv", std::move(text)}, {"filename", name}});
}

// A UPI as KEMIS issues it: letters and digits, at most 20.
bool validUpi(std::string_view upi) {
  // A UPI must have 1 to 20 characters. Each character is passed to isalnum as unsigned char, so
  // bytes above 127 do not reach it as negative values. "AB12" passes, while "AB-12" and 21
  // characters fail.
  if (upi.empty() || upi.size() > 20) return false;
  for (unsigned char c : upi)
    if (!std::isalnum(c)) return false;
  return true;
}

Response importUpi(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // Matching defaults to admission numbers. "assessment" switches the lookup column below.
  const std::string matchBy = textOf(*body, "match_by").empty() ? "admission" : textOf(*body, "match_by");
  const std::string file = textOf(*body, "csv_content");
  if (matchBy != "admission" && matchBy != "assessment") return invalidFields({{"match_by", "must be admission or assessment"}});
  // A file of only spaces, tabs or line breaks is refused before parsing.
  if (file.find_first_not_of(" \t\r\n") == std::string::npos) return invalidFields({{"csv_content", "the file is empty"}});
  // A file the two-column reader cannot shape is refused whole, before any learner is loaded or
  // changed.
  auto read = csv::readTwoColumns(file);
  if (auto* bad = std::get_if<csv::ShapeError>(&read))
    return failure(400, code::invalidField, fmt::format("The file was not imported: {}", bad->message()),
                   {});

  const std::int64_t school = call.schoolId();
  // Covers all of the school's learners, active or not. emplace keeps the first row seen, so if
  // two learners share an admission or assessment number, the one the query returns first is
  // matched. Learners with a blank number cannot be matched.
  std::map<std::string, std::int64_t, std::less<>> byId;
  // Maps each UPI to the learner holding it before the import. The swap test below reads it.
  std::map<std::string, std::int64_t, std::less<>> upiOwner;  // UPIs held now
  std::map<std::int64_t, std::string> names;
  {
    db::Query q(call.conn, "SELECT id, admission_number, assessment_number, upi, name FROM students WHERE school_id = ?");
    q.bind(1, school);
    while (q.next()) {
      // Column 2 is the assessment number and column 1 the admission number, chosen by match_by.
      const std::string key = q.text(matchBy == "assessment" ? 2 : 1);
      if (!key.empty()) byId.emplace(key, q.i64(0));
      if (!q.text(3).empty()) upiOwner.emplace(q.text(3), q.i64(0));
      names.emplace(q.i64(0), q.text(4));
    }
  }
  std::vector<std::pair<int, std::string>> refused;  // line, reason
  struct Candidate {
    int line;
    std::int64_t student;
    std::string upi;
  };
  std::vector<Candidate> candidates;
  std::map<std::string, int, std::less<>> upiLine;
  std::map<std::int64_t, std::string> newUpi;
  int unmatched = 0;
  // Checks run in a fixed order: the UPI's format, a matching learner, the UPI repeated in the
  // file, then the learner repeated in the file. A row with no matching learner is only counted as
  // unmatched, not refused with a reason.
  for (const auto& line : std::get<std::vector<csv::Line>>(read)) {
    if (!validUpi(line.value)) {
      refused.emplace_back(line.number, fmt::format("UPI \"{}\" must be 1 to 20 letters or digits", line.value));
      continue;
    }
    auto learner = byId.find(line.identifier);
    if (learner == byId.end()) {
      ++unmatched;
      continue;
    }
    // The first line to use a UPI keeps it. A later line with the same UPI is refused and the
    // message cites the earlier line.
    if (auto [at, fresh] = upiLine.emplace(line.value, line.number); !fresh) {
      refused.emplace_back(line.number, fmt::format("UPI {} already given on line {}", line.value, at->second));
      continue;
    }
    // Each learner gets at most one UPI per file, from the first accepted line. newUpi is complete
    // before the next loop, which needs every new assignment to judge swaps.
    if (!newUpi.emplace(learner->second, line.value).second) {
      refused.emplace_back(line.number, fmt::format("{} already given a UPI in this file", line.identifier));
      continue;
    }
    candidates.push_back({line.number, learner->second, line.value});
  }
  // A UPI held by another learner is free only when this file gives that learner another one.
  std::vector<std::pair<std::int64_t, std::string>> assign;
  // A UPI currently held by someone else is refused unless this file gives that holder a different
  // UPI. For example, if A holds X and B holds Y and the file gives A Y and B X, each owner is
  // being moved, so both lines pass.
  for (const auto& c : candidates) {
    auto owner = upiOwner.find(c.upi);
    const bool taken = owner != upiOwner.end() && owner->second != c.student &&
                       !(newUpi.count(owner->second) && newUpi[owner->second] != c.upi);
    if (taken) refused.emplace_back(c.line, fmt::format("UPI {} belongs to {}", c.upi, names[owner->second]));
    else assign.emplace_back(c.student, c.upi);
  }
  // Sorting the (line, reason) pairs lists refusals by line number, whichever pass found them.
  std::sort(refused.begin(), refused.end());
  std::vector<std::string> reasons;
  for (const auto& [number, reason] : refused) reasons.push_back(fmt::format("line {}: {}", number, reason));
  // A UPI may move between learners of one file (swaps): clear the ones being replaced first.
  for (const auto& [student, upi] : assign) call.conn.run("UPDATE students SET upi = '' WHERE id = ?", {student});
  for (const auto& [student, upi] : assign) call.conn.run("UPDATE students SET upi = ? WHERE id = ?", {upi, student});
  // The import is logged with grade 0, a fixed file name and the number of UPIs written.
  logUpload(call, "import", 0, static_cast<std::int64_t>(assign.size()), "upi_import.csv");
  std::string message = fmt::format("Imported {} UPI(s).", assign.size());
  if (unmatched) message += fmt::format(" {} row(s) unmatched.", unmatched);
  if (!reasons.empty()) message += fmt::format(" Refused {} line(s): {}.", reasons.size(), fmt::join(reasons, "; "));
  json::object reply{{"imported", assign.size()}, {"unmatched", unmatched}, {"message", message}};
  reply["refused"] = json::value_from(reasons);
  return ok(std::move(reply));
}

Response summary(Call& call) {
  const std::int64_t school = call.schoolId();
  // Only active learners with a blank UPI count as missing. Any such learner makes the status
  // "incomplete".
  const auto missing = call.conn.scalar("SELECT COUNT(*) FROM students WHERE school_id = ? AND is_active = 1 AND upi = ''", {school}).value_or(0);
  // record_count counts every log row of the school, whatever its type or status.
  const auto uploads = call.conn.scalar("SELECT COUNT(*) FROM kemis_uploads WHERE school_id = ?", {school}).value_or(0);
  std::string last;
  // The newest completed log row is taken by created_at, with id breaking ties between rows of the
  // same timestamp.
  db::Query q(call.conn, "SELECT created_at FROM kemis_uploads WHERE school_id = ? AND status = 'completed' ORDER BY created_at DESC, id DESC LIMIT 1");
  q.bind(1, school);
  if (q.next()) last = q.text(0);
  return ok(json::object{{"module", "kemis"},
                         {"status", missing ? "incomplete" : "ready"},
                         {"message", missing ? fmt::format("{} active learner(s) have no UPI", missing)
                                             : std::string("Every active learner has a UPI")},
                         {"last_synced", last},
                         {"record_count", uploads}});
}

// The column order fixes the indices uploadJson reads. Both must change together.
constexpr const char* kUploadColumns = "id, type, grade, record_count, file_name, status, created_by, created_at";

json::object uploadJson(const db::Query& q) {
  return {{"id", q.i64(0)},         {"type", q.text(1)},   {"grade", q.i64(2)},      {"record_count", q.i64(3)},
          {"file_name", q.text(4)}, {"status", q.text(5)}, {"created_by", q.i64(6)}, {"created_at", q.text(7)}};
}

// The lookup is scoped to the school, so another school's record id is reported as not found.
std::optional<json::object> uploadById(db::Connection& conn, std::int64_t school, std::int64_t id) {
  db::Query q(conn, fmt::format("SELECT {} FROM kemis_uploads WHERE school_id = ? AND id = ?", kUploadColumns));
  q.bind(1, school).bind(2, id);
  if (!q.next()) return std::nullopt;
  return uploadJson(q);
}

Response listUploads(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not well formed");
  // An absent type gives "", which the `? = ''` test treats as no filter. An unknown type simply
  // matches nothing.
  const std::string type = params->count("type") ? params->at("type") : "";
  db::Query q(call.conn, fmt::format("SELECT {} FROM kemis_uploads WHERE school_id = ? AND (? = '' OR type = ?) "
                                     "ORDER BY created_at DESC, id DESC LIMIT 500", kUploadColumns));
  q.bind(1, call.schoolId()).bind(2, type).bind(3, type);
  json::array out;
  while (q.next()) out.push_back(uploadJson(q));
  return ok(json::object{{"uploads", std::move(out)}});
}

// Id 0 creates a record. A non-zero id updates one after confirming it belongs to the caller's
// school.
Response writeUpload(Call& call, std::int64_t id) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  if (id && !uploadById(call.conn, call.schoolId(), id)) return notFound("No such upload record");
  // Built once per process. Grade is limited to 0 to 20 and record_count to 0 to 10,000,000. Type
  // must be export or import, and status one of three values.
  static const std::vector<Field> fields = {
      {.name = "type", .required = true, .oneOf = {"export", "import"}},
      {.name = "grade", .type = FieldType::Integer, .range = std::pair<std::int64_t, std::int64_t>{0, 20}},
      {.name = "record_count", .type = FieldType::Integer, .range = std::pair<std::int64_t, std::int64_t>{0, 10'000'000}},
      {.name = "file_name", .maxLength = 200},
      {.name = "status", .oneOf = {"completed", "pending", "failed"}},
  };
  FieldErrors errors;
  auto values = readValues(fields, *body, true, errors);
  if (!values) return invalidFields(errors);
  auto& v = *values;
  // An empty or absent status is stored as "completed", the same status logUpload writes.
  const std::string status = std::get<std::string>(v["status"]).empty() ? "completed" : std::get<std::string>(v["status"]);
  // A field with no integer value, such as an omitted grade, is stored as 0.
  auto whole = [&](const char* key) { return std::holds_alternative<std::int64_t>(v[key]) ? std::get<std::int64_t>(v[key]) : 0; };
  if (id) {
    // The WHERE clause uses id alone; the school check was done above. school_id and created_by
    // are left as they were.
    call.conn.run("UPDATE kemis_uploads SET type = ?, grade = ?, record_count = ?, file_name = ?, status = ? WHERE id = ?",
                  {v["type"], whole("grade"), whole("record_count"), v["file_name"], status, id});
  } else {
    call.conn.run("INSERT INTO kemis_uploads (school_id, type, grade, record_count, file_name, status, created_by) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {call.schoolId(), v["type"], whole("grade"), whole("record_count"), v["file_name"], status,
                   call.principal().staffId});
    id = call.conn.lastInsertId();
  }
  // The record is read back so the reply carries the stored created_at and defaults. POST answers
  // 201 and PUT answers 200.
  return ok(*uploadById(call.conn, call.schoolId(), id), call.request.method == "POST" ? 201 : 200);
}

Response removeUpload(Call& call) {
  // The school-scoped delete removing no row is reported as 404. This covers both an unknown id
  // and another school's record.
  if (!call.conn.run("DELETE FROM kemis_uploads WHERE school_id = ? AND id = ?", {call.schoolId(), call.ids.at(0)}))
    return notFound("No such upload record");
  return ok(nullptr);
}

}  // namespace

// Viewing and exporting need reports view. Importing UPIs changes learners and needs reports edit.
// The upload log's create, edit and delete each need their own permission.
void addKemisRoutes(Router& router) {
  const std::string base = "/edu/api/v1/regulatory/kemis";
  router.add("GET", base, Gate::perm("reports", "view"), summary);
  router.add("GET", base + "/learners", Gate::perm("reports", "view"), learners);
  router.add("GET", base + "/export-csv", Gate::perm("reports", "view"), exportFile);
  router.add("POST", base + "/import-upi", Gate::perm("reports", "edit"), importUpi);
  router.add("GET", base + "/uploads", Gate::perm("reports", "view"), listUploads);
  router.add("POST", base + "/uploads", Gate::perm("reports", "create"), [](Call& call) { return writeUpload(call, 0); });
  router.add("PUT", base + "/uploads/{id}", Gate::perm("reports", "edit"),
             [](Call& call) { return writeUpload(call, call.ids.at(0)); });
  router.add("DELETE", base + "/uploads/{id}", Gate::perm("reports", "delete"), removeUpload);
}

}  // namespace corvalen::server::returns
