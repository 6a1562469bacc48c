/*
 * Client calls to the accounting endpoints, all under one base path. Private helpers build each
 * path from that base, post a body or a bare action to an id path, and turn a status filter of
 * "all" into no filter. The public functions are one-liners over these helpers and over decoded
 * and ignored. Reads decode into the records declared in accounting.hpp. Most writes pass the
 * screen's JSON on unchanged and return only a Status. UploadBankStatement is the only write that
 * reads its answer, taking the imported count from it.
 */
#include "api/accounting.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

namespace {

// Every path in this file starts with this prefix.
constexpr std::string_view kBase = "/edu/api/v1/accounting";
// Appends rest to the base, so at("/summary") gives "/edu/api/v1/accounting/summary".
std::string at(std::string_view rest) { return fmt::format("{}{}", kBase, rest); }
// Joins the base first and then uses the result as a format string read at run time, hence
// fmt::runtime. For example, "/journal/{}/reverse" with id 12 becomes
// ".../accounting/journal/12/reverse". kBase contains no braces, so only the {} in rest takes the
// id.
std::string at(std::string_view format, std::uint64_t id) { return fmt::format(fmt::runtime(at(format)), id); }

// Shared by the create-style calls: the caller's body is posted to a path under the base, and the
// answer is dropped.
Status post(const Client& client, std::string_view rest, const boost::json::value& body) {
  return ignored(client.doJSON("POST", at(rest), body));
}
// Posts to an id path with no body at all, for actions that the path alone names, such as reverse,
// void, approve, reject and pay.
Status verb(const Client& client, std::string_view format, std::uint64_t id) {
  return ignored(client.doJSON("POST", at(format, id)));
}
// Only "all" is rewritten, to an empty string. Every other value, including "", passes through
// unchanged, so "all" and "" end up the same.
std::string statusFilter(const std::string& status) { return status == "all" ? std::string() : status; }

}  // namespace

Result<AccountingSummary> GetAccountingSummary(const Client& client) {
  return decoded<AccountingSummary>(client.get(at("/summary")));
}
Result<std::vector<Account>> ListAccounts(const Client& client) {
  return decoded<std::vector<Account>>(client.get(at("/accounts")));
}
// Creates go through post. Updates below use PUT instead, which post cannot send because it only
// sends POST.
Status CreateAccount(const Client& client, const boost::json::value& account) { return post(client, "/accounts", account); }
Status UpdateAccount(const Client& client, std::uint64_t id, const boost::json::value& changes) {
  return ignored(client.doJSON("PUT", at("/accounts/{}", id), changes));
}
Result<std::vector<JournalEntry>> ListJournalEntries(const Client& client) {
  return decoded<std::vector<JournalEntry>>(client.get(at("/journal")));
}
Status CreateJournalEntry(const Client& client, const boost::json::value& entry) { return post(client, "/journal", entry); }
// Only the entry's id travels, so the reversal's details come from the server.
Status ReverseJournalEntry(const Client& client, std::uint64_t id) { return verb(client, "/journal/{}/reverse", id); }
Result<TrialBalance> GetTrialBalance(const Client& client) {
  return decoded<TrialBalance>(client.get(at("/reports/trial-balance")));
}
Result<IncomeStatement> GetIncomeStatement(const Client& client) {
  return decoded<IncomeStatement>(client.get(at("/reports/income-statement")));
}
Result<BalanceSheet> GetBalanceSheet(const Client& client) {
  return decoded<BalanceSheet>(client.get(at("/reports/balance-sheet")));
}
Result<CashFlow> GetCashFlow(const Client& client) { return decoded<CashFlow>(client.get(at("/reports/cash-flow"))); }
Result<GeneralLedger> GetGeneralLedger(const Client& client) { return decoded<GeneralLedger>(client.get(at("/ledger"))); }
Result<std::vector<Period>> ListPeriods(const Client& client) {
  return decoded<std::vector<Period>>(client.get(at("/periods")));
}
Status CreatePeriod(const Client& client, const boost::json::value& period) { return post(client, "/periods", period); }
// Posts with neither an id nor a body. The request names only the action.
Status RecalculateBalances(const Client& client) { return ignored(client.doJSON("POST", at("/recalculate"))); }
// The year-end close goes to /year-end-close with the screen's closing body.
Status CloseFinancialYear(const Client& client, const boost::json::value& closing) {
  return post(client, "/year-end-close", closing);
}
// The reconciled filter passes straight into the query. Unlike the status filters, "all" is not
// rewritten here.
Result<std::vector<BankTransaction>> ListBankTransactions(const Client& client, const std::string& reconciled) {
  return decoded<std::vector<BankTransaction>>(client.get(at("/bank-transactions"), given({{"reconciled", reconciled}})));
}
// The id is in the path, and the match body is the screen's own.
Status ReconcileTransaction(const Client& client, std::uint64_t id, const boost::json::value& match) {
  return ignored(client.doJSON("POST", at("/bank-transactions/{}/reconcile", id), match));
}

namespace {
// Describes only the imported field, because that is the one value UploadBankStatement takes from
// the upload's answer.
struct ImportCount {
  std::int64_t imported = 0;
};
BOOST_DESCRIBE_STRUCT(ImportCount, (), (imported))
}  // namespace

