// The books: every accounting method's request, the bodies the service
// builds itself, the query rules and the gates.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using AccountingCalls = AreaCalls;

// kBase is the path prefix shared by every accounting request in these tables.
const std::string kBase = "/edu/api/v1/accounting";

// The summary is both the server reply and the expected answer, so every amount goes through
// unchanged, including 0.0 values.
TEST_F(AccountingCalls, ReadsSendTheirQueryOnlyWhenGiven) {
  // Amounts are doubles both ways.
  const std::string summary = R"({"total_income":1500.5,"total_expenses":0.0,"net_balance":1500.5,"total_invoiced":9000.0,
    "total_collected":4000.0,"cash_position":2500.0,"invoices_balance":5000.0,"total_asset":7500.0,"total_liability":0.0,
    "total_equity":7500.0})";
  // For invoices and expenses, "all" and the empty string send no query, and any other value goes
  // out as status=value. For bank transactions, the empty string sends nothing and "false" sends
  // reconciled=false. Fields the server omits are filled with defaults: empty strings, false, 0 or
  // 0.0, and a zeroed account object for fee categories.
  const Call calls[] = {
      {"GetAccountingSummary", "[]", "GET " + kBase + "/summary", "", ok(summary), summary},
      {"ListInvoices", R"(["all"])", "GET " + kBase + "/invoices", "", ok("[]"), "[]"},
      {"ListInvoices", R"([""])", "GET " + kBase + "/invoices", "", ok("[]"), "[]"},
      {"ListInvoices", R"(["paid"])", "GET " + kBase + "/invoices?status=paid", "", ok("[]"), "[]"},
      {"ListInvoices", R"(["partially_paid"])", "GET " + kBase + "/invoices?status=partially_paid", "", ok("[]"), "[]"},
      {"ListExpenses", R"(["all"])", "GET " + kBase + "/expenses", "", ok("[]"), "[]"},
      {"ListExpenses", R"(["paid"])", "GET " + kBase + "/expenses?status=paid", "", ok("[]"), "[]"},
      {"ListBankTransactions", R"([""])", "GET " + kBase + "/bank-transactions", "", ok("[]"), "[]"},
      {"ListBankTransactions", R"(["false"])", "GET " + kBase + "/bank-transactions?reconciled=false", "", ok("[]"), "[]"},
      // The same request and the same list from both names.
      {"ListFeeCategories", "[]", "GET " + kBase + "/fee-categories", "",
       ok(R"([{"id":3,"name":"Boarding"}])"),
       R"([{"id":3,"name":"Boarding","description":"","is_active":false,"income_account_id":0,
            "account":{"id":0,"code":"","name":""}}])"},
      {"ListFeeCategoriesLocal", "[]", "GET " + kBase + "/fee-categories", "",
       ok(R"([{"id":3,"name":"Boarding"}])"),
       R"([{"id":3,"name":"Boarding","description":"","is_active":false,"income_account_id":0,
            "account":{"id":0,"code":"","name":""}}])"},
      // The student is passed through whole, with whatever keys it has.
      {"ListInvoices", R"(["all"])", "GET " + kBase + "/invoices", "",
       ok(R"([{"id":1,"student_id":4,"invoice_number":"INV-000001","total_amount":2500.75,"student":{"name":"Amani","house":"Kilima"}}])"),
       R"([{"id":1,"student_id":4,"invoice_number":"INV-000001","total_amount":2500.75,"paid_amount":0.0,"balance":0.0,
            "status":"","due_date":"","issue_date":"","student":{"name":"Amani","house":"Kilima"},"term":0,"year":0,
            "description":""}])"},
      {"GetTrialBalance", "[]", "GET " + kBase + "/reports/trial-balance", "",
       ok(R"({"total_debit":10,"total_credit":10,"balanced":true})"),
       R"({"rows":[],"total_debit":10.0,"total_credit":10.0,"balanced":true})"},
      {"GetGeneralLedger", "[]", "GET " + kBase + "/ledger", "", ok(R"({"entries":[]})"), "{}"},
      {"ListAccountingPayments", "[]", "GET " + kBase + "/payments", "", ok("[]"), "[]"},
      {"GetCashFlow", "[]", "GET " + kBase + "/reports/cash-flow", "", ok(R"({"net_cash_flow":-20.5})"),
       R"({"operating_cash_flow":0.0,"investing_cash_flow":0.0,"financing_cash_flow":0.0,"net_cash_flow":-20.5,"period_start":""})"},
  };
  // The trial balance's integer totals come back as doubles with an empty rows list. The ledger's
  // entries key is dropped, leaving {}. Cash flow fills the missing flows with 0.0 and
  // period_start with an empty string.
  for (const Call& call : calls) check(call);
}

