/*
 * Client calls for the M-Pesa endpoints. Reads use get, and writes send the typed request structs
 * through doJSON, POST for pushes and reconciling and PUT for the Daraja settings. Every reply is
 * turned by decoded into the matching response struct, with no extra handling in this file.
 */
#include "api/mpesa.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

Result<MpesaTransactionListResponse> ListMpesaTransactions(const Client& client, std::string_view status) {
  // "all" becomes an empty string, the same as no filter at all. Any other value, such as
  // "pending", is sent as it stands.
  std::string filter = status == "all" ? std::string() : std::string(status);
  return decoded<MpesaTransactionListResponse>(
      client.get("/edu/api/v1/mpesa/transactions", given({{"status", filter}})));
}
Result<MpesaSTKPushResponse> MpesaSTKPush(const Client& client, const MpesaSTKPushRequest& request) {
  // The STK push request struct is the whole body.
  return decoded<MpesaSTKPushResponse>(client.doJSON("POST", "/edu/api/v1/mpesa/stk-push", request));
}
Result<MpesaReconciliationStatus> GetMpesaReconciliationStatus(const Client& client) {
  return decoded<MpesaReconciliationStatus>(client.get("/edu/api/v1/mpesa/reconciliation"));
}
Result<MpesaTransaction> ReconcileMpesaTransaction(const Client& client, std::uint64_t id,
                                                   const MpesaReconcileRequest& request) {
  // The transaction id goes in the path. The reply is the transaction as the server holds it after
  // reconciling.
  return decoded<MpesaTransaction>(
      client.doJSON("POST", fmt::format("/edu/api/v1/mpesa/transactions/{}/reconcile", id), request));
}
Result<PaybillSettings> GetPaybillSettings(const Client& client) {
  return decoded<PaybillSettings>(client.get("/edu/api/v1/mpesa/paybill"));
}
Result<DarajaConfig> GetDarajaConfig(const Client& client) {
  return decoded<DarajaConfig>(client.get("/edu/api/v1/mpesa/config"));
}
Result<DarajaConfig> UpdateDarajaConfig(const Client& client, const DarajaConfigUpdate& update) {
  // PUT sends every field of the update each time. The reply is the configuration the server now
  // holds.
  return decoded<DarajaConfig>(client.doJSON("PUT", "/edu/api/v1/mpesa/config", update));
}

}  // namespace corvalen::api
