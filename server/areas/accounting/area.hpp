// The accounting area's parts, each registering its own routes.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "areas/ledger.hpp"
#include "areas/school_helpers.hpp"
#include "documents.hpp"
#include "router.hpp"

namespace corvalen::server::accounting {

inline constexpr std::string_view kBase = "/edu/api/v1/accounting";
inline std::string path(std::string_view rest) { return std::string(kBase) + std::string(rest); }

void addBooksRoutes(Router& router);        // accounts, journal, statements, periods
void addReceivablesRoutes(Router& router);  // fee set-up, invoices, payments, receipts
void addPayablesRoutes(Router& router);     // expenses, vendors, budgets, discounts, vouchers
void addBankRoutes(Router& router);         // statement import and reconciliation
void addAuditLogRoutes(Router& router);

// The routines behind the verbs, shared by the routes and the demo seed.

struct ClosedPeriod {
  std::int64_t periodId = 0;
  std::string name;
  std::int64_t entryId = 0;  // 0 when nothing needed closing
  ledger::Cents surplus = 0;
};
// Closes a term (1-3, its dates from the school calendar) or the financial
// year (0): posts income and expense balances to the accumulated fund at the
// period's end and locks the period. Refused before the period ends and twice.
ledger::Posted<ClosedPeriod> closePeriod(db::Connection& conn, std::int64_t schoolId, int year, int term,
                                         std::int64_t staffId);
// Moves an expense along its workflow ("approve", "reject", "pay"); paying
// posts it. Anything out of order is refused.
ledger::Posted<std::string> moveExpense(db::Connection& conn, std::int64_t schoolId, std::int64_t expenseId,
                                        std::string_view verb, std::int64_t staffId);
// Matches a bank line with a journal entry of the same amount and side.
ledger::Posted<std::int64_t> reconcileLine(db::Connection& conn, std::int64_t schoolId, std::int64_t lineId,
                                           std::int64_t entryId, std::int64_t staffId);

// A date from a body: "YYYY-MM-DD" or an RFC 3339 timestamp (its date part);
// empty or absent gives "" (today). Nothing when it is something else.
std::optional<std::string> dateMember(const boost::json::object& body, std::string_view key);
// A whole-number member (absent or null: 0); nothing when it is not one.
std::optional<std::int64_t> whole(const boost::json::object& body, std::string_view key);
// An amount member in cents; nothing when absent, not a number or finer than a cent.
std::optional<ledger::Cents> amountMember(const boost::json::object& body, std::string_view key);

// "1,234.50": for documents and messages.
std::string moneyText(ledger::Cents cents);
// "One thousand two hundred and thirty-four shillings and fifty cents only".
std::string amountInWords(ledger::Cents cents);
// The school's name and contacts at the top of a document.
void letterhead(PdfWriter& pdf, db::Connection& conn, std::int64_t schoolId);

}  // namespace corvalen::server::accounting
