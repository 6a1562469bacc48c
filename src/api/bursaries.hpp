// Bursaries, scholarships, fee waivers and government capitation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// One award as the list and create calls decode it. A member added here must also be added to the
// BOOST_DESCRIBE_STRUCT list below, because that list is what Boost.Describe exposes for
// reflection.
struct Bursary {
  std::uint64_t id = 0;
  std::uint64_t student_id = 0;
  std::string student_name;
  std::string type;  // "bursary", "scholarship", "waiver" or "capitation"
  // Read together with percentage, whose own comment gives 0 for a fixed amount.
  double amount = 0;
  double percentage = 0;  // share of the term fee, 0 for a fixed amount
  std::string reason;
  std::uint64_t approved_by = 0;  // staff id
  std::optional<json::Timestamp> disbursed_at;
  json::Timestamp created_at;

  // Only student_name is listed, so every other member is outside this omit_empty set.
  static constexpr std::array omit_empty{"student_name"};
};
BOOST_DESCRIBE_STRUCT(Bursary, (),
                      (id, student_id, student_name, type, amount, percentage, reason, approved_by, disbursed_at,
                       created_at))

struct BursaryCreateRequest {
  // The create body has none of Bursary's id, student_name, approved_by or timestamp members;
  // those arrive in the Bursary that CreateBursary decodes from the reply.
  std::uint64_t student_id = 0;
  std::string type;
  double amount = 0;
  double percentage = 0;
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(BursaryCreateRequest, (), (student_id, type, amount, percentage, reason))

struct BursarySummary {
  // The summary arrives in the same reply as the list; ListBursaries decodes both from one data
  // member.
  double total_bursary = 0;
  double total_scholarship = 0;
  double total_waiver = 0;
  double total_capitation = 0;
  double total_disbursed = 0;
  // A count, so it is an integer where the totals above are doubles.
  std::int64_t beneficiary_count = 0;
};
BOOST_DESCRIBE_STRUCT(BursarySummary, (),
                      (total_bursary, total_scholarship, total_waiver, total_capitation, total_disbursed,
                       beneficiary_count))

struct BursaryListResponse {
  std::vector<Bursary> bursaries;
  BursarySummary summary;
};
BOOST_DESCRIBE_STRUCT(BursaryListResponse, (), (bursaries, summary))

// "type" only when not empty and not "all".
Result<BursaryListResponse> ListBursaries(const Client& client, std::string_view type);
Result<Bursary> CreateBursary(const Client& client, const BursaryCreateRequest& request);
Status RecordBursaryDisbursement(const Client& client, std::uint64_t id);

}  // namespace corvalen::api
