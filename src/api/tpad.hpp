// Teacher Performance Appraisal and Development (TPAD): one appraisal per
// teacher, term and year, rated line by line against the teaching standards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/regulatory.hpp"

namespace corvalen::api {

struct TPADRating {
  std::uint64_t id = 0;
  std::uint64_t appraisal_id = 0;
  int sort_order = 0;
  std::string standard;
  int self_rating = 0;       // 0 to 5, 0 = not rated
  int appraiser_rating = 0;  // 0 to 5, 0 = not rated
  std::string evidence;
  std::string comment;
};
BOOST_DESCRIBE_STRUCT(TPADRating, (),
                      (id, appraisal_id, sort_order, standard, self_rating, appraiser_rating, evidence, comment))

struct TPADAppraisal {
  std::uint64_t id = 0;
  std::uint64_t teacher_id = 0;
  std::string teacher_name;
  std::uint64_t appraiser_id = 0;
  std::string appraiser_name;
  int term = 0;
  int year = 0;
  std::string status;  // "draft", "self_assessed", "appraised" or "agreed"
  std::string teacher_comments;
  std::string appraiser_comments;
  double overall_rating = 0;
  int ratings_count = 0;
  std::vector<TPADRating> ratings;

  static constexpr std::array omit_empty{"teacher_name", "appraiser_name", "ratings"};
};
BOOST_DESCRIBE_STRUCT(TPADAppraisal, (),
                      (id, teacher_id, teacher_name, appraiser_id, appraiser_name, term, year, status, teacher_comments,
                       appraiser_comments, overall_rating, ratings_count, ratings))

struct TPADAppraisalRequest {
  std::uint64_t teacher_id = 0;
  std::uint64_t appraiser_id = 0;
  int term = 0;
  int year = 0;
  std::string status;
  std::string teacher_comments;
  std::string appraiser_comments;

  static constexpr std::array omit_empty{"appraiser_id", "status", "teacher_comments", "appraiser_comments"};
};
BOOST_DESCRIBE_STRUCT(TPADAppraisalRequest, (),
                      (teacher_id, appraiser_id, term, year, status, teacher_comments, appraiser_comments))

// Only what is set travels: a rating of 0 or an empty text leaves the stored value.
struct TPADRatingUpdate {
  int self_rating = 0;
  int appraiser_rating = 0;
  std::string evidence;
  std::string comment;

  static constexpr std::array omit_empty{"self_rating", "appraiser_rating", "evidence", "comment"};
};
BOOST_DESCRIBE_STRUCT(TPADRatingUpdate, (), (self_rating, appraiser_rating, evidence, comment))

struct TPADAppraisalListResponse {
  std::vector<TPADAppraisal> appraisals;
};
BOOST_DESCRIBE_STRUCT(TPADAppraisalListResponse, (), (appraisals))

Result<RegulatorySummary> GetTPADSummary(const Client& client);
// "term" and "year" only when above 0, "status" only when not empty.
Result<TPADAppraisalListResponse> ListTPADAppraisals(const Client& client, int term, int year, const std::string& status);
Result<TPADAppraisal> GetTPADAppraisal(const Client& client, std::uint64_t id);
Result<TPADAppraisal> CreateTPADAppraisal(const Client& client, const TPADAppraisalRequest& body);
Result<TPADAppraisal> UpdateTPADAppraisal(const Client& client, std::uint64_t id, const TPADAppraisalRequest& body);
Status DeleteTPADAppraisal(const Client& client, std::uint64_t id);
Status UpdateTPADRating(const Client& client, std::uint64_t ratingId, const TPADRatingUpdate& body);

}  // namespace corvalen::api
