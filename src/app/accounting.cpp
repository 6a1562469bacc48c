// The school's books: one row per bound method, with its gate.
#include "api/accounting.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

namespace {

// The two methods that build their request body from the page's arguments.
Status createSingleInvoice(App& app, std::int64_t studentId, int term, int year, std::string description,
                           double totalAmount, std::int64_t feeCategoryId) {
  // The braced list fills the request's fields by position, so its order must follow that type's
  // field order; the description is moved in, not copied.
  return api::CreateSingleInvoice(app.client(), {studentId, term, year, std::move(description), totalAmount, feeCategoryId});
}

// The page's csv text, six column arguments, header flag and format name are packed by position
// into the one record api::UploadBankStatement takes.
Result<std::int64_t> uploadBankStatement(App& app, std::string csv, int dateCol, int descCol, int refCol, int amountCol,
                                         int debitCol, int creditCol, bool hasHeader, std::string format) {
  return api::UploadBankStatement(app.client(), {std::move(csv), dateCol, descCol, refCol, amountCol, debitCol, creditCol,
                                                 hasHeader, std::move(format)});
}

}  // namespace

// Every gated row here uses the fees module: view for reads, create for new records and edit for
// any change to an existing one; no row asks for delete.
void registerAccountingMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("GetAccountingSummary",                 gated(app, "fees", "view",   bound(app, api::GetAccountingSummary)));
  // Rows without a name list still go through gated(...) and bound(...) the same way as those with
  // one.
  registry.add("ListAccounts",                         gated(app, "fees", "view",   bound(app, api::ListAccounts)));
  registry.add("CreateAccount", {"account"},           gated(app, "fees", "create", bound(app, api::CreateAccount)));
  registry.add("UpdateAccount", {"id", "changes"},     gated(app, "fees", "edit",   bound(app, api::UpdateAccount)));
  registry.add("ListJournalEntries",                   gated(app, "fees", "view",   bound(app, api::ListJournalEntries)));
  registry.add("CreateJournalEntry", {"entry"},        gated(app, "fees", "create", bound(app, api::CreateJournalEntry)));
  // Reversing a journal entry is checked as an edit, not a delete.
  registry.add("ReverseJournalEntry", {"id"},          gated(app, "fees", "edit",   bound(app, api::ReverseJournalEntry)));
  registry.add("GetTrialBalance",                      gated(app, "fees", "view",   bound(app, api::GetTrialBalance)));
  registry.add("GetIncomeStatement",                   gated(app, "fees", "view",   bound(app, api::GetIncomeStatement)));
  registry.add("GetBalanceSheet",                      gated(app, "fees", "view",   bound(app, api::GetBalanceSheet)));
  registry.add("GetCashFlow",                          gated(app, "fees", "view",   bound(app, api::GetCashFlow)));
  registry.add("GetGeneralLedger",                     gated(app, "fees", "view",   bound(app, api::GetGeneralLedger)));
  registry.add("ListPeriods",                          gated(app, "fees", "view",   bound(app, api::ListPeriods)));
  registry.add("CreatePeriod", {"period"},             gated(app, "fees", "create", bound(app, api::CreatePeriod)));
  // Recalculating balances and closing the financial year change stored figures, so both need
  // fees/edit.
  registry.add("RecalculateBalances",                  gated(app, "fees", "edit",   bound(app, api::RecalculateBalances)));
  registry.add("CloseFinancialYear", {"closing"},      gated(app, "fees", "edit",   bound(app, api::CloseFinancialYear)));
  // The single reconciled argument is handed as is to api::ListBankTransactions.
  registry.add("ListBankTransactions", {"reconciled"}, gated(app, "fees", "view",   bound(app, api::ListBankTransactions)));
  registry.add("ReconcileTransaction", {"id", "match"}, gated(app, "fees", "edit",  bound(app, api::ReconcileTransaction)));
  // A lambda stands in for bound() so the page can send nine flat arguments; the helper above
  // packs them into the one record the operation needs.
  registry.add("UploadBankStatement", {"csv", "dateCol", "descCol", "refCol", "amountCol", "debitCol", "creditCol", "hasHeader", "format"},
               gated(app, "fees", "edit", [&app](std::string csv, int dateCol, int descCol, int refCol, int amountCol, int debitCol,
                                                 int creditCol, bool hasHeader, std::string format) {
                 // The lambda takes both strings by value, so moving them on to the helper costs
                 // no copy.
                 return uploadBankStatement(app, std::move(csv), dateCol, descCol, refCol, amountCol, debitCol, creditCol,
                                            hasHeader, std::move(format));
               }));
  // Audit logs take seven filter and paging arguments and are read under fees/view, not a module
  // of their own.
  registry.add("ListAuditLogs", {"staffId", "entityType", "action", "dateFrom", "dateTo", "search", "page"},
               gated(app, "fees", "view", bound(app, api::ListAuditLogs)));

  // Invoice and expense lists each take one status argument, passed through to their operation.
  registry.add("ListInvoices", {"status"},             gated(app, "fees", "view",   bound(app, api::ListInvoices)));
  // CreateInvoice takes one invoice object, while CreateSingleInvoice below takes its six fields
  // one by one.
  registry.add("CreateInvoice", {"invoice"},           gated(app, "fees", "create", bound(app, api::CreateInvoice)));
  // The same flat-argument pattern as UploadBankStatement, with the fields packed by
  // createSingleInvoice.
  registry.add("CreateSingleInvoice", {"studentId", "term", "year", "description", "totalAmount", "feeCategoryId"},
               gated(app, "fees", "create", [&app](std::int64_t studentId, int term, int year, std::string description,
                                                   double totalAmount, std::int64_t feeCategoryId) {
                 return createSingleInvoice(app, studentId, term, year, std::move(description), totalAmount, feeCategoryId);
               }));
  // Generating invoices from a selection creates records, so it needs fees/create rather than
  // edit.
  registry.add("GenerateInvoices", {"selection"},      gated(app, "fees", "create", bound(app, api::GenerateInvoices)));
  // Voiding an invoice is checked as an edit of it, not a delete.
  registry.add("VoidInvoice", {"id"},                  gated(app, "fees", "edit",   bound(app, api::VoidInvoice)));
  registry.add("ListAccountingPayments",               gated(app, "fees", "view",   bound(app, api::ListAccountingPayments)));
  registry.add("RecordPayment", {"payment"},           gated(app, "fees", "create", bound(app, api::RecordPayment)));
  registry.add("ListFeeCategories",                    gated(app, "fees", "view",   bound(app, api::ListFeeCategories)));
  // ListFeeCategoriesLocal is a second page name for api::ListFeeCategories with the same
  // fees/view gate.
  registry.add("ListFeeCategoriesLocal",               gated(app, "fees", "view",   bound(app, api::ListFeeCategories)));
  registry.add("CreateFeeCategory", {"category"},      gated(app, "fees", "create", bound(app, api::CreateFeeCategory)));
  registry.add("ListFeeStructures",                    gated(app, "fees", "view",   bound(app, api::ListFeeStructures)));
  registry.add("CreateFeeStructure", {"structure"},    gated(app, "fees", "create", bound(app, api::CreateFeeStructure)));
  registry.add("ListExpenses", {"status"},             gated(app, "fees", "view",   bound(app, api::ListExpenses)));
  registry.add("CreateExpense", {"expense"},           gated(app, "fees", "create", bound(app, api::CreateExpense)));
  // Approving, rejecting and paying an expense each change an existing expense, so all three need
  // fees/edit.
  registry.add("ApproveExpense", {"id"},               gated(app, "fees", "edit",   bound(app, api::ApproveExpense)));
  registry.add("RejectExpense", {"id"},                gated(app, "fees", "edit",   bound(app, api::RejectExpense)));
  registry.add("PayExpense", {"id"},                   gated(app, "fees", "edit",   bound(app, api::PayExpense)));
  registry.add("ListExpenseCategories",                gated(app, "fees", "view",   bound(app, api::ListExpenseCategories)));
  // No gate here: the server checks fees/create.
  registry.add("CreateExpenseCategory", {"category"},  bound(app, api::CreateExpenseCategory));
  // Vendors and budgets follow the same split: view to list, create to add, edit to change or
  // approve.
  registry.add("ListVendors",                          gated(app, "fees", "view",   bound(app, api::ListVendors)));
  registry.add("CreateVendor", {"vendor"},             gated(app, "fees", "create", bound(app, api::CreateVendor)));
  registry.add("UpdateVendor", {"id", "changes"},      gated(app, "fees", "edit",   bound(app, api::UpdateVendor)));
  registry.add("ListBudgets",                          gated(app, "fees", "view",   bound(app, api::ListBudgets)));
  registry.add("CreateBudget", {"budget"},             gated(app, "fees", "create", bound(app, api::CreateBudget)));
  // Approving a budget needs fees/edit, the same as approving an expense.
  registry.add("ApproveBudget", {"id"},                gated(app, "fees", "edit",   bound(app, api::ApproveBudget)));
  registry.add("ListDiscounts",                        gated(app, "fees", "view",   bound(app, api::ListDiscounts)));
  // Discounts can be listed and created here; no row changes or removes one.
  registry.add("CreateDiscount", {"discount"},         gated(app, "fees", "create", bound(app, api::CreateDiscount)));
  // clang-format on
}

}  // namespace corvalen
