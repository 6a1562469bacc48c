/*
 * Fee, term-fee and reconciliation calls on the Client. Most pass the reply to one helper that
 * decodes the data into a record type, ignores it, or hands it on raw. ListFees reads the data and
 * paging meta itself to fill a FeeListResponse.
 */
#include "api/finance.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

namespace {
// The body of SetTermFee. It is described with Boost.Describe so the template doJSON overload can
// encode it, with the JSON keys named after its members.
struct TermFeeBody {
  int form = 0;
  int term = 0;
  int year = 0;
  double amount = 0;
};
BOOST_DESCRIBE_STRUCT(TermFeeBody, (), (form, term, year, amount))
}  // namespace

Result<FeeListResponse> ListFees(const Client& client, int page, std::string_view search) {
  Query query{{"page", std::to_string(page)}};
  // Page is always sent, and search only when it has text; for example, page 2 with an empty
  // search gives only page=2.
  if (!search.empty()) query["search"] = search;
  auto reply = client.get("/edu/api/v1/fees", query);
  // A failed request, or data that does not decode into a list of FeeRecord, ends the call with
  // that error; nothing partial is returned.
  if (!reply) return std::unexpected(reply.error());
  auto fees = GetData<std::vector<FeeRecord>>(*reply);
  if (!fees) return std::unexpected(fees.error());
  FeeListResponse result;
  result.fees = std::move(*fees);
  // The paging figures are copied only when the reply carried meta; otherwise these fields keep
  // what FeeListResponse starts with.
  if (reply->meta) {
    result.total_pages = static_cast<int>(reply->meta->total_pages);
    result.total = reply->meta->total;
    result.page = static_cast<int>(reply->meta->page);
  }
  return result;
}

Result<FeeSummary> GetFeeSummary(const Client& client) {
  return decoded<FeeSummary>(client.get("/edu/api/v1/fees/summary"));
}
Status CreateFeePayment(const Client& client, const boost::json::value& payment) {
  return ignored(client.doJSON("POST", "/edu/api/v1/fees", payment));
}
Result<boost::json::value> SearchStudentsForFee(const Client& client, std::string_view query) {
  return raw(client.get("/edu/api/v1/fees/search-students", Query{{"q", std::string(query)}}));
}
Result<StudentFeeStanding> GetStudentFeeStanding(const Client& client, std::uint64_t studentId) {
  return decoded<StudentFeeStanding>(client.get(fmt::format("/edu/api/v1/fees/student/{}/standing", studentId)));
}
Result<ArrearsResponse> ListArrears(const Client& client, std::string_view form, std::string_view stream) {
  return decoded<ArrearsResponse>(
      client.get("/edu/api/v1/fees/arrears", given({{"form", std::string(form)}, {"stream", std::string(stream)}})));
}
Result<std::vector<TermFee>> ListTermFees(const Client& client) {
  return decoded<std::vector<TermFee>>(client.get("/edu/api/v1/fees/term-fees"));
}
// The four arguments become the body's form, term, year and amount keys.
Status SetTermFee(const Client& client, int form, int term, int year, double amount) {
  return ignored(client.doJSON("POST", "/edu/api/v1/fees/term-fees", TermFeeBody{form, term, year, amount}));
}
Result<boost::json::value> ExportFees(const Client& client, std::string_view format) {
  return raw(client.get("/edu/api/v1/fees/export", Query{{"format", std::string(format)}}));
}
// Both date bounds are always sent, even when empty.
Result<FeeReconciliationResponse> ListFeeReconciliation(const Client& client, std::string_view dateFrom,
                                                        std::string_view dateTo) {
  return decoded<FeeReconciliationResponse>(client.get(
      "/edu/api/v1/fee-reconciliation", Query{{"date_from", std::string(dateFrom)}, {"date_to", std::string(dateTo)}}));
}
Result<ExportFeeReconciliationCSVResult> ExportFeeReconciliationCSV(const Client& client, std::string_view dateFrom,
                                                                    std::string_view dateTo) {
  return decoded<ExportFeeReconciliationCSVResult>(
      client.get("/edu/api/v1/fee-reconciliation/export",
                 Query{{"date_from", std::string(dateFrom)}, {"date_to", std::string(dateTo)}}));
}

}  // namespace corvalen::api
