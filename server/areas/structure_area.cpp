// The school's structure: classes with their subjects, streams, subjects,
// departments, teachers and their assignments, class teachers, the term
// calendar, the exam configuration and subject restrictions.
#include <boost/json.hpp>
#include <fmt/format.h>
#include <set>

#include "areas/areas.hpp"
#include "areas/school_helpers.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using T = FieldType;
// Base prefix shared by every route this area registers; path() joins it to a relative route, so
// path("classes") gives "/edu/api/v1/classes".
constexpr const char* kApi = "/edu/api/v1";

std::string path(std::string_view rest) { return fmt::format("{}/{}", kApi, rest); }

// Reads a subject from five consecutive result columns starting at col: id, name, code, department
// and is_optional. Callers must select those columns in that order. is_optional is turned into a
// JSON boolean by testing for a non-zero integer.
json::object subjectJson(const db::Query& q, int col) {
  return {{"id", q.i64(col)},
          {"name", q.text(col + 1)},
          {"code", q.text(col + 2)},
          {"department", q.text(col + 3)},
          {"is_optional", q.i64(col + 4) != 0}};
}

// The subjects taught in a class, common ones (stream 0) first.
void addClassSubjects(db::Connection& conn, json::object& cls) {
  // Stream 0 rows are the class's common subjects. Ordering by stream_id puts them before any
  // stream-specific rows, and subjects within each stream are sorted by name without regard to
  // case.
  db::Query q(conn,
              "SELECT cs.id, cs.subject_id, cs.stream_id, cs.lessons_per_week, "
              "s.id, s.name, s.code, s.department, s.is_optional "
              "FROM class_subjects cs JOIN subjects s ON s.id = cs.subject_id "
              "WHERE cs.class_id = ? ORDER BY cs.stream_id, s.name COLLATE NOCASE");
  // The class id comes from the record being expanded, so this runs once for every class that is
  // returned.
  q.bind(1, cls.at("id").to_number<std::int64_t>());
  json::array subjects;
  while (q.next())
    subjects.push_back(json::object{{"id", q.i64(0)},
                                    {"subject_id", q.i64(1)},
                                    {"stream_id", q.i64(2)},
                                    {"lessons_per_week", q.i64(3)},
                                    {"subject", subjectJson(q, 4)}});
  // The array replaces any "subjects" member already on the record. A class with no rows still
  // gets an empty array.
  cls["subjects"] = std::move(subjects);
}

// The classes collection. Its records are expanded with their subject lists, and a delete is
// refused while the class is the only one at its level that still has active students.
Collection classes() {
  Collection c;
  c.path = path("classes");
  c.table = "classes";
  c.module = "classes";
  // school_id is not writable, so clients cannot move a class to another school. Level runs from 1
  // to 12 and defaults to 1.
  c.fields = {{.name = "school_id", .type = T::Unsigned, .writable = false},
              {.name = "name", .required = true, .maxLength = 40},
              {.name = "level", .type = T::Integer, .range = {{1, 12}}, .defaultValue = std::int64_t{1}}};
  c.search = {"name"};
  c.orderBy = "level, name COLLATE NOCASE";
  // Default and maximum page size are both 200, so a client cannot ask for a bigger page than the
  // default.
  c.perPage = c.maxPerPage = 200;
  c.expand = addClassSubjects;
  // Students hold their class by level: a level keeps a class while it has any.
  c.refuseDelete = [](Call& call, std::int64_t id) -> std::optional<std::string> {
    // The count is non-zero only when no other class of the same school has the same level (the
    // NOT EXISTS). Example: with two level-3 classes, deleting either one counts 0 and goes ahead,
    // because the other still covers level 3. Deleting the last level-3 class counts the active
    // level-3 students.
    auto n = call.conn.scalar(
        "SELECT COUNT(*) FROM students p JOIN classes c ON c.id = ? WHERE p.school_id = c.school_id "
        "AND p.form = c.level AND p.is_active = 1 AND NOT EXISTS (SELECT 1 FROM classes o "
        "WHERE o.school_id = c.school_id AND o.level = c.level AND o.id <> c.id)",
        {id});
    // value_or(0) treats a missing scalar like a zero count, so the delete is allowed.
    if (n.value_or(0) == 0) return std::nullopt;
    return fmt::format("This class still has {} students; move them before deleting it", *n);
  };
  return c;
}

Collection streams() {
  Collection c;
  c.path = path("streams");
  c.table = "streams";
  c.module = "classes";
  c.fields = {{.name = "name", .required = true, .maxLength = 40}};
  c.search = {"name"};
  c.orderBy = "name COLLATE NOCASE";
  c.perPage = c.maxPerPage = 200;
  // Students keep their stream by name: a renamed stream takes its students along.
  c.beforeUpdate = [](Call& call, std::int64_t id, const Values& v) {
    auto name = v.find("name");
    if (name == v.end()) return;
    // Both the students and the stream lookup are limited to the caller's school, so same-named
    // streams in other schools are untouched.
    call.conn.run(
        "UPDATE students SET stream = ? WHERE school_id = ? AND stream = "
        "(SELECT name FROM streams WHERE id = ? AND school_id = ?)",
        {name->second, call.schoolId(), id, call.schoolId()});
  };
  c.refuseDelete = [](Call& call, std::int64_t id) -> std::optional<std::string> {
    // Students are linked to a stream by its name, so the count joins on p.stream = s.name. Only
    // active students of the stream's own school count.
    auto n = call.conn.scalar(
        "SELECT COUNT(*) FROM students p JOIN streams s ON s.id = ? WHERE p.school_id = s.school_id "
        "AND p.stream = s.name AND p.is_active = 1",
        {id});
    if (n.value_or(0) == 0) return std::nullopt;
    return fmt::format("This stream still has {} students; move them before deleting it", *n);
  };
  return c;
}