Result<std::int64_t> UploadBankStatement(const Client& client, const BankStatementUpload& upload) {
  // The upload record itself is the body, encoded through its describe list in the header.
  auto count = decoded<ImportCount>(client.doJSON("POST", at("/bank-statement/upload"), upload));
  // The error is rewrapped as std::unexpected because this Result holds an ImportCount while the
  // function returns a Result of std::int64_t.
  if (!count) return std::unexpected(count.error());
  return count->imported;
}

// Every text filter goes into the query unchanged. The page becomes text only when above 0, so
// page 3 sends "3" while 0 or -1 sends "", the same value as an unset filter. The outer
// std::optional is what lets a null answer decode.
Result<std::optional<AuditLogResponse>> ListAuditLogs(const Client& client, const std::string& staffId,
                                                      const std::string& entityType, const std::string& action,
                                                      const std::string& dateFrom, const std::string& dateTo,
                                                      const std::string& search, int page) {
  return decoded<std::optional<AuditLogResponse>>(
      client.get(at("/audit-logs"), given({{"staff_id", staffId},
                                           {"entity_type", entityType},
                                           {"action", action},
                                           {"date_from", dateFrom},
                                           {"date_to", dateTo},
                                           {"search", search},
                                           {"page", page > 0 ? std::to_string(page) : std::string()}})));
}

// statusFilter turns "all" into "" before the value reaches the query.
Result<std::vector<Invoice>> ListInvoices(const Client& client, const std::string& status) {
  return decoded<std::vector<Invoice>>(client.get(at("/invoices"), given({{"status", statusFilter(status)}})));
}
Status CreateInvoice(const Client& client, const boost::json::value& invoice) { return post(client, "/invoices", invoice); }
// Posts to the same /invoices path as CreateInvoice, but sends the typed SingleInvoiceRequest
// instead of a body built by the screen.
Status CreateSingleInvoice(const Client& client, const SingleInvoiceRequest& invoice) {
  return ignored(client.doJSON("POST", at("/invoices"), invoice));
}
// Bulk invoicing has its own /invoices/generate path; the selection body is the screen's.
Status GenerateInvoices(const Client& client, const boost::json::value& selection) {
  return post(client, "/invoices/generate", selection);
}
Status VoidInvoice(const Client& client, std::uint64_t id) { return verb(client, "/invoices/{}/void", id); }
// Reads the payments list under the accounting base. The name keeps it apart from other payment
// calls.
Result<std::vector<Payment>> ListAccountingPayments(const Client& client) {
  return decoded<std::vector<Payment>>(client.get(at("/payments")));
}
Status RecordPayment(const Client& client, const boost::json::value& payment) { return post(client, "/payments", payment); }
Result<std::vector<FeeCategory>> ListFeeCategories(const Client& client) {
  return decoded<std::vector<FeeCategory>>(client.get(at("/fee-categories")));
}
Status CreateFeeCategory(const Client& client, const boost::json::value& category) {
  return post(client, "/fee-categories", category);
}
Result<std::vector<FeeStructure>> ListFeeStructures(const Client& client) {
  return decoded<std::vector<FeeStructure>>(client.get(at("/fee-structures")));
}
Status CreateFeeStructure(const Client& client, const boost::json::value& structure) {
  return post(client, "/fee-structures", structure);
}
// Uses the same status handling as ListInvoices.
Result<std::vector<Expense>> ListExpenses(const Client& client, const std::string& status) {
  return decoded<std::vector<Expense>>(client.get(at("/expenses"), given({{"status", statusFilter(status)}})));
}
Status CreateExpense(const Client& client, const boost::json::value& expense) { return post(client, "/expenses", expense); }
// Approve, reject and pay are each a POST with no body to the expense's action path. Nothing here
// checks the expense's current status first.
Status ApproveExpense(const Client& client, std::uint64_t id) { return verb(client, "/expenses/{}/approve", id); }
Status RejectExpense(const Client& client, std::uint64_t id) { return verb(client, "/expenses/{}/reject", id); }
Status PayExpense(const Client& client, std::uint64_t id) { return verb(client, "/expenses/{}/pay", id); }
Result<std::vector<ExpenseCategory>> ListExpenseCategories(const Client& client) {
  return decoded<std::vector<ExpenseCategory>>(client.get(at("/expense-categories")));
}
Status CreateExpenseCategory(const Client& client, const boost::json::value& category) {
  return post(client, "/expense-categories", category);
}
Result<std::vector<Vendor>> ListVendors(const Client& client) {
  return decoded<std::vector<Vendor>>(client.get(at("/vendors")));
}
Status CreateVendor(const Client& client, const boost::json::value& vendor) { return post(client, "/vendors", vendor); }
// Vendor updates use PUT on the vendor's path, as account updates do.
Status UpdateVendor(const Client& client, std::uint64_t id, const boost::json::value& changes) {
  return ignored(client.doJSON("PUT", at("/vendors/{}", id), changes));
}
Result<std::vector<Budget>> ListBudgets(const Client& client) {
  return decoded<std::vector<Budget>>(client.get(at("/budgets")));
}
Status CreateBudget(const Client& client, const boost::json::value& budget) { return post(client, "/budgets", budget); }
// Budgets have only an approve action, posted with no body.
Status ApproveBudget(const Client& client, std::uint64_t id) { return verb(client, "/budgets/{}/approve", id); }
Result<std::vector<Discount>> ListDiscounts(const Client& client) {
  return decoded<std::vector<Discount>>(client.get(at("/discounts")));
}
Status CreateDiscount(const Client& client, const boost::json::value& discount) {
  return post(client, "/discounts", discount);
}

}  // namespace corvalen::api
