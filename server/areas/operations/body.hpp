// Reading a request body member by member, collecting the problems per field:
// a missing key takes its fallback, a null or mistyped one is refused by name
// (a cleared number field arrives as null and must not become 0 unnoticed).
#pragma once

#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <fmt/format.h>
#include <string>
#include <string_view>

#include "envelope.hpp"

namespace corvalen::server::operations {

class BodyReader {
 public:
  explicit BodyReader(const boost::json::object& body) : body_(body) {}

  bool has(std::string_view key) const { return body_.contains(key); }

  // Trimmed text; `required` refuses a missing or blank one.
  std::string text(std::string_view key, std::size_t maxLength, bool required = false) {
    const auto* v = body_.if_contains(key);
    std::string out;
    if (v && v->is_string()) {
      out = std::string(v->get_string());
      auto first = out.find_first_not_of(" \t\r\n");
      out = first == std::string::npos ? "" : out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
    } else if (v && !v->is_null()) {
      return fail(key, "must be text"), "";
    }
    if (required && out.empty()) return fail(key, "is required"), "";
    if (out.size() > maxLength) return fail(key, fmt::format("must be at most {} characters", maxLength)), "";
    return out;
  }

  // A finite number of zero or more.
  double amount(std::string_view key, double fallback) {
    const auto* v = body_.if_contains(key);
    if (!v) return fallback;
    if (v->is_null()) return fail(key, "must be a number, not empty"), fallback;
    if (!v->is_number()) return fail(key, "must be a number"), fallback;
    double x = v->to_number<double>();
    if (!std::isfinite(x) || x < 0) return fail(key, "must be zero or more"), fallback;
    if (x > 1e12) return fail(key, "is too large"), fallback;
    return x;
  }

  // Shillings as integer cents, rounded to the nearest cent.
  std::int64_t cents(std::string_view key, std::int64_t fallback) {
    double shillings = amount(key, -1);
    return shillings < 0 ? fallback : std::llround(shillings * 100);
  }

  // A whole number within [low, high].
  std::int64_t whole(std::string_view key, std::int64_t fallback, std::int64_t low, std::int64_t high) {
    const auto* v = body_.if_contains(key);
    if (!v) return fallback;
    std::int64_t x = 0;
    if (v->is_int64()) x = v->get_int64();
    else if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) x = static_cast<std::int64_t>(v->get_uint64());
    else if (v->is_double() && std::isfinite(v->get_double()) && v->get_double() == std::floor(v->get_double()) &&
             std::fabs(v->get_double()) < 9e15) x = static_cast<std::int64_t>(v->get_double());
    else return fail(key, v->is_null() ? "is required" : "must be a whole number"), fallback;
    if (x < low || x > high) return fail(key, fmt::format("must be from {} to {}", low, high)), fallback;
    return x;
  }

  bool flag(std::string_view key, bool fallback) {
    const auto* v = body_.if_contains(key);
    if (!v) return fallback;
    if (!v->is_bool()) return fail(key, "must be true or false"), fallback;
    return v->get_bool();
  }

  void fail(std::string_view key, std::string message) { errors.emplace(std::string(key), std::move(message)); }
  bool ok() const { return errors.empty(); }

  FieldErrors errors;

 private:
  const boost::json::object& body_;
};

using QueryParams = std::map<std::string, std::string, std::less<>>;

// A query parameter, "" when absent.
inline std::string param(const QueryParams& params, std::string_view key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}
inline Response badQuery() { return failure(400, code::invalidQuery, "The query has a malformed %-escape"); }

// Cents as shillings for the page.
inline double shillings(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace corvalen::server::operations
