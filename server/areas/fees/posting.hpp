// Every payment the fee book receives (desk, STK callback, C2B confirmation,
// manual reconciliation, disbursed bursary) is written by the one posting
// routine of the payments book, in the caller's transaction.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "database.hpp"

namespace corvalen::server::fees {

struct PaymentIn {
  std::int64_t studentId = 0;
  std::int64_t cents = 0;
  std::string method;     // the label as recorded: "Cash", "MPESA", "Bank Transfer", "Cheque", "Bursary", ...
  std::string reference;  // M-Pesa code, bank reference, cheque number; unique per school when given
  std::string paidAt;     // RFC 3339; empty: now
  int term = 0;
  int year = 0;
  std::int64_t staffId = 0;  // who recorded it; 0 for Daraja's own callbacks
};

struct Posted {
  std::int64_t paymentId = 0;
  std::string receiptNumber;
};

// Fails with the book's reason (a reused reference, an unknown student).
Result<Posted> postPayment(db::Connection& conn, std::int64_t schoolId, const PaymentIn& payment);

}  // namespace corvalen::server::fees
