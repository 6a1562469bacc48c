// A school's SMS settings as stored, and the key that seals gateway secrets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "areas/sms/gateway.hpp"
#include "database.hpp"

namespace corvalen::server::sms {

inline constexpr std::array<std::string_view, 4> kProviders = {"africastalking", "twilio", "local_sim", "log_only"};
inline constexpr std::array<std::int64_t, 5> kBaudRates = {9600, 19200, 38400, 57600, 115200};
inline constexpr std::size_t kMaxSenderId = 11;  // alphanumeric sender names are at most 11 characters
// What the page sees in place of a stored API key.
inline constexpr std::string_view kMaskedKey = "********";

struct SchoolConfig {
  std::string provider = "log_only";
  std::string username;
  std::string senderId;
  std::string sealedKey;  // the API key sealed by SecretBox, "" when none
  std::string modemPort;
  std::int64_t modemBaud = 9600;
  std::string africastalkingUrl;
  std::string twilioUrl;
  std::string callbackUrl;  // this server's address as the gateway reaches it ("" : the listening address)
  std::string callbackSecret;
  std::int64_t priceCents = 150;        // per message part
  std::int64_t criticalCents = 0;       // the "critical" group owes at least this
};

// The school's settings (defaults when it has saved none; the row is created).
SchoolConfig loadConfig(db::Connection& conn, std::int64_t schoolId);

// Seals secrets with a key kept in a file beside the database (never in it),
// created on first use, readable by the server's user only.
class SecretBox {
 public:
  static SecretBox forDatabase(const std::string& dbPath);
  std::string seal(std::string_view plain) const;                     // base64 of nonce + box
  std::optional<std::string> open(std::string_view sealed) const;     // nothing when it does not open

 private:
  std::array<unsigned char, 32> key_{};
};

// Where the school's gateway reports deliveries, secret included.
std::string deliveryReportUrl(const SchoolConfig& config, std::int64_t schoolId, std::string_view listeningUrl);

// The settings for the gateway client; the API key unsealed.
GatewaySettings gatewaySettings(const SchoolConfig& config, const SecretBox& box, std::int64_t schoolId,
                                std::string_view listeningUrl);

}  // namespace corvalen::server::sms
