/*
 * Turns a bank's CSV statement into StatementLine values. records splits the text into RFC 4180
 * records, each tagged with the file line it starts on. parseStatement skips blank records and an
 * optional header, then reads each record's date through statementDate and its amount through
 * statementAmount. Either a signed amount column or a debit and credit pair becomes a positive
 * amount with a "debit" or "credit" type. The first bad record ends the whole parse with a message
 * naming that record's starting line; statementDate and statementAmount also work on their own.
 */
#include "areas/accounting/statement_csv.hpp"

#include <array>
#include <cctype>
#include <fmt/format.h>

namespace corvalen::server::accounting {

namespace {

// Narrows the view rather than copying, so an all-space string comes back empty. The cast to
// unsigned char keeps isspace defined for bytes above 127.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct Record {
  // Stays at the starting line even when a quoted cell holds line breaks; those breaks move only
  // later records' numbers.
  std::size_t line = 0;  // where the record starts
  std::vector<std::string> cells;
};

// RFC 4180 records: quoted cells may hold commas, doubled quotes and line breaks.
Result<std::vector<Record>> records(std::string_view text) {
  // Drops a UTF-8 byte-order mark so the first header cell does not carry it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Record> out;
  // `line` counts every physical line, including those inside quotes, while `current.line` stays
  // fixed for the record being built.
  Record current{1, {}};
  std::string cell;
  std::size_t line = 1;
  bool quoted = false, wasQuoted = false;
  auto endCell = [&] {
    // Unquoted cells are trimmed; quoted cells keep their spaces exactly, so `"  a "` stays as "
    // a ".
    current.cells.push_back(wasQuoted ? cell : std::string(trimmed(cell)));
    cell.clear();
    wasQuoted = false;
  };
  auto endRecord = [&] {
    endCell();
    out.push_back(std::move(current));
    // The next record starts on the line counted after the break that ended this one.
    current = {line, {}};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (quoted) {
      // Inside quotes a doubled quote is one literal quote, and `++i` skips its second half.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') cell.push_back('"'), ++i;
      else if (ch == '"') quoted = false;
      else {
        // A quoted line break stays in the cell but is counted, so later error messages match the
        // file's line numbers.
        if (ch == '\n') ++line;
        cell.push_back(ch);
      }
    } else if (ch == '"' && trimmed(cell).empty()) {
      // A quote opens quoting only while the cell holds nothing but spaces, so `ab"c` keeps the
      // quote as text. Clearing drops the spaces before the quote.
      quoted = wasQuoted = true;
      cell.clear();
    } else if (ch == ',') {
      endCell();
    } else if (ch == '\n' || ch == '\r') {
      // CRLF counts as one break, and a lone CR also ends a record. A blank line yields a record
      // of one empty cell, which parseStatement skips.
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      endRecord();
    } else {
      cell.push_back(ch);
    }
  }
  // An unclosed quote fails and names the line where its record began.
  if (quoted) return fail(fmt::format("Line {}: a quoted value is never closed", current.line));
  // Keeps a last record that has no trailing newline. After a final newline, `current` is empty
  // and no extra record is added.
  if (!cell.empty() || !current.cells.empty()) endRecord();
  return out;
}

int daysIn(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

// Walks the layout and consumes text at `t` one token at a time. Longer tokens are tried first, so
// "YYYY" is never read as two "YY". Example: "03/02/2026" with "DD/MM/YYYY" reads 3, '/', 2, '/',
// 2026 and gives "2026-02-03".
std::optional<std::string> statementDate(std::string_view text, std::string_view layout) {
  text = trimmed(text);
  int day = 0, month = 0, year = 0;
  std::size_t t = 0;
  // Reads between `least` and `most` digits.
  auto digits = [&](std::size_t least, std::size_t most, int& into) {
    // Reads digits greedily up to `most`, so "D" on "123" takes 12 and leaves 3 for the next
    // token.
    std::size_t n = 0;
    into = 0;
    while (n < most && t < text.size() && std::isdigit(static_cast<unsigned char>(text[t])))
      into = into * 10 + (text[t++] - '0'), ++n;
    return n >= least;
  };
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  for (std::size_t f = 0; f < layout.size();) {
    auto starts = [&](std::string_view token) { return layout.substr(f, token.size()) == token; };
    bool okToken = true;
    // "YY" adds 2000, so "99" becomes 2099.
    if (starts("YYYY")) okToken = digits(4, 4, year), f += 4;
    else if (starts("YY")) okToken = digits(2, 2, year), year += 2000, f += 2;
    else if (starts("MMM")) {
      // Compares three letters without regard to case, so "FEB" gives month 2. A name that matches
      // no month fails the token.
      okToken = false;
      if (t + 3 <= text.size()) {
        std::string name(text.substr(t, 3));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t m = 0; m < kMonths.size(); ++m)
          if (kMonths[m] == name) month = static_cast<int>(m + 1), okToken = true;
        t += 3;
      }
      f += 3;
    } else if (starts("MM")) okToken = digits(2, 2, month), f += 2;
    else if (starts("M")) okToken = digits(1, 2, month), f += 1;
    else if (starts("DD")) okToken = digits(2, 2, day), f += 2;
    else if (starts("D")) okToken = digits(1, 2, day), f += 1;
    else okToken = t < text.size() && text[t++] == layout[f++];
    if (!okToken) return std::nullopt;
  }
  // A time may follow ("03/02/2026 14:05").
  if (t < text.size() && text[t] != ' ' && text[t] != 'T') return std::nullopt;
  // A field absent from the layout stays 0 and fails here. Each day is checked against its month's
  // length, so 29/02/2025 is refused.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

// Example: "(1,234.50)" is negative; its separators are skipped, digits give 123450 with decimals
// 2, and the result is -123450. "KES 2,000" gives 200000.
std::optional<ledger::Cents> statementAmount(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  // Parentheses mark a negative amount, as accounts write it.
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    negative = true;
    text = trimmed(text.substr(1, text.size() - 2));
  }
  for (std::string_view currency : {"KES", "KSh", "Ksh", "KSH"})
    if (text.substr(0, currency.size()) == currency) text = trimmed(text.substr(currency.size()));
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    // A sign inside parentheses combines with them, so "(-5)" ends positive.
    negative = negative != (text.front() == '-');
    text.remove_prefix(1);
  }
  ledger::Cents whole = 0;
  int decimals = -1, digits = 0;
  for (char ch : text) {
    // Commas, spaces and apostrophes count as thousands separators only before the decimal point.
    if (ch == ',' || ch == ' ' || ch == '\'') {
      if (decimals >= 0) return std::nullopt;  // separators only in the whole part
      continue;
    }
    if (ch == '.') {
      if (decimals >= 0) return std::nullopt;
      decimals = 0;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    // Caps the digits at 15, so even after the two scaling steps the value stays below 10^17.
    if (++digits > 15) return std::nullopt;
    if (decimals >= 0 && ++decimals > 2) return std::nullopt;  // a fraction of a cent
    whole = whole * 10 + (ch - '0');
  }
  // Refuses an empty text, a lone "." and a bare currency name.
  if (digits == 0) return std::nullopt;
  // Scales to cents: "12.5" (decimals 1) is multiplied once to give 1250; "12" (decimals -1) is
  // multiplied twice to give 1200.
  for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) whole *= 10;
  return negative ? -whole : whole;
}

