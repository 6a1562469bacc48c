// School-based assessment (SBA) scores returned to KNEC: the grid of one
// grade and learning area, the bulk save and the portal's upload file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/regulatory.hpp"

namespace corvalen::api {

// One stored score, together with the learner's and the subject's names and the admission number
// for display.
struct KNECCBAScore {
  std::uint64_t id = 0;
  std::uint64_t student_id = 0;
  std::string student_name;
  std::string admission_number;
  std::uint64_t subject_id = 0;
  std::string subject_name;
  std::uint64_t teacher_id = 0;
  int grade = 0;
  int term = 0;
  int year = 0;
  // assessment_type and achievement_level are free texts, and score is a plain number whose range
  // is not checked here.
  std::string assessment_type;
  double score = 0;
  std::string achievement_level;

  // These must match member names in the describe list below; they are the display texts that
  // KNECCBAScoreRequest does not carry.
  static constexpr std::array omit_empty{"student_name", "admission_number", "subject_name"};
};
BOOST_DESCRIBE_STRUCT(KNECCBAScore, (),
                      (id, student_id, student_name, admission_number, subject_id, subject_name, teacher_id, grade,
                       term, year, assessment_type, score, achievement_level))

struct KNECCBAScoreRequest {
  std::uint64_t student_id = 0;
  std::uint64_t subject_id = 0;
  int grade = 0;
  int term = 0;
  int year = 0;
  std::string assessment_type;
  double score = 0;
  std::string achievement_level;

  static constexpr std::array omit_empty{"assessment_type", "achievement_level"};
};
BOOST_DESCRIBE_STRUCT(KNECCBAScoreRequest, (),
                      (student_id, subject_id, grade, term, year, assessment_type, score, achievement_level))

struct KNECCBAScoreListResponse {
  std::vector<KNECCBAScore> scores;
};
BOOST_DESCRIBE_STRUCT(KNECCBAScoreListResponse, (), (scores))

struct KNECGradeOption {
  // level is the number and name its text; KNECGridData lists these as grade_options beside its
  // numeric selected_grade.
  int level = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(KNECGradeOption, (), (level, name))

struct KNECSubject {
  std::uint64_t id = 0;
  std::string name;
  std::string code;
};
BOOST_DESCRIBE_STRUCT(KNECSubject, (), (id, name, code))

struct KNECGridRow {
  std::uint64_t student_id = 0;
  std::string name;
  std::string admission_no;
  std::string assessment_no;
  std::string score;  // empty when no score is stored
  // Test has_score, not score, for whether a score exists: score is text and is empty when none is
  // stored.
  bool has_score = false;
  std::string achievement;  // the server's band code
};
BOOST_DESCRIBE_STRUCT(KNECGridRow, (), (student_id, name, admission_no, assessment_no, score, has_score, achievement))

// Both bounds belong to the band.
struct KNECBand {
  std::string code;
  std::string label;
  // Percent bounds: a band from 50 to 74 takes both 50 and 74.
  double min_percent = 0;
  double max_percent = 0;
};
BOOST_DESCRIBE_STRUCT(KNECBand, (), (code, label, min_percent, max_percent))

struct KNECGridData {
  // The grid screen in one reply: the choices to pick from, the current choice sent back, the
  // rows, the bands and the progress counts.
  std::vector<KNECGradeOption> grade_options;
  int selected_grade = 0;
  std::string grade_name;
  int term = 0;
  int year = 0;
  std::vector<KNECSubject> subjects;
  std::uint64_t selected_subject_id = 0;
  std::vector<KNECGridRow> grid;
  std::vector<KNECBand> bands;
  std::string center_code;
  bool missing_center_code = false;
  int students_total = 0;
  std::vector<std::string> missing_assess;
  int subject_count = 0;
  // scores_recorded is 64-bit while scores_expected is int, so comparing them mixes the two types.
  std::int64_t scores_recorded = 0;
  int scores_expected = 0;
  std::string status;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(KNECGridData, (),
                      (grade_options, selected_grade, grade_name, term, year, subjects, selected_subject_id, grid,
                       bands, center_code, missing_center_code, students_total, missing_assess, subject_count,
                       scores_recorded, scores_expected, status, message))

struct BulkSaveScoresPayload {
  // Saves one grade, subject, term and year in one call. Keys are texts because JSON object keys
  // are, so ids are written with std::to_string, e.g. {"1024": 78.5}; the map holds one score per
  // learner, and a second assignment to a key replaces the first.
  int grade = 0;
  std::uint64_t subject_id = 0;
  int term = 0;
  int year = 0;
  std::map<std::string, double> scores;  // student id in decimal -> score
};
BOOST_DESCRIBE_STRUCT(BulkSaveScoresPayload, (), (grade, subject_id, term, year, scores))

struct BulkSaveResult {
  // The number of scores the server reports as saved.
  int saved = 0;
};
BOOST_DESCRIBE_STRUCT(BulkSaveResult, (), (saved))

struct ExportCSVResult {
  // The file's text and a name to save it under.
  std::string csv;
  std::string filename;
};
BOOST_DESCRIBE_STRUCT(ExportCSVResult, (), (csv, filename))

Result<RegulatorySummary> GetKNECCBASummary(const Client& client);
// "grade", "term", "year" only above 0, "subject_id" only when not 0.
Result<KNECCBAScoreListResponse> ListKNECCBAScores(const Client& client, int grade, int term, int year,
                                                   std::uint64_t subjectId);
// Sends the request body; the reply comes back as a full KNECCBAScore.
Result<KNECCBAScore> CreateKNECCBAScore(const Client& client, const KNECCBAScoreRequest& score);
Result<KNECCBAScore> UpdateKNECCBAScore(const Client& client, std::uint64_t id, const KNECCBAScoreRequest& score);
Status DeleteKNECCBAScore(const Client& client, std::uint64_t id);
// Filters go through the same helper as ListKNECCBAScores, so values of 0 and below are left out
// in the same way.
Result<KNECGridData> GetKNECGridData(const Client& client, int grade, int term, int year, std::uint64_t subjectId);
// The payload goes as the JSON body, and the reply carries only a count.
Result<BulkSaveResult> BulkSaveKNECScores(const Client& client, const BulkSaveScoresPayload& payload);
// "grade", "term" and "year" always sent, even when 0.
Result<ExportCSVResult> ExportKNECCSV(const Client& client, int grade, int term, int year);

}  // namespace corvalen::api
