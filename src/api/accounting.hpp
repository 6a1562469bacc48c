// The school's books as the server keeps them: ledger, statements, periods,
// receivables, payables, bank statements and the audit log. The client keeps
// no ledger state; every figure is the server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// Each figure is a double read exactly as the server sends it. None of them is worked out from the
// others here; net_balance, for example, is not recomputed from income and expenses.
struct AccountingSummary {
  double total_income = 0;
  double total_expenses = 0;
  double net_balance = 0;
  double total_invoiced = 0;
  double total_collected = 0;
  double cash_position = 0;     // cash, bank and M-Pesa balances
  double invoices_balance = 0;  // still owed on live invoices
  double total_asset = 0;
  double total_liability = 0;
  double total_equity = 0;
};
// The JSON mapping walks the members named in this list, so a field added to a struct but left out
// of its describe list is neither read nor written.
BOOST_DESCRIBE_STRUCT(AccountingSummary, (),
                      (total_income, total_expenses, net_balance, total_invoiced, total_collected, cash_position,
                       invoices_balance, total_asset, total_liability, total_equity))

struct Account {
  std::uint64_t id = 0;
  std::string code;
  std::string name;
  std::string type;  // asset, liability, equity, income, expense
  std::string sub_type;
  std::string description;
  bool is_active = false;
  double balance = 0;
};
// Account ids are unsigned and start at 0, as in every record read back in this file.
BOOST_DESCRIBE_STRUCT(Account, (), (id, code, name, type, sub_type, description, is_active, balance))

struct AccountBalance {
  std::uint64_t account_id = 0;
  std::string account_name;
  double debit = 0;
  double credit = 0;
};
BOOST_DESCRIBE_STRUCT(AccountBalance, (), (account_id, account_name, debit, credit))

struct TrialBalanceRow {
  std::uint64_t account_id = 0;
  std::string code;
  std::string name;
  std::string type;
  double debit = 0;
  double credit = 0;
};
BOOST_DESCRIBE_STRUCT(TrialBalanceRow, (), (account_id, code, name, type, debit, credit))

struct TrialBalance {
  // A trial balance carries two row lists. Only accounts is in omit_empty, so rows is kept even
  // when it is empty.
  std::vector<AccountBalance> accounts;
  std::vector<TrialBalanceRow> rows;
  double total_debit = 0;
  double total_credit = 0;
  // balanced is taken as sent. It is not worked out here from total_debit and total_credit.
  bool balanced = false;

  static constexpr std::array omit_empty{"accounts"};
};
BOOST_DESCRIBE_STRUCT(TrialBalance, (), (accounts, rows, total_debit, total_credit, balanced))

// One account's line in a statement, on its natural side.
struct StatementAccount {
  // Shared by IncomeStatement and BalanceSheet for their account lists.
  std::uint64_t id = 0;
  std::string code;
  std::string name;
  std::string type;
  double balance = 0;
};
BOOST_DESCRIBE_STRUCT(StatementAccount, (), (id, code, name, type, balance))

struct IncomeStatement {
  double total_revenue = 0;
  double total_income = 0;  // the same figure, as the screen names it
  double total_expenses = 0;
  double net_income = 0;
  std::vector<StatementAccount> income_accounts;
  std::vector<StatementAccount> expense_accounts;
  std::string period_start;  // the day after the last closing ("" when never closed)
};
BOOST_DESCRIBE_STRUCT(IncomeStatement, (),
                      (total_revenue, total_income, total_expenses, net_income, income_accounts, expense_accounts,
                       period_start))

struct BalanceSheet {
  double total_assets = 0;
  double total_liabilities = 0;
  double total_equity = 0;
  std::vector<StatementAccount> assets;
  std::vector<StatementAccount> liabilities;
  std::vector<StatementAccount> equity;
  // As with TrialBalance, balanced comes from the server and is not checked against the three
  // totals.
  bool balanced = false;
};
BOOST_DESCRIBE_STRUCT(BalanceSheet, (),
                      (total_assets, total_liabilities, total_equity, assets, liabilities, equity, balanced))

struct CashFlow {
  double operating_cash_flow = 0;
  double investing_cash_flow = 0;
  double financing_cash_flow = 0;
  double net_cash_flow = 0;
  // The same kind of field as IncomeStatement::period_start.
  std::string period_start;
};
BOOST_DESCRIBE_STRUCT(CashFlow, (),
                      (operating_cash_flow, investing_cash_flow, financing_cash_flow, net_cash_flow, period_start))

