// The student register: the collection, photos, performance, promotion,
// report sending, parent access codes and the leaving certificate.
#include <sodium.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "photos.hpp"
#include "areas/school_helpers.hpp"
#include "documents.hpp"
#include "envelope.hpp"
#include "common/log.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Each string is one SQL script. This one adds the photo_full column, copies every stored data-URL
// photo into it, and then empties photo_url for all rows. The copy has to run before the clearing,
// or the images would be lost. backfillPhotoThumbnails then fills the emptied thumbnails.
extern const std::vector<std::string> kStudentsMigrations;
const std::vector<std::string> kStudentsMigrations = {
    // Lists carry a photo's thumbnail (photo_url); the full image moves to its
    // own column, read only with one student. Thumbnails of the photos moved
    // are made at start-up; an outside address was never a photo we keep.
    R"sql(
ALTER TABLE students ADD COLUMN photo_full TEXT NOT NULL DEFAULT '';
UPDATE students SET photo_full = photo_url WHERE photo_url LIKE 'data:image/%';
UPDATE students SET photo_url = '';
)sql",
};

// Thumbnails for photos stored before lists were given them (run at start-up).
void backfillPhotoThumbnails(db::Connection& conn) {
  // The ids and full images are gathered inside their own scope, so the read query is finished
  // before any row is updated.
  std::vector<std::pair<std::int64_t, std::string>> pending;
  {
    db::Query q(conn, "SELECT id, photo_full FROM students WHERE photo_url = '' AND photo_full <> ''");
    while (q.next()) pending.emplace_back(q.i64(0), q.text(1));
  }
  for (const auto& [id, full] : pending) {
    auto stored = photos::fromDataUrl(full);
    // A full image that cannot be decoded keeps an empty photo_url. Because the select asks for
    // exactly those rows, it is tried and logged again on every later call.
    if (!stored) {
      log::line(fmt::format("[server] the photo of student {} {}; it has no thumbnail", id, stored.error().message));
      continue;
    }
    // Only the thumbnail is written; photo_full keeps the image it was made from.
    conn.run("UPDATE students SET photo_url = ? WHERE id = ?", {stored->thumbnail, id});
  }
}


namespace {

// Reads the local calendar year from the system clock; tm_year counts from 1900, so 123 becomes
// 2023.
int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// "2023-01-17" as "17 January 2023"; other text as it is.
std::string longDate(const std::string& iso) {
  // Only text shaped like YYYY-MM-DD is rewritten, so an empty date stays empty.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return iso;
  // atoi drops a leading zero: "2023-03-05" gives month 3 and day 5, which becomes "5 March 2023".
  int month = std::atoi(iso.substr(5, 2).c_str());
  int day = std::atoi(iso.substr(8, 2).c_str());
  // A month such as "00" or "13" cannot index kMonths, so the text is returned as it came.
  if (month < 1 || month > 12) return iso;
  return fmt::format("{} {} {}", day, kMonths[month - 1], iso.substr(0, 4));
}

// Formats the local date as ISO text, then renders it with longDate. The 16-byte buffer holds the
// 10 characters and the terminator.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return longDate(text);
}

