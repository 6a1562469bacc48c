// Raising a notification from any area of the server (a campaign that ended
// with failures, a meeting scheduled), in the caller's transaction.
#pragma once

#include <cstdint>
#include <string_view>

#include "database.hpp"

namespace corvalen::server {

// `userId` 0 reaches every user of the school. Answers the notification's id.
std::int64_t notify(db::Connection& conn, std::int64_t schoolId, std::int64_t userId, std::string_view title,
                    std::string_view message, std::string_view type = "info", std::string_view link = "");

}  // namespace corvalen::server
