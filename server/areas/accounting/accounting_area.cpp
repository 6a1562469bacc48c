// The accounting area: the school's books (see ledger.hpp) behind the
// accounting screens' paths.
#include <boost/json.hpp>
#include <cctype>
#include <cmath>
#include <fmt/format.h>

#include "areas/accounting/area.hpp"
#include "areas/areas.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace accounting {

// Only the first ten characters are kept, and only when the eleventh is absent, 'T' or a space, so
// a timestamp yields its date part while a longer run of digits is refused; ledger::isDate then
// judges those ten characters, and a non-string gives nothing.
std::optional<std::string> dateMember(const json::object& body, std::string_view key) {
  const auto* v = body.if_contains(key);
  if (!v || v->is_null()) return std::string{};
  if (!v->is_string()) return std::nullopt;
  std::string_view s = v->get_string();
  if (s.empty()) return std::string{};
  // "2026-03-01" or "2026-03-01T00:00:00Z": the day the user picked.
  if (s.size() > 10 && s[10] != 'T' && s[10] != ' ') return std::nullopt;
  std::string day(s.substr(0, 10));
  if (!ledger::isDate(day)) return std::nullopt;
  return day;
}

// Accepts an int64, a uint64 that fits in int64, or a double with no fraction and a size below
// 9e15, so 12.0 gives 12 while 12.5 or a string gives nothing.
std::optional<std::int64_t> whole(const json::object& body, std::string_view key) {
  const auto* v = body.if_contains(key);
  if (!v || v->is_null()) return 0;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= INT64_MAX) return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double() && v->get_double() == std::floor(v->get_double()) && std::fabs(v->get_double()) < 9e15)
    return static_cast<std::int64_t>(v->get_double());
  return std::nullopt;
}

std::optional<ledger::Cents> amountMember(const json::object& body, std::string_view key) {
  const auto* v = body.if_contains(key);
  if (!v) return std::nullopt;
  return ledger::centsFrom(*v);
}

std::string moneyText(ledger::Cents cents) {
  ledger::Cents a = cents < 0 ? -cents : cents;
  std::string whole = std::to_string(a / 100);
  // Puts a comma every three digits, counting from the right: for 123450 cents, whole is "1234",
  // the loop runs once at i = 1 and gives "1,234", so the text is "1,234.50"; -5 cents gives
  // "-0.05".
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), ",");
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", whole, a % 100);
}

namespace {

// Words for 0 < n < 1000.
std::string hundreds(std::int64_t n) {
  static const char* kOnes[] = {"", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
                                "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
                                "eighteen", "nineteen"};
  static const char* kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  std::string out;
  if (n >= 100) {
    out = std::string(kOnes[n / 100]) + " hundred";
    n %= 100;
    if (n) out += " and ";
  }
  // Below twenty the ones table gives the whole word, and from twenty the tens word takes a
  // hyphenated ones word, so 234 becomes "two hundred and thirty-four".
  if (n >= 20) {
    out += kTens[n / 10];
    if (n % 10) out += std::string("-") + kOnes[n % 10];
  } else if (n > 0) {
    out += kOnes[n];
  }
  return out;
}

std::string wholeInWords(std::int64_t n) {
  if (n == 0) return "zero";
  static const std::pair<std::int64_t, const char*> kScales[] = {
      {1'000'000'000'000, "trillion"}, {1'000'000'000, "billion"}, {1'000'000, "million"}, {1'000, "thousand"}};
  std::string out;
  // Scales run largest first and the count of each is spelled by recursion, so a count above 999
  // still reads, as in "five thousand trillion".
  for (auto [scale, name] : kScales) {
    if (n >= scale) {
      out += (out.empty() ? "" : " ") + wholeInWords(n / scale) + " " + name;
      n %= scale;
    }
  }
  // A remainder under 100 after a scale is joined with "and", so 1005 gives "one thousand and
  // five" while 1234 gives "one thousand two hundred and thirty-four".
  if (n > 0) out += (out.empty() ? "" : (n < 100 ? " and " : " ")) + hundreds(n);
  return out;
}

}  // namespace

std::string amountInWords(ledger::Cents cents) {
  // A negative amount is spelled as its absolute value with "minus " in front.
  if (cents < 0) return "minus " + amountInWords(-cents);
  // The singular is used only for exactly one, and a zero cent part adds nothing: 100 cents gives
  // "One shilling only" and 201 gives "Two shillings and one cent only".
  std::string words = wholeInWords(cents / 100) + (cents / 100 == 1 ? " shilling" : " shillings");
  if (cents % 100) words += " and " + wholeInWords(cents % 100) + (cents % 100 == 1 ? " cent" : " cents");
  words += " only";
  words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
  return words;
}

void letterhead(PdfWriter& pdf, db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn, "SELECT name, postal_address, phone, email FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  // When no school row matches, nothing at all is drawn, not even the rule.
  if (!q.next()) return;
  pdf.heading(q.text(0));
  std::string contact;
  // Empty contact fields are dropped, and the separator goes only between the ones that remain.
  for (const std::string& part : {q.text(1), q.text(2), q.text(3)})
    if (!part.empty()) contact += (contact.empty() ? "" : "  ·  ") + part;
  pdf.text(contact, {9.5, false, false, PdfWriter::Align::Centre, 10});
  pdf.rule();
}

}  // namespace accounting

void addAccountingArea(Router& router) {
  accounting::addBooksRoutes(router);
  accounting::addReceivablesRoutes(router);
  accounting::addPayablesRoutes(router);
  accounting::addBankRoutes(router);
  accounting::addAuditLogRoutes(router);
}

}  // namespace corvalen::server
