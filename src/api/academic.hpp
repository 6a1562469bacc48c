// The school's structure: classes, streams, subjects, departments, teachers and
// their assignments, class teachers, the term calendar, the exam configuration
// and subject restrictions.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

struct Subject {
  std::uint64_t id = 0;
  std::string name;
  std::string code;
  std::string department;    // a department's name, empty when none
  bool is_optional = false;  // an elective
};
BOOST_DESCRIBE_STRUCT(Subject, (), (id, name, code, department, is_optional))

// A subject taught in a class, for all its streams (stream 0) or for one.
// The classes screen shows and edits these per class.
struct ClassSubject {
  std::uint64_t id = 0;
  std::uint64_t subject_id = 0;
  std::uint64_t stream_id = 0;
  int lessons_per_week = 0;
  std::optional<Subject> subject;

  static constexpr std::array omit_empty{"subject"};
};
BOOST_DESCRIBE_STRUCT(ClassSubject, (), (id, subject_id, stream_id, lessons_per_week, subject))

// `level` is what a student's `form` holds; the name is only for display.
struct AcademicClass {
  std::uint64_t id = 0;
  std::uint64_t school_id = 0;
  std::string name;
  int level = 0;
  std::vector<ClassSubject> subjects;  // left out when the class has none

  static constexpr std::array omit_empty{"subjects"};
};
BOOST_DESCRIBE_STRUCT(AcademicClass, (), (id, school_id, name, level, subjects))

// A class without the school's id and subjects, for the settings screen.
struct APIClass {
  std::uint64_t id = 0;
  std::string name;
  int level = 0;
};
BOOST_DESCRIBE_STRUCT(APIClass, (), (id, name, level))

struct Stream {
  std::uint64_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(Stream, (), (id, name))

struct APIStream {
  std::uint64_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(APIStream, (), (id, name))

struct Department {
  std::uint64_t id = 0;
  std::string name;
  std::string description;
  std::string hod;  // the head of department's name
};
BOOST_DESCRIBE_STRUCT(Department, (), (id, name, description, hod))

struct Teacher {
  std::uint64_t id = 0;
  std::string name;
  std::string email;
  std::string phone;
  std::string role;
  std::string subject;
  bool is_active = false;
  std::uint64_t school_id = 0;
};
BOOST_DESCRIBE_STRUCT(Teacher, (), (id, name, email, phone, role, subject, is_active, school_id))

// One teacher teaching one subject in one class (and stream); the embedded
// records travel as null when the server leaves them out.
struct TeacherAssignment {
  std::uint64_t id = 0;
  std::uint64_t teacher_id = 0;
  std::uint64_t subject_id = 0;
  std::uint64_t class_id = 0;
  std::uint64_t stream_id = 0;
  std::optional<Teacher> staff;
  std::optional<Subject> subject;
  std::optional<AcademicClass> class_;  // key "class"
  std::optional<APIStream> stream;
};
BOOST_DESCRIBE_STRUCT(TeacherAssignment, (),
                      (id, teacher_id, subject_id, class_id, stream_id, staff, subject, class_, stream))

struct TeacherListItem {
  Teacher staff;
  std::vector<std::optional<TeacherAssignment>> assignments;
};
BOOST_DESCRIBE_STRUCT(TeacherListItem, (), (staff, assignments))

struct ClassTeacher {
  std::uint64_t id = 0;
  std::uint64_t class_id = 0;
  std::uint64_t stream_id = 0;  // 0: the whole class
  std::uint64_t teacher_id = 0;
  std::string teacher_name;
  std::string class_name;
  std::string stream_name;