// Describes the students table to the shared collection code: its fields and checks, list filters,
// search columns and sort order. It also supplies three hooks: store (photos), expandOne (the full
// image for a single record) and prepare (enrolment defaults).
Collection studentsCollection() {
  using T = FieldType;
  Collection c;
  c.path = "/edu/api/v1/students";
  c.table = "students";
  c.module = "students";
  c.fields = {
      {.name = "admission_number", .required = true, .maxLength = 40},
      {.name = "assessment_number", .maxLength = 40},
      {.name = "name", .required = true, .maxLength = 120},
      {.name = "form", .type = T::Integer, .range = {{1, 12}}, .defaultValue = std::int64_t{1}},
      {.name = "stream", .maxLength = 40},
      {.name = "is_active", .type = T::Boolean, .defaultValue = std::int64_t{1}},
      // An image data URL from the register screen. Stored as a thumbnail, which
      // lists carry; the full image (column photo_full) comes with one student.
      {.name = "photo_url", .maxLength = 3u << 20},  // the photo's own check says "1.5 MiB" first
      {.name = "guardian_name", .maxLength = 120},
      {.name = "guardian_phone", .maxLength = 30},
      {.name = "guardian_email", .maxLength = 120},
      {.name = "dob", .date = true},
      {.name = "gender", .oneOf = {"M", "F"}},
      {.name = "date_enrolled", .date = true},
      {.name = "enrolled_form", .type = T::Integer, .range = {{0, 12}}},
      {.name = "enrolled_year", .type = T::Integer, .range = {{0, 2100}}},
      {.name = "expected_graduation_year", .type = T::Integer, .range = {{0, 2100}}},
  };
  // The list filter named "class" compares against the form column, and "stream" against stream.
  c.filters = {{"class", "form", T::Integer}, {"stream", "stream", T::Text}};
  c.search = {"name", "admission_number", "assessment_number", "guardian_name", "guardian_phone"};
  // Case-insensitive by name, with id breaking ties so the order is stable between requests.
  c.orderBy = "name COLLATE NOCASE, id";
  // Turns the incoming photo_url into the two stored columns. If it is absent, nothing changes. If
  // it is empty, both columns are cleared. If it equals the stored thumbnail, it is dropped.
  // Otherwise it is decoded into a thumbnail (kept in photo_url) and a full image (photo_full). A
  // decoding error is reported against photo_url.
  c.store = [](Call& call, Values& v, std::int64_t id) -> FieldErrors {
    auto it = v.find("photo_url");
    if (it == v.end()) return {};
    // photo_url is a text field, so its value is held as a string here.
    const auto& url = std::get<std::string>(it->second);
    if (url.empty()) {
      v["photo_full"] = std::string();
      return {};
    }
    // A form opened from a list sends back the thumbnail it was shown: the
    // photo has not changed.
    if (id != 0 && call.conn.scalar("SELECT 1 FROM students WHERE id = ? AND school_id = ? AND photo_url = ?",
                                    {id, call.schoolId(), url})) {
      // With the key removed, neither photo column is written, and the stored full image survives.
      v.erase(it);
      return {};
    }
    auto photo = photos::fromDataUrl(url);
    if (!photo) return {{"photo_url", photo.error().message}};
    it->second = std::move(photo->thumbnail);
    v["photo_full"] = std::move(photo->full);
    return {};
  };
  // For a single record, photo_url is replaced by the full image. A student whose photo_full is
  // empty keeps whatever photo_url held.
  c.expandOne = [](db::Connection& conn, json::object& record) {
    db::Query q(conn, "SELECT photo_full FROM students WHERE id = ?");
    q.bind(1, record.at("id").to_number<std::int64_t>());
    if (q.next() && !q.text(0).empty()) record["photo_url"] = q.text(0);
  };
  // Every screen that picks a student reads the list, whatever the user's rights.
  c.listForAnyStaff = true;
  // Runs only when a record is created; edits leave the enrolment fields as sent.
  c.prepare = [](Values& v, bool creating, const auth::Principal&) {
    if (!creating) return;
    // Where the enrolment form leaves them out, a student enrols in the
    // current form in the year of the enrolment date (or this year).
    if (std::get<std::int64_t>(v["enrolled_form"]) == 0) v["enrolled_form"] = v["form"];
    if (std::get<std::int64_t>(v["enrolled_year"]) == 0) {
      const auto& date = std::get<std::string>(v["date_enrolled"]);
      v["enrolled_year"] = std::int64_t{date.size() == 10 ? std::stoi(date.substr(0, 4)) : currentYear()};
    }
  };
  return c;
}

// Gives an empty string when the key is missing or not a string.
std::string text(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string{};
}

// Accepts signed or unsigned JSON integers. A missing key, a double or a string gives 0.
std::int64_t number(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_int64() ? v->get_int64() : v && v->is_uint64() ? static_cast<std::int64_t>(v->get_uint64()) : 0;
}