Collection subjects() {
  Collection c;
  c.path = path("subjects");
  c.table = "subjects";
  c.module = "departments";
  c.fields = {{.name = "name", .required = true, .maxLength = 80},
              {.name = "code", .maxLength = 20},
              {.name = "department", .maxLength = 80},
              {.name = "is_optional", .type = T::Boolean}};
  c.search = {"name", "code", "department"};
  // Lets a list be narrowed to one department by the department text stored on each subject.
  c.filters = {{"department", "department", T::Text}};
  c.orderBy = "name COLLATE NOCASE";
  c.perPage = c.maxPerPage = 200;
  // Deleting a subject would take its marks with it.
  c.refuseDelete = [](Call& call, std::int64_t id) -> std::optional<std::string> {
    // Counts marks in any term or year. A single recorded mark is enough to block the delete.
    auto n = call.conn.scalar("SELECT COUNT(*) FROM marks WHERE subject_id = ?", {id});
    if (n.value_or(0) == 0) return std::nullopt;
    return fmt::format("This subject has {} marks recorded; it cannot be deleted", *n);
  };
  return c;
}

Collection departments() {
  Collection c;
  c.path = path("departments");
  c.table = "departments";
  c.module = "departments";
  c.fields = {{.name = "name", .required = true, .maxLength = 80},
              {.name = "description", .maxLength = 500},
              {.name = "hod", .maxLength = 120}};
  c.search = {"name", "hod"};
  c.orderBy = "name COLLATE NOCASE";
  c.perPage = c.maxPerPage = 200;
  // The departments screen saves new and edited departments with one POST.
  c.postWithIdUpdates = true;
  // Subjects name their department: a renamed department keeps its subjects.
  c.beforeUpdate = [](Call& call, std::int64_t id, const Values& v) {
    // Subjects store their department as plain text, so a rename rewrites that text on the
    // school's subjects. As with streams, this must run while the old name is still in the
    // departments table.
    auto name = v.find("name");
    if (name == v.end()) return;
    call.conn.run(
        "UPDATE subjects SET department = ? WHERE school_id = ? AND department = "
        "(SELECT name FROM departments WHERE id = ? AND school_id = ?)",
        {name->second, call.schoolId(), id, call.schoolId()});
  };
  return c;
}

Collection subjectRestrictions() {
  Collection c;
  c.path = path("subject-restrictions");
  c.table = "subject_restrictions";
  c.module = "timetable";
  // subject_id and class_id are required. stream_id is optional, and the third element of its
  // reference entry sets it apart from the other two.
  c.fields = {{.name = "subject_id", .type = T::Unsigned, .required = true},
              {.name = "class_id", .type = T::Unsigned, .required = true},
              {.name = "stream_id", .type = T::Unsigned}};
  c.filters = {{"subject_id", "subject_id", T::Unsigned}, {"class_id", "class_id", T::Unsigned}};
  c.references = {{"subject_id", "subjects"}, {"class_id", "classes"}, {"stream_id", "streams", true}};
  // A larger page limit (500) than the other collections here.
  c.perPage = c.maxPerPage = 500;
  return c;
}

