// Report forms: a learner's report card as data and as a printable PDF, the
// class's ZIP of them, the status overview and the remarks.
#include <boost/json.hpp>
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <set>

#include "areas/marks/marks.hpp"
#include "areas/school_helpers.hpp"
#include "documents.hpp"
#include "resource.hpp"

namespace corvalen::server::marks {
namespace json = boost::json;
using performance::Sitting;

namespace {

// Every report route hangs below this prefix; path() appends the route's own rest.
constexpr const char* kReports = "/edu/api/v1/reports/";
std::string path(std::string_view rest) { return std::string(kReports) + std::string(rest); }

// One line of a report card: a subject the learner takes or has a mark in.
struct ReportSubject {
  std::string name;
  double marks = -1;  // percent; negative when there is no mark
};

// A learner's report card; the constructor of ReportBook fills the identity fields, and card()
// adds subjects, totals, positions and remarks.
struct ReportCard {
  std::int64_t studentId = 0, form = 0;
  std::string name, admissionNumber, assessmentNumber, className, stream;
  std::vector<ReportSubject> subjects;
  double total = 0, mean = 0;
  // The number of subjects that have a mark; it is the divisor of the mean, and 0 means no
  // positions are worked out.
  int marked = 0;
  // Positions count from 1; all four stay 0 when the learner has no mark in the sitting.
  std::int64_t classPosition = 0, classSize = 0, streamPosition = 0, streamSize = 0;
  std::string classTeacherRemarks, principalRemarks;
};

// The school's letterhead text for the PDF; contact is already joined with separators.
struct School {
  std::string name, motto, address, contact;
};

// Everything the report cards of one sitting need, read once, so a whole
// school's forms cost a few queries rather than a few per learner.
class ReportBook {
 public:
  // Reads every piece of the sitting for the whole school in five queries; card() and the other
  // readers then only look into these maps.
  ReportBook(db::Connection& conn, std::int64_t schoolId, const Sitting& sitting) : sitting_(sitting) {
    // marks_ maps learner to subject to percentage, exactly as kSubjectMarks yields them for this
    // sitting.
    for (const auto& m : performance::subjectMarks(conn, schoolId, sitting)) marks_[m.studentId][m.subjectId] = m.percent;
    {
      db::Query q(conn, "SELECT id, name FROM subjects WHERE school_id = ?");
      q.bind(1, schoolId);
      while (q.next()) subjectNames_[q.i64(0)] = q.text(1);
    }
    {
      // The subjects each class (and stream) takes.
      db::Query q(conn,
                  "SELECT c.level, COALESCE(st.name, ''), cs.subject_id FROM class_subjects cs "
                  "JOIN classes c ON c.id = cs.class_id LEFT JOIN streams st ON st.id = cs.stream_id "
                  "WHERE cs.school_id = ?");
      // Keyed by class level and stream name; a class subject with no stream gets the key stream
      // "", meaning every stream of that level.
      q.bind(1, schoolId);
      while (q.next()) taken_[{q.i64(0), q.text(1)}].insert(q.i64(2));
    }
    {
      // Inactive learners are read too, so card() can still answer for them; their means join the
      // positions only if they have marks, and subjectMarks lists only active learners.
      db::Query q(conn,
                  "SELECT id, name, admission_number, assessment_number, form, stream, "
                  "COALESCE((SELECT c.name FROM classes c WHERE c.school_id = s.school_id AND c.level = s.form "
                  "ORDER BY c.id LIMIT 1), 'Form ' || s.form) FROM students s WHERE school_id = ?");
      q.bind(1, schoolId);
      while (q.next())
        learners_[q.i64(0)] = {q.i64(0), q.i64(4), q.text(1), q.text(2), q.text(3), q.text(6), q.text(5)};
    }
    {
      // Remarks are stored per exam id, so aggregate cards (exam 0) read the remarks saved for
      // exam 0, not those of any single exam.
      db::Query q(conn,
                  "SELECT student_id, class_teacher_remarks, principal_remarks FROM report_remarks "
                  "WHERE school_id = ? AND year = ? AND term = ? AND exam_config_id = ?");
      q.bind(1, schoolId).bind(2, std::int64_t{sitting.year}).bind(3, std::int64_t{sitting.term}).bind(4, sitting.examId);
      while (q.next()) remarks_[q.i64(0)] = {q.text(1), q.text(2)};
    }
    // Means of every learner with marks, for positions in class and stream.
    for (const auto& [id, bySubject] : marks_) {
      // Learners with marks but no student row are skipped, so they count in no position.
      auto l = learners_.find(id);
      if (l == learners_.end()) continue;
      double sum = 0;
      for (const auto& [subject, percent] : bySubject) sum += percent;
      // Means are rounded to one decimal before ranking, so 65.04 and 64.96 both rank as 65.0 and
      // 65.0.
      means_.push_back({id, l->second.form, l->second.stream, oneDecimal(sum / static_cast<double>(bySubject.size()))});
    }
  }

