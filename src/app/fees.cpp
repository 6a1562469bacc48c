// The fee book, M-Pesa collections and bursaries: one row per bound method,
// with its gate. Every fee method but ListFees checks the module "fees".
#include <boost/json.hpp>

#include "api/bursaries.hpp"
#include "api/finance.hpp"
#include "api/mpesa.hpp"
#include "app/bound.hpp"
#include "app/documents.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

namespace {
// Both fee buttons save the one statement export; only the offered name differs.
auto feeExport(App& app, const char* defaultName) {
  // The lambda keeps a reference to app, so app must outlive the registered method. defaultName is
  // held as a bare pointer, which works because both callers pass string literals. The null body
  // makes DownloadPDF fetch with a GET, and an empty saved path means the user cancelled.
  return [&app, defaultName]() { return DownloadPDF(app, "/edu/api/v1/fees/export", nullptr, defaultName); };
}
}  // namespace

// Every row except ListFees wraps its api call in gated, so the permission check runs before any
// request is made. Reads and exports need view; new payments, pushes and bursaries need create;
// settings, reconciliation and disbursements need edit.
void registerFeesMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("ListFees", {"page", "search"},                                                 bound(app, api::ListFees));
  registry.add("GetFeeSummary", {},                           gated(app, "fees", "view",   bound(app, api::GetFeeSummary)));
  registry.add("CreateFeePayment", {"payment"},               gated(app, "fees", "create", bound(app, api::CreateFeePayment)));
  registry.add("SearchStudentsForFee", {"query"},             gated(app, "fees", "view",   bound(app, api::SearchStudentsForFee)));
  registry.add("GetStudentFeeStanding", {"studentId"},        gated(app, "fees", "view",   bound(app, api::GetStudentFeeStanding)));
  registry.add("ListArrears", {"form", "stream"},             gated(app, "fees", "view",   bound(app, api::ListArrears)));
  registry.add("ListTermFees", {},                            gated(app, "fees", "view",   bound(app, api::ListTermFees)));
  registry.add("SetTermFee", {"form", "term", "year", "amount"}, gated(app, "fees", "edit", bound(app, api::SetTermFee)));
  registry.add("ExportFees", {"format"},                      gated(app, "fees", "view",   bound(app, api::ExportFees)));
  // Because the gate runs first, a user without fees/view gets the gate's error and never sees a
  // save dialog.
  registry.add("ExportFeeRecords", {},                        gated(app, "fees", "view",   feeExport(app, "Fee_Records.csv")));
  registry.add("ExportFeeStatements", {},                     gated(app, "fees", "view",   feeExport(app, "Fee_Statements.csv")));
  // The reconciliation list and its CSV export take the same date range under the same view right,
  // so anyone who can read the list can also export it.
  registry.add("ListFeeReconciliation", {"dateFrom", "dateTo"},      gated(app, "fees", "view", bound(app, api::ListFeeReconciliation)));
  registry.add("ExportFeeReconciliationCSV", {"dateFrom", "dateTo"}, gated(app, "fees", "view", bound(app, api::ExportFeeReconciliationCSV)));

  registry.add("ListMpesaTransactions", {"status"},           gated(app, "fees", "view",   bound(app, api::ListMpesaTransactions)));
  // Starting a payment push is a create action, while matching a transaction later with
  // ReconcileMpesaTransaction needs edit.
  registry.add("MpesaSTKPush", {"request"},                   gated(app, "fees", "create", bound(app, api::MpesaSTKPush)));
  registry.add("GetMpesaReconciliationStatus", {},            gated(app, "fees", "view",   bound(app, api::GetMpesaReconciliationStatus)));
  registry.add("ReconcileMpesaTransaction", {"id", "request"}, gated(app, "fees", "edit",  bound(app, api::ReconcileMpesaTransaction)));
  registry.add("GetPaybillSettings", {},                      gated(app, "fees", "view",   bound(app, api::GetPaybillSettings)));
  // Reading the Daraja configuration needs only view, while changing it needs edit.
  registry.add("GetDarajaConfig", {},                         gated(app, "fees", "view",   bound(app, api::GetDarajaConfig)));
  registry.add("UpdateDarajaConfig", {"update"},              gated(app, "fees", "edit",   bound(app, api::UpdateDarajaConfig)));

  // Bursaries are also under the fees module, so fees rights alone control them.
  registry.add("ListBursaries", {"type"},                     gated(app, "fees", "view",   bound(app, api::ListBursaries)));
  registry.add("CreateBursary", {"request"},                  gated(app, "fees", "create", bound(app, api::CreateBursary)));
  registry.add("RecordBursaryDisbursement", {"id"},           gated(app, "fees", "edit",   bound(app, api::RecordBursaryDisbursement)));
  // clang-format on
}

}  // namespace corvalen