// The page object is both the reply and the answer, so it passes through unchanged.
TEST_F(AccountingCalls, TheAuditLogQueryAndReply) {
  const std::string page = R"({"logs":[{"id":9,"staff_id":2,"staff_name":"Esther","action":"login","entity_type":"session",
    "entity_id":2,"details":"{}","ip_address":"10.0.0.5","created_at":"2026-03-05T14:07:00.000Z"}],
    "entity_types":["session"],"staff_list":[{"id":2,"name":"Esther"}],"total":51,"total_pages":2,"page":2})";
  // The seven arguments map in order to staff_id, entity_type, action, date_from, date_to, search
  // and page. Empty strings and page 0 add no key. In the full row, the query keys come out in
  // alphabetical order and the space in "INV 7" becomes "+". Null data answers null, and a missing
  // data key is an error.
  const Call calls[] = {
      {"ListAuditLogs", R"(["","","","","","",0])", "GET " + kBase + "/audit-logs", "", ok(page), page},
      {"ListAuditLogs", R"(["","","","","","",2])", "GET " + kBase + "/audit-logs?page=2", "", ok(page), page},
      {"ListAuditLogs", R"(["","","login","","","",0])", "GET " + kBase + "/audit-logs?action=login", "", ok(page), page},
      {"ListAuditLogs", R"(["2","invoices","void","2026-03-01","2026-03-31","INV 7",1])",
       "GET " + kBase + "/audit-logs?action=void&date_from=2026-03-01&date_to=2026-03-31&entity_type=invoices&page=1&search=INV+7&staff_id=2",
       "", ok(page), page},
      {"ListAuditLogs", R"(["","","","","","",0])", "GET " + kBase + "/audit-logs", "", ok("null"), "null"},
      {"ListAuditLogs", R"(["","","","","","",0])", "GET " + kBase + "/audit-logs", "", R"({"success":true})",
       "error: no data in response"},
  };
  for (const Call& call : calls) check(call);
}

