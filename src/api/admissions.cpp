/*
 * Calls the server's admission endpoints, one HTTP request per function, with each id written into
 * the path as a decimal number. The list, get, create, update and enroll calls decode the reply's
 * data member into the records declared in admissions.hpp. Review keeps only whether the call
 * succeeded. Enroll builds its small JSON object by hand instead of from a described struct.
 */
#include "api/admissions.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

namespace {
// The status filter as a query: "all" and "" both mean no filter.
Query statusFilter(std::string_view status) {
  // Because given drops empty values, "all" and "" send no query at all, while "pending" gives
  // "?status=pending".
  return given({{"status", status == "all" ? std::string() : std::string(status)}});
}
}  // namespace

Result<AdmissionListResponse> ListAdmissions(const Client& client, std::string_view status) {
  return decoded<AdmissionListResponse>(client.get("/edu/api/v1/admissions", statusFilter(status)));
}
Result<AdmissionApplication> GetAdmission(const Client& client, std::uint64_t id) {
  return decoded<AdmissionApplication>(client.get(fmt::format("/edu/api/v1/admissions/{}", id)));
}
Result<AdmissionApplication> CreateAdmission(const Client& client, const AdmissionCreateRequest& body) {
  return decoded<AdmissionApplication>(client.doJSON("POST", "/edu/api/v1/admissions", body));
}
Result<AdmissionApplication> UpdateAdmission(const Client& client, std::uint64_t id,
                                             const AdmissionCreateRequest& body) {
  // Update sends the same body type as create, but with PUT to the application's own path.
  return decoded<AdmissionApplication>(client.doJSON("PUT", fmt::format("/edu/api/v1/admissions/{}", id), body));
}
Status ReviewAdmission(const Client& client, std::uint64_t id, const AdmissionReviewRequest& body) {
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/admissions/{}/review", id), body));
}
Result<AdmissionEnrollResponse> EnrollAdmission(const Client& client, std::uint64_t id,
                                                std::string_view admissionNumber) {
  boost::json::object body;
  // With a blank number the object stays empty, so the body is exactly {} rather than a key with
  // an empty string.
  if (!admissionNumber.empty()) body["admission_number"] = admissionNumber;
  return decoded<AdmissionEnrollResponse>(
      client.doJSON("POST", fmt::format("/edu/api/v1/admissions/{}/enroll", id), boost::json::value(std::move(body))));
}

}  // namespace corvalen::api