  // Returns nothing only for an id the school has no student row for; a learner without marks
  // still gets a card listing their subjects with no marks.
  std::optional<ReportCard> card(std::int64_t studentId) const {
    auto l = learners_.find(studentId);
    if (l == learners_.end()) return std::nullopt;
    ReportCard card = l->second;
    std::set<std::int64_t> subjects;
    for (const std::string& stream : {card.stream, std::string{}})
      if (auto t = taken_.find({card.form, stream}); t != taken_.end()) subjects.insert(t->second.begin(), t->second.end());
    const auto m = marks_.find(studentId);
    if (m != marks_.end())
      for (const auto& [subject, percent] : m->second) subjects.insert(subject);
    for (auto subject : subjects) {
      // An id missing from subjectNames_ shows with an empty name.
      ReportSubject s{subjectNames_.count(subject) ? subjectNames_.at(subject) : std::string{}, -1};
      if (m != marks_.end())
        if (auto p = m->second.find(subject); p != m->second.end()) {
          // Each mark is rounded to two decimals before it enters total, so the total is the sum
          // of the shown marks.
          s.marks = std::round(p->second * 100.0) / 100.0;
          card.total += s.marks;
          ++card.marked;
        }
      card.subjects.push_back(std::move(s));
    }
    // Names sort by byte value, so upper-case names come before lower-case ones.
    std::sort(card.subjects.begin(), card.subjects.end(),
              [](const ReportSubject& a, const ReportSubject& b) { return a.name < b.name; });
    card.mean = card.marked ? card.total / card.marked : 0;
    if (card.marked) {
      // The learner's own mean is rounded the same way as means_ entries, so they compare equal to
      // their own entry.
      const double mine = oneDecimal(card.mean);
      // A learner's position is one more than the number of peers with a higher mean, so ties
      // share a place: means 70, 65, 65 give positions 1, 2, 2. The learner is in means_ too, so
      // the sizes include them.
      for (const auto& other : means_) {
        if (other.form != card.form) continue;
        ++card.classSize;
        if (other.mean > mine) ++card.classPosition;
        // Stream ranking only looks at peers of the same form, so it nests inside the class
        // ranking.
        if (other.stream != card.stream) continue;
        ++card.streamSize;
        if (other.mean > mine) ++card.streamPosition;
      }
      ++card.classPosition;
      ++card.streamPosition;
    }
    if (auto r = remarks_.find(studentId); r != remarks_.end()) {
      card.classTeacherRemarks = r->second.first;
      card.principalRemarks = r->second.second;
    }
    return card;
  }

  bool hasMarks(std::int64_t studentId) const { return marks_.contains(studentId); }
  // The pointer stays valid only while the book lives; nullptr means no marks in the sitting.
  const std::map<std::int64_t, double>* marksOf(std::int64_t studentId) const {
    auto m = marks_.find(studentId);
    return m == marks_.end() ? nullptr : &m->second;
  }
  std::string subjectName(std::int64_t id) const {
    auto s = subjectNames_.find(id);
    return s == subjectNames_.end() ? std::string{} : s->second;
  }
  std::pair<std::string, std::string> remarksOf(std::int64_t studentId) const {
    auto r = remarks_.find(studentId);
    return r == remarks_.end() ? std::pair<std::string, std::string>{} : r->second;
  }

