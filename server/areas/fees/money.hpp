// Money at the edge of the fee routes: shillings as JSON numbers in, integer
// cents inside, shillings out, read the way the books read them (ledger.hpp)
// with the fee book's own rules (more than 0, a clear reason when refused).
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
double shillings(std::int64_t cents);

// "1500.00": cents with exactly two decimals, for CSV files.
std::string twoDecimals(std::int64_t cents);

}  // namespace corvalen::server::fees
