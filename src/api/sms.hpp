// The SMS centre: the overview with its campaigns, sending a campaign, the
// provider settings, and a campaign's messages.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// One campaign as the overview lists it. `CreatedAt` is spelled as the
// screen reads it.
struct SMSLog {
  std::uint64_t id = 0;
  std::string CreatedAt;
  std::string segment;
  std::string tone;
  std::string template_;
  std::string provider;
  std::int64_t recipients = 0;
  std::int64_t queued = 0;  // waiting or with the gateway
  std::int64_t sent = 0;
  std::int64_t delivered = 0;
  std::int64_t failed = 0;
  std::int64_t unknown = 0;  // may have gone out; never resent
  double cost = 0;
  std::string status;  // "sending" or "complete"
};
BOOST_DESCRIBE_STRUCT(SMSLog, (),
                      (id, CreatedAt, segment, tone, template_, provider, recipients, queued, sent, delivered, failed,
                       unknown, cost, status))

struct SMSOverview {
  double balance = 0;  // the gateway account's balance
  std::int64_t sent = 0;
  std::int64_t remaining = 0;  // messages the balance still pays for
  std::int64_t recipients = 0;  // students with arrears
  double total_arrears = 0;
  double estimated_cost = 0;
  double delivery_rate = 0;  // percent delivered in the last campaign
  json::Raw config;          // the provider settings, the API key masked
  std::vector<SMSLog> recent_logs;
};
BOOST_DESCRIBE_STRUCT(SMSOverview, (),
                      (balance, sent, remaining, recipients, total_arrears, estimated_cost, delivery_rate, config,
                       recent_logs))

// One message of a campaign.
struct SMSMessage {
  std::uint64_t id = 0;
  std::string phone;
  std::uint64_t student_id = 0;
  std::string student_name;
  std::string state;  // queued, sending, sent, delivered, failed, unknown
  std::string gateway_id;
  double cost = 0;
  std::string reason;
  std::string updated_at;
  std::int64_t attempts = 0;
};
BOOST_DESCRIBE_STRUCT(SMSMessage, (),
                      (id, phone, student_id, student_name, state, gateway_id, cost, reason, updated_at, attempts))

struct SMSRetryResult {
  std::int64_t requeued = 0;
};
BOOST_DESCRIBE_STRUCT(SMSRetryResult, (), (requeued))

// The next message waiting for the modem, leased to the caller (id 0: none).
struct ModemLease {
  std::uint64_t id = 0;
  std::string phone;
  std::string message;
  std::uint64_t campaign_id = 0;
  std::string port;
  int baud = 0;
  std::int64_t waiting = 0;  // still queued after this one
};
BOOST_DESCRIBE_STRUCT(ModemLease, (), (id, phone, message, campaign_id, port, baud, waiting))

Result<SMSOverview> GetSMSOverview(const Client& client);
// The screen's campaign body ({segment, tone, template}) unchanged.
Status SendBulkSMS(const Client& client, const boost::json::value& body);
// The screen's settings object unchanged.
Status UpdateSMSConfig(const Client& client, const boost::json::value& body);
Result<std::vector<SMSMessage>> ListSMSCampaignMessages(const Client& client, std::uint64_t campaignId);
Result<SMSRetryResult> RetryFailedSMS(const Client& client, std::uint64_t campaignId);
Result<ModemLease> LeaseModemSMS(const Client& client);
Status ReportModemSMS(const Client& client, std::uint64_t messageId, bool sent, const std::string& reason);

}  // namespace corvalen::api

namespace corvalen::api {

// What one step of the modem road did.
struct ModemSendResult {
  std::uint64_t id = 0;  // 0: nothing was waiting
  std::string phone;
  std::string state;   // "sent" or "failed"
  std::string reason;  // the driver's error when it failed
  std::int64_t waiting = 0;
};
BOOST_DESCRIBE_STRUCT(ModemSendResult, (), (id, phone, state, reason, waiting))

}  // namespace corvalen::api
