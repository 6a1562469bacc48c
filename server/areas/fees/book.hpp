// What the fee screens read from the payments book: totals per student, the
// page of payments, the day's and the term's collections and the daily
// reconciliation. Every query of the payments table from this area is here.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "database.hpp"

namespace corvalen::server::fees {

// The payment methods under which credits (not money) are posted.
bool isCredit(const std::string& method);
// The reconciliation's method code of a recorded label: mpesa, bank_transfer,
// cash, cheque or other.
std::string methodCode(const std::string& method);

struct Received {
  std::int64_t paid = 0;    // money
  std::int64_t credit = 0;  // bursaries and other credits
};
// Per student of the school; only the one student when `studentId` is not 0.
std::unordered_map<std::int64_t, Received> receivedByStudent(db::Connection& conn, std::int64_t schoolId,
                                                             std::int64_t studentId = 0);

// Whether the book already holds a payment under this reference.
bool referenceRecorded(db::Connection& conn, std::int64_t schoolId, const std::string& reference);

struct PaymentRow {
  std::int64_t id = 0;
  std::int64_t studentId = 0;
  std::int64_t cents = 0;
  std::string method;
  std::string reference;
  std::string paidAt;
  std::string createdAt;
  std::int64_t laterCents = 0;  // the student's payments and credits recorded after this one
};
struct PaymentPage {
  std::vector<PaymentRow> rows;
  std::int64_t total = 0;
};
// Newest first; `search` matches the student's name or admission number or
// the reference (substring, any case).
PaymentPage paymentPage(db::Connection& conn, std::int64_t schoolId, const std::string& search, std::int64_t page,
                        std::int64_t perPage);

// Money received from `fromDate` (local "YYYY-MM-DD") to today.
std::int64_t collectedSince(db::Connection& conn, std::int64_t schoolId, const std::string& fromDate);
std::int64_t collectedToday(db::Connection& conn, std::int64_t schoolId);
// This term's opening date from the school calendar, else the first of January.
std::string termStart(db::Connection& conn, std::int64_t schoolId);

struct DayRow {
  std::string date;
  std::int64_t count = 0;
  std::unordered_map<std::string, std::int64_t> byMethod;  // method code -> cents
  std::int64_t total = 0;
};
// Money received per local day, dates inclusive, in date order.
std::vector<DayRow> dailyCollections(db::Connection& conn, std::int64_t schoolId, const std::string& from,
                                     const std::string& to);

// The live invoices issued in the period: how many, their total and what is
// still owed on them.
struct PeriodInvoices {
  std::int64_t count = 0;
  std::int64_t totalCents = 0;
  std::int64_t owedCents = 0;
};
PeriodInvoices periodInvoices(db::Connection& conn, std::int64_t schoolId, const std::string& from,
                              const std::string& to);

}  // namespace corvalen::server::fees
