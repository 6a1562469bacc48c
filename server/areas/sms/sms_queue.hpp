// The school's text-message queue. Every message any area sends goes through
// here: it is stored as "queued" in the sender's own transaction, and the
// background sender (sms_sender.cpp) hands it to the school's gateway.
//
// States: queued -> sending -> sent (gateway id, cost) -> delivered | failed.
// A bad number is "failed" at once; a message the sender had handed to the
// gateway when the server stopped is "unknown" and is never sent again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database.hpp"

namespace corvalen::server::sms {

struct Recipient {
  std::string phone;    // as stored; normalised by the modem driver's Kenyan rule
  std::string message;  // the finished text
  std::int64_t studentId = 0;
};

struct CampaignHead {
  std::string segment;   // recipient group, or "direct"
  std::string tone;
  std::string text;      // the template as composed (or the direct message)
  std::int64_t staffId = 0;
};

struct Queued {
  std::int64_t campaignId = 0;
  std::int64_t queued = 0;  // messages waiting for the gateway
  std::int64_t failed = 0;  // refused at once (bad number)
};

// Stores one campaign and its messages, one per distinct number (the first
// recipient with a number wins). Runs in the caller's transaction, if any;
// the sender is woken when the caller's change is visible.
Queued queueCampaign(db::Connection& conn, std::int64_t schoolId, const CampaignHead& head,
                     const std::vector<Recipient>& recipients);

// Wakes the background senders at once (they also look every moment).
void wakeSenders();

// A number in international form ("+" and 9 to 15 digits), or "" when the
// text cannot be one.
std::string dialable(std::string_view phone);

}  // namespace corvalen::server::sms
