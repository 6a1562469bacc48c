// The dashboard's figures, the global search and the QR lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/client.hpp"

namespace corvalen::api {

// No member is left out when empty. The four lists stay raw for the page.
struct DashboardData {
  json::Raw school;
  std::int64_t student_count = 0;
  std::int64_t teacher_count = 0;
  std::int64_t staff_count = 0;
  std::int64_t total_slots = 0;
  std::int64_t at_risk_count = 0;  // learners whose mean this term is below 40 %
  double fee_expected = 0;
  double fee_collected = 0;
  double fee_outstanding = 0;
  double collection_rate = 0;
  json::Raw low_stock_items;  // name, category, quantity_in_stock, reorder_level
  json::Raw subj_perfs;       // subject_name, avg_marks, color
  json::Raw live_allocs;      // teacher_name, class, subject, status
  json::Raw feed;             // title, time, dot
  bool is_after_hours = false;
};
BOOST_DESCRIBE_STRUCT(DashboardData, (),
                      (school, student_count, teacher_count, staff_count, total_slots, at_risk_count, fee_expected,
                       fee_collected, fee_outstanding, collection_rate, low_stock_items, subj_perfs, live_allocs, feed,
                       is_after_hours))

Result<std::optional<DashboardData>> GetDashboard(const Client& client);
// "q" is always sent, also when empty; the reply's data is handed on raw.
Result<boost::json::value> GlobalSearch(const Client& client, std::string_view query);
Result<boost::json::value> QRLookup(const Client& client, std::string_view text);

}  // namespace corvalen::api
