#include "areas/fees/money.hpp"

#include <cmath>
#include <fmt/format.h>

namespace corvalen::server::fees {

namespace {
constexpr double kMaxShillings = 1e10;  // far beyond any fee; keeps cents exact in a double
}

std::optional<std::int64_t> centsOf(const boost::json::value* amount, std::string& problem, bool allowZero) {
  if (!amount || amount->is_null()) {
    problem = "is required";
    return std::nullopt;
  }
  double value = 0;
  if (amount->is_int64()) value = static_cast<double>(amount->get_int64());
  else if (amount->is_uint64()) value = static_cast<double>(amount->get_uint64());
  else if (amount->is_double()) value = amount->get_double();
  else {
    problem = "must be a number";
    return std::nullopt;
  }
  if (!std::isfinite(value) || value < 0 || (value == 0 && !allowZero)) {
    problem = allowZero ? "must not be negative" : "must be more than 0";
    return std::nullopt;
  }
  if (value > kMaxShillings) {
    problem = "is too large";
    return std::nullopt;
  }
  // A decimal written with two places reads back within rounding noise of a
  // whole number of cents; anything further off has more decimals.
  const double scaled = value * 100.0;
  const double cents = std::round(scaled);
  if (std::fabs(scaled - cents) > 1e-6) {
    problem = "must have at most two decimals";
    return std::nullopt;
  }
  return static_cast<std::int64_t>(cents);
}

std::string twoDecimals(std::int64_t cents) {
  const char* sign = cents < 0 ? "-" : "";
  const std::int64_t magnitude = cents < 0 ? -cents : cents;
  return fmt::format("{}{}.{:02d}", sign, magnitude / 100, magnitude % 100);
}

}  // namespace corvalen::server::fees