 private:
  // One learner's rounded mean with the form and stream used to rank them.
  struct Mean {
    std::int64_t id, form;
    std::string stream;
    double mean;
  };
  Sitting sitting_;
  std::map<std::int64_t, std::map<std::int64_t, double>> marks_;
  std::map<std::int64_t, std::string> subjectNames_;
  // Key is (class level, stream name), with "" for subjects every stream of the level takes.
  std::map<std::pair<std::int64_t, std::string>, std::set<std::int64_t>> taken_;
  std::map<std::int64_t, ReportCard> learners_;
  std::map<std::int64_t, std::pair<std::string, std::string>> remarks_;
  std::vector<Mean> means_;
};

// This term's closing date and the next term's opening date, as the calendar has them.
std::pair<std::string, std::string> termDates(db::Connection& conn, std::int64_t schoolId, const Sitting& s) {
  // The column name is formatted into the SQL; only the two literal column names below are passed
  // in.
  auto dateOf = [&](int year, int term, const char* column) {
    db::Query q(conn, fmt::format("SELECT {} FROM term_dates WHERE school_id = ? AND year = ? AND term = ?", column));
    q.bind(1, schoolId).bind(2, std::int64_t{year}).bind(3, std::int64_t{term});
    return q.next() ? q.text(0) : std::string{};
  };
  // Term 3 rolls over to term 1 of the next year: term 3 of 2025 leads to term 1 of 2026.
  int nextYear = s.term == 3 ? s.year + 1 : s.year;
  int nextTerm = s.term == 3 ? 1 : s.term + 1;
  return {dateOf(s.year, s.term, "closing_date"), dateOf(nextYear, nextTerm, "opening_date")};
}

std::string examName(db::Connection& conn, std::int64_t examId) {
  // An id with no exam row, such as 0 for the aggregate, gives an empty name.
  db::Query q(conn, "SELECT name FROM exam_configs WHERE id = ?");
  q.bind(1, examId);
  return q.next() ? q.text(0) : std::string{};
}

School schoolOf(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn, "SELECT name, motto, postal_address, county, phone, email FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  School s;
  // An unknown school gives an empty letterhead instead of an error.
  if (!q.next()) return s;
  s.name = q.text(0);
  s.motto = q.text(1);
  s.address = q.text(2);
  // Joins "X County", phone and email with separators and skips empty parts, so a school with only
  // an email shows just that.
  for (const std::string& part : {q.text(3).empty() ? std::string{} : q.text(3) + " County", q.text(4), q.text(5)})
    if (!part.empty()) s.contact += (s.contact.empty() ? "" : "  ·  ") + part;
  return s;
}

json::object cardJson(const ReportCard& c, const Sitting& s, const std::string& exam,
                      const std::pair<std::string, std::string>& dates) {
  // A subject without a mark keeps marks -1 in the JSON, with an empty grade.
  json::array subjects;
  for (const auto& sub : c.subjects)
    subjects.push_back(json::object{{"subject_name", sub.name},
                                    {"marks", sub.marks},
                                    {"grade", sub.marks < 0 ? std::string{} : gradeOf(sub.marks)}});
  // average_grade carries the numeric mean rounded to two decimals; mean_grade carries the letter
  // grade, empty when nothing is marked.
  return {{"student_id", c.studentId},
          {"student_name", c.name},
          {"admission_number", c.admissionNumber},
          {"assessment_number", c.assessmentNumber},
          {"form", c.form},
          {"class_name", c.className},
          {"stream", c.stream},
          {"term", s.term},
          {"year", s.year},
          {"exam_type", exam},
          {"closing_date", dates.first},
          {"opening_date", dates.second},
          {"subjects", std::move(subjects)},
          {"total_marks", oneDecimal(c.total)},
          {"average_grade", std::round(c.mean * 100.0) / 100.0},
          {"mean_grade", c.marked ? gradeOf(c.mean) : std::string{}},
          {"position_in_class", c.classPosition},
          {"class_size", c.classSize},
          {"position_in_stream", c.streamPosition},
          {"stream_size", c.streamSize},
          {"class_teacher_remarks", c.classTeacherRemarks},
          {"principal_remarks", c.principalRemarks}};
}

// "2026-04-02" as "2 Apr 2026"; other text as it is.
std::string shortDate(const std::string& iso) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Only text shaped like YYYY-MM-DD is converted; an empty or differently shaped date comes back
  // unchanged.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return iso;
  // For "2026-04-02" month is 4 and day is 2, giving "2 Apr 2026"; the day is not range-checked.
  int month = std::atoi(iso.substr(5, 2).c_str()), day = std::atoi(iso.substr(8, 2).c_str());
  if (month < 1 || month > 12) return iso;
  return fmt::format("{} {} {}", day, kMonths[month - 1], iso.substr(0, 4));
}

// Each PdfWriter call adds to the page in turn, so the order of these calls is the layout of the
// form.
Result<std::string> cardPdf(const School& school, const ReportCard& c, const Sitting& s, const std::string& exam,
                            const std::pair<std::string, std::string>& dates) {
  PdfWriter pdf;
  pdf.heading(school.name);
  if (!school.motto.empty()) pdf.text("\"" + school.motto + "\"", {10, false, true, PdfWriter::Align::Centre, 2});
  std::string contact = school.address;
  if (!school.contact.empty()) contact += (contact.empty() ? "" : "  ·  ") + school.contact;
  if (!contact.empty()) pdf.text(contact, {9, false, false, PdfWriter::Align::Centre, 6});
  pdf.rule();
  pdf.text("STUDENT REPORT FORM", {14, true, false, PdfWriter::Align::Centre, 4});
  pdf.text(fmt::format("{} · Term {} · {}", exam, s.term, s.year), {10.5, false, false, PdfWriter::Align::Centre, 12});
  pdf.labelled("Name", c.name);
  pdf.labelled("Admission number", c.admissionNumber);
  if (!c.assessmentNumber.empty()) pdf.labelled("Assessment number", c.assessmentNumber);
  pdf.labelled("Class", c.stream.empty() ? c.className : c.className + " " + c.stream);
  pdf.space(6);
  std::vector<std::vector<std::string>> rows;
  for (const auto& sub : c.subjects)
    rows.push_back({sub.name, sub.marks < 0 ? "-" : fmt::format("{:.0f}", sub.marks),
                    sub.marks < 0 ? "-" : gradeOf(sub.marks)});
  // A card with no subjects still gets a table with one explanatory row.
  if (rows.empty()) rows.push_back({"No marks recorded for this exam", "", ""});
  pdf.table({"Subject", "Marks (%)", "Grade"}, rows);
  pdf.labelled("Total marks", fmt::format("{:.1f}", c.total));
  pdf.labelled("Mean mark", c.marked ? fmt::format("{:.2f}", c.mean) : "-");
  pdf.labelled("Mean grade", c.marked ? gradeOf(c.mean) : "-");
  // Without marks the positions are 0, so "-" is shown instead of "0 of 0".
  pdf.labelled("Position in class", c.marked ? fmt::format("{} of {}", c.classPosition, c.classSize) : "-");
  pdf.labelled("Position in stream", c.marked ? fmt::format("{} of {}", c.streamPosition, c.streamSize) : "-");
  pdf.space(6);
  pdf.labelled("Class teacher's remarks", c.classTeacherRemarks);
  pdf.labelled("Principal's remarks", c.principalRemarks);
  pdf.space(4);
  pdf.labelled("Closing date", shortDate(dates.first));
  pdf.labelled("Next term opens", shortDate(dates.second));
  pdf.signature("Class teacher");
  pdf.signature("Principal — signature and school stamp");
  pdf.signature("Parent / guardian");
  return pdf.finish();
}

bool wantsJson(const Call& call) {
  // A plain substring test on the Accept header: any value containing application/json asks for
  // JSON.
  return call.request.header("accept").find("application/json") != std::string_view::npos;
}

// Report forms are for those who keep results or read reports.
bool mayReadReports(const auth::Principal& who) {
  // Either reports/view or academic/view is enough.
  return who.allows("reports", "view") || who.allows("academic", "view");
}

// The sitting a generate body names: a missing term, year or exam means the
// current term's End Term.
Sitting sittingOfBody(Call& call, const json::object& body, FieldErrors& errors) {
  // Accepts whole numbers or strings and turns them into text for readSitting to check; floats,
  // booleans, arrays and objects are rejected here, and their empty result then means the current
  // value.
  auto number = [&](std::string_view key) -> std::string {
    const json::value* v = body.if_contains(key);
    if (!v || v->is_null()) return {};
    if (v->is_int64()) return std::to_string(v->get_int64());
    if (v->is_uint64()) return std::to_string(v->get_uint64());
    if (v->is_string()) return std::string(v->get_string());
    errors[std::string(key)] = "must be a whole number";
    return {};
  };
  std::string term = number("term"), year = number("year");
  // A missing exam_type falls back to the End Term exam through NoExam::EndTerm.
  return readSitting(call.conn, call.schoolId(), term, year, textOf(body, "exam_type"), NoExam::EndTerm, errors);
}

// GET reports/student/{id}?term&year&exam_type
Response studentReport(Call& call) {
  auto params = call.request.queryParams();
  // A bad %-escape fails before any sitting is read.
  if (!params) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  FieldErrors errors;
  Sitting s = readSitting(call.conn, call.schoolId(), *params, NoExam::EndTerm, errors);
  // Sitting errors come before the student check, so a wrong term gives 400 even for an unknown
  // student.
  if (!errors.empty()) return invalidQuery(errors);
  // The id must belong to the caller's school, so no other school's learner can be read by id.
  if (!allOfSchool(call.conn, "students", call.schoolId(), {call.ids.at(0)})) return notFound("No such student");
  // The book is built for the whole school even for one card; positions need every learner's mean
  // anyway.
  ReportBook book(call.conn, call.schoolId(), s);
  auto card = book.card(call.ids.at(0));
  if (!card) return notFound("No such student");
  return ok(cardJson(*card, s, examName(call.conn, s.examId), termDates(call.conn, call.schoolId(), s)));
}

// GET reports/forms/overview?class=Form 2 East&term&exam_type: who has marks.
Response overview(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  FieldErrors errors;
  Sitting s = readSitting(call.conn, call.schoolId(), *params, NoExam::EndTerm, errors);
  // An empty class text gives no pick and no error, and the answer then has empty lists and class
  // "".
  auto pick = findClassAndStream(call.conn, call.schoolId(), param(*params, "class"), errors);
  if (!errors.empty()) return invalidQuery(errors);
  json::array students, performance;
  if (pick) {
    ReportBook book(call.conn, call.schoolId(), s);
    // Only active learners of the class are listed, ordered by name.
    for (const auto& l : learnersOf(call.conn, call.schoolId(), *pick)) {
      auto [classTeacher, principal] = book.remarksOf(l.id);
      students.push_back(json::object{{"id", l.id},
                                      {"name", l.name},
                                      {"admission_number", l.admissionNumber},
                                      {"stream", l.stream},
                                      {"class_teacher_remarks", classTeacher},
                                      {"principal_remarks", principal}});
      const auto* marks = book.marksOf(l.id);
      // A learner with no marks appears under students but not under performance.
      if (!marks) continue;
      json::object scores;
      double sum = 0;
      for (const auto& [subject, percent] : *marks) {
        // Scores are keyed by subject name and rounded to one decimal only for output; the sum
        // uses the unrounded percentages.
        scores[book.subjectName(subject)] = oneDecimal(percent);
        sum += percent;
      }
      // marksOf returns only stored, non-empty maps, so the size is never zero here.
      double mean = sum / static_cast<double>(marks->size());
      performance.push_back(json::object{{"student_id", l.id},
                                         {"average", oneDecimal(mean)},
                                         {"grade", gradeOf(mean)},
                                         {"subject_scores", std::move(scores)}});
    }
  }
  return ok(json::object{{"class", pick ? pick->label() : std::string{}},
                         {"term", s.term},
                         {"year", s.year},
                         {"exam_type", examName(call.conn, s.examId)},
                         {"students", std::move(students)},
                         {"performance", std::move(performance)}});
}

// POST reports/remarks {student_id, term, year, exam_type, class_teacher_remarks,
// principal_remarks}: a remark left out of the body keeps its saved text.
Response saveRemarks(Call& call) {
  // Either academic/edit or reports/edit lets a caller save remarks; the route itself only
  // requires a sign-in.
  if (!call.principal().allows("academic", "edit") && !call.principal().allows("reports", "edit"))
    return forbidden("academic", "edit");
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  Sitting s = sittingOfBody(call, *body, errors);
  auto student = wholeMember(*body, "student_id", true);
  // student_id is required, must be non-zero and must belong to the caller's school.
  if (!student || *student == 0 || !allOfSchool(call.conn, "students", call.schoolId(), {*student}))
    errors["student_id"] = "names no student of this school";
  for (const char* key : {"class_teacher_remarks", "principal_remarks"}) {
    const json::value* v = body->if_contains(key);
    // A remark may be absent, null or a string of at most 2000 characters; null counts as not
    // given.
    if (v && !v->is_null() && !v->is_string()) errors[key] = "must be text";
    else if (v && v->is_string() && v->get_string().size() > 2000) errors[key] = "must be at most 2000 characters";
  }
  if (!errors.empty()) return invalidFields(errors);
  // Only a remark given as a string replaces saved text; an absent or null remark keeps what is
  // stored.
  auto given = [&](const char* key) { return body->contains(key) && (*body)[key].is_string(); };
  // An upsert on (student, year, term, exam): ?9 and ?10 choose per column whether the new text
  // replaces the stored one, while updated_by and updated_at always change.
  call.conn.run(
      "INSERT INTO report_remarks (school_id, student_id, year, term, exam_config_id, class_teacher_remarks, "
      "principal_remarks, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
      "ON CONFLICT (student_id, year, term, exam_config_id) DO UPDATE SET "
      "class_teacher_remarks = CASE WHEN ?9 THEN excluded.class_teacher_remarks ELSE class_teacher_remarks END, "
      "principal_remarks = CASE WHEN ?10 THEN excluded.principal_remarks ELSE principal_remarks END, "
      "updated_by = excluded.updated_by, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')",
      {call.schoolId(), *student, std::int64_t{s.year}, std::int64_t{s.term}, s.examId,
       textOf(*body, "class_teacher_remarks"), textOf(*body, "principal_remarks"), call.principal().staffId,
       std::int64_t{given("class_teacher_remarks")}, std::int64_t{given("principal_remarks")}});
  // The row is read back so the answer shows the merged texts, including any remark kept from
  // before.
  db::Query q(call.conn,
              "SELECT class_teacher_remarks, principal_remarks FROM report_remarks WHERE student_id = ? AND year = ? "
              "AND term = ? AND exam_config_id = ?");
  q.bind(1, *student).bind(2, std::int64_t{s.year}).bind(3, std::int64_t{s.term}).bind(4, s.examId);
  // The row was just written for this key, so the result of next() is not checked.
  q.next();
  return ok(json::object{{"student_id", *student},
                         {"term", s.term},
                         {"year", s.year},
                         {"exam_type", examName(call.conn, s.examId)},
                         {"class_teacher_remarks", q.text(0)},
                         {"principal_remarks", q.text(1)}});
}

std::string cardFileName(const ReportCard& c, const Sitting& s) {
  // safeFileName turns the admission number, name, term and year into a usable file name.
  return safeFileName(fmt::format("Report_Form_{}_{}_T{}_{}.pdf", c.admissionNumber, c.name, s.term, s.year));
}

// POST reports/forms/generate {class, student_id, term, year, exam_type}: one
// learner's report form (PDF), or its description when JSON is asked for.
Response generateOne(Call& call) {
  // The rights check runs here because the route is gated only by sign-in.
  if (!mayReadReports(call.principal())) return forbidden("reports", "view");
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  Sitting s = sittingOfBody(call, *body, errors);
  auto student = wholeMember(*body, "student_id", true);
  if (!student || *student == 0 || !allOfSchool(call.conn, "students", call.schoolId(), {*student}))
    errors["student_id"] = "names no student of this school";
  if (!errors.empty()) return invalidFields(errors);
  ReportBook book(call.conn, call.schoolId(), s);
  auto card = book.card(*student);
  if (!card) return notFound("No such student");
  const std::string exam = examName(call.conn, s.examId);
  const std::string name = cardFileName(*card, s);
  // A JSON request gets a description of the file, and no PDF is rendered for it.
  if (wantsJson(call))
    return ok(json::object{{"file_name", name},
                           {"content_type", "application/pdf"},
                           {"student_id", *student},
                           {"students", 1},
                           {"term", s.term},
                           {"year", s.year},
                           {"exam_type", exam},
                           {"download", "POST /edu/api/v1/reports/forms/generate"}});
  // The letterhead and the term dates are read only when a PDF is actually produced.
  auto bytes = cardPdf(schoolOf(call.conn, call.schoolId()), *card, s, exam, termDates(call.conn, call.schoolId(), s));
  // A rendering failure becomes a 500 carrying the writer's error message.
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf", name, std::move(*bytes)});
}

// POST reports/forms/generate-bulk {classes: ["Form 2 East"], term, year,
// exam_type}: a ZIP with one PDF per learner; [""] is the whole school.
Response generateBulk(Call& call) {
  if (!mayReadReports(call.principal())) return forbidden("reports", "view");
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  Sitting s = sittingOfBody(call, *body, errors);
  std::vector<std::string> wanted;
  const json::value* classes = body->if_contains("classes");
  // A missing or null "classes" means the whole school.
  if (!classes || classes->is_null()) wanted.push_back("");
  else if (!classes->is_array() || classes->get_array().size() > 50) errors["classes"] = "must be a list of class names";
  else
    for (const auto& c : classes->get_array()) {
      if (!c.is_string()) errors["classes"] = "must be a list of class names";
      else wanted.emplace_back(c.get_string());
    }
  // An empty list also means the whole school, unless the list was already rejected.
  if (wanted.empty() && !errors.contains("classes")) wanted.push_back("");

  // Whole school (an empty name) or the named classes and streams, each learner once.
  std::vector<Learner> learners;
  std::set<std::int64_t> seen;
  std::string label;
  for (const auto& text : wanted) {
    std::vector<ClassPick> picks;
    // A blank or tab-only entry stands for every class of the school, each with all its streams.
    if (text.find_first_not_of(" \t") == std::string::npos) {
      db::Query q(call.conn, "SELECT name FROM classes WHERE school_id = ? ORDER BY level, name");
      q.bind(1, call.schoolId());
      std::vector<std::string> names;
      while (q.next()) names.push_back(q.text(0));
      for (const auto& n : names)
        if (auto p = findClass(call.conn, call.schoolId(), n, "", errors)) picks.push_back(*p);
      // The label becomes "All" only when nothing came before it; a named class listed after a
      // blank entry is appended, giving for example "All_Form 2 East".
      label = label.empty() ? "All" : label;
    } else if (auto p = findClassAndStream(call.conn, call.schoolId(), text, errors)) {
      picks.push_back(*p);
      label += (label.empty() ? "" : "_") + p->label();
    }
    // seen keeps each learner once when entries overlap, such as "Form 2" and "Form 2 East", or
    // two classes of the same level.
    for (const auto& p : picks)
      for (auto& l : learnersOf(call.conn, call.schoolId(), p))
        if (seen.insert(l.id).second) learners.push_back(std::move(l));
  }
  // Errors from every entry are collected before any reply, so one bad class name refuses the
  // whole request.
  if (!errors.empty()) return invalidFields(errors);

  const std::string zipName = safeFileName(fmt::format("Report_Forms_{}_T{}_{}.zip", label, s.term, s.year));
  const std::string exam = examName(call.conn, s.examId);
  // The JSON description is answered before the empty check, so it may report 0 students.
  if (wantsJson(call))
    return ok(json::object{{"file_name", zipName},
                           {"content_type", "application/zip"},
                           {"students", static_cast<std::int64_t>(learners.size())},
                           {"term", s.term},
                           {"year", s.year},
                           {"exam_type", exam},
                           {"download", "POST /edu/api/v1/reports/forms/generate-bulk"}});
  // An empty selection gives 404 instead of an empty ZIP.
  if (learners.empty()) return notFound("No learners in the chosen classes");
  // One book, letterhead and set of term dates serve every card in the ZIP.
  ReportBook book(call.conn, call.schoolId(), s);
  const School school = schoolOf(call.conn, call.schoolId());
  const auto dates = termDates(call.conn, call.schoolId(), s);
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(learners.size());
  for (const auto& l : learners) {
    auto card = book.card(l.id);
    // A learner the book has no student row for is left out of the ZIP without failing it.
    if (!card) continue;
    auto bytes = cardPdf(school, *card, s, exam, dates);
    // One failed PDF fails the whole ZIP with a 500.
    if (!bytes) return failure(500, code::internal, bytes.error().message);
    files.emplace_back(cardFileName(*card, s), std::move(*bytes));
  }
  auto zip = zipDocument(zipName, files);
  if (!zip) return failure(500, code::internal, zip.error().message);
  return sendDocument(std::move(*zip));
}

}  // namespace

void addReportRoutes(Router& router) {
  // The GET routes are gated on reports/view before the handler runs.
  router.add("GET", path("student/{id}"), Gate::perm("reports", "view"), studentReport);
  router.add("GET", path("forms/overview"), Gate::perm("reports", "view"), overview);
  // The client sends these without a gate; the rights are checked inside.
  router.add("POST", path("remarks"), Gate::signedIn(), saveRemarks);
  router.add("POST", path("forms/generate"), Gate::signedIn(), generateOne);
  router.add("POST", path("forms/generate-bulk"), Gate::signedIn(), generateBulk);
}

}  // namespace corvalen::server::marks