// PUT classes/{id}/subjects {stream_id, subject_ids, lessons_per_week: {"<subject id>": n}}:
// the class's subjects for that stream (0: all streams) become exactly these.
Response setClassSubjects(Call& call, const Collection& classList) {
  // Every field is validated first and all errors are collected together. Nothing touches the
  // database until the body passes.
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto stream = wholeMember(*body, "stream_id", true);
  if (!stream) errors["stream_id"] = stream.error().message;
  auto subjectIds = idList(*body, "subject_ids", errors);
  std::map<std::int64_t, std::int64_t> lessons;
  // lessons_per_week may be absent or null, and then every subject gets the default. Keys are
  // subject ids written as strings, because JSON object keys are always strings.
  if (auto* l = body->if_contains("lessons_per_week"); l && !l->is_null()) {
    if (!l->is_object()) {
      errors["lessons_per_week"] = "must map subject ids to lessons per week";
    } else {
      for (const auto& [key, value] : l->get_object()) {
        auto id = parseWhole(key);
        // Only JSON values held as signed 64-bit integers are accepted. A value written as 3.0 is
        // stored as a double and is rejected.
        auto n = value.is_int64() ? std::optional<std::int64_t>(value.get_int64()) : std::nullopt;
        // Validation stops at the first bad entry, so only one message is reported however many
        // entries fail.
        if (!id || !n || *n < 1 || *n > 15) {
          errors["lessons_per_week"] = "must map subject ids to whole numbers from 1 to 15";
          break;
        }
        lessons[*id] = *n;
      }
    }
  }
  if (!errors.empty()) return invalidFields(errors);
  const std::int64_t classId = call.ids.at(0);
  db::Transaction tx(call.conn);
  // Ownership checks run inside the transaction, so the class, stream and subjects are checked
  // against the same state the writes will see. Stream 0 means the whole class and has no streams
  // row to check.
  if (!allOfSchool(call.conn, "classes", call.schoolId(), {classId})) return notFound("No such class");
  if (*stream != 0 && !allOfSchool(call.conn, "streams", call.schoolId(), {*stream}))
    return invalidFields({{"stream_id", "names no record of this school"}});
  if (!allOfSchool(call.conn, "subjects", call.schoolId(), subjectIds))
    return invalidFields({{"subject_ids", "names no record of this school"}});
  // Only the given stream's rows are replaced. Rows for other streams of the class stay. The
  // delete followed by the inserts is what makes the list "exactly these".
  call.conn.run("DELETE FROM class_subjects WHERE class_id = ? AND stream_id = ?", {classId, *stream});
  // The set removes duplicate ids and sorts them. Example: subject_ids [7, 4, 7] with
  // lessons_per_week {"7": 3} inserts subject 4 with the default 5 lessons and subject 7 with 3.
  // Lesson entries for subjects not in the list are ignored.
  for (auto id : std::set<std::int64_t>(subjectIds.begin(), subjectIds.end()))
    call.conn.run(
        "INSERT INTO class_subjects (school_id, class_id, subject_id, stream_id, lessons_per_week) "
        "VALUES (?, ?, ?, ?, ?)",
        {call.schoolId(), classId, id, *stream, lessons.contains(id) ? lessons[id] : std::int64_t{5}});
  tx.commit();
  // The class is read back through the classes collection, so the reply carries the refreshed
  // subject list from addClassSubjects.
  return ok(*fetchRecord(call.conn, classList, call.schoolId(), classId));
}

// POST subjects/{id}/assign-classes {class_ids}: the subject is taught to all
// streams of exactly these classes (stream-specific choices stay as they are).
Response assignSubjectClasses(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // Duplicate class ids are removed below by the set, but the reply echoes the list as it was
  // sent.
  auto classIds = idList(*body, "class_ids", errors);
  if (!errors.empty()) return invalidFields(errors);
  const std::int64_t subjectId = call.ids.at(0);
  db::Transaction tx(call.conn);
  if (!allOfSchool(call.conn, "subjects", call.schoolId(), {subjectId})) return notFound("No such subject");
  if (!allOfSchool(call.conn, "classes", call.schoolId(), classIds))
    return invalidFields({{"class_ids", "names no record of this school"}});
  // wanted starts as every requested class. Classes already linked are taken out as they are
  // found, so what remains are the ones to insert.
  std::set<std::int64_t> wanted(classIds.begin(), classIds.end());
  std::vector<std::int64_t> present;
  {
    // Only stream 0 (whole-class) rows are compared. Stream-specific rows of the subject are never
    // read or changed here.
    db::Query q(call.conn, "SELECT class_id FROM class_subjects WHERE subject_id = ? AND stream_id = 0");
    q.bind(1, subjectId);
    while (q.next()) present.push_back(q.i64(0));
  }
  // erase returns 0 when a present class was not requested, and that row is deleted. Example:
  // present {1, 2}, requested {2, 3}: class 1 is deleted, class 2 keeps its row and its lessons
  // per week, and class 3 is inserted.
  for (auto id : present)
    if (!wanted.erase(id))
      call.conn.run("DELETE FROM class_subjects WHERE subject_id = ? AND stream_id = 0 AND class_id = ?",
                    {subjectId, id});
  // New rows always start at 5 lessons per week.
  for (auto id : wanted)
    call.conn.run(
        "INSERT INTO class_subjects (school_id, class_id, subject_id, stream_id, lessons_per_week) "
        "VALUES (?, ?, ?, 0, 5)",
        {call.schoolId(), id, subjectId});
  tx.commit();
  json::array ids;
  for (auto id : classIds) ids.push_back(id);
  return ok(json::object{{"subject_id", subjectId}, {"class_ids", std::move(ids)}});
}