// Builds the leaving certificate PDF. It needs the student record, scoped to the caller's school,
// and the school's own row. Either one missing gives 404.
Response leavingCertificate(Call& call, const Collection& students) {
  auto student = fetchRecord(call.conn, students, call.schoolId(), call.ids.at(0));
  if (!student) return notFound("No such student");
  db::Query school(call.conn,
                   "SELECT name, motto, county, sub_county, phone, email, postal_address "
                   "FROM schools WHERE id = ?");
  school.bind(1, call.schoolId());
  if (!school.next()) return notFound("No such school");

  const std::string name = text(*student, "name");
  const std::string admission = text(*student, "admission_number");
  const std::string schoolName = school.text(0);
  PdfWriter pdf;
  pdf.heading(schoolName);
  if (!school.text(1).empty()) pdf.text("\"" + school.text(1) + "\"", {11, false, true, PdfWriter::Align::Centre, 4});
  // The contact line starts with the postal address and adds county, phone and e-mail, separated
  // by " · ". Example: "P.O. Box 12", county "Nakuru" and phone "0700" give "P.O. Box 12  ·
  // Nakuru County  ·  0700".
  std::string contact = school.text(6);
  for (const std::string& part : {school.text(2) + " County", school.text(4), school.text(5)})
    if (!part.empty() && part != " County") contact += (contact.empty() ? "" : "  ·  ") + part;
  pdf.text(contact, {9.5, false, false, PdfWriter::Align::Centre, 10});
  pdf.rule();
  pdf.text("SCHOOL LEAVING CERTIFICATE", {15, true, false, PdfWriter::Align::Centre, 18});

  std::int64_t enrolledForm = number(*student, "enrolled_form");
  std::int64_t form = number(*student, "form");
  // Only "F" and "M" are named; any other value prints an empty gender.
  std::string gender = text(*student, "gender") == "F" ? "Female" : text(*student, "gender") == "M" ? "Male" : "";
  pdf.labelled("Admission number", admission);
  pdf.labelled("Full name", name);
  // The assessment number line appears only when one is recorded.
  if (!text(*student, "assessment_number").empty())
    pdf.labelled("Assessment number", text(*student, "assessment_number"));
  pdf.labelled("Date of birth", longDate(text(*student, "dob")));
  pdf.labelled("Gender", gender);
  pdf.labelled("Date of admission", longDate(text(*student, "date_enrolled")));
  // An enrolled_form of 0 leaves "Admitted to" blank instead of printing "Form 0".
  pdf.labelled("Admitted to", enrolledForm > 0 ? fmt::format("Form {}", enrolledForm) : "");
  pdf.labelled("Class on leaving", fmt::format("Form {} {}", form, text(*student, "stream")));
  // The leaving date is the day the certificate is made; it is not read from the record.
  pdf.labelled("Date of leaving", today());
  pdf.space(12);
  // When date_enrolled is empty, the sentence says "the date of admission" instead of a date.
  pdf.paragraph(fmt::format(
      "This is to certify that {}, admission number {}, was a student of {} from {} until {}, "
      "when the student left the school in Form {}. During this time the student followed the "
      "school's course of study and took part in its activities.",
      name, admission, schoolName,
      text(*student, "date_enrolled").empty() ? "the date of admission" : longDate(text(*student, "date_enrolled")),
      today(), form));
  pdf.text("Principal's remarks:", {11, true, false, PdfWriter::Align::Left, 40});
  pdf.signature("Principal — signature and school stamp");
  pdf.signature("Date");
  pdf.space(16);
  pdf.text("This certificate is not valid without the school stamp.", {8.5, false, true, PdfWriter::Align::Centre, 0});

  auto bytes = pdf.finish();
  // If the PDF cannot be produced, the caller gets a 500 with the writer's message.
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  // The download name is built from the admission number.
  return sendDocument({"application/pdf", "Leaving_Certificate_" + admission + ".pdf", std::move(*bytes)});
}

// ---- photos ----

