// KEMIS (formerly NEMIS): each learner's UPI, the learner master export, the
// bulk UPI import and the log of uploads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/knec.hpp"
#include "api/regulatory.hpp"

namespace corvalen::api {

// One learner of the list GetKEMISLearners returns, with the learner's UPI state and grade.
struct KEMISLearnerRow {
  std::string name;
  std::string admission;
  std::string upi;
  // has_upi is a flag of its own in the reply; nothing here derives it from upi being empty.
  bool has_upi = false;
  std::string grade;  // the grade's name
  // grade_level is the number and grade its text, paired as in KNECGradeOption.
  int grade_level = 0;
  std::string stream;
  std::string gender;
};
BOOST_DESCRIBE_STRUCT(KEMISLearnerRow, (), (name, admission, upi, has_upi, grade, grade_level, stream, gender))

struct KEMISLearnersResponse {
  std::vector<KNECGradeOption> grade_options;
  int selected_grade = 0;  // 0 for all grades
  int total = 0;
  // with_upi and missing_upi are server counts; nothing here checks that they add up to total.
  int with_upi = 0;
  int missing_upi = 0;
  std::vector<KEMISLearnerRow> rows;
};
BOOST_DESCRIBE_STRUCT(KEMISLearnersResponse, (), (grade_options, selected_grade, total, with_upi, missing_upi, rows))

struct KEMISImportResult {
  // imported and unmatched are counts the server reports, and message is its text for the user.
  int imported = 0;
  int unmatched = 0;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(KEMISImportResult, (), (imported, unmatched, message))

struct KEMISExportResult {
  std::string csv;
  std::string filename;
};
BOOST_DESCRIBE_STRUCT(KEMISExportResult, (), (csv, filename))

struct KEMISUpload {
  std::uint64_t id = 0;
  std::string type;  // "export" or "import"
  int grade = 0;     // 0 for all grades
  int record_count = 0;
  std::string file_name;
  std::string status;  // "completed", "pending" or "failed"
  std::uint64_t created_by = 0;
};
BOOST_DESCRIBE_STRUCT(KEMISUpload, (), (id, type, grade, record_count, file_name, status, created_by))

struct KEMISUploadRequest {
  std::string type;
  int grade = 0;
  int record_count = 0;
  std::string file_name;
  std::string status;

  // These texts must match member names in the describe list below; renaming grade, file_name or
  // status means changing them here too.
  static constexpr std::array omit_empty{"grade", "file_name", "status"};
};
BOOST_DESCRIBE_STRUCT(KEMISUploadRequest, (), (type, grade, record_count, file_name, status))

struct KEMISUploadListResponse {
  std::vector<KEMISUpload> uploads;
};
BOOST_DESCRIBE_STRUCT(KEMISUploadListResponse, (), (uploads))

Result<RegulatorySummary> GetKEMISSummary(const Client& client);
Result<KEMISUploadListResponse> ListKEMISUploads(const Client& client, const std::string& type);
Result<KEMISUpload> CreateKEMISUpload(const Client& client, const KEMISUploadRequest& upload);
Result<KEMISUpload> UpdateKEMISUpload(const Client& client, std::uint64_t id, const KEMISUploadRequest& upload);
Status DeleteKEMISUpload(const Client& client, std::uint64_t id);
// "grade" only when not 0.
Result<KEMISLearnersResponse> GetKEMISLearners(const Client& client, int grade);
// Both texts go in the JSON body, as match_by and csv_content.
Result<KEMISImportResult> ImportKEMISUPI(const Client& client, const std::string& matchBy, const std::string& csv);
// grade goes through the same helper as in GetKEMISLearners, so 0 is left out of the query.
Result<KEMISExportResult> ExportKEMISCSV(const Client& client, int grade);

}  // namespace corvalen::api
