// Safaricom's Daraja interface as the server speaks it: the OAuth token, the
// STK push and its status query, and the C2B URL registration. The base
// address is per environment (sandbox, production, or the local simulator in
// test mode); nothing here logs a credential.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalen::server::daraja {

struct Credentials {
  std::string consumerKey;
  std::string consumerSecret;
  std::string passKey;
  std::string shortCode;
};

// The address for an environment ("sandbox", "production"), or the local
// simulator when test mode is on. CORVALEN_DARAJA_SIMULATOR_URL moves the
// simulator (default http://127.0.0.1:8089).
std::string baseUrl(std::string_view environment, bool testMode);

// "20261215101500": the time in East Africa Time (UTC+3, no daylight saving).
std::string timestamp(std::time_t when);
// base64(short code + pass key + timestamp).
std::string stkPassword(std::string_view shortCode, std::string_view passKey, std::string_view timestamp);
// 2547XXXXXXXX or 2541XXXXXXXX from the ways people write a Kenyan mobile
// number (07.., 01.., +254.., 254.., spaces and dashes); nothing otherwise.
std::optional<std::string> normalisePhone(std::string_view typed);

struct StkPush {
  std::string phone;  // normalised
  std::int64_t amount = 0;  // whole shillings
  std::string accountReference;
  std::string description;
  std::string callbackUrl;
};
struct StkAccepted {
  std::string merchantRequestId;
  std::string checkoutRequestId;
  std::string customerMessage;
};
struct StkStatus {
  bool answered = false;  // false: the payer has not answered yet
  int resultCode = 0;
  std::string resultDesc;
};

class Client {
 public:
  // Time allowed for one exchange with Daraja.
  static constexpr std::chrono::milliseconds kTimeout{15000};

  Client(std::string baseUrl, Credentials credentials, std::chrono::milliseconds timeout = kTimeout);

  // The push as Daraja accepted it; its refusals, time-outs and 5xx as an error.
  Result<StkAccepted> stkPush(const StkPush& push, std::time_t now = std::time(nullptr));
  Result<StkStatus> stkQuery(std::string_view checkoutRequestId, std::time_t now = std::time(nullptr));
  Status registerC2B(std::string_view confirmationUrl, std::string_view validationUrl);

 private:
  Result<std::string> token();
  // POSTs JSON with the bearer token; a 401 drops the cached token and asks again once.
  Result<boost::json::object> post(std::string_view path, const boost::json::object& body);

  std::string base_;
  Credentials credentials_;
  std::chrono::milliseconds timeout_;
};

// Forgets every cached token (tests).
void clearTokenCache();

}  // namespace corvalen::server::daraja
