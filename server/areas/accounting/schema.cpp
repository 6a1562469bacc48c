// The books' tables. Append new steps at the end; never edit one that has
// shipped. Money columns are integer cents.
#include <string>
#include <vector>

#include "areas/areas.hpp"

namespace corvalen::server {

// Holds the accounting area's schema as an ordered list of SQL scripts, one script per migration
// step. Step 1 builds the ledger (accounts, periods, journal entries and their lines), the fee
// set-up, invoices, payments and their allocations to invoices, payables, budgets, discounts,
// imported bank lines and the audit log. Steps 2 and 5 add covering indexes for reads that scan
// journal lines or payments. Step 3 adds a full-text index over the audit log, and step 4 adds
// running per-account totals. Steps 3 and 4 keep their derived data correct only because step 1's
// triggers make the audit log and the journal lines append-only.
const std::vector<std::string> kAccountingMigrations = {
    // 1: chart of accounts, periods, the append-only journal, fee set-up,
    // invoices, payments with their allocations, and the audit log
    R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('asset', 'liability', 'equity', 'income', 'expense')),
  sub_type TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1,
  -- Cached from the journal lines; RecalculateBalances rebuilds it.
  balance_cents INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (school_id, code)
);
CREATE TABLE accounting_periods (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 1,
  closed_at TEXT NOT NULL DEFAULT '',
  closed_by INTEGER NOT NULL DEFAULT 0,
  closing_entry_id INTEGER NOT NULL DEFAULT 0,
  CHECK (start_date <= end_date)
);
CREATE INDEX periods_by_dates ON accounting_periods (school_id, start_date, end_date);
CREATE TABLE journal_entries (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id),
  entry_date TEXT NOT NULL,
  description TEXT NOT NULL,
  reference TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'manual',
  source_id INTEGER NOT NULL DEFAULT 0,
  -- A reversal names the entry it mirrors; each entry is reversed at most once.
  reverses_id INTEGER UNIQUE REFERENCES journal_entries(id),
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX journal_by_date ON journal_entries (school_id, entry_date, id);
CREATE TABLE journal_lines (
  id INTEGER PRIMARY KEY,
  entry_id INTEGER NOT NULL REFERENCES journal_entries(id),
  school_id INTEGER NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  debit_cents INTEGER NOT NULL DEFAULT 0 CHECK (debit_cents >= 0),
  credit_cents INTEGER NOT NULL DEFAULT 0 CHECK (credit_cents >= 0),
  description TEXT NOT NULL DEFAULT '',
  CHECK ((debit_cents = 0) <> (credit_cents = 0))
);
CREATE INDEX journal_lines_by_entry ON journal_lines (entry_id);
CREATE INDEX journal_lines_by_account ON journal_lines (account_id, entry_id);
CREATE TRIGGER journal_entries_append_only_u BEFORE UPDATE ON journal_entries
BEGIN SELECT RAISE(ABORT, 'journal entries cannot be changed; post a reversal'); END;
CREATE TRIGGER journal_entries_append_only_d BEFORE DELETE ON journal_entries
BEGIN SELECT RAISE(ABORT, 'journal entries cannot be deleted; post a reversal'); END;
CREATE TRIGGER journal_lines_append_only_u BEFORE UPDATE ON journal_lines
BEGIN SELECT RAISE(ABORT, 'journal lines cannot be changed; post a reversal'); END;
CREATE TRIGGER journal_lines_append_only_d BEFORE DELETE ON journal_lines
BEGIN SELECT RAISE(ABORT, 'journal lines cannot be deleted; post a reversal'); END;
-- An account that has postings keeps its type.
CREATE TRIGGER accounts_keep_type BEFORE UPDATE OF type ON accounts
WHEN NEW.type <> OLD.type AND EXISTS (SELECT 1 FROM journal_lines WHERE account_id = OLD.id)
BEGIN SELECT RAISE(ABORT, 'an account with postings keeps its type'); END;

CREATE TABLE fee_categories (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  income_account_id INTEGER NOT NULL REFERENCES accounts(id),
  is_active INTEGER NOT NULL DEFAULT 1,
  UNIQUE (school_id, name)
);
CREATE TABLE fee_structures (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  fee_category_id INTEGER NOT NULL REFERENCES fee_categories(id),
  form INTEGER NOT NULL,
  term INTEGER NOT NULL,
  year INTEGER NOT NULL DEFAULT 0,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  is_mandatory INTEGER NOT NULL DEFAULT 1,
  UNIQUE (school_id, fee_category_id, form, term, year)
);

