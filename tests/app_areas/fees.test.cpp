// The fee book, M-Pesa collections and bursaries.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using FeesCalls = AreaCalls;

// A payment with its nested student record; the first list row expects it back key for key inside
// the fees list, fractional amount included.
const std::string kPayment = R"({"id":3,"student_id":14,"student":{"id":14,"admission_number":"4100","name":"Amani Otieno",
  "form":2,"stream":"East","is_active":true},"paid_amount":1500.5,"payment_method":"Cash","mpesa_ref":"CSH-1",
  "balance":200,"paid_at":"2026-03-02T08:00:00Z"})";

// Fee book, summary, student search, arrears, term fees, export and reconciliation calls, all run
// as the owner so each reaches its request.
TEST_F(FeesCalls, FeeBook) {
  // Paging meta in the reply is lifted into total_pages, total and page beside the fees list, and
  // a search term adds search= after page. The student search encodes a space as %20 and still
  // sends an empty q=. Arrears send only non-empty filters, while the reconciliation list sends
  // both dates even when empty. A fractional form fails decoding as argument 1 with no request.
  // SetTermFee builds its body from four positional arguments and returns null though the reply
  // holds an object. Fields missing from the arrears and reconciliation replies come back as zeros
  // or empty lists.
  const Call calls[] = {
      {"ListFees", R"([1,""])", "GET /edu/api/v1/fees?page=1", "",
       R"({"success":true,"data":[)" + kPayment + R"(],"meta":{"page":1,"per_page":50,"total":51,"total_pages":2}})",
       R"({"fees":[)" + kPayment + R"(],"total_pages":2,"total":51,"page":1})"},
      // Without paging figures the counters stay 0 and the rows are kept; a
      // payment without its student carries an empty one.
      {"ListFees", R"([1,"ab"])", "GET /edu/api/v1/fees?page=1&search=ab", "",
       ok(R"([{"id":4,"student_id":9,"paid_amount":10,"payment_method":"MPESA","balance":0}])"),
       R"({"fees":[{"id":4,"student_id":9,"student":{"id":0,"admission_number":"","name":"","form":0,"stream":"",
            "is_active":false},"paid_amount":10,"payment_method":"MPESA","balance":0}],"total_pages":0,"total":0,"page":0})"},
      {"GetFeeSummary", "[]", "GET /edu/api/v1/fees/summary", "",
       ok(R"({"total_collected":10.5,"total_expected":100,"outstanding":89.5,"today_collections":2})"),
       R"({"total_collected":10.5,"total_expected":100,"outstanding":89.5,"today_collections":2})"},
      // The screen's body goes out unchanged, a null amount included.
      {"CreateFeePayment", R"([{"student_id":14,"paid_amount":null,"payment_method":"Cash","mpesa_ref":"CSH-1","term":1,"year":2026}])",
       "POST /edu/api/v1/fees", R"({"student_id":14,"paid_amount":null,"payment_method":"Cash","mpesa_ref":"CSH-1","term":1,"year":2026})",
       R"({"success":false,"error":{"code":"invalid_field","message":"Some fields are missing"}})",
       "error: [invalid_field] Some fields are missing", 400},
      {"SearchStudentsForFee", R"([""])", "GET /edu/api/v1/fees/search-students?q=", "", ok("[]"), "[]"},
      {"SearchStudentsForFee", R"(["am o"])", "GET /edu/api/v1/fees/search-students?q=am%20o", "",
       ok(R"([{"id":14,"name":"Amani Otieno","admission_number":"4100"}])"),
       R"([{"id":14,"name":"Amani Otieno","admission_number":"4100"}])"},
      {"GetStudentFeeStanding", "[14]", "GET /edu/api/v1/fees/student/14/standing", "",
       ok(R"({"student_id":14,"student_name":"Amani","total_expected":30000,"total_paid":10000,"balance":25000})"),
       R"({"student_id":14,"student_name":"Amani","total_expected":30000,"total_paid":10000,"balance":25000})"},
      {"ListArrears", R"(["",""])", "GET /edu/api/v1/fees/arrears", "", ok(R"({"arrears":[],"total":0,"defaulters":0})"),
       R"({"arrears":[],"total":0,"defaulters":0})"},
      {"ListArrears", R"(["","East"])", "GET /edu/api/v1/fees/arrears?stream=East", "", ok(R"({"total":5})"),
       R"({"arrears":[],"total":5,"defaulters":0})"},
      {"ListTermFees", "[]", "GET /edu/api/v1/fees/term-fees", "",
       ok(R"([{"id":1,"form":2,"term":1,"year":2026,"amount":17000.25}])"),
       R"([{"id":1,"form":2,"term":1,"year":2026,"amount":17000.25}])"},
      {"SetTermFee", "[2,1,2026,17000.25]", "POST /edu/api/v1/fees/term-fees",
       R"({"form":2,"term":1,"year":2026,"amount":17000.25})", ok("{}"), "null"},
      {"SetTermFee", "[2.5,1,2026,1]", "", "", "", "error: SetTermFee: argument 1: json: cannot decode number 2.5 into integer"},
      {"ExportFees", R"(["json"])", "GET /edu/api/v1/fees/export?format=json", "", ok(R"([{"admission":"4100"}])"),
       R"([{"admission":"4100"}])"},
      {"ListFeeReconciliation", R"(["",""])", "GET /edu/api/v1/fee-reconciliation?date_from=&date_to=", "",
       ok(R"({"date_from":"2026-03-01","date_to":"2026-03-15","period_total_collected":12.5,"period_payment_count":1,
             "daily_rows":[{"date":"2026-03-02","payment_count":1,"cash_amount":12.5,"total_collected":12.5}],
             "method_breakdown":[{"payment_method":"cash","total":12.5}]})"),
       R"({"daily_rows":[{"date":"2026-03-02","payment_count":1,"cash_amount":12.5,"mpesa_amount":0,"bank_amount":0,
             "cheque_amount":0,"other_amount":0,"total_collected":12.5}],"date_from":"2026-03-01","date_to":"2026-03-15",
             "period_total_collected":12.5,"period_payment_count":1,"inv_count":0,"inv_total_invoiced":0,
             "inv_total_balance":0,"total_outstanding":0,"method_breakdown":[{"payment_method":"cash","total":12.5}]})"},
      {"ExportFeeReconciliationCSV", R"(["2026-03-01","2026-03-15"])",
       "GET /edu/api/v1/fee-reconciliation/export?date_from=2026-03-01&date_to=2026-03-15", "",
       ok(R"({"csv":"a,b\n","filename":"fee_reconciliation_2026-03-01_2026-03-15.csv"})"),
       R"({"csv":"a,b\n","filename":"fee_reconciliation_2026-03-01_2026-03-15.csv"})"},
  };
  // Each row is checked on its own; check() swaps in the row's reply and current user under the
  // mutex before invoking.
  for (const Call& call : calls) check(call);
}

