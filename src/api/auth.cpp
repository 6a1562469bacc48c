#include "api/auth.hpp"

namespace corvalen::api {

Result<std::optional<LoginResponse>> Login(const Client& client, std::uint64_t schoolID, std::string email,
                                           std::string password) {
  LoginRequest request{schoolID, std::move(email), std::move(password)};
  auto reply = client.doJSON("POST", "/edu/api/v1/auth/login", request);
  if (!reply) return std::unexpected(reply.error());
  return GetData<std::optional<LoginResponse>>(*reply);
}

Status Logout(Client& client) {
  auto reply = client.doJSON("POST", "/edu/api/v1/auth/logout");
  // The user asked to sign out: this computer forgets the session even when
  // the server could not be told (its session then ends at its own expiry).
  client.ClearCookies();
  if (!reply) return std::unexpected(reply.error());
  return {};
}

Result<std::optional<MeResponse>> Me(const Client& client) {
  auto reply = client.get("/edu/api/v1/auth/me");
  if (!reply) return std::unexpected(reply.error());
  return GetData<std::optional<MeResponse>>(*reply);
}

Status UpdatePassword(const Client& client, const boost::json::value& body) {
  auto reply = client.doJSON("POST", "/edu/api/v1/auth/password", body);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace corvalen::api