struct JournalLine {
  // A line names its amounts debit_amount and credit_amount, while JournalEntry uses debit and
  // credit.
  std::uint64_t id = 0;
  std::uint64_t account_id = 0;
  std::string account_code;
  std::string account_name;
  std::string description;
  double debit_amount = 0;
  double credit_amount = 0;
};
BOOST_DESCRIBE_STRUCT(JournalLine, (),
                      (id, account_id, account_code, account_name, description, debit_amount, credit_amount))

// An entry of the journal (with its lines), or one posting line of the
// general ledger (with its account and running balance).
struct JournalEntry {
  std::uint64_t id = 0;
  std::uint64_t account_id = 0;
  std::string date;
  std::string description;
  double debit = 0;
  double credit = 0;
  std::string entry_number;
  std::string reference;
  std::string source_type;  // manual, invoice, payment, expense, closing, reversal
  // reverses_id and is_reversed link an entry to its reversal. ReverseJournalEntry sends only the
  // id, so the server sets both.
  std::uint64_t reverses_id = 0;
  bool is_reversed = false;
  std::string created_by;
  std::vector<JournalLine> lines;
  std::string account_code;
  std::string account_name;
  double balance = 0;
  std::uint64_t entry_id = 0;

  // Lists eleven of the seventeen members. Only id, account_id, date, description, debit and
  // credit are not listed, because they are the fields both the journal entry and the ledger line
  // carry.
  static constexpr std::array omit_empty{"entry_number", "reference",    "source_type", "reverses_id",
                                         "is_reversed",  "created_by",   "lines",       "account_code",
                                         "account_name", "balance",      "entry_id"};
};
BOOST_DESCRIBE_STRUCT(JournalEntry, (),
                      (id, account_id, date, description, debit, credit, entry_number, reference, source_type,
                       reverses_id, is_reversed, created_by, lines, account_code, account_name, balance, entry_id))

struct GeneralLedger {
  // Every ledger line is a JournalEntry, and entries is in omit_empty.
  std::vector<JournalEntry> entries;

  static constexpr std::array omit_empty{"entries"};
};
BOOST_DESCRIBE_STRUCT(GeneralLedger, (), (entries))

struct Invoice {
  std::uint64_t id = 0;
  std::uint64_t student_id = 0;
  std::string invoice_number;
  double total_amount = 0;
  double paid_amount = 0;
  double balance = 0;
  std::string status;  // sent, partially_paid, paid, overdue, cancelled
  std::string due_date;
  std::string issue_date;
  boost::json::value student;  // passed through whole
  int term = 0;
  int year = 0;
  std::string description;

  // Only student is listed here, so the other invoice fields, including zero amounts, are not in
  // omit_empty.
  static constexpr std::array omit_empty{"student"};
};
BOOST_DESCRIBE_STRUCT(Invoice, (),
                      (id, student_id, invoice_number, total_amount, paid_amount, balance, status, due_date, issue_date,
                       student, term, year, description))

struct Payment {
  // A payment carries both method and payment_method, and both date and payment_date. Unlike
  // ListTermDates for terms, nothing here fills one from the other, so a screen must read
  // whichever one the server set.
  std::uint64_t id = 0;
  std::uint64_t invoice_id = 0;
  double amount = 0;
  std::string method;
  std::string reference;
  std::string date;
  std::string receipt_number;
  std::string payment_date;
  std::string payment_method;
  std::string status;
  std::uint64_t student_id = 0;
  boost::json::value student;
  std::string received_by;
  double balance_after = 0;  // what the student owed once it was taken (negative: credit)
  std::string source;        // accounting, fees, mpesa, bursary

  static constexpr std::array omit_empty{"student"};
};
BOOST_DESCRIBE_STRUCT(Payment, (),
                      (id, invoice_id, amount, method, reference, date, receipt_number, payment_date, payment_method,
                       status, student_id, student, received_by, balance_after, source))

