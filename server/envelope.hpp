// The response envelope {success, data, error{code,message,details}, meta}
// and the stable error codes every area answers with.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "http.hpp"

namespace corvalen::server {

namespace code {
// These strings are what clients read in error.code, so renaming one changes what every client
// sees.
inline constexpr std::string_view invalidJson = "invalid_json";
inline constexpr std::string_view invalidField = "invalid_field";
inline constexpr std::string_view invalidQuery = "invalid_query";
inline constexpr std::string_view notFound = "not_found";
inline constexpr std::string_view unauthorized = "unauthorized";
inline constexpr std::string_view invalidCredentials = "invalid_credentials";
inline constexpr std::string_view forbidden = "forbidden";
inline constexpr std::string_view payloadTooLarge = "payload_too_large";
inline constexpr std::string_view methodNotAllowed = "method_not_allowed";
inline constexpr std::string_view conflict = "conflict";
inline constexpr std::string_view internal = "internal_error";
}  // namespace code

struct PageMeta {
  std::int64_t page = 1;
  std::int64_t perPage = 0;
  std::int64_t total = 0;
  // Rounds up: a total of 45 with perPage 20 gives (45 + 19) / 20 = 3. A perPage of 0 gives 0
  // instead of dividing by zero.
  std::int64_t totalPages() const { return perPage > 0 ? (total + perPage - 1) / perPage : 0; }
};

using FieldErrors = std::map<std::string, std::string>;

// Status defaults to 200; callers can pass another success status.
Response ok(boost::json::value data, unsigned status = 200);
Response okPage(boost::json::value data, const PageMeta& meta);
// Details map field names to messages, appear in name order, and are added to the body only when
// not empty.
Response failure(unsigned status, std::string_view code, std::string_view message,
                 const FieldErrors& details = {});

// Shorthands for the common refusals.
Response notFound(std::string_view what = "Not found");
Response forbidden(std::string_view module, std::string_view action);
// 401 with one fixed message, whether the session is missing or has ended.
Response unauthorized();

}  // namespace corvalen::server
