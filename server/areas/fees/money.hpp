// Money at the edge: shillings as JSON numbers in, integer cents inside,
// shillings as JSON numbers out. Converted here and nowhere else.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvalen::server::fees {

// A positive amount with at most two decimals, in cents; otherwise nothing and
// `problem` says why ("is required", "must be a number", ...). `allowZero`
// also takes 0 (an award that is a share of the fee instead).
std::optional<std::int64_t> centsOf(const boost::json::value* amount, std::string& problem, bool allowZero = false);

// Cents as a JSON number of shillings.
inline double shillings(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// "1500.00": cents with exactly two decimals, for CSV files.
std::string twoDecimals(std::int64_t cents);

}  // namespace corvalen::server::fees
