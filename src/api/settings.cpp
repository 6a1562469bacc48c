/*
 * Thin calls to the settings path: the school record and the organisation configuration both come
 * from one GET of the whole settings, and changes go back with one PUT.
 */
#include "api/settings.hpp"

#include "api/calls.hpp"

namespace corvalen::api {

Result<Settings> GetSettings(const Client& client) { return decoded<Settings>(client.get("/edu/api/v1/settings")); }

Result<boost::json::value> GetSchool(const Client& client) {
  auto settings = GetSettings(client);
  // Each part getter repeats the full fetch, and a failure passes its error on unchanged.
  if (!settings) return std::unexpected(settings.error());
  return std::move(settings->school.value);
}

Result<boost::json::value> GetSchoolConfig(const Client& client) {
  auto settings = GetSettings(client);
  if (!settings) return std::unexpected(settings.error());
  return std::move(settings->org_config.value);
}

Status UpdateSettings(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("PUT", "/edu/api/v1/settings", body));
}

}  // namespace corvalen::api