struct AccountRef {
  // The short account record embedded in FeeCategory.
  std::uint64_t id = 0;
  std::string code;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(AccountRef, (), (id, code, name))

struct FeeCategory {
  std::uint64_t id = 0;
  std::string name;
  std::string description;
  bool is_active = false;
  // FeeCategory carries both income_account_id and an embedded account record. The embedded
  // account is a plain member, not an optional one.
  std::uint64_t income_account_id = 0;
  AccountRef account;
};
BOOST_DESCRIBE_STRUCT(FeeCategory, (), (id, name, description, is_active, income_account_id, account))

struct FeeCategoryRef {
  std::uint64_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(FeeCategoryRef, (), (id, name))

struct FeeStructure {
  std::uint64_t id = 0;
  std::uint64_t fee_category_id = 0;
  int form = 0;
  int term = 0;
  double amount = 0;
  int year = 0;  // 0: every year
  bool is_optional = false;
  // The category embedded as id and name, alongside fee_category_id.
  FeeCategoryRef fee_category;
};
BOOST_DESCRIBE_STRUCT(FeeStructure, (), (id, fee_category_id, form, term, amount, year, is_optional, fee_category))

struct Expense {
  std::uint64_t id = 0;
  std::string category;
  double amount = 0;
  std::string description;
  std::string status;  // pending, approved, paid, rejected
  std::string date;
  std::string expense_number;
  std::string reference;
  // vendor_id starts at 0, and payee is a separate text field.
  std::uint64_t vendor_id = 0;
  std::string payee;
  // The three people named at the three steps of an expense, carried as text.
  std::string prepared_by;
  std::string approved_by;
  std::string paid_by;
};
BOOST_DESCRIBE_STRUCT(Expense, (),
                      (id, category, amount, description, status, date, expense_number, reference, vendor_id, payee,
                       prepared_by, approved_by, paid_by))

struct ExpenseCategory {
  std::uint64_t id = 0;
  std::string name;
  std::uint64_t expense_account_id = 0;
};
BOOST_DESCRIBE_STRUCT(ExpenseCategory, (), (id, name, expense_account_id))

struct Vendor {
  // Vendors keep their contact details as plain text fields, with no parsing here.
  std::uint64_t id = 0;
  std::string name;
  std::string contact;
  std::string phone;
  std::string email;
  std::string address;
};
BOOST_DESCRIBE_STRUCT(Vendor, (), (id, name, contact, phone, email, address))

struct Budget {
  std::uint64_t id = 0;
  std::string category;
  double allocated = 0;
  double spent = 0;  // paid expenses of the category in the period
  // remaining is read as sent and not worked out here from allocated and spent.
  double remaining = 0;
  std::string period;
  std::string status;  // draft, approved
};
BOOST_DESCRIBE_STRUCT(Budget, (), (id, category, allocated, spent, remaining, period, status))

struct Discount {
  std::uint64_t id = 0;
  std::string name;
  double percentage = 0;
  double amount = 0;
  std::string description;
  bool is_active = false;
};
BOOST_DESCRIBE_STRUCT(Discount, (), (id, name, percentage, amount, description, is_active))

struct BankTransaction {
  std::uint64_t id = 0;
  std::string date;
  std::string description;
  std::string reference;
  double amount = 0;
  bool reconciled = false;
  std::string type;  // credit (money in) or debit (money out)
  // The journal entry linked to the transaction, 0 by default.
  std::uint64_t journal_entry_id = 0;
};
BOOST_DESCRIBE_STRUCT(BankTransaction, (), (id, date, description, reference, amount, reconciled, type, journal_entry_id))

struct Period {
  std::uint64_t id = 0;
  std::string name;
  std::string start_date;
  std::string end_date;
  // is_active and is_closed are separate flags, both false by default.
  bool is_active = false;
  bool is_closed = false;
};
BOOST_DESCRIBE_STRUCT(Period, (), (id, name, start_date, end_date, is_active, is_closed))

struct AuditLog {
  std::uint64_t id = 0;
  std::uint64_t staff_id = 0;
  std::string staff_name;
  std::string action;
  std::string entity_type;
  std::uint64_t entity_id = 0;
  std::string details;
  std::string ip_address;
  std::string created_at;
};
BOOST_DESCRIBE_STRUCT(AuditLog, (),
                      (id, staff_id, staff_name, action, entity_type, entity_id, details, ip_address, created_at))

struct AuditStaff {
  std::uint64_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(AuditStaff, (), (id, name))

struct AuditLogResponse {
  std::vector<AuditLog> logs;
  std::vector<std::string> entity_types;
  std::vector<AuditStaff> staff_list;
  // total is a 64-bit count of logs, while total_pages and page are ints.
  std::int64_t total = 0;
  int total_pages = 0;
  int page = 0;
};
BOOST_DESCRIBE_STRUCT(AuditLogResponse, (), (logs, entity_types, staff_list, total, total_pages, page))

// The single-invoice body.
struct SingleInvoiceRequest {
  // The ids in this body are signed 64-bit, unlike the unsigned ids in the records read back.
  std::int64_t student_id = 0;
  int term = 0;
  int year = 0;
  std::string description;
  double total_amount = 0;
  std::int64_t fee_category_id = 0;  // 0: no category
};
BOOST_DESCRIBE_STRUCT(SingleInvoiceRequest, (), (student_id, term, year, description, total_amount, fee_category_id))

// The bank statement import body: the file's text and where its columns are.
struct BankStatementUpload {
  // The whole file travels as text in the csv field.
  std::string csv;
  int date_col = 0;
  int desc_col = 0;
  int ref_col = 0;
  int amount_col = 0;
  // Unlike the other column fields, which start at 0, debit_col and credit_col start at -1. This
  // makes them differ from any column a caller sets from 0 upward.
  int debit_col = -1;
  int credit_col = -1;
  // By default the first line of the file is marked as a header.
  bool has_header = true;
  std::string format;
};
BOOST_DESCRIBE_STRUCT(BankStatementUpload, (),
                      (csv, date_col, desc_col, ref_col, amount_col, debit_col, credit_col, has_header, format))

// Ledger, statements and periods. Writes take the screen's body unchanged.
Result<AccountingSummary> GetAccountingSummary(const Client& client);
Result<std::vector<Account>> ListAccounts(const Client& client);
Status CreateAccount(const Client& client, const boost::json::value& account);
Status UpdateAccount(const Client& client, std::uint64_t id, const boost::json::value& changes);
Result<std::vector<JournalEntry>> ListJournalEntries(const Client& client);
Status CreateJournalEntry(const Client& client, const boost::json::value& entry);
// Only the id travels, in the path.
Status ReverseJournalEntry(const Client& client, std::uint64_t id);
Result<TrialBalance> GetTrialBalance(const Client& client);
Result<IncomeStatement> GetIncomeStatement(const Client& client);
Result<BalanceSheet> GetBalanceSheet(const Client& client);
Result<CashFlow> GetCashFlow(const Client& client);
Result<GeneralLedger> GetGeneralLedger(const Client& client);
Result<std::vector<Period>> ListPeriods(const Client& client);
Status CreatePeriod(const Client& client, const boost::json::value& period);
// Sends nothing but the request itself.
Status RecalculateBalances(const Client& client);
Status CloseFinancialYear(const Client& client, const boost::json::value& closing);
// "reconciled" only when the filter is not empty.
Result<std::vector<BankTransaction>> ListBankTransactions(const Client& client, const std::string& reconciled);
// The match is the screen's JSON, sent unchanged.
Status ReconcileTransaction(const Client& client, std::uint64_t id, const boost::json::value& match);
// Answers the number of lines the server imported.
Result<std::int64_t> UploadBankStatement(const Client& client, const BankStatementUpload& upload);
// Each filter only when not empty, the page only above 0; JSON null stays null.
Result<std::optional<AuditLogResponse>> ListAuditLogs(const Client& client, const std::string& staffId,
                                                      const std::string& entityType, const std::string& action,
                                                      const std::string& dateFrom, const std::string& dateTo,
                                                      const std::string& search, int page);

// Receivables, payables and fee set-up. A status filter of "all" or "" sends none.
Result<std::vector<Invoice>> ListInvoices(const Client& client, const std::string& status);
Status CreateInvoice(const Client& client, const boost::json::value& invoice);
// This is the typed counterpart of CreateInvoice, using the same path.
Status CreateSingleInvoice(const Client& client, const SingleInvoiceRequest& invoice);
Status GenerateInvoices(const Client& client, const boost::json::value& selection);
// Voiding, like approving, rejecting and paying, posts to the record's action path with no body.
Status VoidInvoice(const Client& client, std::uint64_t id);
Result<std::vector<Payment>> ListAccountingPayments(const Client& client);
Status RecordPayment(const Client& client, const boost::json::value& payment);
Result<std::vector<FeeCategory>> ListFeeCategories(const Client& client);
Status CreateFeeCategory(const Client& client, const boost::json::value& category);
Result<std::vector<FeeStructure>> ListFeeStructures(const Client& client);
Status CreateFeeStructure(const Client& client, const boost::json::value& structure);
Result<std::vector<Expense>> ListExpenses(const Client& client, const std::string& status);
Status CreateExpense(const Client& client, const boost::json::value& expense);
Status ApproveExpense(const Client& client, std::uint64_t id);
Status RejectExpense(const Client& client, std::uint64_t id);
Status PayExpense(const Client& client, std::uint64_t id);
Result<std::vector<ExpenseCategory>> ListExpenseCategories(const Client& client);
Status CreateExpenseCategory(const Client& client, const boost::json::value& category);
Result<std::vector<Vendor>> ListVendors(const Client& client);
Status CreateVendor(const Client& client, const boost::json::value& vendor);
Status UpdateVendor(const Client& client, std::uint64_t id, const boost::json::value& changes);
Result<std::vector<Budget>> ListBudgets(const Client& client);
Status CreateBudget(const Client& client, const boost::json::value& budget);
Status ApproveBudget(const Client& client, std::uint64_t id);
Result<std::vector<Discount>> ListDiscounts(const Client& client);
Status CreateDiscount(const Client& client, const boost::json::value& discount);

}  // namespace corvalen::api