CREATE TABLE invoices (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL,
  invoice_number TEXT NOT NULL,
  term INTEGER NOT NULL DEFAULT 0,
  year INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '',
  total_cents INTEGER NOT NULL CHECK (total_cents > 0),
  issue_date TEXT NOT NULL,
  due_date TEXT NOT NULL,
  -- 1 for the term's invoice made by GenerateInvoices (one per student and term).
  generated INTEGER NOT NULL DEFAULT 0,
  cancelled INTEGER NOT NULL DEFAULT 0,
  cancelled_at TEXT NOT NULL DEFAULT '',
  journal_entry_id INTEGER NOT NULL DEFAULT 0,
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (school_id, invoice_number)
);
CREATE UNIQUE INDEX invoices_one_per_term ON invoices (school_id, student_id, year, term)
  WHERE generated = 1 AND cancelled = 0;
CREATE INDEX invoices_by_student ON invoices (school_id, student_id, issue_date, id);
CREATE TABLE invoice_items (
  id INTEGER PRIMARY KEY,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  fee_category_id INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '',
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0)
);
CREATE INDEX invoice_items_by_invoice ON invoice_items (invoice_id);

CREATE TABLE payments (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  student_id INTEGER NOT NULL,
  receipt_seq INTEGER NOT NULL,
  receipt_number TEXT NOT NULL,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  method TEXT NOT NULL,
  reference TEXT NOT NULL DEFAULT '',
  -- The reference upper-cased and trimmed; one payment per reference.
  reference_key TEXT NOT NULL DEFAULT '',
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  paid_on TEXT NOT NULL,
  term INTEGER NOT NULL DEFAULT 0,
  year INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT 'accounting',
  notes TEXT NOT NULL DEFAULT '',
  journal_entry_id INTEGER NOT NULL,
  -- What the student owed once this payment was taken (negative: in credit).
  balance_after_cents INTEGER NOT NULL DEFAULT 0,
  received_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (school_id, receipt_seq)
);
CREATE UNIQUE INDEX payments_reference_once ON payments (school_id, reference_key) WHERE reference_key <> '';
CREATE INDEX payments_by_student ON payments (school_id, student_id, id);
CREATE INDEX payments_by_date ON payments (school_id, paid_on, id);
CREATE TABLE payment_allocations (
  payment_id INTEGER NOT NULL REFERENCES payments(id),
  invoice_id INTEGER NOT NULL REFERENCES invoices(id),
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  PRIMARY KEY (payment_id, invoice_id)
);
CREATE INDEX allocations_by_invoice ON payment_allocations (invoice_id);
CREATE TRIGGER payments_append_only_u BEFORE UPDATE ON payments
BEGIN SELECT RAISE(ABORT, 'payments cannot be changed'); END;
CREATE TRIGGER payments_append_only_d BEFORE DELETE ON payments
BEGIN SELECT RAISE(ABORT, 'payments cannot be deleted'); END;

CREATE TABLE expense_categories (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  expense_account_id INTEGER NOT NULL REFERENCES accounts(id),
  UNIQUE (school_id, name)
);
CREATE TABLE vendors (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  contact TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  kra_pin TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE expenses (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  expense_number TEXT NOT NULL,
  category_id INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  vendor_id INTEGER NOT NULL DEFAULT 0,
  payee TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  expense_date TEXT NOT NULL,
  reference TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'paid', 'rejected')),
  created_by INTEGER NOT NULL DEFAULT 0,
  approved_by INTEGER NOT NULL DEFAULT 0,
  approved_at TEXT NOT NULL DEFAULT '',
  paid_by INTEGER NOT NULL DEFAULT 0,
  paid_at TEXT NOT NULL DEFAULT '',
  paid_from_account_id INTEGER NOT NULL DEFAULT 0,
  journal_entry_id INTEGER NOT NULL DEFAULT 0,
  rejected_by INTEGER NOT NULL DEFAULT 0,
  rejected_at TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (school_id, expense_number)
);
CREATE INDEX expenses_by_status ON expenses (school_id, status, expense_date);
CREATE TABLE budgets (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  allocated_cents INTEGER NOT NULL CHECK (allocated_cents > 0),
  period TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  approved_by INTEGER NOT NULL DEFAULT 0,
  approved_at TEXT NOT NULL DEFAULT '',
  UNIQUE (school_id, category, period)
);
CREATE TABLE discounts (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  percentage REAL NOT NULL DEFAULT 0,
  amount_cents INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  UNIQUE (school_id, name)
);
CREATE TABLE bank_transactions (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  txn_date TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  type TEXT NOT NULL CHECK (type IN ('credit', 'debit')),
  -- Identifies a statement line across imports, so a second import skips it.
  line_key TEXT NOT NULL,
  reconciled INTEGER NOT NULL DEFAULT 0,
  journal_entry_id INTEGER UNIQUE,
  reconciled_by INTEGER NOT NULL DEFAULT 0,
  reconciled_at TEXT NOT NULL DEFAULT '',
  imported_by INTEGER NOT NULL DEFAULT 0,
  imported_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (school_id, line_key)
);
CREATE INDEX bank_by_state ON bank_transactions (school_id, reconciled, txn_date);

