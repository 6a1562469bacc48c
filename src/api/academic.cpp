/*
 * Thin client calls to the school-structure endpoints under /edu/api/v1, one function per request.
 * Each function builds a path, using fmt to put in ids, and for writes also a JSON body. It then
 * passes the client's answer to one of three helpers: decoded for typed records, raw for answers
 * returned as JSON, and ignored where only a Status comes back. Nothing is kept between calls.
 * ListTermDates is the only function that changes what it reads: it fills whichever pair of term
 * dates the server left empty.
 */
#include "api/academic.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

using boost::json::object;
using boost::json::value;

// ListClasses and ListClassesAPI read the same endpoint. They differ only in the record they
// decode into: AcademicClass keeps school_id and subjects, while APIClass keeps only id, name and
// level.
Result<std::vector<AcademicClass>> ListClasses(const Client& client) {
  return decoded<std::vector<AcademicClass>>(client.get("/edu/api/v1/classes"));
}
Result<std::vector<APIClass>> ListClassesAPI(const Client& client) {
  return decoded<std::vector<APIClass>>(client.get("/edu/api/v1/classes"));
}
// The body is built here from name and level alone. The answer is returned as raw JSON rather than
// decoded, so a caller reads any new id from that JSON itself.
Result<value> CreateClass(const Client& client, const std::string& name, int level) {
  return raw(client.doJSON("POST", "/edu/api/v1/classes", value(object{{"name", name}, {"level", level}})));
}
// Sends the same body as CreateClass, but with PUT to the class's own path. An id of 0 is still
// formatted in, which gives the path .../classes/0.
Result<value> UpdateClass(const Client& client, std::uint64_t id, const std::string& name, int level) {
  return raw(
      client.doJSON("PUT", fmt::format("/edu/api/v1/classes/{}", id), value(object{{"name", name}, {"level", level}})));
}
Status DeleteClass(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/classes/{}", id)));
}
// The screen's body goes with PUT to the class's subjects path, and only success or failure comes
// back.
Status UpdateClassSubjects(const Client& client, std::uint64_t classId, const value& body) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/classes/{}/subjects", classId), body));
}

// This is the same pair as for classes: one endpoint decoded into Stream here and into APIStream
// below. The two records have the same two fields.
Result<std::vector<Stream>> ListStreams(const Client& client) {
  return decoded<std::vector<Stream>>(client.get("/edu/api/v1/streams"));
}
Result<std::vector<APIStream>> ListStreamsAPI(const Client& client) {
  return decoded<std::vector<APIStream>>(client.get("/edu/api/v1/streams"));
}
// Streams carry only a name, so the body is built here, as for classes. The server's answer comes
// back as raw JSON.
Result<value> CreateStream(const Client& client, const std::string& name) {
  return raw(client.doJSON("POST", "/edu/api/v1/streams", value(object{{"name", name}})));
}
Result<value> UpdateStream(const Client& client, std::uint64_t id, const std::string& name) {
  return raw(client.doJSON("PUT", fmt::format("/edu/api/v1/streams/{}", id), value(object{{"name", name}})));
}
Status DeleteStream(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/streams/{}", id)));
}

Result<std::vector<Subject>> ListSubjects(const Client& client) {
  return decoded<std::vector<Subject>>(client.get("/edu/api/v1/subjects"));
}
// Unlike classes and streams, subjects take a body built by the caller, so the fields sent are
// whatever the screen put in.
Result<value> CreateSubject(const Client& client, const value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/subjects", body));
}
Result<value> UpdateSubject(const Client& client, std::uint64_t id, const value& body) {
  return raw(client.doJSON("PUT", fmt::format("/edu/api/v1/subjects/{}", id), body));
}
Status DeleteSubject(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/subjects/{}", id)));
}
// Reads the academic class-performance endpoint, not a path under /subjects, and returns the
// answer as raw JSON. The id becomes decimal text, so 42 is sent as subject_id=42.
Result<value> GetSubjectClasses(const Client& client, std::uint64_t subjectId) {
  // The one query key is sent even for subject 0.
  return raw(client.get("/edu/api/v1/academic/class-performance", Query{{"subject_id", std::to_string(subjectId)}}));
}
// The caller's body is posted to the subject's assign-classes path, so the subject is named by the
// path and not by the body.
Status AssignSubjectToClasses(const Client& client, std::uint64_t subjectId, const value& body) {
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/subjects/{}/assign-classes", subjectId), body));
}

