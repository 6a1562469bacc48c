// Transfers: a student's move to another stream, another form, or out of the school.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// Types: "stream_change", "form_upgrade", "school_transfer". Statuses:
// "pending", "completed", "cancelled".
struct Transfer {
  std::uint64_t id = 0;
  std::uint64_t student_id = 0;
  std::string student_name;
  int from_form = 0;
  int to_form = 0;
  std::string from_stream;
  std::string to_stream;
  std::string reason;
  std::string transfer_type;
  std::string status;
  std::uint64_t transferred_by = 0;  // staff id
  json::Timestamp created_at;

  static constexpr std::array omit_empty{"student_name"};
};
BOOST_DESCRIBE_STRUCT(Transfer, (),
                      (id, student_id, student_name, from_form, to_form, from_stream, to_stream, reason, transfer_type,
                       status, transferred_by, created_at))

struct TransferCreateRequest {
  std::uint64_t student_id = 0;
  int to_form = 0;  // 0 keeps the student's form
  std::string to_stream;
  std::string reason;
  std::string transfer_type;
};
BOOST_DESCRIBE_STRUCT(TransferCreateRequest, (), (student_id, to_form, to_stream, reason, transfer_type))

struct TransferListResponse {
  std::vector<Transfer> transfers;
};
BOOST_DESCRIBE_STRUCT(TransferListResponse, (), (transfers))

// "status" only when the filter is neither empty nor "all".
Result<TransferListResponse> ListTransfers(const Client& client, std::string_view status);
Result<Transfer> GetTransfer(const Client& client, std::uint64_t id);
Result<Transfer> CreateTransfer(const Client& client, const TransferCreateRequest& body);
Status CompleteTransfer(const Client& client, std::uint64_t id);

}  // namespace corvalen::api