// GET academic/class-performance?subject_id=N: the classes (and streams) that
// take the subject, with their roll and the subject's mean in the latest term
// that has marks. Subject 0 answers every subject.
Response classPerformance(Call& call) {
  auto query = call.request.queryParams();
  std::optional<std::int64_t> subject;
  // A missing or non-numeric subject_id leaves subject empty and gets the 400 below. Negative
  // values are rejected too. Zero is allowed and means all subjects.
  if (query && query->contains("subject_id")) subject = parseWhole(query->at("subject_id"));
  if (!subject || *subject < 0)
    return failure(400, code::invalidQuery, "Some query values are invalid",
                   {{"subject_id", "must be a whole number"}});
  // Each subject's latest term is found once, not again for every mark.
  db::Query q(call.conn,
              "WITH latest AS (SELECT subject_id, MAX(year * 10 + term) AS at FROM marks WHERE school_id = ?1 "
              "                GROUP BY subject_id) "
              "SELECT cs.class_id, c.name, c.level, cs.stream_id, COALESCE(st.name, ''), cs.subject_id, s.name, "
              "cs.lessons_per_week, "
              " (SELECT COUNT(*) FROM students p WHERE p.school_id = c.school_id AND p.form = c.level "
              "   AND p.is_active = 1 AND (cs.stream_id = 0 OR p.stream = st.name)), "
              " (SELECT AVG(m.score * 100.0 / e.out_of) FROM marks m "
              "   JOIN exam_configs e ON e.id = m.exam_config_id "
              "   JOIN students p ON p.id = m.student_id "
              "   WHERE m.subject_id = cs.subject_id AND p.form = c.level AND p.school_id = c.school_id "
              "   AND (cs.stream_id = 0 OR p.stream = st.name) "
              "   AND m.year * 10 + m.term = l.at) "
              "FROM class_subjects cs JOIN classes c ON c.id = cs.class_id JOIN subjects s ON s.id = cs.subject_id "
              "LEFT JOIN streams st ON st.id = cs.stream_id LEFT JOIN latest l ON l.subject_id = cs.subject_id "
              "WHERE cs.school_id = ?1 AND (?2 = 0 OR cs.subject_id = ?2) "
              "ORDER BY s.name COLLATE NOCASE, c.level, cs.stream_id");
  // ?1 and ?2 are numbered parameters. Each is bound once but used in several places in the
  // statement, including inside the CTE and the subqueries.
  q.bind(1, call.schoolId()).bind(2, *subject);
  json::array rows;
  while (q.next()) {
    // The roll counts active students at the class's level. For stream 0 it counts the whole
    // level, and otherwise only students whose stream text matches the stream's name.
    json::object row{{"class_id", q.i64(0)},   {"class_name", q.text(1)},   {"level", q.i64(2)},
                     {"stream_id", q.i64(3)},  {"stream_name", q.text(4)},  {"subject_id", q.i64(5)},
                     {"subject_name", q.text(6)}, {"lessons_per_week", q.i64(7)}, {"students", q.i64(8)}};
    // The mean is NULL when the subject has no marks at all (l.at is NULL, so no mark matches) or
    // when no mark of the latest term falls in this class and stream. Either way the score is null
    // and the grade empty.
    if (q.isNull(9)) {
      row["mean_score"] = nullptr;
      row["mean_grade"] = "";
    } else {
      // The mean is taken over marks scaled to percentages of each exam's out_of. Example: scores
      // 30/50 and 80/100 give 60 and 80, so the mean is 70.0. The grade is derived from the
      // unrounded mean.
      row["mean_score"] = oneDecimal(q.f64(9));
      row["mean_grade"] = gradeOf(q.f64(9));
    }
    rows.push_back(std::move(row));
  }
  return ok(std::move(rows));
}

// ---- teachers and their assignments ----

constexpr const char* kAssignmentSelect =
    "SELECT a.id, a.teacher_id, a.subject_id, a.class_id, a.stream_id, "
    "st.id, st.name, st.email, st.phone, COALESCE(r.name, ''), st.is_active, "
    "su.id, su.name, su.code, su.department, su.is_optional, "
    "c.id, c.name, c.level, s.id, s.name "
    "FROM teacher_assignments a "
    "LEFT JOIN staff st ON st.id = a.teacher_id LEFT JOIN roles r ON r.id = st.role_id "
    "LEFT JOIN subjects su ON su.id = a.subject_id LEFT JOIN classes c ON c.id = a.class_id "
    "LEFT JOIN streams s ON s.id = a.stream_id "
    "WHERE a.school_id = ? AND (? = 0 OR a.teacher_id = ?) "
    "ORDER BY st.name COLLATE NOCASE, c.level, su.name COLLATE NOCASE, a.id";

// Turns one row of kAssignmentSelect into JSON. Every joined record uses LEFT JOIN, so a staff
// member, subject, class or stream that no longer exists becomes null instead of dropping the
// assignment.
json::object assignmentJson(const db::Query& q, std::int64_t schoolId) {
  json::object a{{"id", q.i64(0)},         {"teacher_id", q.i64(1)}, {"subject_id", q.i64(2)},
                 {"class_id", q.i64(3)},   {"stream_id", q.i64(4)}};
  // Column 5 (the staff id) being NULL means there is no staff row. The staff object's "subject"
  // is the assigned subject's name from column 12, and it is empty when that subject is missing.
  a["staff"] = q.isNull(5) ? json::value(nullptr)
                           : json::value(json::object{{"id", q.i64(5)},
                                                      {"name", q.text(6)},
                                                      {"email", q.text(7)},
                                                      {"phone", q.text(8)},
                                                      {"role", q.text(9)},
                                                      {"subject", q.isNull(12) ? "" : q.text(12)},
                                                      {"is_active", q.i64(10) != 0},
                                                      {"school_id", schoolId}});
  // Subject columns 11 to 15 are laid out the way subjectJson expects.
  a["subject"] = q.isNull(11) ? json::value(nullptr) : json::value(subjectJson(q, 11));
  a["class"] = q.isNull(16) ? json::value(nullptr)
                            : json::value(json::object{{"id", q.i64(16)},
                                                       {"school_id", schoolId},
                                                       {"name", q.text(17)},
                                                       {"level", q.i64(18)}});
  a["stream"] = q.isNull(19) ? json::value(nullptr) : json::value(json::object{{"id", q.i64(19)}, {"name", q.text(20)}});
  return a;
}

