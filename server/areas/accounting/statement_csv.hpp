// Reading a bank's CSV statement: quoting, a byte-order mark, thousands
// separators, a signed amount column or separate debit and credit columns,
// and dates in the layout the bank writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "areas/ledger.hpp"
#include "common/result.hpp"

namespace corvalen::server::accounting {

struct StatementLayout {
  // Zero-based column positions; -1: the statement has no such column.
  int dateCol = 0, descCol = 1, refCol = 2, amountCol = 3, debitCol = -1, creditCol = -1;
  bool hasHeader = true;
  // Tokens DD, D, MM, M, MMM (Jan), YY, YYYY; anything else is literal.
  std::string dateFormat = "DD/MM/YYYY";
};

struct StatementLine {
  std::string date;  // "YYYY-MM-DD"
  std::string description;
  std::string reference;
  ledger::Cents amount = 0;  // above 0
  std::string type;          // "credit" (money in) or "debit" (money out)
};

// Every transaction of the statement, or the first bad line's problem
// ("Line 7: ..."), counting lines as the file does.
Result<std::vector<StatementLine>> parseStatement(std::string_view csv, const StatementLayout& layout);

// "03/02/2026" in "DD/MM/YYYY" -> "2026-02-03"; a time after the date is ignored.
std::optional<std::string> statementDate(std::string_view text, std::string_view layout);
// "1,234.50", "-300", "(45.00)", "KES 2,000" -> cents; more than two decimals is refused.
std::optional<ledger::Cents> statementAmount(std::string_view text);

// Stores the lines; a line imported before is skipped. Answers {imported, skipped}.
std::pair<std::int64_t, std::int64_t> importStatement(db::Connection& conn, std::int64_t schoolId,
                                                      const std::vector<StatementLine>& lines, std::int64_t staffId);

}  // namespace corvalen::server::accounting
