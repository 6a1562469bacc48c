// School operations on the server: the store, the library, the payroll and
// identity cards. The routes of each live in their own file; this header holds
// what other areas and the tests may call.
#pragma once

#include <boost/json/array.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/areas.hpp"
#include "common/result.hpp"
#include "database.hpp"

namespace corvalen::server {

void addOperationsArea(Router& router);
extern const std::vector<std::string> kOperationsMigrations;
void seedOperationsDemo(db::Connection& conn, const DemoSchool& school);

// The dashboard's low-stock list: the school's store items at or below their
// reorder level, lowest stock first, each {name, category, quantity_in_stock,
// reorder_level}.
boost::json::array lowStockItems(db::Connection& conn, std::int64_t schoolId);

namespace operations {

// The name of the school's student ("student") or staff member (any other
// type) with this id; nothing when the id names none of the school's.
std::optional<std::string> personName(db::Connection& conn, std::int64_t schoolId, std::string_view type,
                                      std::int64_t id);

void addStoreRoutes(Router& router);
void addLibraryRoutes(Router& router);
void addPayrollRoutes(Router& router);
void addIdCardRoutes(Router& router);

void seedStore(db::Connection& conn, const DemoSchool& school);
void seedLibrary(db::Connection& conn, const DemoSchool& school);
void seedPayroll(db::Connection& conn, const DemoSchool& school);

// ---- time ----

// The school's clock: East Africa Time, UTC+3 all year.
inline constexpr long kSchoolUtcOffset = 3 * 3600;
std::string utcTimestamp(std::int64_t unixSeconds);  // "2026-03-10T20:59:59Z"
std::int64_t nowSeconds();
// Days since 1970-01-01 of the school's calendar day at that instant.
std::int64_t schoolDay(std::int64_t unixSeconds);
// The instant an RFC 3339 UTC text names ("...Z"), if it is one.
std::optional<std::int64_t> parseUtc(std::string_view text);

// ---- library ----

// A loan due at `due` (the last second of its due day) and returned, or still
// open, at `at` is this many whole school days late (0 when on time).
int daysOverdue(std::int64_t due, std::int64_t at);
// The last second of the school day `days` after the day of `borrowed`.
std::int64_t dueInstant(std::int64_t borrowed, int days);
// "978-0-14-044913-6" and "0 14 044913 6x" as "9780140449136" and "014044913X".
std::string normaliseIsbn(std::string_view text);

// ---- payroll ----

// One month's earnings and own deductions, in cents.
struct Earnings {
  std::int64_t basic = 0, house = 0, commuter = 0, classTeacher = 0, extraDuties = 0, remedial = 0;
  std::int64_t sacco = 0, other = 0;
};
struct Payslip {
  std::int64_t gross = 0, paye = 0, health = 0, nssf = 0, housingLevy = 0, net = 0;
};
// The statutory rules in force on the last day of a month, read from
// statutory_rates (never constants in code); an error when a kind has none.
struct Band {
  std::optional<std::int64_t> upTo;  // inclusive, in cents; none for the top band
  std::int64_t value = 0;            // a rate in basis points, or an amount in cents
};
struct StatutoryRules {
  std::vector<Band> payeBands;
  std::int64_t personalRelief = 0;
  bool healthOffTaxable = false, levyOffTaxable = false, nssfOffTaxable = false;
  std::vector<Band> healthBands;  // fixed amounts by gross pay, or
  std::int64_t healthRate = 0, healthMinimum = 0;  // a rate with a floor
  std::int64_t nssfRate = 0, nssfUpperLimit = 0;
  std::int64_t levyRate = 0;
};
Result<StatutoryRules> rulesInForce(db::Connection& conn, int year, int month);
Payslip computePay(const StatutoryRules& rules, const Earnings& earnings);

}  // namespace operations
}  // namespace corvalen::server