// A completed, reconciled transaction; both reconcile rows expect it back unchanged as the page's
// result.
const std::string kTransaction = R"({"id":8,"student_id":14,"student_name":"Amani","amount":1500,"reference":"4100",
  "payment_method":"MPESA","mpesa_ref":"SGH7Y6T5R4","transaction_date":"2026-03-02T08:00:00Z","status":"completed",
  "reconciled":true})";

// Mobile-money listings, the push request, reconciliation status and the paybill and config
// settings.
TEST_F(FeesCalls, Mpesa) {
  // A status of all sends no query while pending is sent as status=pending, and counts missing
  // from either reply come back as zeros beside the transaction list. The push returns the reply's
  // data as the result, including the phone the server reports. The 502 row shows an upstream
  // refusal reaching the page as the bracketed code and message. Both reconcile rows post their
  // body unchanged, an optional student_id included. The config update's sparse reply reads back
  // with empty text, false flags and configured false.
  const Call calls[] = {
      {"ListMpesaTransactions", R"(["all"])", "GET /edu/api/v1/mpesa/transactions", "",
       ok(R"({"transactions":[)" + kTransaction + R"(],"counts":{"completed":1,"total":1}})"),
       R"({"transactions":[)" + kTransaction + R"(],"counts":{"pending":0,"completed":1,"unreconciled":0,"total":1}})"},
      {"ListMpesaTransactions", R"(["pending"])", "GET /edu/api/v1/mpesa/transactions?status=pending", "",
       ok(R"({"transactions":[]})"), R"({"transactions":[],"counts":{"pending":0,"completed":0,"unreconciled":0,"total":0}})"},
      // No reference: the key is left out; the phone goes as typed.
      {"MpesaSTKPush", R"([{"student_id":14,"phone":"0712 345 678","amount":1500}])", "POST /edu/api/v1/mpesa/stk-push",
       R"({"student_id":14,"phone":"0712 345 678","amount":1500})",
       ok(R"({"checkout_request_id":"ws_CO_1","student_id":14,"phone":"254712345678","amount":1500,"status":"pending","message":"Sent"})"),
       R"({"checkout_request_id":"ws_CO_1","student_id":14,"phone":"254712345678","amount":1500,"status":"pending","message":"Sent"})"},
      {"MpesaSTKPush", R"([{"student_id":14,"phone":"254712345678","amount":10,"reference":"FEES"}])",
       "POST /edu/api/v1/mpesa/stk-push", R"({"student_id":14,"phone":"254712345678","amount":10,"reference":"FEES"})",
       R"({"success":false,"error":{"code":"upstream_error","message":"Daraja refused the request: 400.002.02 Bad Request - Invalid Amount"}})",
       "error: [upstream_error] Daraja refused the request: 400.002.02 Bad Request - Invalid Amount", 502},
      {"GetMpesaReconciliationStatus", "[]", "GET /edu/api/v1/mpesa/reconciliation", "",
       ok(R"({"total":3,"reconciled":1,"unreconciled":1,"total_amount":1500,"pending_amount":250.5})"),
       R"({"total":3,"reconciled":1,"unreconciled":1,"total_amount":1500,"pending_amount":250.5})"},
      {"ReconcileMpesaTransaction", R"([8,{"mpesa_ref":"SGH7Y6T5R4","amount":1500}])",
       "POST /edu/api/v1/mpesa/transactions/8/reconcile", R"({"mpesa_ref":"SGH7Y6T5R4","amount":1500})", ok(kTransaction),
       kTransaction},
      {"ReconcileMpesaTransaction", R"([8,{"mpesa_ref":"SGH7Y6T5R4","amount":1500,"student_id":14}])",
       "POST /edu/api/v1/mpesa/transactions/8/reconcile", R"({"mpesa_ref":"SGH7Y6T5R4","amount":1500,"student_id":14})",
       ok(kTransaction), kTransaction},
      {"GetPaybillSettings", "[]", "GET /edu/api/v1/mpesa/paybill", "",
       ok(R"({"paybill_number":"522522","account_number":"Admission number"})"),
       R"({"paybill_number":"522522","account_number":"Admission number"})"},
      {"GetDarajaConfig", "[]", "GET /edu/api/v1/mpesa/config", "",
       ok(R"({"consumer_key":"********abcd","consumer_secret":"********","pass_key":"********","short_code":"522522",
             "environment":"sandbox","test_mode":true,"configured":true})"),
       R"({"consumer_key":"********abcd","consumer_secret":"********","pass_key":"********","short_code":"522522",
           "environment":"sandbox","test_mode":true,"configured":true})"},
      // Every key goes out, `configured` never.
      {"UpdateDarajaConfig", R"([{"consumer_key":"","consumer_secret":"s","pass_key":"p","short_code":"522522",
                                   "environment":"production","test_mode":false,"configured":true}])",
       "PUT /edu/api/v1/mpesa/config",
       R"({"consumer_key":"","consumer_secret":"s","pass_key":"p","short_code":"522522","environment":"production","test_mode":false})",
       ok(R"({"environment":"production"})"),
       R"({"consumer_key":"","consumer_secret":"","pass_key":"","short_code":"","environment":"production","test_mode":false,"configured":false})"},
  };
  // An ASSERT failing inside check() ends that row only; the loop goes on to the next one.
  for (const Call& call : calls) check(call);
}

