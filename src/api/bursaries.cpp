/*
 * Calls the server's bursary endpoints: a list filtered by type, a create, and recording a
 * disbursement. Only the disbursement call ignores the reply's data.
 */
#include "api/bursaries.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

Result<BursaryListResponse> ListBursaries(const Client& client, std::string_view type) {
  // "all" and "" both become the empty string, which given then drops from the query.
  std::string filter = type == "all" ? std::string() : std::string(type);
  return decoded<BursaryListResponse>(client.get("/edu/api/v1/bursaries", given({{"type", filter}})));
}
Result<Bursary> CreateBursary(const Client& client, const BursaryCreateRequest& request) {
  return decoded<Bursary>(client.doJSON("POST", "/edu/api/v1/bursaries", request));
}
Status RecordBursaryDisbursement(const Client& client, std::uint64_t id) {
  // No body is passed, so doJSON sends an empty body that still carries the JSON Content-Type
  // header.
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/bursaries/{}/disburse", id)));
}

}  // namespace corvalen::api
