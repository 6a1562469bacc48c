// Small pieces the front office's files share.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "database.hpp"

namespace corvalen::server::frontoffice {

// Now as RFC 3339 UTC text ("2026-03-09T07:41:12Z").
inline std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The school's local calendar date ("YYYY-MM-DD"), for dates people read.
inline std::string localToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// A stored calendar date as the RFC 3339 timestamp of its midnight UTC.
inline std::string dateTimestamp(const std::string& date) { return date.empty() ? date : date + "T00:00:00Z"; }

// "2026-01-05" as "5 January 2026"; other text as it is.
std::string longDate(const std::string& date);

// The stream of the form with the fewest active students (ties by name), or
// "" when the school has no streams.
std::string emptiestStream(db::Connection& conn, std::int64_t schoolId, std::int64_t form);

}  // namespace corvalen::server::frontoffice
