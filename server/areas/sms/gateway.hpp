// The SMS gateways in their own public HTTP protocols, to a base address set
// per provider (the live service, or the demo's simulator):
//   africastalking: POST {base}/version1/messaging, header "apiKey", a form of
//                   username, to (comma-separated), message, from;
//   twilio:         POST {base}/2010-04-01/Accounts/{sid}/Messages.json with
//                   HTTP Basic sid:token and a form of To, From, Body, StatusCallback.
// Every call has a connect and a whole-request time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalen::server::sms {

struct GatewaySettings {
  std::string provider;  // "africastalking", "twilio", "log_only", "local_sim"
  std::string baseUrl;
  std::string username;  // Africa's Talking user name, or Twilio account SID
  std::string apiKey;    // Africa's Talking API key, or Twilio auth token
  std::string senderId;
  std::string callbackUrl;  // where the gateway reports delivery (Twilio takes it per message)
  std::chrono::milliseconds timeout{10000};
};

struct Outgoing {
  std::int64_t id = 0;
  std::string phone;  // international form
  std::string body;
};

// What became of one message.
struct Outcome {
  enum Kind {
    Sent,     // the gateway took it: id and cost
    Failed,   // refused for good: reason
    Retry,    // not taken, safe to send again later: reason
    Unknown,  // the gateway may have taken it (time-out, garbled reply): never resent
  } kind = Failed;
  std::string gatewayId;
  std::int64_t costCents = 0;
  std::string reason;
};

// One connection per sender, kept warm between batches.
class Gateway {
 public:
  Gateway();
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // One outcome per message, in order.
  std::vector<Outcome> send(const GatewaySettings& settings, const std::vector<Outgoing>& messages);
  // The account's balance in its currency, or nothing when it cannot be read.
  std::optional<double> balance(const GatewaySettings& settings);

 private:
  struct Http;
  std::unique_ptr<Http> http_;
};

// "KES 0.8000" or "-0.0075" as cents (rounded), 0 when unreadable.
std::int64_t priceCents(std::string_view text);

// A delivery report as either gateway posts it (a form), reduced to what the
// queue needs. Nothing when the form names no message.
struct DeliveryReport {
  std::string gatewayId;
  enum Kind { Delivered, Failed, Progress } kind = Progress;
  std::string reason;
};
std::optional<DeliveryReport> readDeliveryReport(std::string_view provider, std::string_view formBody);

}  // namespace corvalen::server::sms
