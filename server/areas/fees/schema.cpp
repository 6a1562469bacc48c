// The fees area's tables. Money is integer cents.
#include "areas/fees/fees.hpp"

namespace corvalen::server {

// Each string is one migration script, and the comment inside it gives its number. Amounts are
// integer cents, so 1850000 is 18,500.00. term_fees allows one row per school, form, term and
// year, so a second insert for the same four values fails. A bursary's payment_id stays 0 until it
// is disbursed. The two unique indexes on mpesa_transactions are partial, so any number of rows
// may leave checkout_request_id or mpesa_ref empty. daraja_config is keyed by school_id alone, so
// each school has at most one row.
const std::vector<std::string> kFeesMigrations = {
    // 1: global term fees, bursaries, M-Pesa transactions and the Daraja settings
    R"sql(
CREATE TABLE term_fees (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  form INTEGER NOT NULL,
  term INTEGER NOT NULL,
  year INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  UNIQUE (school_id, form, term, year)
);
CREATE TABLE bursaries (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  percentage REAL NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  approved_by INTEGER NOT NULL DEFAULT 0,
  disbursed_at TEXT,
  payment_id INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX bursaries_by_school ON bursaries (school_id, type);
-- One row per STK push or C2B confirmation. student_id 0: not yet matched.
CREATE TABLE mpesa_transactions (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  mpesa_ref TEXT NOT NULL DEFAULT '',
  checkout_request_id TEXT NOT NULL DEFAULT '',
  merchant_request_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  result_desc TEXT NOT NULL DEFAULT '',
  reconciled INTEGER NOT NULL DEFAULT 0,
  payment_id INTEGER NOT NULL DEFAULT 0,
  transaction_date TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE UNIQUE INDEX mpesa_by_checkout ON mpesa_transactions (checkout_request_id) WHERE checkout_request_id != '';
CREATE UNIQUE INDEX mpesa_by_code ON mpesa_transactions (school_id, mpesa_ref) WHERE mpesa_ref != '';
CREATE INDEX mpesa_by_status ON mpesa_transactions (school_id, status, id);
-- Credentials are sealed with the server's secret key; never stored in clear.
-- The short code is the paybill number of org_config (one stored value).
CREATE TABLE daraja_config (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  consumer_key TEXT NOT NULL DEFAULT '',
  consumer_secret TEXT NOT NULL DEFAULT '',
  pass_key TEXT NOT NULL DEFAULT '',
  account_number TEXT NOT NULL DEFAULT '',
  environment TEXT NOT NULL DEFAULT 'sandbox',
  test_mode INTEGER NOT NULL DEFAULT 1,
  callback_secret TEXT NOT NULL DEFAULT ''
);
)sql",
};

}  // namespace corvalen::server
