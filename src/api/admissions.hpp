// Admission applications: recorded, reviewed, and enrolled into the register.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// Statuses: "pending" (new), "accepted", "rejected", "waitlisted" (review),
// "enrolled" (only from "accepted").
struct AdmissionApplication {
  std::uint64_t id = 0;
  std::string name;
  std::optional<json::Timestamp> dob;
  std::string gender;  // "M" or "F"
  std::string previous_school;
  int form = 0;  // form applied for
  std::string guardian_name;
  std::string guardian_phone;
  std::string guardian_email;
  std::string phone;  // the applicant's own
  std::string county;
  std::string sub_county;
  std::string status;
  std::optional<std::uint64_t> reviewed_by;  // staff id
  std::string review_notes;
  json::Timestamp applied_at;
  std::optional<json::Timestamp> reviewed_at;

  static constexpr std::array omit_empty{"dob",           "gender",     "previous_school", "guardian_name",
                                         "guardian_phone", "guardian_email", "phone",       "county",
                                         "sub_county",    "reviewed_by", "review_notes",    "reviewed_at"};
};
BOOST_DESCRIBE_STRUCT(AdmissionApplication, (),
                      (id, name, dob, gender, previous_school, form, guardian_name, guardian_phone, guardian_email,
                       phone, county, sub_county, status, reviewed_by, review_notes, applied_at, reviewed_at))

// The body of create and update. A `dob` that is not RFC 3339 text fails
// the call before anything is sent.
struct AdmissionCreateRequest {
  std::string name;
  std::optional<json::Timestamp> dob;
  std::string gender;
  std::string previous_school;
  int form = 0;
  std::string guardian_name;
  std::string guardian_phone;
  std::string guardian_email;
  std::string phone;
  std::string county;
  std::string sub_county;

  static constexpr std::array omit_empty{"dob",           "gender", "previous_school", "guardian_name",
                                         "guardian_phone", "guardian_email", "phone", "county", "sub_county"};
};
BOOST_DESCRIBE_STRUCT(AdmissionCreateRequest, (),
                      (name, dob, gender, previous_school, form, guardian_name, guardian_phone, guardian_email, phone,
                       county, sub_county))

struct AdmissionReviewRequest {
  std::string status;  // "accepted", "rejected" or "waitlisted"
  std::string review_notes;

  static constexpr std::array omit_empty{"review_notes"};
};
BOOST_DESCRIBE_STRUCT(AdmissionReviewRequest, (), (status, review_notes))

struct AdmissionEnrollResponse {
  std::uint64_t student_id = 0;
  std::string admission_number;  // the number the new student was given
};
BOOST_DESCRIBE_STRUCT(AdmissionEnrollResponse, (), (student_id, admission_number))

struct AdmissionCounts {
  std::int64_t pending = 0;
  std::int64_t accepted = 0;
  std::int64_t rejected = 0;
  std::int64_t enrolled = 0;
  std::int64_t waitlisted = 0;
  std::int64_t total = 0;
};
BOOST_DESCRIBE_STRUCT(AdmissionCounts, (), (pending, accepted, rejected, enrolled, waitlisted, total))

struct AdmissionListResponse {
  std::vector<AdmissionApplication> applications;
  AdmissionCounts counts;  // over every status, whatever the filter
};
BOOST_DESCRIBE_STRUCT(AdmissionListResponse, (), (applications, counts))

// "status" only when the filter is neither empty nor "all".
Result<AdmissionListResponse> ListAdmissions(const Client& client, std::string_view status);
Result<AdmissionApplication> GetAdmission(const Client& client, std::uint64_t id);
Result<AdmissionApplication> CreateAdmission(const Client& client, const AdmissionCreateRequest& body);
Result<AdmissionApplication> UpdateAdmission(const Client& client, std::uint64_t id,
                                             const AdmissionCreateRequest& body);
Status ReviewAdmission(const Client& client, std::uint64_t id, const AdmissionReviewRequest& body);
// A blank admission number sends {} and the server picks the next free one.
Result<AdmissionEnrollResponse> EnrollAdmission(const Client& client, std::uint64_t id,
                                                std::string_view admissionNumber);

}  // namespace corvalen::api