-- Every change anyone makes, written in the change's own transaction.
CREATE TABLE audit_logs (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL,
  staff_id INTEGER NOT NULL DEFAULT 0,
  staff_name TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL,
  entity_type TEXT NOT NULL DEFAULT '',
  entity_id INTEGER NOT NULL DEFAULT 0,
  details TEXT NOT NULL DEFAULT '',
  ip_address TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX audit_by_time ON audit_logs (school_id, created_at, id);
CREATE INDEX audit_by_staff ON audit_logs (school_id, staff_id, created_at, id);
CREATE INDEX audit_by_entity ON audit_logs (school_id, entity_type, created_at, id);
CREATE INDEX audit_by_action ON audit_logs (school_id, action, created_at, id);
-- The filter lists of the audit screen, kept as rows arrive.
CREATE TABLE audit_entity_types (
  school_id INTEGER NOT NULL,
  entity_type TEXT NOT NULL,
  PRIMARY KEY (school_id, entity_type)
) WITHOUT ROWID;
CREATE TABLE audit_staff (
  school_id INTEGER NOT NULL,
  staff_id INTEGER NOT NULL,
  PRIMARY KEY (school_id, staff_id)
) WITHOUT ROWID;
CREATE TRIGGER audit_logs_lists AFTER INSERT ON audit_logs
BEGIN
  INSERT OR IGNORE INTO audit_entity_types VALUES (NEW.school_id, NEW.entity_type);
  INSERT OR IGNORE INTO audit_staff VALUES (NEW.school_id, NEW.staff_id);
END;
CREATE TRIGGER audit_logs_append_only_u BEFORE UPDATE ON audit_logs
BEGIN SELECT RAISE(ABORT, 'the audit log cannot be changed'); END;
CREATE TRIGGER audit_logs_append_only_d BEFORE DELETE ON audit_logs
BEGIN SELECT RAISE(ABORT, 'the audit log cannot be deleted from'); END;
)sql",
    // 2: statements sum the lines from one covering index
    R"sql(
CREATE INDEX journal_lines_totals ON journal_lines (school_id, account_id, debit_cents, credit_cents);
)sql",
    // 3: the audit log's search text in a trigram index, so a search finds
    // any part of a name or detail without reading every row
    R"sql(
CREATE VIRTUAL TABLE audit_search USING fts5(body, tokenize = 'trigram', content = '');
INSERT INTO audit_search (rowid, body)
  SELECT id, staff_name || ' ' || action || ' ' || entity_type || ' ' || details || ' ' || ip_address FROM audit_logs;
CREATE TRIGGER audit_logs_search AFTER INSERT ON audit_logs
BEGIN
  INSERT INTO audit_search (rowid, body) VALUES
    (NEW.id, NEW.staff_name || ' ' || NEW.action || ' ' || NEW.entity_type || ' ' || NEW.details || ' ' || NEW.ip_address);
END;
)sql",
    // 4: each account's debits and credits to date, kept as lines are
    // posted (lines are append-only), so the statements read one row per
    // account instead of summing every line
    R"sql(
CREATE TABLE account_totals (
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  school_id INTEGER NOT NULL,
  debit_cents INTEGER NOT NULL DEFAULT 0,
  credit_cents INTEGER NOT NULL DEFAULT 0
);
INSERT INTO account_totals (account_id, school_id, debit_cents, credit_cents)
  SELECT account_id, MIN(school_id), SUM(debit_cents), SUM(credit_cents) FROM journal_lines GROUP BY account_id;
CREATE TRIGGER journal_lines_add_to_totals AFTER INSERT ON journal_lines
BEGIN
  INSERT INTO account_totals (account_id, school_id, debit_cents, credit_cents)
    VALUES (NEW.account_id, NEW.school_id, NEW.debit_cents, NEW.credit_cents)
  ON CONFLICT (account_id) DO UPDATE SET debit_cents = debit_cents + excluded.debit_cents,
                                         credit_cents = credit_cents + excluded.credit_cents;
END;
)sql",
    // 5: what each student paid, by method, from one covering index (the fee
    // book's balances, summary and arrears read it for the whole school)
    R"sql(
CREATE INDEX payments_received ON payments (school_id, student_id, method, amount_cents);
)sql",
};

}  // namespace corvalen::server