Result<std::vector<Department>> ListDepartments(const Client& client) {
  return decoded<std::vector<Department>>(client.get("/edu/api/v1/departments"));
}
// SaveDepartment creates a department with POST to the collection. UpdateDepartment below uses PUT
// on one department's path.
Status SaveDepartment(const Client& client, const value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/departments", body));
}
Status UpdateDepartment(const Client& client, std::uint64_t id, const value& body) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/departments/{}", id), body));
}
Status DeleteDepartment(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/departments/{}", id)));
}

// ListTeachers gives each teacher together with that teacher's assignments, some of which may be
// null. ListTeacherAssignments gives the flat list of assignments.
Result<std::vector<TeacherListItem>> ListTeachers(const Client& client) {
  return decoded<std::vector<TeacherListItem>>(client.get("/edu/api/v1/teachers"));
}
Result<std::vector<TeacherAssignment>> ListTeacherAssignments(const Client& client) {
  return decoded<std::vector<TeacherAssignment>>(client.get("/edu/api/v1/teachers/assignments"));
}
Status CreateTeacherAssignment(const Client& client, const value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/teachers/assignments", body));
}
// Wraps CreateTeacherAssignment for one subject in one class by putting each id into a one-element
// array. For example, teacher 7, subject 3 and class 2 send
// {"teacher_id":7,"subject_ids":[3],"class_ids":[2]}. No stream id is sent.
Status CreateAssignment(const Client& client, std::uint64_t teacherId, std::uint64_t subjectId, std::uint64_t classId) {
  return CreateTeacherAssignment(client, object{{"teacher_id", teacherId},
                                                {"subject_ids", boost::json::array{subjectId}},
                                                {"class_ids", boost::json::array{classId}}});
}
Status DeleteTeacherAssignment(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/teachers/assignments/{}", id)));
}

Result<std::vector<ClassTeacher>> ListClassTeachers(const Client& client) {
  return decoded<std::vector<ClassTeacher>>(client.get("/edu/api/v1/class-teachers"));
}
// stream_id is always put in the body, including 0.
Status AssignClassTeacher(const Client& client, std::uint64_t classId, std::uint64_t streamId,
                          std::uint64_t teacherId) {
  return ignored(
      client.doJSON("POST", "/edu/api/v1/class-teachers",
                    value(object{{"class_id", classId}, {"stream_id", streamId}, {"teacher_id", teacherId}})));
}
// The body names only the new teacher; the record's class and stream are not sent.
Status UpdateClassTeacher(const Client& client, std::uint64_t id, std::uint64_t teacherId) {
  return ignored(
      client.doJSON("PUT", fmt::format("/edu/api/v1/class-teachers/{}", id), value(object{{"teacher_id", teacherId}})));
}

Result<std::vector<TermDate>> ListTermDates(const Client& client) {
  auto terms = decoded<std::vector<TermDate>>(client.get("/edu/api/v1/term-dates"));
  // A failed decode is returned at once and unchanged, so the loop only runs on a decoded list.
  if (!terms) return terms;
  // The order matters. opening_date and closing_date are filled from start_date and end_date
  // first, and then start_date and end_date from the others. A term with only start_date and
  // end_date gets them copied across, and one with only opening_date and closing_date gets them
  // copied back. A term with both pairs empty keeps them empty.
  for (TermDate& t : *terms) {
    if (t.opening_date.empty()) t.opening_date = t.start_date;
    if (t.closing_date.empty()) t.closing_date = t.end_date;
    if (t.start_date.empty()) t.start_date = t.opening_date;
    if (t.end_date.empty()) t.end_date = t.closing_date;
  }
  return terms;
}
// Posts the screen's body to the same path that ListTermDates reads.
Status SetTermDates(const Client& client, const value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/term-dates", body));
}

Result<std::vector<ExamConfig>> ListExamConfigs(const Client& client) {
  return decoded<std::vector<ExamConfig>>(client.get("/edu/api/v1/settings/exam-configs"));
}
Status UpdateExamConfigs(const Client& client, const value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/settings/exam-configs", body));
}
Status DeleteExamConfig(const Client& client, std::uint64_t id) {
  // Deletion is a POST to .../exam-configs/delete with the body {"id": id}, not a DELETE on the
  // config's path as for the other records here.
  return ignored(client.doJSON("POST", "/edu/api/v1/settings/exam-configs/delete", value(object{{"id", id}})));
}

// Unlike GetSubjectClasses, the id goes through nonZero and given before it becomes a query value.
Result<std::vector<SubjectRestriction>> ListSubjectRestrictions(const Client& client, std::uint64_t subjectId) {
  return decoded<std::vector<SubjectRestriction>>(
      client.get("/edu/api/v1/subject-restrictions", given({{"subject_id", nonZero(subjectId)}})));
}

}  // namespace corvalen::api