// Object arguments such as the journal entry and the payment are forwarded as given.
// CreateSingleInvoice builds its body from six positional arguments, and ReconcileTransaction
// sends its second argument alone as the body "12". Most writes answer null whatever the server
// returns. An error envelope sent with 409 or 400 reaches the page as "[code] message".
TEST_F(AccountingCalls, WritesSendTheScreensBodyOrTheOneTheServiceBuilds) {
  // UploadBankStatement maps its nine positional arguments onto csv, the six column indexes,
  // has_header and format.
  const Call calls[] = {
      {"CreateJournalEntry", R"([{"date":"2026-03-05T00:00:00Z","description":"Hall hire","lines":[{"account_id":1,"debit_amount":2000.5,"credit_amount":0}]}])",
       "POST " + kBase + "/journal",
       R"({"date":"2026-03-05T00:00:00Z","description":"Hall hire","lines":[{"account_id":1,"debit_amount":2000.5,"credit_amount":0}]})",
       ok(R"({"id":12})"), "null"},
      {"ReverseJournalEntry", "[12]", "POST " + kBase + "/journal/12/reverse", "", ok("{}"), "null"},
      {"ReverseJournalEntry", "[12]", "POST " + kBase + "/journal/12/reverse", "",
       R"({"success":false,"error":{"code":"conflict","message":"This entry has already been reversed"}})",
       "error: [conflict] This entry has already been reversed", 409},
      {"CreateSingleInvoice", R"([42,2,2026,"Trip",1500.5,0])", "POST " + kBase + "/invoices",
       R"({"student_id":42,"term":2,"year":2026,"description":"Trip","total_amount":1500.5,"fee_category_id":0})",
       ok(R"({"id":3})"), "null"},
      {"GenerateInvoices", R"([{"form":3,"term":2,"year":2026}])", "POST " + kBase + "/invoices/generate",
       R"({"form":3,"term":2,"year":2026})", ok(R"({"created":75,"skipped":0})"), "null"},
      {"VoidInvoice", "[3]", "POST " + kBase + "/invoices/3/void", "", ok("{}"), "null"},
      {"RecordPayment", R"([{"student_id":42,"amount":500,"method":"M-Pesa","reference":"QK7H2LM9XA","account_id":0}])",
       "POST " + kBase + "/payments", R"({"student_id":42,"amount":500,"method":"M-Pesa","reference":"QK7H2LM9XA","account_id":0})",
       ok(R"({"id":8,"receipt_number":"RCT-000008"})"), "null"},
      {"ReconcileTransaction", "[4,12]", "POST " + kBase + "/bank-transactions/4/reconcile", "12", ok("{}"), "null"},
      // No debit or credit column: both -1; the answer is the server's count of lines imported.
      {"UploadBankStatement", R"(["Date,Desc,Ref,Amount\n03/02/2026,Fees,R1,1500\n",0,1,2,3,-1,-1,true,"DD/MM/YYYY"])",
       "POST " + kBase + "/bank-statement/upload",
       R"({"csv":"Date,Desc,Ref,Amount\n03/02/2026,Fees,R1,1500\n","date_col":0,"desc_col":1,"ref_col":2,"amount_col":3,
           "debit_col":-1,"credit_col":-1,"has_header":true,"format":"DD/MM/YYYY"})",
       ok(R"({"imported":1,"skipped":0})"), "1"},
      {"UploadBankStatement", R"(["x",0,1,2,3,-1,-1,true,"DD/MM/YYYY"])", "POST " + kBase + "/bank-statement/upload", kNotJSON,
       R"({"success":false,"error":{"code":"invalid_field","message":"Line 1: \"x\" is not a date written DD/MM/YYYY"}})",
       "error: [invalid_field] Line 1: \"x\" is not a date written DD/MM/YYYY", 400},
      {"CloseFinancialYear", R"([{"year":2026,"term":0}])", "POST " + kBase + "/year-end-close", R"({"year":2026,"term":0})",
       ok("{}"), "null"},
      {"RecalculateBalances", "[]", "POST " + kBase + "/recalculate", "", ok("{}"), "null"},
      {"UpdateAccount", R"([7,{"name":"Petty Cash"}])", "PUT " + kBase + "/accounts/7", R"({"name":"Petty Cash"})", ok("{}"), "null"},
      {"RejectExpense", "[5]", "POST " + kBase + "/expenses/5/reject", "", ok("{}"), "null"},
      {"UpdateVendor", R"([2,{"address":"Box 12, Nakuru"}])", "PUT " + kBase + "/vendors/2", R"({"address":"Box 12, Nakuru"})",
       ok("{}"), "null"},
      {"ApproveBudget", "[6]", "POST " + kBase + "/budgets/6/approve", "", ok("{}"), "null"},
  };
  for (const Call& call : calls) check(call);
}

// All of these gates are in the fees module. Creating uses create. Editing, reversing, closing,
// uploading, voiding, paying and rejecting use edit. Summaries, lists and reports use view.
TEST_F(AccountingCalls, Gates) {
  const std::string gates[][3] = {
      {"GetAccountingSummary", "[]", "fees/view"},       {"ListAccounts", "[]", "fees/view"},
      {"CreateAccount", "[{}]", "fees/create"},          {"UpdateAccount", "[1,{}]", "fees/edit"},
      {"CreateJournalEntry", "[{}]", "fees/create"},     {"ReverseJournalEntry", "[1]", "fees/edit"},
      {"GetBalanceSheet", "[]", "fees/view"},            {"CloseFinancialYear", "[{}]", "fees/edit"},
      {"UploadBankStatement", R"(["",0,1,2,3,-1,-1,true,""])", "fees/edit"},
      {"ListAuditLogs", R"(["","","","","","",0])", "fees/view"},
      {"CreateSingleInvoice", R"([1,1,2026,"",1,0])", "fees/create"},
      {"VoidInvoice", "[1]", "fees/edit"},               {"RecordPayment", "[{}]", "fees/create"},
      {"PayExpense", "[1]", "fees/edit"},                {"RejectExpense", "[1]", "fees/edit"},
      {"ListFeeCategoriesLocal", "[]", "fees/view"},     {"CreateDiscount", "[{}]", "fees/create"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
  // Creating an expense category has no gate of its own: the server decides.
  check({"CreateExpenseCategory", R"([{"name":"Transport"}])", "POST " + kBase + "/expense-categories", R"({"name":"Transport"})",
         R"({"success":false,"error":{"code":"forbidden","message":"You may not create in fees"}})",
         "error: [forbidden] You may not create in fees", 403, kClerk});
}

}  // namespace
}  // namespace corvalen::testing
