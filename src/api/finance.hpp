// The fee book: payments, the school's summary, a student's standing, arrears,
// global term fees and the daily reconciliation.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/students.hpp"

namespace corvalen::api {

// One payment as the server reports it: id is the payment's own key and student_id the learner's,
// with student carrying that learner's details next to the payment.
struct FeeRecord {
  std::uint64_t id = 0;
  std::uint64_t student_id = 0;
  Student student;  // empty fields when the server leaves it out
  // paid_amount is this payment alone, while balance is the learner's running figure after it, so
  // two records of one learner normally show different balances.
  double paid_amount = 0;
  std::string payment_method;
  std::string mpesa_ref;
  double balance = 0;  // the student's balance after this payment
  std::string paid_at;
  std::string created_at;

  // These are plain texts that must match member names in the describe list below; renaming
  // mpesa_ref, paid_at or created_at means changing this array as well.
  static constexpr std::array omit_empty{"mpesa_ref", "paid_at", "created_at"};
};
// Only the members listed here are visible to Boost.Describe, so a field added to FeeRecord but
// not to this list is invisible to anything that walks the description.
BOOST_DESCRIBE_STRUCT(FeeRecord, (),
                      (id, student_id, student, paid_amount, payment_method, mpesa_ref, balance, paid_at, created_at))

// One page of payments; the counters come from the reply's paging figures.
struct FeeListResponse {
  // Holds only the records of the current page; total_pages, total and page are the reply's paging
  // figures, not counts taken from fees.size().
  std::vector<FeeRecord> fees;
  int total_pages = 0;
  std::int64_t total = 0;
  int page = 0;
};
BOOST_DESCRIBE_STRUCT(FeeListResponse, (), (fees, total_pages, total, page))

struct FeeSummary {
  // All four figures are the server's as computed; nothing here checks that outstanding equals
  // total_expected minus total_collected.
  double total_collected = 0;
  double total_expected = 0;
  double outstanding = 0;
  double today_collections = 0;
};
BOOST_DESCRIBE_STRUCT(FeeSummary, (), (total_collected, total_expected, outstanding, today_collections))

// Expected and paid are this term's; the balance is what is owed overall.
struct StudentFeeStanding {
  std::uint64_t student_id = 0;
  std::string student_name;
  double total_expected = 0;
  double total_paid = 0;
  double balance = 0;
};
BOOST_DESCRIBE_STRUCT(StudentFeeStanding, (), (student_id, student_name, total_expected, total_paid, balance))

struct ArrearRow {
  // One learner who owes fees, with the guardian's name and phone; form is a number while stream
  // is a name.
  std::uint64_t student_id = 0;
  std::string name;
  std::string admission_number;
  int form = 0;
  std::string stream;
  std::string guardian_name;
  std::string guardian_phone;
  double outstanding = 0;
};
BOOST_DESCRIBE_STRUCT(ArrearRow, (),
                      (student_id, name, admission_number, form, stream, guardian_name, guardian_phone, outstanding))

struct ArrearsResponse {
  // total and defaulters are the server's figures for the filter used and are not recomputed from
  // the arrears rows.
  std::vector<ArrearRow> arrears;
  double total = 0;
  int defaulters = 0;
};
BOOST_DESCRIBE_STRUCT(ArrearsResponse, (), (arrears, total, defaulters))

struct TermFee {
  // One amount for each form, term and year; SetTermFee sends these same four values and takes no
  // id.
  std::uint64_t id = 0;
  int form = 0;
  int term = 0;
  int year = 0;
  double amount = 0;
};
BOOST_DESCRIBE_STRUCT(TermFee, (), (id, form, term, year, amount))

struct DailyReconcRow {
  // One day of the reconciliation: payment_count is that day's number of payments, and the five
  // method amounts split that day's takings by how they were paid.
  std::string date;
  std::int64_t payment_count = 0;
  double cash_amount = 0;
  double mpesa_amount = 0;
  double bank_amount = 0;
  double cheque_amount = 0;
  double other_amount = 0;
  double total_collected = 0;
};
BOOST_DESCRIBE_STRUCT(DailyReconcRow, (),
                      (date, payment_count, cash_amount, mpesa_amount, bank_amount, cheque_amount, other_amount,
                       total_collected))

struct MethodBreakdown {
  std::string payment_method;
  double total = 0;
};
BOOST_DESCRIBE_STRUCT(MethodBreakdown, (), (payment_method, total))

struct FeeReconciliationResponse {
  // The period_ fields cover the whole range from date_from to date_to, and method_breakdown holds
  // one total per payment method.
  std::vector<DailyReconcRow> daily_rows;
  std::string date_from;
  std::string date_to;
  double period_total_collected = 0;
  std::int64_t period_payment_count = 0;
  std::int64_t inv_count = 0;
  double inv_total_invoiced = 0;
  double inv_total_balance = 0;
  double total_outstanding = 0;
  std::vector<MethodBreakdown> method_breakdown;
};
BOOST_DESCRIBE_STRUCT(FeeReconciliationResponse, (),
                      (daily_rows, date_from, date_to, period_total_collected, period_payment_count, inv_count,
                       inv_total_invoiced, inv_total_balance, total_outstanding, method_breakdown))

struct ExportFeeReconciliationCSVResult {
  // The file's text and a name to save it under, the same shape as the KEMIS and KNEC exports.
  std::string csv;
  std::string filename;
};
BOOST_DESCRIBE_STRUCT(ExportFeeReconciliationCSVResult, (), (csv, filename))

// "page" always, "search" only when not empty.
Result<FeeListResponse> ListFees(const Client& client, int page, std::string_view search);
// Takes no filter, so each call returns the same school-wide figures.
Result<FeeSummary> GetFeeSummary(const Client& client);
// The body the screen built, sent unchanged.
Status CreateFeePayment(const Client& client, const boost::json::value& payment);
// "q" always, even when empty.
Result<boost::json::value> SearchStudentsForFee(const Client& client, std::string_view query);
Result<StudentFeeStanding> GetStudentFeeStanding(const Client& client, std::uint64_t studentId);
// "form" and "stream" only when not empty.
Result<ArrearsResponse> ListArrears(const Client& client, std::string_view form, std::string_view stream);
// Takes no filter; the whole list comes back in one reply, with no paging.
Result<std::vector<TermFee>> ListTermFees(const Client& client);
// form, term, year and amount match TermFee's fields; no id is passed in.
Status SetTermFee(const Client& client, int form, int term, int year, double amount);
// "format" always.
Result<boost::json::value> ExportFees(const Client& client, std::string_view format);
// Both dates always, even when empty.
Result<FeeReconciliationResponse> ListFeeReconciliation(const Client& client, std::string_view dateFrom,
                                                        std::string_view dateTo);
// Takes the range as two texts, like ListFeeReconciliation, and returns the file's text with its
// name rather than the rows.
Result<ExportFeeReconciliationCSVResult> ExportFeeReconciliationCSV(const Client& client, std::string_view dateFrom,
                                                                    std::string_view dateTo);

}  // namespace corvalen::api