Result<std::vector<StatementLine>> parseStatement(std::string_view csv, const StatementLayout& layout) {
  auto rows = records(csv);
  if (!rows) return std::unexpected(rows.error());
  // Any debit or credit column selects split mode, and amountCol is then ignored.
  const bool split = layout.debitCol >= 0 || layout.creditCol >= 0;
  if (layout.dateCol < 0) return fail("The statement needs a date column");
  if (!split && layout.amountCol < 0) return fail("The statement needs an amount column, or debit and credit columns");
  std::vector<StatementLine> lines;
  bool first = true;
  for (const auto& r : *rows) {
    // Blank records are skipped before the header check, so blank lines above the header do not
    // count as the header.
    bool blank = std::all_of(r.cells.begin(), r.cells.end(), [](const std::string& c) { return c.empty(); });
    if (blank) continue;
    if (first && layout.hasHeader) {
      first = false;
      continue;
    }
    first = false;
    // A column the row lacks reads as "", so description and reference may be missing.
    auto cell = [&](int col) -> std::string {
      return col >= 0 && static_cast<std::size_t>(col) < r.cells.size() ? r.cells[static_cast<std::size_t>(col)] : "";
    };
    auto bad = [&](std::string problem) { return fail(fmt::format("Line {}: {}", r.line, problem)); };
    if (static_cast<std::size_t>(layout.dateCol) >= r.cells.size()) return bad("it has no date column");
    StatementLine line;
    auto date = statementDate(cell(layout.dateCol), layout.dateFormat);
    if (!date) return bad(fmt::format("\"{}\" is not a date written {}", cell(layout.dateCol), layout.dateFormat));
    line.date = *date;
    line.description = cell(layout.descCol);
    line.reference = cell(layout.refCol);
    if (split) {
      // An empty side counts as 0, and a signed value counts only by its size, so "-50" in a debit
      // column is a debit of 5000.
      auto side = [&](int col) -> std::optional<ledger::Cents> {
        std::string text = cell(col);
        if (text.empty()) return ledger::Cents{0};
        auto v = statementAmount(text);
        if (!v) return std::nullopt;
        return *v < 0 ? -*v : *v;
      };
      auto debit = side(layout.debitCol), credit = side(layout.creditCol);
      if (!debit) return bad(fmt::format("\"{}\" is not an amount", cell(layout.debitCol)));
      if (!credit) return bad(fmt::format("\"{}\" is not an amount", cell(layout.creditCol)));
      // Refuses a row with both sides zero or both filled; a debit of "0.00" with an empty credit
      // counts as both zero.
      if ((*debit > 0) == (*credit > 0)) return bad("it needs an amount in exactly one of the debit and credit columns");
      line.amount = *debit > 0 ? *debit : *credit;
      line.type = *debit > 0 ? "debit" : "credit";
    } else {
      auto amount = statementAmount(cell(layout.amountCol));
      if (!amount) return bad(fmt::format("\"{}\" is not an amount", cell(layout.amountCol)));
      // In single-column mode a negative amount is money out (debit) and a positive one money in
      // (credit); zero is refused.
      if (*amount == 0) return bad("its amount is 0");
      line.amount = *amount < 0 ? -*amount : *amount;
      line.type = *amount < 0 ? "debit" : "credit";
    }
    // Limits are in bytes. An over-long field fails the whole statement, not just this row.
    if (line.description.size() > 500 || line.reference.size() > 120) return bad("a description or reference is too long");
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace corvalen::server::accounting
