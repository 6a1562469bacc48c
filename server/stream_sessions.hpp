// Sessions as the event stream sees them: a stream opens only with a session
// in force and lives no longer than it. "In force" is the rule requests are
// held to (auth.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.hpp"
#include "http.hpp"

namespace corvalen::server::auth {

// The request's session while it is in force: its key (the token's hash, as
// the sessions table keeps it), school and end (seconds since the epoch).
struct SessionInForce {
  std::string key;
  std::int64_t schoolId = 0;
  std::int64_t expiresAt = 0;
};
std::optional<SessionInForce> sessionOf(db::Connection& conn, const Request& request);

// Of the session keys given, those still in force.
std::vector<std::string> sessionsInForce(db::Connection& conn, const std::vector<std::string>& keys);

}  // namespace corvalen::server::auth