  static constexpr std::array omit_empty{"teacher_name", "class_name", "stream_name"};
};
BOOST_DESCRIBE_STRUCT(ClassTeacher, (), (id, class_id, stream_id, teacher_id, teacher_name, class_name, stream_name))

// One term of the calendar. Servers name its dates either start/end or
// opening/closing; the record carries both pairs and ListTermDates fills
// whichever pair the server left empty, so every screen reads real dates.
struct TermDate {
  std::uint64_t id = 0;
  int term = 0;
  int year = 0;
  std::string start_date;
  std::string end_date;
  std::string opening_date;
  std::string closing_date;
};
BOOST_DESCRIBE_STRUCT(TermDate, (), (id, term, year, start_date, end_date, opening_date, closing_date))

struct ExamConfig {
  std::uint64_t id = 0;
  std::string name;
  std::string code;
  double out_of = 0;  // the maximum mark
  double weight = 0;  // percent of the aggregate
  bool calculate_aggregate = false;
  int sort_order = 0;
};
BOOST_DESCRIBE_STRUCT(ExamConfig, (), (id, name, code, out_of, weight, calculate_aggregate, sort_order))

struct SubjectRestriction {
  std::uint64_t id = 0;
  std::uint64_t subject_id = 0;
  std::uint64_t class_id = 0;
  std::uint64_t stream_id = 0;

  static constexpr std::array omit_empty{"stream_id"};
};
BOOST_DESCRIBE_STRUCT(SubjectRestriction, (), (id, subject_id, class_id, stream_id))

// Bodies typed `boost::json::value` are built by the screens and sent unchanged.

Result<std::vector<AcademicClass>> ListClasses(const Client& client);
Result<std::vector<APIClass>> ListClassesAPI(const Client& client);
Result<boost::json::value> CreateClass(const Client& client, const std::string& name, int level);
Result<boost::json::value> UpdateClass(const Client& client, std::uint64_t id, const std::string& name, int level);
Status DeleteClass(const Client& client, std::uint64_t id);
Status UpdateClassSubjects(const Client& client, std::uint64_t classId, const boost::json::value& body);

Result<std::vector<Stream>> ListStreams(const Client& client);
Result<std::vector<APIStream>> ListStreamsAPI(const Client& client);
Result<boost::json::value> CreateStream(const Client& client, const std::string& name);
Result<boost::json::value> UpdateStream(const Client& client, std::uint64_t id, const std::string& name);
Status DeleteStream(const Client& client, std::uint64_t id);

Result<std::vector<Subject>> ListSubjects(const Client& client);
Result<boost::json::value> CreateSubject(const Client& client, const boost::json::value& body);
Result<boost::json::value> UpdateSubject(const Client& client, std::uint64_t id, const boost::json::value& body);
Status DeleteSubject(const Client& client, std::uint64_t id);
Result<boost::json::value> GetSubjectClasses(const Client& client, std::uint64_t subjectId);
Status AssignSubjectToClasses(const Client& client, std::uint64_t subjectId, const boost::json::value& body);

Result<std::vector<Department>> ListDepartments(const Client& client);
Status SaveDepartment(const Client& client, const boost::json::value& body);
Status UpdateDepartment(const Client& client, std::uint64_t id, const boost::json::value& body);
Status DeleteDepartment(const Client& client, std::uint64_t id);

Result<std::vector<TeacherListItem>> ListTeachers(const Client& client);
Result<std::vector<TeacherAssignment>> ListTeacherAssignments(const Client& client);
Status CreateTeacherAssignment(const Client& client, const boost::json::value& body);
Status CreateAssignment(const Client& client, std::uint64_t teacherId, std::uint64_t subjectId, std::uint64_t classId);
Status DeleteTeacherAssignment(const Client& client, std::uint64_t id);

Result<std::vector<ClassTeacher>> ListClassTeachers(const Client& client);
Status AssignClassTeacher(const Client& client, std::uint64_t classId, std::uint64_t streamId, std::uint64_t teacherId);
Status UpdateClassTeacher(const Client& client, std::uint64_t id, std::uint64_t teacherId);

Result<std::vector<TermDate>> ListTermDates(const Client& client);
Status SetTermDates(const Client& client, const boost::json::value& body);

Result<std::vector<ExamConfig>> ListExamConfigs(const Client& client);
Status UpdateExamConfigs(const Client& client, const boost::json::value& body);
Status DeleteExamConfig(const Client& client, std::uint64_t id);

// "subject_id" only when the id is not 0.
Result<std::vector<SubjectRestriction>> ListSubjectRestrictions(const Client& client, std::uint64_t subjectId);

}  // namespace corvalen::api
