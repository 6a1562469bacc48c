/*
 * Wraps the TPAD appraisal endpoints. Reads, creates and updates decode the reply into the
 * appraisal records declared alongside. Deleting an appraisal and updating one rating return only
 * a Status, so the changed data is not handed back to the caller.
 */
#include "api/tpad.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

namespace {
// Turns 3 into "3", and 0 or -1 into "", the empty value the list filter treats as unset.
std::string aboveZero(int n) { return n > 0 ? std::to_string(n) : std::string(); }
}  // namespace

Result<RegulatorySummary> GetTPADSummary(const Client& client) {
  return decoded<RegulatorySummary>(client.get("/edu/api/v1/regulatory/tpad"));
}
// Status passes through as given; only term and year go through aboveZero.
Result<TPADAppraisalListResponse> ListTPADAppraisals(const Client& client, int term, int year, const std::string& status) {
  return decoded<TPADAppraisalListResponse>(client.get(
      "/edu/api/v1/regulatory/tpad/appraisals",
      given({{"term", aboveZero(term)}, {"year", aboveZero(year)}, {"status", status}})));
}
Result<TPADAppraisal> GetTPADAppraisal(const Client& client, std::uint64_t id) {
  return decoded<TPADAppraisal>(client.get(fmt::format("/edu/api/v1/regulatory/tpad/appraisals/{}", id)));
}
Result<TPADAppraisal> CreateTPADAppraisal(const Client& client, const TPADAppraisalRequest& body) {
  return decoded<TPADAppraisal>(client.doJSON("POST", "/edu/api/v1/regulatory/tpad/appraisals", body));
}
Result<TPADAppraisal> UpdateTPADAppraisal(const Client& client, std::uint64_t id, const TPADAppraisalRequest& body) {
  return decoded<TPADAppraisal>(
      client.doJSON("PUT", fmt::format("/edu/api/v1/regulatory/tpad/appraisals/{}", id), body));
}
Status DeleteTPADAppraisal(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/regulatory/tpad/appraisals/{}", id)));
}
// Addressed by the rating's own id, not the appraisal's; the body's omit_empty fields keep unset
// values off the wire.
Status UpdateTPADRating(const Client& client, std::uint64_t ratingId, const TPADRatingUpdate& body) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/regulatory/tpad/ratings/{}", ratingId), body));
}

}  // namespace corvalen::api