// teacherId 0 lists every assignment of the school. It is bound to both the second and the third
// placeholder because the filter reads "? = 0 OR a.teacher_id = ?".
json::array assignmentsOf(db::Connection& conn, std::int64_t schoolId, std::int64_t teacherId) {
  db::Query q(conn, kAssignmentSelect);
  q.bind(1, schoolId).bind(2, teacherId).bind(3, teacherId);
  json::array out;
  while (q.next()) out.push_back(assignmentJson(q, schoolId));
  return out;
}

Response listAssignments(Call& call) { return ok(assignmentsOf(call.conn, call.schoolId(), 0)); }

// Teachers: staff whose role is Teacher or HOD (any case), and anyone who
// teaches something.
Response listTeachers(Call& call) {
  // Staff rows are gathered first and this query's scope is closed before assignmentsOf opens its
  // own query for each teacher.
  std::vector<json::object> staff;
  {
    // Column 6 joins the teacher's distinct subject names with ", ". COALESCE turns the result
    // into an empty string for a teacher with no assignments.
    db::Query q(call.conn,
                "SELECT st.id, st.name, st.email, st.phone, COALESCE(r.name, ''), st.is_active, "
                " COALESCE((SELECT group_concat(name, ', ') FROM (SELECT DISTINCT su.name FROM teacher_assignments a "
                "   JOIN subjects su ON su.id = a.subject_id WHERE a.teacher_id = st.id ORDER BY su.name)), '') "
                "FROM staff st LEFT JOIN roles r ON r.id = st.role_id "
                "WHERE st.school_id = ? AND (lower(r.name) IN ('teacher', 'hod') OR EXISTS "
                " (SELECT 1 FROM teacher_assignments a WHERE a.teacher_id = st.id)) "
                "ORDER BY st.name COLLATE NOCASE");
    q.bind(1, call.schoolId());
    while (q.next())
      staff.push_back({{"id", q.i64(0)},    {"name", q.text(1)},  {"email", q.text(2)},
                       {"phone", q.text(3)}, {"role", q.text(4)},  {"subject", q.text(6)},
                       {"is_active", q.i64(5) != 0}, {"school_id", call.schoolId()}});
  }
  json::array out;
  for (auto& s : staff) {
    std::int64_t id = s.at("id").as_int64();
    // Each staff object is moved into the output. Its id is read before the move.
    out.push_back(json::object{{"staff", std::move(s)}, {"assignments", assignmentsOf(call.conn, call.schoolId(), id)}});
  }
  return ok(std::move(out));
}

// POST teachers/assignments {teacher_id, subject_ids, class_ids[, stream_id]}:
// the teacher takes every subject in every class; pairs already held stay.
Response createAssignments(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto teacher = wholeMember(*body, "teacher_id", true);
  auto stream = wholeMember(*body, "stream_id", true);
  if (!teacher) errors["teacher_id"] = teacher.error().message;
  else if (*teacher == 0) errors["teacher_id"] = "is required";
  if (!stream) errors["stream_id"] = stream.error().message;
  auto subjectIds = idList(*body, "subject_ids", errors);
  auto classIds = idList(*body, "class_ids", errors);
  // The empty-list checks are skipped when idList has already reported a problem with the field,
  // so that message is kept.
  if (!errors.contains("subject_ids") && subjectIds.empty()) errors["subject_ids"] = "must name at least one subject";
  if (!errors.contains("class_ids") && classIds.empty()) errors["class_ids"] = "must name at least one class";
  if (!errors.empty()) return invalidFields(errors);
  db::Transaction tx(call.conn);
  // Every ownership check runs before any error is returned, so one reply reports all the bad
  // fields together.
  if (!allOfSchool(call.conn, "staff", call.schoolId(), {*teacher})) errors["teacher_id"] = "names no record of this school";
  if (!allOfSchool(call.conn, "subjects", call.schoolId(), subjectIds)) errors["subject_ids"] = "names no record of this school";
  if (!allOfSchool(call.conn, "classes", call.schoolId(), classIds)) errors["class_ids"] = "names no record of this school";
  if (*stream != 0 && !allOfSchool(call.conn, "streams", call.schoolId(), {*stream}))
    errors["stream_id"] = "names no record of this school";
  if (!errors.empty()) return invalidFields(errors);
  std::int64_t created = 0;
  // Each subject is paired with each class, so 2 subjects and 3 classes attempt 6 rows. INSERT OR
  // IGNORE skips pairs that already exist, and these add 0 to created, so created counts only new
  // rows.
  for (auto subject : subjectIds)
    for (auto cls : classIds)
      created += call.conn.run(
          "INSERT OR IGNORE INTO teacher_assignments (school_id, teacher_id, subject_id, class_id, stream_id) "
          "VALUES (?, ?, ?, ?, ?)",
          {call.schoolId(), *teacher, subject, cls, *stream});
  tx.commit();
  // The reply shows the teacher's full list of assignments, including pairs held from before, with
  // status 201.
  return ok(json::object{{"created", created}, {"assignments", assignmentsOf(call.conn, call.schoolId(), *teacher)}}, 201);
}

