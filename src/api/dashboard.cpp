/*
 * Three read-only calls. The dashboard is decoded into an optional DashboardData. Search and QR
 * lookup each send the caller's text as the single q parameter and hand the reply's data on raw.
 */
#include "api/dashboard.hpp"

#include "api/calls.hpp"

namespace corvalen::api {

Result<std::optional<DashboardData>> GetDashboard(const Client& client) {
  return decoded<std::optional<DashboardData>>(client.get("/edu/api/v1/dashboard"));
}
Result<boost::json::value> GlobalSearch(const Client& client, std::string_view query) {
  return raw(client.get("/edu/api/v1/search", Query{{"q", std::string(query)}}));
}
Result<boost::json::value> QRLookup(const Client& client, std::string_view text) {
  return raw(client.get("/edu/api/v1/qr-lookup", Query{{"q", std::string(text)}}));
}

}  // namespace corvalen::api