// The one part of a multipart form with the given field name.
std::optional<std::string> formPart(const Request& request, std::string_view field) {
  // Example: for `multipart/form-data; boundary="xyz"`, the boundary is xyz with its quotes and
  // any later parameters removed, and each part starts at "--xyz".
  std::string_view type = request.header("content-type");
  auto at = type.find("boundary=");
  // rfind at position 0 is a starts-with test, and it is case-sensitive.
  if (type.rfind("multipart/form-data", 0) != 0 || at == std::string_view::npos) return std::nullopt;
  std::string_view boundary = type.substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  // An empty boundary, or one over 200 characters, is refused instead of being searched for.
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  std::string_view body = request.body;
  std::size_t pos = body.find(delimiter);
  while (pos != std::string_view::npos) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") break;  // the closing delimiter
    // A part's headers end at the first blank line (CRLF CRLF), and its data starts right after
    // it.
    std::size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string_view::npos) break;
    std::string_view head = body.substr(pos, headEnd - pos);
    std::size_t dataStart = headEnd + 4;
    // The data runs up to the CRLF that comes before the next delimiter, so that CRLF is not part
    // of the returned bytes.
    std::size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string_view::npos) break;
    std::string wanted = fmt::format("name=\"{}\"", field);
    // The first part whose headers contain name="field" wins; later parts with the same name are
    // ignored.
    if (head.find(wanted) != std::string_view::npos) return std::string(body.substr(dataStart, next - dataStart));
    // Moves past the CRLF so that pos points at the delimiter, which the next pass then skips.
    pos = next + 2;
  }
  return std::nullopt;
}

