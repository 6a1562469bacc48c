/*
 * Turns the raw texts of a marks query into a sitting, a picked class and its learners, and
 * decides whether a principal may set marks. readSitting starts from the school's current sitting
 * and overrides term, year or exam only when a text is valid. Each rejected value is written under
 * its own key in `errors` instead of stopping, so callers read every value first and check
 * `errors` once. findClassAndStream splits one free text into a class name and a stream and hands
 * both to findClass, whose ClassPick then feeds learnersOf.
 */
#include <cctype>
#include <fmt/format.h>

#include "areas/marks/marks.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server::marks {

// Copies the value out of the map; a missing key yields an empty string, so callers cannot tell
// absent from empty.
std::string param(const Params& params, std::string_view key) {
  auto it = params.find(key);
  return it == params.end() ? std::string{} : it->second;
}

Response invalidQuery(const FieldErrors& errors) {
  return failure(400, code::invalidQuery, "Some query values are invalid", errors);
}

performance::Sitting readSitting(db::Connection& conn, std::int64_t schoolId, std::string_view term,
                                 std::string_view year, std::string_view examType, NoExam noExam,
                                 FieldErrors& errors) {
  performance::Sitting s = performance::currentSitting(conn, schoolId);
  if (!term.empty()) {
    auto t = parseWhole(term);
    // "0" passes and keeps the current term, while "-1", "4" or "two" are rejected; "2" sets term
    // 2.
    if (!t || *t < 0 || *t > 3) errors["term"] = "must be 1, 2 or 3";
    else if (*t > 0) s.term = static_cast<int>(*t);
  }
  if (!year.empty()) {
    auto y = parseWhole(year);
    // "0" passes and keeps the current year; any other value must have four digits, so "25" is
    // rejected and "2025" is taken.
    if (!y || (*y != 0 && (*y < 1000 || *y > 9999))) errors["year"] = "must be a calendar year";
    else if (*y > 0) s.year = static_cast<int>(*y);
  }
  std::string_view exam = examType;
  // With EndTerm an absent exam looks up the school's "End Term" exam; with Aggregate the examId
  // of 0 from currentSitting stays, meaning the aggregate.
  if (exam.empty() && noExam == NoExam::EndTerm) exam = "End Term";
  if (!exam.empty()) {
    // If the school has no exam matching "End Term", an exam_type error is recorded even though
    // the caller sent no exam text.
    if (auto id = performance::examByType(conn, schoolId, exam)) s.examId = *id;
    else errors["exam_type"] = fmt::format("names no exam of this school: {}", exam);
  }
  return s;
}

performance::Sitting readSitting(db::Connection& conn, std::int64_t schoolId, const Params& params, NoExam noExam,
                                 FieldErrors& errors) {
  // Absent keys reach the text overload as empty strings, which leave the current term and year in
  // place.
  return readSitting(conn, schoolId, param(params, "term"), param(params, "year"), param(params, "exam_type"), noExam,
                     errors);
}