// Bursary listing, creation and disbursement, with award as a full record the create row expects
// back unchanged.
TEST_F(FeesCalls, Bursaries) {
  // Reused as the reply to both create and disbursement, so one record shows the award kept by one
  // call and dropped by the other.
  const std::string award = R"({"id":2,"student_id":14,"student_name":"Amani","type":"waiver","amount":8500,"percentage":50,
    "reason":"Orphan","approved_by":3,"disbursed_at":"2026-03-03T09:00:00Z","created_at":"2026-03-01T09:00:00Z"})";
  // Both list rows expect a summary block even though the replies send none, so every total and
  // the beneficiary count read as zero. A type of all sends no query while waiver is sent as
  // type=waiver. Disbursing returns null to the page even when the reply holds the award, and a
  // 409 reply becomes the conflict error with its message.
  const Call calls[] = {
      {"ListBursaries", R"(["all"])", "GET /edu/api/v1/bursaries", "", ok(R"({"bursaries":[)" + award + "]}"),
       R"({"bursaries":[)" + award + R"(],"summary":{"total_bursary":0,"total_scholarship":0,"total_waiver":0,
            "total_capitation":0,"total_disbursed":0,"beneficiary_count":0}})"},
      // A pending award has no disbursement date; the page reads null.
      {"ListBursaries", R"(["waiver"])", "GET /edu/api/v1/bursaries?type=waiver", "",
       ok(R"({"bursaries":[{"id":3,"student_id":14,"type":"grant","created_at":"2026-03-01T09:00:00Z"}]})"),
       R"({"bursaries":[{"id":3,"student_id":14,"type":"grant","amount":0,"percentage":0,"reason":"","approved_by":0,
            "disbursed_at":null,"created_at":"2026-03-01T09:00:00Z"}],"summary":{"total_bursary":0,"total_scholarship":0,
            "total_waiver":0,"total_capitation":0,"total_disbursed":0,"beneficiary_count":0}})"},
      {"CreateBursary", R"([{"student_id":14,"type":"waiver","amount":0,"percentage":50,"reason":"Orphan"}])",
       "POST /edu/api/v1/bursaries", R"({"student_id":14,"type":"waiver","amount":0,"percentage":50,"reason":"Orphan"})",
       ok(award), award},
      {"RecordBursaryDisbursement", "[2]", "POST /edu/api/v1/bursaries/2/disburse", "", ok(award), "null"},
      {"RecordBursaryDisbursement", "[2]", "POST /edu/api/v1/bursaries/2/disburse", "",
       R"({"success":false,"error":{"code":"conflict","message":"This award has already been disbursed"}})",
       "error: [conflict] This award has already been disbursed", 409},
  };
  // The rows run in order, so the second disbursement row's conflict reply does not depend on the
  // first having run.
  for (const Call& call : calls) check(call);
}

