/*
 * Wraps five curriculum and placement endpoints. Each call goes through the Client's get or doJSON
 * and hands the result to raw, so the caller receives the reply's data as untyped JSON instead of
 * a record. The JSON bodies for apply and import go to doJSON unchanged.
 */
#include "api/curriculum.hpp"

#include "api/calls.hpp"

namespace corvalen::api {

Result<boost::json::value> GetCurriculumOverview(const Client& client) {
  return raw(client.get("/edu/api/v1/curriculum"));
}
Result<boost::json::value> ApplyCurriculum(const Client& client, const boost::json::value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/curriculum/apply", body));
}
Result<boost::json::value> GetPlacementOverview(const Client& client, const std::string& year) {
  return raw(client.get("/edu/api/v1/placement", given({{"year", year}})));
}
Result<boost::json::value> ImportPlacementResults(const Client& client, const boost::json::value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/placement/import", body));
}
// The two arguments are built into one query by given, going out under the keys assessment_type
// and match_by.
Result<boost::json::value> GetPlacementTemplate(const Client& client, const std::string& assessmentType,
                                                const std::string& matchBy) {
  return raw(client.get("/edu/api/v1/placement/template",
                        given({{"assessment_type", assessmentType}, {"match_by", matchBy}})));
}

}  // namespace corvalen::api