// POST students/{id}/photo, multipart with the image in the part "picture".
Response uploadPhoto(Call& call) {
  // The image is decoded before the student is looked up, so a bad image gives 400 even for an
  // unknown id.
  auto picture = formPart(call.request, "picture");
  if (!picture)
    return failure(400, code::invalidField, "The photo must be sent as a form with the part \"picture\"",
                   {{"picture", "is required"}});
  auto photo = photos::fromBytes(*picture);
  if (!photo) return failure(400, code::invalidField, "The photo was not accepted", {{"picture", photo.error().message}});
  // Both columns are written together, limited to the caller's school. Zero rows changed means
  // there is no such student here.
  if (call.conn.run("UPDATE students SET photo_url = ?, photo_full = ? WHERE id = ? AND school_id = ?",
                    {photo->thumbnail, photo->full, call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such student");
  // The reply carries the full image, not the thumbnail that lists will show.
  return ok(json::object{{"id", call.ids.at(0)}, {"photo_url", photo->full}});
}

// ---- results ----

struct SubjectResult {
  std::int64_t id;
  std::string name;
  double percent;
};
struct TermResult {
  int year, term;
  std::vector<SubjectResult> subjects;
  // An unweighted mean of the subject percentages; a term with no subjects gives 0.
  double mean() const {
    double sum = 0;
    for (const auto& s : subjects) sum += s.percent;
    return subjects.empty() ? 0 : sum / static_cast<double>(subjects.size());
  }
};

// A subject's term mark is the weighted mean of the exams that count towards
// the aggregate (a plain mean when none does), as a percentage.
constexpr const char* kSubjectPercent =
    "CASE WHEN SUM(CASE WHEN e.calculate_aggregate = 1 THEN e.weight ELSE 0 END) > 0 "
    "THEN SUM(m.score * 100.0 / e.out_of * CASE WHEN e.calculate_aggregate = 1 THEN e.weight ELSE 0 END) / "
    "     SUM(CASE WHEN e.calculate_aggregate = 1 THEN e.weight ELSE 0 END) "
    "ELSE AVG(m.score * 100.0 / e.out_of) END";

// The student's results term by term, newest first.
std::vector<TermResult> termResults(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId) {
  // Each row is one subject in one term, scored by kSubjectPercent. Example: exam A (weight 30,
  // counts) at 60/100 and exam B (weight 70, counts) at 40/50 give (60·30 + 80·70) / 100 = 74. If
  // neither counted, the plain mean would be 70.
  db::Query q(conn, fmt::format("SELECT m.year, m.term, m.subject_id, s.name, {} FROM marks m "
                                "JOIN exam_configs e ON e.id = m.exam_config_id JOIN subjects s ON s.id = m.subject_id "
                                "WHERE m.student_id = ? AND m.school_id = ? GROUP BY m.year, m.term, m.subject_id "
                                "ORDER BY m.year DESC, m.term DESC, s.name COLLATE NOCASE",
                                kSubjectPercent));
  q.bind(1, studentId).bind(2, schoolId);
  std::vector<TermResult> terms;
  while (q.next()) {
    int year = static_cast<int>(q.i64(0)), term = static_cast<int>(q.i64(1));
    // The ORDER BY keeps each term's rows together, so a change of year or term starts a new
    // entry.
    if (terms.empty() || terms.back().year != year || terms.back().term != term) terms.push_back({year, term, {}});
    terms.back().subjects.push_back({q.i64(2), q.text(3), q.f64(4)});
  }
  return terms;
}

// The student's place in the form by mean mark in that term (1 is the top).
std::int64_t rankInForm(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId, std::int64_t form,
                        const TermResult& t) {
  // Ranks the student within their current form by term mean, using only the marks of students now
  // in that form. Students whose mean is higher by more than 1e-9 are counted, so ties share a
  // place. Example: means of 80, 75, 75 and 70 give ranks 1, 2, 2 and 4.
  auto rank = conn.scalar(
      fmt::format("WITH subject_marks AS (SELECT m.student_id, {} AS percent FROM marks m "
                  " JOIN exam_configs e ON e.id = m.exam_config_id JOIN students st ON st.id = m.student_id "
                  " WHERE m.school_id = ? AND m.year = ? AND m.term = ? AND st.form = ? "
                  " GROUP BY m.student_id, m.subject_id), "
                  "means AS (SELECT student_id, AVG(percent) AS mean FROM subject_marks GROUP BY student_id) "
                  "SELECT 1 + COUNT(*) FROM means WHERE mean > (SELECT mean FROM means WHERE student_id = ?) + 1e-9",
                  kSubjectPercent),
      {schoolId, std::int64_t{t.year}, std::int64_t{t.term}, form, studentId});
  // When the query gives no value, the rank is 0.
  return rank.value_or(0);
}

// GET students/{id}/performance: the latest term's standing and every term's results.
Response performance(Call& call, const Collection& students) {
  // The student is fetched first, so an id from another school gives 404 before any marks are
  // read.
  auto student = fetchRecord(call.conn, students, call.schoolId(), call.ids.at(0));
  if (!student) return notFound("No such student");
  auto terms = termResults(call.conn, call.schoolId(), call.ids.at(0));
  json::object out{{"student_id", call.ids.at(0)}, {"student_name", text(*student, "name")}};
  json::array latest, results;
  // Standing is taken from the newest term, which is first because termResults sorts newest first.
  if (!terms.empty()) {
    const TermResult& now = terms.front();
    out["average"] = oneDecimal(now.mean());
    out["grade"] = gradeOf(now.mean());
    out["rank"] = rankInForm(call.conn, call.schoolId(), call.ids.at(0), number(*student, "form"), now);
    for (const auto& s : now.subjects)
      latest.push_back(json::object{{"subject_id", s.id}, {"subject_name", s.name},
                                    {"score", oneDecimal(s.percent)}, {"grade", gradeOf(s.percent)}});
  } else {
    // A student with no marks gets zero average, empty grade and rank 0, instead of missing keys.
    out["average"] = 0.0;
    out["grade"] = "";
    out["rank"] = 0;
  }
  // Every term is listed, including the newest, which also appears in "subjects" above.
  for (const auto& t : terms) {
    json::array subjects;
    for (const auto& s : t.subjects)
      subjects.push_back(json::object{{"subject_id", s.id}, {"name", s.name},
                                      {"marks", oneDecimal(s.percent)}, {"grade", gradeOf(s.percent)}});
    results.push_back(json::object{{"year", t.year}, {"term", t.term}, {"mean_score", oneDecimal(t.mean())},
                                   {"mean_grade", gradeOf(t.mean())}, {"subjects", std::move(subjects)}});
  }
  out["subjects"] = std::move(latest);
  out["results"] = std::move(results);
  return ok(std::move(out));
}

// ---- promotion ----

// POST students/promote {from_form, to_form, stream}: the active students of
// the form (and stream, when given) move to the target form.
Response promote(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {
      {.name = "from_form", .type = FieldType::Integer, .required = true, .range = {{1, 12}}},
      {.name = "to_form", .type = FieldType::Integer, .required = true, .range = {{1, 12}}},
      {.name = "stream", .maxLength = 40}};
  FieldErrors errors;
  auto v = readValues(fields, *body, true, errors);
  if (!v) return invalidFields(errors);
  auto from = std::get<std::int64_t>((*v)["from_form"]), to = std::get<std::int64_t>((*v)["to_form"]);
  const auto& stream = std::get<std::string>((*v)["stream"]);
  // A value of 0 that passed reading is still treated as missing.
  if (from == 0) errors["from_form"] = "is required";
  if (to == 0) errors["to_form"] = "is required";
  if (errors.empty() && from == to) errors["to_form"] = "must differ from the source form";
  // The target form must be the level of at least one class in this school.
  if (errors.empty() && !call.conn.scalar("SELECT 1 FROM classes WHERE school_id = ? AND level = ?", {call.schoolId(), to}))
    errors["to_form"] = "names no class of this school";
  if (!errors.empty()) return invalidFields(errors);
  // The stream is bound twice: an empty stream matches every stream, and otherwise it must match
  // exactly. Example: from 2 to 3 with stream "" moves every active Form 2 student. Inactive
  // students stay where they are.
  auto promoted = call.conn.run(
      "UPDATE students SET form = ? WHERE school_id = ? AND form = ? AND is_active = 1 AND (? = '' OR stream = ?)",
      {to, call.schoolId(), from, stream, stream});
  // The event carries the number of rows moved, which can be 0.
  call.services.publish(call.schoolId(), "students_promoted", json::object{{"from_form", from}, {"to_form", to}, {"promoted", promoted}});
  return ok(json::object{{"promoted", promoted}, {"from_form", from}, {"to_form", to}, {"stream", stream}});
}

// ---- report sending ----

// POST students/{id}/send-report {term, year, exam_type, channel}: the term's
// results go to the guardian's phone or e-mail through the outbox.
// A guardian gets at most this many reports about one learner in an hour, so
// a slip of the hand (or a script) cannot flood a parent with messages.
constexpr std::int64_t kReportsPerLearnerPerHour = 3;

Response sendReport(Call& call, const Collection& students) {
  // Sending reaches a guardian's phone or mailbox: it takes a right to message
  // guardians, not only to look at the register.
  const auto& who = call.principal();
  // The route itself needs only the right to view students, so this check adds a second condition:
  // the right to create sms or to edit students.
  if (!who.allows("sms", "create") && !who.allows("students", "edit")) {
    return failure(403, code::forbidden, "You do not have permission to message guardians");
  }
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {
      {.name = "term", .type = FieldType::Integer, .range = {{0, 3}}},
      {.name = "year", .type = FieldType::Integer, .range = {{0, 9999}}},
      {.name = "exam_type", .maxLength = 40, .oneOf = {"End Term", "Mid Term", "CAT1", "CAT2"}},
      {.name = "channel", .required = true, .oneOf = {"sms", "email"}}};
  FieldErrors errors;
  auto v = readValues(fields, *body, true, errors);
  if (!v) return invalidFields(errors);
  auto student = fetchRecord(call.conn, students, call.schoolId(), call.ids.at(0));
  if (!student) return notFound("No such student");
  // A term or year of 0 (or absent) falls back to the school's current term.
  SchoolTerm when = currentTerm(call.conn, call.schoolId());
  if (auto t = std::get<std::int64_t>((*v)["term"])) when.term = static_cast<int>(t);
  if (auto y = std::get<std::int64_t>((*v)["year"])) when.year = static_cast<int>(y);
  std::string exam = std::get<std::string>((*v)["exam_type"]);
  if (exam.empty()) exam = "End Term";
  const std::string channel = std::get<std::string>((*v)["channel"]);
  // The channel decides which guardian contact is used; an empty contact gives 400 and names the
  // missing field.
  const std::string recipient = text(*student, channel == "sms" ? "guardian_phone" : "guardian_email");
  if (recipient.empty()) {
    const char* key = channel == "sms" ? "guardian_phone" : "guardian_email";
    return failure(400, code::invalidField,
                   channel == "sms" ? "The student's guardian has no phone number" : "The student's guardian has no e-mail address",
                   {{key, "is not set for this student"}});
  }
  // Counts this student's report messages in the outbox from the past hour; the third one blocks a
  // fourth. The timestamps are compared as ISO text, which sorts in time order.
  if (call.conn.scalar("SELECT COUNT(*) FROM outbox WHERE kind = 'student_report' AND related_id = ? AND school_id = ? "
                       "AND created_at > strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 hour')",
                       {call.ids.at(0), call.schoolId()})
          .value_or(0) >= kReportsPerLearnerPerHour) {
    return failure(429, "too_many_requests",
                   "This learner's report was sent several times in the last hour; try again later");
  }
  // The chosen exam's marks of that term ("End Term" is the exam coded endterm).
  std::string code;
  // The exam name is turned into a code by keeping only letters and digits in lower case: "Mid
  // Term" becomes "midterm" and "CAT1" becomes "cat1".
  for (unsigned char ch : exam)
    if (std::isalnum(ch)) code.push_back(static_cast<char>(std::tolower(ch)));
  std::string results;
  double sum = 0;
  int subjects = 0;
  {
    db::Query q(call.conn,
                "SELECT s.name, m.score * 100.0 / e.out_of FROM marks m JOIN exam_configs e ON e.id = m.exam_config_id "
                "JOIN subjects s ON s.id = m.subject_id WHERE m.student_id = ? AND m.school_id = ? AND m.year = ? "
                "AND m.term = ? AND e.code = ? ORDER BY s.name COLLATE NOCASE");
    q.bind(1, call.ids.at(0)).bind(2, call.schoolId()).bind(3, std::int64_t{when.year}).bind(4, std::int64_t{when.term}).bind(5, code);
    while (q.next()) {
      // Each subject adds " name percent (grade),". Percentages are rounded to whole numbers, and
      // subjects are not weighted.
      results += fmt::format(" {} {:.0f} ({}),", q.text(0), q.f64(1), gradeOf(q.f64(1)));
      sum += q.f64(1);
      ++subjects;
    }
  }
  if (subjects == 0) {
    results = "Results are not yet available.";
  } else {
    // The trailing comma becomes a full stop. The mean is put in front, so two subjects at 80 and
    // 70 read "Mean 75.0 (…). English 70 (…), Maths 80 (…)."
    results.back() = '.';
    double mean = sum / subjects;
    results = fmt::format("Mean {:.1f} ({}).", mean, gradeOf(mean)) + results;
  }
  std::string school;
  {
    db::Query q(call.conn, "SELECT name FROM schools WHERE id = ?");
    q.bind(1, call.schoolId());
    // If the school row is missing, the message starts with an empty school name.
    if (q.next()) school = q.text(0);
  }
  const std::string subject = fmt::format("{} report: {}, Term {} {}", exam, text(*student, "name"), when.term, when.year);
  const std::string message = fmt::format("{}: {} report for {} (Adm {}), Form {} {}, Term {} {}. {}", school, exam,
                                          text(*student, "name"), text(*student, "admission_number"),
                                          number(*student, "form"), text(*student, "stream"), when.term, when.year, results);
  // The subject line is used only for e-mail. The kind and student id stored here are what the
  // hourly count reads back.
  auto id = queueMessage(call.conn, call.schoolId(), channel, recipient, channel == "email" ? subject : "", message,
                         "student_report", call.ids.at(0), call.principal().staffId);
  return ok(json::object{{"queued", true}, {"message_id", id}, {"channel", channel}, {"recipient", recipient}});
}

// ---- parent access codes ----

// Eight characters without the look-alikes 0/O and 1/I, from libsodium's generator.
std::string newAccessCode() {
  // 32 symbols, so each character is chosen uniformly and a code has 32^8 (about 1.1 × 10^12)
  // possible values.
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string code(8, ' ');
  // randombytes_uniform returns a value below the bound without modulo bias.
  for (auto& ch : code) ch = kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  return code;
}

// Reads the student's single code row; a student without a code gives 404.
Response accessCodeReply(db::Connection& conn, std::int64_t studentId) {
  db::Query q(conn, "SELECT code, created_at FROM parent_access_codes WHERE student_id = ?");
  q.bind(1, studentId);
  if (!q.next()) return notFound("No access code");
  return ok(json::object{{"student_id", studentId}, {"access_code", q.text(0)}, {"created_at", q.text(1)}});
}

// GET students/{id}/access-code: the student's code, made on first request by
// someone who may edit the register (a viewer sees an existing code only).
Response accessCode(Call& call) {
  // Checks that the id belongs to the caller's school before any code is read or made.
  if (!allOfSchool(call.conn, "students", call.schoolId(), {call.ids.at(0)})) return notFound("No such student");
  if (!call.principal().allows("students", "edit")) return accessCodeReply(call.conn, call.ids.at(0));
  // INSERT OR IGNORE keeps an existing code, so repeated requests return the same one. The freshly
  // drawn code is used only when none exists yet.
  call.conn.run("INSERT OR IGNORE INTO parent_access_codes (student_id, school_id, code) VALUES (?, ?, ?)",
                {call.ids.at(0), call.schoolId(), newAccessCode()});
  return accessCodeReply(call.conn, call.ids.at(0));
}

// POST students/{id}/access-code/regenerate: a new code; the old one stops working.
Response regenerateAccessCode(Call& call) {
  if (!allOfSchool(call.conn, "students", call.schoolId(), {call.ids.at(0)})) return notFound("No such student");
  // The upsert replaces the code and its created_at in place, so the student keeps exactly one
  // row.
  call.conn.run(
      "INSERT INTO parent_access_codes (student_id, school_id, code) VALUES (?, ?, ?) "
      "ON CONFLICT (student_id) DO UPDATE SET code = excluded.code, "
      "created_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')",
      {call.ids.at(0), call.schoolId(), newAccessCode()});
  return accessCodeReply(call.conn, call.ids.at(0));
}

}  // namespace

// Registers the student routes. The collection reference returned by addCollection is copied into
// each handler that needs the field definitions.
void addStudentsArea(Router& router) {
  // Fixed paths first, so that they are never read as a student's id.
  router.add("POST", "/edu/api/v1/students/promote", Gate::perm("students", "edit"), promote);
  CollectionRef students = addCollection(router, studentsCollection());
  router.add("POST", "/edu/api/v1/students/{id}/photo", Gate::perm("students", "edit"), uploadPhoto);
  router.add("GET", "/edu/api/v1/students/{id}/performance", Gate::perm("students", "view"),
             [students](Call& call) { return performance(call, *students); });
  // Viewing is enough to reach this route; sendReport then asks for a messaging or edit right.
  router.add("POST", "/edu/api/v1/students/{id}/send-report", Gate::perm("students", "view"),
             [students](Call& call) { return sendReport(call, *students); });
  router.add("GET", "/edu/api/v1/students/{id}/access-code", Gate::perm("students", "view"), accessCode);
  // The client sends this without a gate of its own; a new code locks the
  // guardian out of the old one, so it takes the right to edit students.
  router.add("POST", "/edu/api/v1/students/{id}/access-code/regenerate", Gate::perm("students", "edit"),
             regenerateAccessCode);
  // The certificate is produced on every request and nothing is stored.
  router.add("GET", "/edu/api/v1/students/{id}/leaving-certificate", Gate::perm("students", "view"),
             [students](Call& call) { return leavingCertificate(call, *students); });
}

}  // namespace corvalen::server