// Each method listed refuses the clerk: reads and exports need fees/view, payments, pushes and
// bursary creation need fees/create, and term fees, reconciliation, the config update and
// disbursement need fees/edit.
TEST_F(FeesCalls, Gates) {
  // ExportFeeRecords and ExportFeeStatements appear only in this table, so just their gate is
  // checked here.
  const std::string gates[][3] = {
      {"GetFeeSummary", "[]", "fees/view"},
      {"CreateFeePayment", "[{}]", "fees/create"},
      {"SearchStudentsForFee", R"([""])", "fees/view"},
      {"GetStudentFeeStanding", "[1]", "fees/view"},
      {"ListArrears", R"(["",""])", "fees/view"},
      {"ListTermFees", "[]", "fees/view"},
      {"SetTermFee", "[1,1,2026,1]", "fees/edit"},
      {"ExportFees", R"([""])", "fees/view"},
      {"ExportFeeRecords", "[]", "fees/view"},
      {"ExportFeeStatements", "[]", "fees/view"},
      {"ListFeeReconciliation", R"(["",""])", "fees/view"},
      {"ExportFeeReconciliationCSV", R"(["",""])", "fees/view"},
      {"ListMpesaTransactions", R"([""])", "fees/view"},
      {"MpesaSTKPush", "[{}]", "fees/create"},
      {"GetMpesaReconciliationStatus", "[]", "fees/view"},
      {"ReconcileMpesaTransaction", "[1,{}]", "fees/edit"},
      {"GetPaybillSettings", "[]", "fees/view"},
      {"GetDarajaConfig", "[]", "fees/view"},
      {"UpdateDarajaConfig", "[{}]", "fees/edit"},
      {"ListBursaries", R"([""])", "fees/view"},
      {"CreateBursary", "[{}]", "fees/create"},
      {"RecordBursaryDisbursement", "[1]", "fees/edit"},
  };
  // After the gates, the ungated list call proves the clerk's request reaches the server, and an
  // empty list reply without paging meta still yields zeroed counters.
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
  // The payment list has no gate: the clerk still asks the server.
  check({"ListFees", R"([1,""])", "GET /edu/api/v1/fees?page=1", "", ok("[]"), R"({"fees":[],"total_pages":0,"total":0,"page":0})",
         200, kClerk});
}

}  // namespace
}  // namespace corvalen::testing
