/*
 * Wraps the KNEC CBA endpoints under /edu/api/v1/regulatory/knec-cba: the summary, create, update
 * and delete of single scores, the grid for one grade and subject, the bulk save and the CSV
 * export. The score list and the grid share one query builder, so both leave out the same unset
 * values, while the export always sends its three numbers. Replies go to decoded, except delete,
 * whose reply is ignored.
 */
#include "api/knec.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {
namespace {

// Zero and negatives both become empty and are dropped, e.g. term 0 and term -1 alike, while 3
// becomes "3".
std::string aboveZero(int value) { return value > 0 ? std::to_string(value) : std::string(); }

// subject_id goes through nonZero rather than aboveZero because it is unsigned and cannot be below
// 0.
Query scoreQuery(int grade, int term, int year, std::uint64_t subjectId) {
  return given({{"grade", aboveZero(grade)},
                {"term", aboveZero(term)},
                {"year", aboveZero(year)},
                {"subject_id", nonZero(subjectId)}});
}

}  // namespace

Result<RegulatorySummary> GetKNECCBASummary(const Client& client) {
  return decoded<RegulatorySummary>(client.get("/edu/api/v1/regulatory/knec-cba"));
}
Result<KNECCBAScoreListResponse> ListKNECCBAScores(const Client& client, int grade, int term, int year,
                                                   std::uint64_t subjectId) {
  return decoded<KNECCBAScoreListResponse>(
      client.get("/edu/api/v1/regulatory/knec-cba/scores", scoreQuery(grade, term, year, subjectId)));
}
Result<KNECCBAScore> CreateKNECCBAScore(const Client& client, const KNECCBAScoreRequest& score) {
  return decoded<KNECCBAScore>(client.doJSON("POST", "/edu/api/v1/regulatory/knec-cba/scores", score));
}
Result<KNECCBAScore> UpdateKNECCBAScore(const Client& client, std::uint64_t id, const KNECCBAScoreRequest& score) {
  return decoded<KNECCBAScore>(
      client.doJSON("PUT", fmt::format("/edu/api/v1/regulatory/knec-cba/scores/{}", id), score));
}
Status DeleteKNECCBAScore(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/regulatory/knec-cba/scores/{}", id)));
}
Result<KNECGridData> GetKNECGridData(const Client& client, int grade, int term, int year, std::uint64_t subjectId) {
  return decoded<KNECGridData>(
      client.get("/edu/api/v1/regulatory/knec-cba/grid-data", scoreQuery(grade, term, year, subjectId)));
}
Result<BulkSaveResult> BulkSaveKNECScores(const Client& client, const BulkSaveScoresPayload& payload) {
  return decoded<BulkSaveResult>(
      client.doJSON("POST", "/edu/api/v1/regulatory/knec-cba/scores/bulk", payload));
}
Result<ExportCSVResult> ExportKNECCSV(const Client& client, int grade, int term, int year) {
  // Built as a plain Query, not through given, so grade 0 goes out as "0"; unlike the list and the
  // grid, passing 0 here does not leave the filter out.
  return decoded<ExportCSVResult>(client.get(
      "/edu/api/v1/regulatory/knec-cba/export",
      Query{{"grade", std::to_string(grade)}, {"term", std::to_string(term)}, {"year", std::to_string(year)}}));
}

}  // namespace corvalen::api
