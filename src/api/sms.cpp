/*
 * Calls for the SMS centre, each mapping one function to one request under /edu/api/v1/sms and
 * passing the screen's bodies through unchanged.
 */
#include "api/sms.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

Result<SMSOverview> GetSMSOverview(const Client& client) { return decoded<SMSOverview>(client.get("/edu/api/v1/sms")); }

Status SendBulkSMS(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/sms/send", body));
}

Status UpdateSMSConfig(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("PUT", "/edu/api/v1/sms/config", body));
}

Result<std::vector<SMSMessage>> ListSMSCampaignMessages(const Client& client, std::uint64_t campaignId) {
  return decoded<std::vector<SMSMessage>>(client.get(fmt::format("/edu/api/v1/sms/campaigns/{}/messages", campaignId)));
}

Result<SMSRetryResult> RetryFailedSMS(const Client& client, std::uint64_t campaignId) {
  // A POST with no body; the reply decodes into SMSRetryResult.
  return decoded<SMSRetryResult>(client.doJSON("POST", fmt::format("/edu/api/v1/sms/campaigns/{}/retry", campaignId)));
}

Result<ModemLease> LeaseModemSMS(const Client& client) {
  // Also a POST with no body, since each call leases the next waiting message; an id of 0 in the
  // reply means none was waiting.
  return decoded<ModemLease>(client.doJSON("POST", "/edu/api/v1/sms/modem/next"));
}

Status ReportModemSMS(const Client& client, std::uint64_t messageId, bool sent, const std::string& reason) {
  // The body is built here as {sent, reason}, and reason is sent even when it is empty.
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/sms/messages/{}/modem-result", messageId),
                               boost::json::value{{"sent", sent}, {"reason", reason}}));
}

}  // namespace corvalen::api
