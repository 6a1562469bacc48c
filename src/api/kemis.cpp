/*
 * Wraps the KEMIS endpoints under /edu/api/v1/regulatory/kemis: the summary, the learner list and
 * CSV export filtered by grade, the UPI import, and list, create, update and delete for the upload
 * log. Each call goes straight through Client and hands the reply to decoded, except delete, which
 * passes it to ignored; no state is kept between calls.
 */
#include "api/kemis.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {
namespace {

// Grade 0 means all grades, so it becomes an empty text, which given leaves out as the header's
// "only when not 0" expects; any other value, negatives included, is sent, e.g. -1 as "-1".
std::string nonZeroGrade(int grade) { return grade != 0 ? std::to_string(grade) : std::string(); }

}  // namespace

Result<RegulatorySummary> GetKEMISSummary(const Client& client) {
  return decoded<RegulatorySummary>(client.get("/edu/api/v1/regulatory/kemis"));
}
Result<KEMISUploadListResponse> ListKEMISUploads(const Client& client, const std::string& type) {
  // The type filter goes to given unchanged; its value is not checked here.
  return decoded<KEMISUploadListResponse>(client.get("/edu/api/v1/regulatory/kemis/uploads", given({{"type", type}})));
}
Result<KEMISUpload> CreateKEMISUpload(const Client& client, const KEMISUploadRequest& upload) {
  return decoded<KEMISUpload>(client.doJSON("POST", "/edu/api/v1/regulatory/kemis/uploads", upload));
}
Result<KEMISUpload> UpdateKEMISUpload(const Client& client, std::uint64_t id, const KEMISUploadRequest& upload) {
  return decoded<KEMISUpload>(client.doJSON("PUT", fmt::format("/edu/api/v1/regulatory/kemis/uploads/{}", id), upload));
}
Status DeleteKEMISUpload(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/regulatory/kemis/uploads/{}", id)));
}
Result<KEMISLearnersResponse> GetKEMISLearners(const Client& client, int grade) {
  return decoded<KEMISLearnersResponse>(
      client.get("/edu/api/v1/regulatory/kemis/learners", given({{"grade", nonZeroGrade(grade)}})));
}
Result<KEMISImportResult> ImportKEMISUPI(const Client& client, const std::string& matchBy, const std::string& csv) {
  // The CSV travels inline as a JSON string field beside match_by, not as a file upload; neither
  // text is checked here.
  const boost::json::value body{{"match_by", matchBy}, {"csv_content", csv}};
  return decoded<KEMISImportResult>(client.doJSON("POST", "/edu/api/v1/regulatory/kemis/import-upi", body));
}
Result<KEMISExportResult> ExportKEMISCSV(const Client& client, int grade) {
  return decoded<KEMISExportResult>(
      client.get("/edu/api/v1/regulatory/kemis/export-csv", given({{"grade", nonZeroGrade(grade)}})));
}

}  // namespace corvalen::api