namespace {

// Compares byte by byte through tolower, so only ASCII letters fold; the unsigned char cast keeps
// tolower defined for bytes above 127.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Strips leading and trailing whitespace only; inner spaces such as in "Form 2" are kept.
std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::optional<ClassPick> findClass(db::Connection& conn, std::int64_t schoolId, std::string_view className,
                                   std::string_view stream, FieldErrors& errors) {
  const std::string name = trimmed(className);
  if (name.empty()) {
    errors["class"] = "is required";
    return std::nullopt;
  }
  ClassPick pick;
  {
    // COLLATE NOCASE lets "form 2" find "Form 2"; if several classes match, only the first row
    // returned is used.
    db::Query q(conn, "SELECT id, level, name FROM classes WHERE school_id = ? AND name = ? COLLATE NOCASE");
    q.bind(1, schoolId).bind(2, name);
    if (!q.next()) {
      errors["class"] = fmt::format("names no class of this school: {}", name);
      return std::nullopt;
    }
    pick.classId = q.i64(0);
    pick.level = q.i64(1);
    // The pick carries the stored spelling of the name, not the caller's text.
    pick.name = q.text(2);
  }
  const std::string streamName = trimmed(stream);
  // An empty stream or "All Streams" in any letter case leaves stream "" and streamId 0, which
  // learnersOf reads as every stream.
  if (streamName.empty() || sameText(streamName, "All Streams")) return pick;
  // The stream is looked up among all streams of the school, not only those of the found class.
  db::Query q(conn, "SELECT id, name FROM streams WHERE school_id = ? AND name = ? COLLATE NOCASE");
  q.bind(1, schoolId).bind(2, streamName);
  // An unknown stream discards the class already found and returns nothing, with the error under
  // "stream".
  if (!q.next()) {
    errors["stream"] = fmt::format("names no stream of this school: {}", streamName);
    return std::nullopt;
  }
  pick.streamId = q.i64(0);
  pick.stream = q.text(1);
  return pick;
}

std::optional<ClassPick> findClassAndStream(db::Connection& conn, std::int64_t schoolId, std::string_view text,
                                            FieldErrors& errors) {
  const std::string wanted = trimmed(text);
  // Blank text returns nothing without recording an error, so callers must treat an empty result
  // with empty `errors` as "no class chosen".
  if (wanted.empty()) return std::nullopt;
  // The longest class name that starts the text; what follows is the stream.
  std::string className;
  {
    // Longest names come first, so for "Form 2A East" the class "Form 2A" is tried before "Form
    // 2".
    db::Query q(conn, "SELECT name FROM classes WHERE school_id = ? ORDER BY length(name) DESC, id");
    q.bind(1, schoolId);
    while (q.next()) {
      std::string name = q.text(0);
      // The prefix must end the text or be followed by whitespace: "Form 21" does not match class
      // "Form 2".
      if (wanted.size() >= name.size() && sameText(std::string_view(wanted).substr(0, name.size()), name) &&
          (wanted.size() == name.size() || std::isspace(static_cast<unsigned char>(wanted[name.size()])))) {
        className = name;
        break;
      }
    }
  }
  if (className.empty()) {
    errors["class"] = fmt::format("names no class of this school: {}", wanted);
    return std::nullopt;
  }
  // For "Form 2 East" the rest " East" is passed on, and findClass trims it and looks the stream
  // up.
  return findClass(conn, schoolId, className, std::string_view(wanted).substr(className.size()), errors);
}

std::vector<Learner> learnersOf(db::Connection& conn, std::int64_t schoolId, const ClassPick& pick) {
  // Learners are matched by form equal to the class level, not by class id; with an empty stream
  // the bound '' makes the stream test true for all.
  db::Query q(conn,
              "SELECT id, name, admission_number, stream FROM students WHERE school_id = ? AND form = ? "
              "AND is_active = 1 AND (? = '' OR stream = ? COLLATE NOCASE) ORDER BY name COLLATE NOCASE, id");
  q.bind(1, schoolId).bind(2, pick.level).bind(3, pick.stream).bind(4, pick.stream);
  std::vector<Learner> out;
  while (q.next()) out.push_back({q.i64(0), q.text(1), q.text(2), q.text(3)});
  return out;
}

bool isAcademicAdmin(const auth::Principal& who) { return who.isOwner || who.allows("academic", "delete"); }

bool maySetMarks(db::Connection& conn, const auth::Principal& who, std::int64_t subjectId, std::int64_t classId,
                 std::int64_t streamId) {
  if (isAcademicAdmin(who)) return true;
  // A classId or streamId of 0 means any; an assignment with stream_id 0 covers every stream of
  // its class.
  if (conn.scalar("SELECT 1 FROM teacher_assignments WHERE school_id = ?1 AND teacher_id = ?2 AND subject_id = ?3 "
                  "AND (?4 = 0 OR class_id = ?4) AND (?5 = 0 OR stream_id = 0 OR stream_id = ?5)",
                  {who.schoolId, who.staffId, subjectId, classId, streamId}))
    return true;
  // A class teacher marks the subjects their class takes.
  return conn
      .scalar("SELECT 1 FROM class_teachers ct WHERE ct.school_id = ?1 AND ct.teacher_id = ?2 "
              "AND (?4 = 0 OR ct.class_id = ?4) AND (?5 = 0 OR ct.stream_id = 0 OR ct.stream_id = ?5) "
              "AND EXISTS (SELECT 1 FROM class_subjects cs WHERE cs.class_id = ct.class_id AND cs.subject_id = ?3)",
              {who.schoolId, who.staffId, subjectId, classId, streamId})
      .has_value();
}

}  // namespace corvalen::server::marks
