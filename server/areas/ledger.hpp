// The school's books, shared by every area that touches money.
//
// Contract for other areas:
//  - Money is integer cents (`Cents`) everywhere on the server; convert a JSON
//    amount once with `centsFrom` and answer with `shillings`.
//  - Every payment, whatever its road (the accounting screen, the fee screen,
//    a reconciled M-Pesa transaction, a disbursed bursary), goes through
//    `postPayment` into the one `payments` table. It debits the chosen account
//    (none: the account of the method: cash, M-Pesa or bank), credits the
//    fees receivable, allocates the money to the student's oldest open
//    invoices and keeps any surplus as the student's credit (applied to the
//    next invoice raised). Receipt numbers run in sequence per school
//    ("RCT-000001"). A reference already used by another payment (an M-Pesa
//    code, a bank reference, a cheque number; compared trimmed and in upper
//    case) is refused, as is a date inside a closed period.
//  - Call it with or without a transaction of your own: inside one it joins
//    it (a refusal leaves your transaction untouched), outside it opens its own.
//  - Tables other areas may read (never write directly): `payments` (amount_cents,
//    method, reference, paid_on, student_id, receipt_number, source),
//    `invoices` (total_cents, cancelled, term, year, student_id, due_date),
//    `payment_allocations`, `accounts`, `journal_entries`, `journal_lines`.
//    `studentAccount` answers a student's invoiced, paid, owed and credit.
//  - The audit log is written by the router for every signed-in change (see
//    server/audit.hpp); postPayment writes no audit row of its own.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"
#include "envelope.hpp"
#include "http.hpp"

namespace corvalen::server::ledger {

using Cents = std::int64_t;

// Why the books refused a posting: the message names the rule (both totals
// when unbalanced); `field` is the body key at fault, when there is one.
struct Refusal {
  std::string message;
  std::string field;
  unsigned status = 400;  // 409 for a duplicate (a reused reference, a second reversal)
};
template <class T>
using Posted = std::expected<T, Refusal>;

// The envelope answer for a refusal.
Response refused(const Refusal& refusal);

// A JSON amount in shillings as cents: a finite number with at most two
// decimals (fractions of a cent are refused), within +/- 10^13 shillings.
std::optional<Cents> centsFrom(const boost::json::value& amount);
double shillings(Cents cents);
// Today's local date, "YYYY-MM-DD".
std::string today();
// A calendar date written "YYYY-MM-DD".
bool isDate(std::string_view text);

// The chart every school starts with (created on first use, by code).
namespace chart {
inline constexpr std::string_view cash = "1000";
inline constexpr std::string_view bank = "1010";
inline constexpr std::string_view mpesa = "1020";
inline constexpr std::string_view receivable = "1100";
inline constexpr std::string_view payable = "2000";
inline constexpr std::string_view accumulatedFund = "3000";
inline constexpr std::string_view feeIncome = "4000";
inline constexpr std::string_view otherIncome = "4900";
inline constexpr std::string_view generalExpenses = "5000";
}  // namespace chart

void ensureChart(db::Connection& conn, std::int64_t schoolId);
// The id of the school's account with the code (the chart is made if needed).
std::int64_t accountByCode(db::Connection& conn, std::int64_t schoolId, std::string_view code);
// The account a payment by this method lands in when none is chosen:
// cash for "Cash", M-Pesa for anything naming M-Pesa, the bank otherwise.
std::int64_t accountForMethod(db::Connection& conn, std::int64_t schoolId, std::string_view method);

// ---- Journal ----

struct Line {
  std::int64_t accountId = 0;
  Cents debit = 0;
  Cents credit = 0;
  std::string description;
};

struct Entry {
  std::int64_t schoolId = 0;
  std::string date;  // "YYYY-MM-DD"; empty: today
  std::string description;
  std::string reference;
  std::string source = "manual";  // invoice, payment, expense, closing, reversal, ...
  std::int64_t sourceId = 0;
  std::int64_t staffId = 0;
  std::vector<Line> lines;
  bool inactiveAllowed = false;  // a year-end closing empties inactive accounts too
};

// Posts a balanced entry: two or more lines, each a debit or a credit, on
// active accounts of the school, debits equal to credits, a date outside any
// closed period. Answers the entry id; nothing is stored when refused.
Posted<std::int64_t> postEntry(db::Connection& conn, const Entry& entry);
// Posts the mirror of an entry, once; answers the reversal's id.
Posted<std::int64_t> reverseEntry(db::Connection& conn, std::int64_t schoolId, std::int64_t entryId,
                                  std::int64_t staffId, std::string date = {});
// Refused when the date lies inside a closed period.
std::optional<Refusal> checkOpenDate(db::Connection& conn, std::int64_t schoolId, std::string_view date);

// ---- Invoices ----

struct InvoiceItem {
  std::int64_t feeCategoryId = 0;  // 0: school fees income
  std::string description;
  Cents amount = 0;
};

struct InvoiceDraft {
  std::int64_t schoolId = 0;
  std::int64_t studentId = 0;
  int term = 0;
  int year = 0;
  std::string description;
  std::string issueDate;  // empty: today
  std::string dueDate;    // empty: 30 days after issue
  bool generated = false;  // the term's invoice (one per student and term)
  std::int64_t staffId = 0;
  std::vector<InvoiceItem> items;
};

struct RaisedInvoice {
  std::int64_t id = 0;
  std::string invoiceNumber;
  Cents total = 0;
  Cents paidFromCredit = 0;
};

// Debits the receivable, credits each item's category income account, and
// applies the student's credit to it.
Posted<RaisedInvoice> raiseInvoice(db::Connection& conn, const InvoiceDraft& draft);
// Cancels an invoice and posts the reversal of its entry; money paid on it
// becomes the student's credit.
Posted<std::int64_t> voidInvoice(db::Connection& conn, std::int64_t schoolId, std::int64_t invoiceId,
                                 std::int64_t staffId);

// ---- Payments ----

struct PaymentPosting {
  std::int64_t schoolId = 0;
  std::int64_t studentId = 0;
  Cents amount = 0;
  std::string method;        // "Cash", "MPESA", "Bank Transfer", "Cheque", ...
  std::string reference;     // may be empty (cash); a reused one is refused
  std::int64_t accountId = 0;  // the account debited; 0: by method
  std::string date;          // "YYYY-MM-DD"; empty: today
  int term = 0;
  int year = 0;
  std::string source = "accounting";  // fees, mpesa, bursary, ...
  std::string notes;
  std::int64_t staffId = 0;  // received by
};

struct PostedPayment {
  std::int64_t id = 0;
  std::string receiptNumber;
  std::int64_t journalEntryId = 0;
  Cents allocated = 0;     // applied to open invoices
  Cents credit = 0;        // kept as credit from this payment
  Cents balanceAfter = 0;  // what the student owes after it (negative: in credit)
};

Posted<PostedPayment> postPayment(db::Connection& conn, const PaymentPosting& payment);

struct StudentAccount {
  Cents invoiced = 0;  // live invoices
  Cents paid = 0;      // every payment
  Cents owed() const { return invoiced - paid; }  // negative: the student is in credit
};
StudentAccount studentAccount(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId);

}  // namespace corvalen::server::ledger