Response deleteAssignment(Call& call) {
  // Scoping the delete to the caller's school means an id from another school gets the same
  // not-found reply as an id that does not exist.
  if (call.conn.run("DELETE FROM teacher_assignments WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such assignment");
  return ok(json::object{{"id", call.ids.at(0)}});
}

// ---- class teachers ----

json::array classTeachers(db::Connection& conn, std::int64_t schoolId, std::int64_t onlyId) {
  // onlyId 0 returns every class teacher of the school, and any other value returns just that
  // record. The class is an inner join, so a record whose class is gone is left out, while a
  // missing teacher or stream gives an empty name.
  db::Query q(conn,
              "SELECT ct.id, ct.class_id, ct.stream_id, ct.teacher_id, COALESCE(st.name, ''), c.name, "
              "COALESCE(s.name, '') FROM class_teachers ct JOIN classes c ON c.id = ct.class_id "
              "LEFT JOIN staff st ON st.id = ct.teacher_id LEFT JOIN streams s ON s.id = ct.stream_id "
              "WHERE ct.school_id = ? AND (? = 0 OR ct.id = ?) ORDER BY c.level, ct.stream_id");
  q.bind(1, schoolId).bind(2, onlyId).bind(3, onlyId);
  json::array out;
  while (q.next())
    out.push_back(json::object{{"id", q.i64(0)},           {"class_id", q.i64(1)},     {"stream_id", q.i64(2)},
                               {"teacher_id", q.i64(3)},   {"teacher_name", q.text(4)}, {"class_name", q.text(5)},
                               {"stream_name", q.text(6)}});
  return out;
}

Response listClassTeachers(Call& call) { return ok(classTeachers(call.conn, call.schoolId(), 0)); }

// POST class-teachers {class_id, stream_id (0: whole class), teacher_id}: sets
// the class teacher of that class and stream, replacing any before.
Response assignClassTeacher(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto cls = wholeMember(*body, "class_id", true);
  auto stream = wholeMember(*body, "stream_id", true);
  auto teacher = wholeMember(*body, "teacher_id", true);
  if (!cls) errors["class_id"] = cls.error().message;
  if (!stream) errors["stream_id"] = stream.error().message;
  if (!teacher) errors["teacher_id"] = teacher.error().message;
  // Shape errors are returned before the transaction opens. Ownership errors below are then
  // gathered together.
  if (!errors.empty()) return invalidFields(errors);
  db::Transaction tx(call.conn);
  if (!allOfSchool(call.conn, "classes", call.schoolId(), {*cls})) errors["class_id"] = "names no record of this school";
  if (*stream != 0 && !allOfSchool(call.conn, "streams", call.schoolId(), {*stream}))
    errors["stream_id"] = "names no record of this school";
  if (!allOfSchool(call.conn, "staff", call.schoolId(), {*teacher})) errors["teacher_id"] = "names no record of this school";
  if (!errors.empty()) return invalidFields(errors);
  // The conflict target is (class_id, stream_id), so each class and stream has at most one class
  // teacher. Posting again for the same pair replaces the teacher and keeps the row's id.
  call.conn.run(
      "INSERT INTO class_teachers (school_id, class_id, stream_id, teacher_id) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (class_id, stream_id) DO UPDATE SET teacher_id = excluded.teacher_id",
      {call.schoolId(), *cls, *stream, *teacher});
  // The row is looked up by its key because, after the upsert, the call gives no way to tell
  // whether a row was inserted or updated.
  auto id = call.conn.scalar("SELECT id FROM class_teachers WHERE class_id = ? AND stream_id = ?", {*cls, *stream});
  tx.commit();
  // The reply is the single record re-read by its id, through the same listing used for GET.
  return ok(classTeachers(call.conn, call.schoolId(), *id).at(0));
}

Response updateClassTeacher(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  auto teacher = wholeMember(*body, "teacher_id", true);
  if (!teacher) return invalidFields({{"teacher_id", teacher.error().message}});
  db::Transaction tx(call.conn);
  if (!allOfSchool(call.conn, "staff", call.schoolId(), {*teacher}))
    return invalidFields({{"teacher_id", "names no record of this school"}});
  // Only the teacher changes. The class and stream of an existing record are fixed, so moving it
  // means removing it and posting again.
  if (call.conn.run("UPDATE class_teachers SET teacher_id = ? WHERE id = ? AND school_id = ?",
                    {*teacher, call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such class teacher");
  tx.commit();
  return ok(classTeachers(call.conn, call.schoolId(), call.ids.at(0)).at(0));
}

Response removeClassTeacher(Call& call) {
  if (call.conn.run("DELETE FROM class_teachers WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such class teacher");
  return ok(json::object{{"id", call.ids.at(0)}});
}

// ---- the term calendar ----

// Each term carries its dates under both names that screens read.
json::array termDates(db::Connection& conn, std::int64_t schoolId) {
  // Newest year first, and terms in ascending order within a year.
  db::Query q(conn,
              "SELECT id, term, year, opening_date, closing_date FROM term_dates WHERE school_id = ? "
              "ORDER BY year DESC, term");
  q.bind(1, schoolId);
  json::array out;
  while (q.next())
    out.push_back(json::object{{"id", q.i64(0)},           {"term", q.i64(1)},        {"year", q.i64(2)},
                               {"start_date", q.text(3)},   {"end_date", q.text(4)},   {"opening_date", q.text(3)},
                               {"closing_date", q.text(4)}});
  return out;
}

Response listTermDates(Call& call) { return ok(termDates(call.conn, call.schoolId())); }

// POST term-dates {term, year, opening_date, closing_date} (or start_date and
// end_date): sets the dates of that term of that year.
Response setTermDates(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // The field list is static, so it is built once and shared by all calls.
  static const std::vector<Field> fields = {
      {.name = "term", .type = T::Integer, .required = true, .range = {{1, 3}}},
      {.name = "year", .type = T::Integer, .required = true, .range = {{1000, 9999}}},
      {.name = "opening_date", .date = true},
      {.name = "closing_date", .date = true},
      {.name = "start_date", .date = true},
      {.name = "end_date", .date = true}};
  FieldErrors errors;
  auto v = readValues(fields, *body, true, errors);
  if (!v) return invalidFields(errors);
  // Prefers the opening_date or closing_date name and falls back to start_date or end_date when
  // the first one is empty.
  auto either = [&](const char* a, const char* b) {
    auto first = std::get<std::string>((*v)[a]);
    return first.empty() ? std::get<std::string>((*v)[b]) : first;
  };
  std::string opening = either("opening_date", "start_date");
  std::string closing = either("closing_date", "end_date");
  // A zero term or year is reported as missing.
  if (std::get<std::int64_t>((*v)["term"]) == 0) errors["term"] = "is required";
  if (std::get<std::int64_t>((*v)["year"]) == 0) errors["year"] = "is required";
  if (opening.empty()) errors["opening_date"] = "is required";
  if (closing.empty()) errors["closing_date"] = "is required";
  // The dates are compared as strings. This check only runs when both dates are present and
  // nothing else has failed.
  if (errors.empty() && opening >= closing) errors["closing_date"] = "must come after the opening date";
  if (!errors.empty()) return invalidFields(errors);
  // The conflict key is school, year and term, so posting the same term twice overwrites its dates
  // instead of adding a row.
  call.conn.run(
      "INSERT INTO term_dates (school_id, term, year, opening_date, closing_date) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (school_id, year, term) DO UPDATE SET opening_date = excluded.opening_date, "
      "closing_date = excluded.closing_date",
      {call.schoolId(), (*v)["term"], (*v)["year"], opening, closing});
  // The reply is the school's whole calendar, not just the saved term.
  return ok(termDates(call.conn, call.schoolId()));
}

// ---- the exam configuration ----

const std::vector<Field>& examFields() {
  // out_of defaults to 100 and calculate_aggregate defaults to true. weight has no default and is
  // range-checked after reading.
  static const std::vector<Field> fields = {
      {.name = "name", .required = true, .maxLength = 60},
      {.name = "code", .maxLength = 60},
      {.name = "out_of", .type = T::Number, .defaultValue = 100.0},
      {.name = "weight", .type = T::Number},
      {.name = "calculate_aggregate", .type = T::Boolean, .defaultValue = std::int64_t{1}},
      {.name = "sort_order", .type = T::Integer, .range = {{-1000, 1000}}}};
  return fields;
}

json::array examConfigs(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn,
              "SELECT id, name, code, out_of, weight, calculate_aggregate, sort_order FROM exam_configs "
              "WHERE school_id = ? ORDER BY sort_order, id");
  q.bind(1, schoolId);
  json::array out;
  while (q.next())
    out.push_back(json::object{{"id", q.i64(0)},     {"name", q.text(1)},   {"code", q.text(2)},
                               {"out_of", q.f64(3)}, {"weight", q.f64(4)},  {"calculate_aggregate", q.i64(5) != 0},
                               {"sort_order", q.i64(6)}});
  return out;
}

Response listExamConfigs(Call& call) { return ok(examConfigs(call.conn, call.schoolId())); }

// The code the settings screen derives from a name: lower case letters and digits.
std::string codeFromName(const std::string& name) {
  std::string code;
  // Working on unsigned char keeps bytes above 127 valid for std::tolower. Those bytes never pass
  // the ASCII test, so they are dropped.
  for (unsigned char ch : name) {
    ch = static_cast<unsigned char>(std::tolower(ch));
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) code.push_back(static_cast<char>(ch));
  }
  return code;
}

// POST settings/exam-configs [{id (0: new), name, code, out_of, weight,
// calculate_aggregate, sort_order}, ...]: saves every row in one go.
Response saveExamConfigs(Call& call) {
  json::error_code ec;
  // The body is parsed directly because it is a JSON array, not the object that call.object()
  // reads.
  json::value body = json::parse(call.request.body, ec);
  if (ec) return badBody(Error{"The request body is not valid JSON"});
  if (!body.is_array()) return badBody(Error{"The request body must be a list of exam configurations"});
  // At most 50 rows, checked before any row is read.
  if (body.as_array().size() > 50) return invalidFields({{"rows", "must be at most 50"}});
  struct Row {
    std::int64_t id;
    Values values;
  };
  std::vector<Row> rows;
  FieldErrors errors;
  for (std::size_t i = 0; i < body.as_array().size(); ++i) {
    const auto& item = body.as_array()[i];
    FieldErrors rowErrors;
    if (!item.is_object()) {
      errors[fmt::format("{}", i)] = "must be an object";
      continue;
    }
    auto id = wholeMember(item.get_object(), "id", true);
    if (!id) rowErrors["id"] = id.error().message;
    auto v = readValues(examFields(), item.get_object(), true, rowErrors);
    if (v) {
      double outOf = std::get<double>((*v)["out_of"]), weight = std::get<double>((*v)["weight"]);
      // Written as a negated range so that NaN fails as well. The same holds for weight.
      if (!(outOf >= 1 && outOf <= 1000)) rowErrors["out_of"] = "must be between 1 and 1000";
      if (!(weight >= 0 && weight <= 100)) rowErrors["weight"] = "must be between 0 and 100";
      auto& code = std::get<std::string>((*v)["code"]);
      // The code is derived only when the client sent none. It is derived from the row's own name.
      if (code.empty()) code = codeFromName(std::get<std::string>((*v)["name"]));
    }
    // Row errors are keyed by the row index, then a dot, then the field. A bad out_of in the third
    // row is reported as "2.out_of". A non-object row is keyed by its index alone.
    for (const auto& [field, problem] : rowErrors) errors[fmt::format("{}.{}", i, field)] = problem;
    if (rowErrors.empty()) rows.push_back({*id, std::move(*v)});
  }
  // The whole list is validated before any write, so a bad row saves nothing.
  if (!errors.empty()) return invalidFields(errors);
  db::Transaction tx(call.conn);
  for (auto& r : rows) {
    // The argument order follows the column order of both statements. A new row gets the school id
    // prepended, and an update gets the id and school id appended for its WHERE clause.
    std::vector<db::Value> args{r.values["name"],   r.values["code"],       r.values["out_of"],
                                r.values["weight"], r.values["calculate_aggregate"], r.values["sort_order"]};
    if (r.id == 0) {
      args.insert(args.begin(), call.schoolId());
      call.conn.run(
          "INSERT INTO exam_configs (school_id, name, code, out_of, weight, calculate_aggregate, sort_order) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          args);
    } else {
      args.push_back(r.id);
      args.push_back(call.schoolId());
      // An id that is unknown in this school returns before tx.commit(), so the rows written
      // earlier in this loop stay uncommitted.
      if (call.conn.run("UPDATE exam_configs SET name = ?, code = ?, out_of = ?, weight = ?, "
                        "calculate_aggregate = ?, sort_order = ? WHERE id = ? AND school_id = ?",
                        args) == 0)
        return notFound(fmt::format("No such exam configuration: {}", r.id));
    }
  }
  tx.commit();
  // The reply is the school's full configuration in display order.
  return ok(examConfigs(call.conn, call.schoolId()));
}

// POST settings/exam-configs/delete {id}; marks of the exam go with it.
Response deleteExamConfig(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  auto id = wholeMember(*body, "id", true);
  if (!id) return invalidFields({{"id", id.error().message}});
  // An id from another school matches no row here and is reported as not found.
  if (call.conn.run("DELETE FROM exam_configs WHERE id = ? AND school_id = ?", {*id, call.schoolId()}) == 0)
    return notFound("No such exam configuration");
  return ok(json::object{{"id", *id}});
}

}  // namespace

// Makes the class-performance handler reachable outside this file's anonymous namespace, for
// registration elsewhere.
Response subjectClassPerformance(Call& call) { return classPerformance(call); }

void addStructureArea(Router& router) {
  // The handle is kept so that the class-subjects route can re-read a class through the same
  // collection. The lambda captures it by value.
  CollectionRef classList = addCollection(router, classes());
  router.add("PUT", path("classes/{id}/subjects"), Gate::perm("classes", "edit"),
             [classList](Call& call) { return setClassSubjects(call, *classList); });
  addCollection(router, streams());
  addCollection(router, subjects());
  // Assigning a subject to classes needs the departments permission, the same module that owns the
  // subjects collection.
  router.add("POST", path("subjects/{id}/assign-classes"), Gate::perm("departments", "edit"), assignSubjectClasses);
  addCollection(router, departments());

  // Teacher lists and assignments are guarded by the rbac permissions. Changes to class teachers
  // need classes edit, although listing them needs rbac view.
  router.add("GET", path("teachers"), Gate::perm("rbac", "view"), listTeachers);
  router.add("GET", path("teachers/assignments"), Gate::perm("rbac", "view"), listAssignments);
  router.add("POST", path("teachers/assignments"), Gate::perm("rbac", "create"), createAssignments);
  router.add("DELETE", path("teachers/assignments/{id}"), Gate::perm("rbac", "delete"), deleteAssignment);

  router.add("GET", path("class-teachers"), Gate::perm("rbac", "view"), listClassTeachers);
  router.add("POST", path("class-teachers"), Gate::perm("classes", "edit"), assignClassTeacher);
  router.add("PUT", path("class-teachers/{id}"), Gate::perm("classes", "edit"), updateClassTeacher);
  router.add("DELETE", path("class-teachers/{id}"), Gate::perm("classes", "edit"), removeClassTeacher);

  router.add("GET", path("term-dates"), Gate::perm("academic", "view"), listTermDates);
  // Reading the calendar needs academic view, while changing it needs rbac edit.
  router.add("POST", path("term-dates"), Gate::perm("rbac", "edit"), setTermDates);

  router.add("GET", path("settings/exam-configs"), Gate::perm("rbac", "view"), listExamConfigs);
  router.add("POST", path("settings/exam-configs"), Gate::perm("rbac", "edit"), saveExamConfigs);
  // Deletion is a POST carrying the id in its body, under the same rbac edit permission as saving.
  router.add("POST", path("settings/exam-configs/delete"), Gate::perm("rbac", "edit"), deleteExamConfig);

  addCollection(router, subjectRestrictions());
}

}  // namespace corvalen::server
