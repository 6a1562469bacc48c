// The student register.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// One learner as the server returns it.
struct Student {
  std::uint64_t id = 0;
  std::string admission_number;
  std::string assessment_number;  // national assessment (CBA) number
  std::string name;
  int form = 0;  // class level
  std::string stream;
  bool is_active = false;
  std::string photo_url;  // a URL, or an image data URL
  std::string guardian_name;
  std::string guardian_phone;
  std::string guardian_email;
  std::string dob;
  std::string gender;
  std::string date_enrolled;
  int enrolled_form = 0;
  int enrolled_year = 0;
  int expected_graduation_year = 0;

  static constexpr std::array omit_empty{
      "assessment_number", "photo_url",     "guardian_name", "guardian_phone",
      "guardian_email",    "dob",           "gender",        "date_enrolled",
      "enrolled_form",     "enrolled_year", "expected_graduation_year"};
};
BOOST_DESCRIBE_STRUCT(Student, (),
                      (id, admission_number, assessment_number, name, form, stream, is_active, photo_url,
                       guardian_name, guardian_phone, guardian_email, dob, gender, date_enrolled, enrolled_form,
                       enrolled_year, expected_graduation_year))

// One page of the register; the counters come from the reply's paging figures.
struct StudentListResponse {
  std::vector<Student> students;
  int total_pages = 0;
  std::int64_t total = 0;
  int page = 0;
};
BOOST_DESCRIBE_STRUCT(StudentListResponse, (), (students, total_pages, total, page))

// GET /edu/api/v1/students; "page" only above 0, the texts only when not empty.
Result<StudentListResponse> ListStudents(const Client& client, int page, std::string_view search,
                                         std::string_view className, std::string_view stream);

}  // namespace corvalen::api
