/*
 * Wraps the transfer endpoints. Listing, reading and creating decode the reply into the transfer
 * records, while completing a transfer returns only a Status.
 */
#include "api/transfers.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

Result<TransferListResponse> ListTransfers(const Client& client, std::string_view status) {
  // Only the exact lowercase "all" becomes an empty filter; "All" is sent as a status.
  return decoded<TransferListResponse>(client.get(
      "/edu/api/v1/transfers", given({{"status", status == "all" ? std::string() : std::string(status)}})));
}
Result<Transfer> GetTransfer(const Client& client, std::uint64_t id) {
  return decoded<Transfer>(client.get(fmt::format("/edu/api/v1/transfers/{}", id)));
}
Result<Transfer> CreateTransfer(const Client& client, const TransferCreateRequest& body) {
  return decoded<Transfer>(client.doJSON("POST", "/edu/api/v1/transfers", body));
}
Status CompleteTransfer(const Client& client, std::uint64_t id) {
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/transfers/{}/complete", id)));
}

}  // namespace corvalen::api
