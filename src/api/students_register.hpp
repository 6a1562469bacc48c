// The student register beyond the list: one student, enrolment and changes,
// photos, performance, promotion, report sending and parent access codes.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/students.hpp"

namespace corvalen::api {

struct SubjectPerformance {
  std::uint64_t subject_id = 0;
  std::string subject_name;
  double score = 0;
  std::string grade;
};
BOOST_DESCRIBE_STRUCT(SubjectPerformance, (), (subject_id, subject_name, score, grade))

// One subject's result in one term, as the register's Performance tab shows it.
struct TermSubjectResult {
  std::uint64_t subject_id = 0;
  std::string name;
  double marks = 0;
  std::string grade;
};
BOOST_DESCRIBE_STRUCT(TermSubjectResult, (), (subject_id, name, marks, grade))

struct TermResult {
  int year = 0;
  int term = 0;
  double mean_score = 0;
  std::string mean_grade;
  std::vector<TermSubjectResult> subjects;
};
BOOST_DESCRIBE_STRUCT(TermResult, (), (year, term, mean_score, mean_grade, subjects))

// The overall standing, and the results term by term (newest first) for the
// Performance tab; each list is left out when empty.
struct StudentPerformance {
  std::uint64_t student_id = 0;
  std::string student_name;
  double average = 0;
  std::string grade;
  int rank = 0;
  std::vector<SubjectPerformance> subjects;
  std::vector<TermResult> results;

  static constexpr std::array omit_empty{"subjects", "results"};
};
BOOST_DESCRIBE_STRUCT(StudentPerformance, (), (student_id, student_name, average, grade, rank, subjects, results))

// Bodies typed `boost::json::value` are built by the screens and sent unchanged.
Result<boost::json::value> GetStudent(const Client& client, std::uint64_t id);
Result<boost::json::value> CreateStudent(const Client& client, const boost::json::value& body);
Status UpdateStudent(const Client& client, std::uint64_t id, const boost::json::value& body);
// A multipart form with the one file part "picture".
Status UploadStudentPhoto(const Client& client, std::uint64_t id, const std::string& filePath);
Status DeleteStudent(const Client& client, std::uint64_t id);
Result<StudentPerformance> GetStudentPerformance(const Client& client, std::uint64_t id);
// The server's summary of the promotion (how many were promoted), raw.
Result<boost::json::value> PromoteClass(const Client& client, const boost::json::value& body);
Status SendStudentReport(const Client& client, std::uint64_t id, const boost::json::value& body);
Result<boost::json::value> GetParentAccessCode(const Client& client, std::uint64_t id);
// The new code's object; when the server wraps it in a "data" object, the inner one.
Result<boost::json::value> RegenerateAccessCode(const Client& client, std::uint64_t id);

}  // namespace corvalen::api
