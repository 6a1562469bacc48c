/*
 * Talks to the Daraja payment API over libcurl. Each public call builds a JSON body, and post()
 * attaches a bearer token from token(). It sends the request through exchange() and turns the
 * reply into a JSON object or an error through objectOf(). Tokens live in one process-wide map
 * guarded by a mutex and keyed by base address and consumer key, so every Client with the same
 * pair shares one token until shortly before it expires. The free helpers build the STK timestamp,
 * the STK password and a normalised phone number.
 */
#include "areas/fees/daraja.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <boost/json.hpp>
#include <cctype>
#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvalen::server::daraja {
namespace json = boost::json;

namespace {

constexpr std::string_view kSandbox = "https://sandbox.safaricom.co.ke";
constexpr std::string_view kProduction = "https://api.safaricom.co.ke";
constexpr std::string_view kSimulator = "http://127.0.0.1:8089";

struct Reply {
  long status = 0;
  std::string body;
};

// libcurl write callback, where out is the std::string set as CURLOPT_WRITEDATA. Returning the
// full size*count tells libcurl the chunk was taken; any smaller count would make it abort the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One blocking HTTP request: a POST when body is non-null, otherwise a GET. Only transport
// failures become errors here; a 4xx or 5xx still comes back as a Reply, and objectOf and post
// judge the status.
Result<Reply> exchange(const std::string& url, const std::vector<std::string>& headers, const std::string* body,
                       std::chrono::milliseconds timeout) {
  static std::once_flag init;
  // libcurl's global setup must run once before any handle is made, and call_once guarantees that
  // even when several threads make their first exchange together.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("could not start an HTTP exchange");
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // Owned only after the loop, so the whole list is freed on every return path, the early failures
  // included.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, curl_slist_free_all);
  Reply reply;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Lets the timeout work without signals, which matters when several threads run exchanges at
  // once.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  if (body) {
    // CURLOPT_POSTFIELDS does not copy the data, so the payload must outlive curl_easy_perform;
    // post keeps it alive across both attempts.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  CURLcode rc = curl_easy_perform(curl.get());
  // The seconds are rounded up, so the default 15000 ms reads 15 and 1500 ms would read 2.
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return fail(fmt::format("Daraja did not answer within {} seconds", (timeout.count() + 999) / 1000));
  if (rc != CURLE_OK) return fail(fmt::format("could not reach Daraja: {}", curl_easy_strerror(rc)));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// Strings come back as they are and numbers serialized, so a ResponseCode sent as 0 or as "0" both
// give "0". Missing, null, boolean or nested members give an empty string.
std::string text(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v) return {};
  if (v->is_string()) return std::string(v->get_string());
  if (v->is_number()) return json::serialize(*v);
  return {};
}

// The JSON object of a reply, or Daraja's own words for a refusal.
Result<json::object> objectOf(const Reply& reply) {
  json::error_code ec;
  json::value v = json::parse(reply.body, ec);
  const json::object* o = !ec && v.is_object() ? &v.get_object() : nullptr;
  // Order matters: a 2xx JSON object succeeds even if it carries errorMessage. Example: a 400 with
  // errorCode and errorMessage gives "Daraja refused the request: <code> <message>", while a 503
  // with an HTML body gives "Daraja answered status 503".
  if (reply.status >= 200 && reply.status < 300 && o) return *o;
  if (o && o->contains("errorMessage"))
    return fail(fmt::format("Daraja refused the request: {} {}", text(*o, "errorCode"), text(*o, "errorMessage")));
  if (reply.status >= 200 && reply.status < 300) return fail("Daraja answered with something that is not JSON");
  return fail(fmt::format("Daraja answered status {}", reply.status));
}

struct CachedToken {
  std::string token;
  std::chrono::steady_clock::time_point expires;
};
std::mutex tokenMutex;
// Shared by all Client instances in the process. Entries are replaced by token(), erased by post
// after a 401, or wiped by clearTokenCache.
std::map<std::string, CachedToken> tokenCache;  // by base address and consumer key

std::string base64(std::string_view bytes) {
  // The encoded length counts the terminating NUL (3 bytes give 5), so the string is cut back to
  // its real length (4) afterwards.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

}  // namespace

// Any environment other than exactly "production" gets the sandbox address. An unset or empty
// variable in test mode keeps the built-in simulator address.
std::string baseUrl(std::string_view environment, bool testMode) {
  if (testMode) {
    const char* sim = std::getenv("CORVALEN_DARAJA_SIMULATOR_URL");
    return sim && *sim ? sim : std::string(kSimulator);
  }
  return std::string(environment == "production" ? kProduction : kSandbox);
}

std::string timestamp(std::time_t when) {
  // Adds three hours before gmtime_r, so the broken-down fields read as East Africa Time whatever
  // the server's own zone is; the result is always 14 digits.
  std::time_t eat = when + 3 * 3600;
  std::tm tm{};
  gmtime_r(&eat, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%Y%m%d%H%M%S", &tm);
  return out;
}

std::string stkPassword(std::string_view shortCode, std::string_view passKey, std::string_view ts) {
  return base64(std::string(shortCode) + std::string(passKey) + std::string(ts));
}

// Keeps digits and skips spaces, dashes and a plus sign that comes before any digit; any other
// character refuses the input. Example: "+254 712-345-678" and "0712 345 678" both give
// "254712345678", and the nine digits "712345678" get 254 in front.
std::optional<std::string> normalisePhone(std::string_view typed) {
  std::string digits;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    char c = typed[i];
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    else if (c == ' ' || c == '-' || (c == '+' && digits.empty())) continue;
    else return std::nullopt;
  }
  if (digits.size() == 10 && digits[0] == '0') digits = "254" + digits.substr(1);
  else if (digits.size() == 9) digits = "254" + digits;
  // After prefixing, only twelve digits starting 2547 or 2541 pass, so "0812345678" or an
  // eleven-digit number returns nullopt.
  if (digits.size() != 12 || digits.compare(0, 3, "254") != 0 || (digits[3] != '7' && digits[3] != '1'))
    return std::nullopt;
  return digits;
}

Client::Client(std::string baseUrl, Credentials credentials, std::chrono::milliseconds timeout)
    : base_(std::move(baseUrl)), credentials_(std::move(credentials)), timeout_(timeout) {}

// The lock is released during the HTTP call, so two callers that miss at once both fetch a token
// and the later write wins.
Result<std::string> Client::token() {
  const std::string key = base_ + "\n" + credentials_.consumerKey;
  {
    std::lock_guard lock(tokenMutex);
    auto it = tokenCache.find(key);
    if (it != tokenCache.end() && it->second.expires > std::chrono::steady_clock::now()) return it->second.token;
  }
  const std::string basic = base64(credentials_.consumerKey + ":" + credentials_.consumerSecret);
  auto reply = exchange(base_ + "/oauth/v1/generate?grant_type=client_credentials",
                        {"Authorization: Basic " + basic, "Accept: application/json"}, nullptr, timeout_);
  if (!reply) return std::unexpected(reply.error());
  auto o = objectOf(*reply);
  if (!o) return wrap("Daraja sign-in failed", o.error());
  std::string token = text(*o, "access_token");
  if (token.empty()) return fail("Daraja sign-in failed: no access token in the answer");
  // expires_in may come as text or as a number, and text() makes both a string. A missing or
  // non-positive value falls back to 3599 seconds, which with the margin caches for 3539 seconds;
  // a lifetime of 60 or less is stored already expired, so the next call fetches again.
  long seconds = std::strtol(text(*o, "expires_in").c_str(), nullptr, 10);
  if (seconds <= 0) seconds = 3599;
  // A minute's margin so a token never expires between here and Daraja.
  auto expires = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0L, seconds - 60));
  std::lock_guard lock(tokenMutex);
  tokenCache[key] = {token, expires};
  return token;
}

Result<json::object> Client::post(std::string_view path, const json::object& body) {
  const std::string payload = json::serialize(body);
  // At most two passes: attempt 1 runs only after a 401 on attempt 0, and a second 401 goes to
  // objectOf, which reports it as a refusal or a status.
  for (int attempt = 0;; ++attempt) {
    auto bearer = token();
    if (!bearer) return std::unexpected(bearer.error());
    auto reply = exchange(base_ + std::string(path),
                          {"Authorization: Bearer " + *bearer, "Content-Type: application/json"}, &payload, timeout_);
    if (!reply) return std::unexpected(reply.error());
    if (reply->status == 401 && attempt == 0) {
      std::lock_guard lock(tokenMutex);
      tokenCache.erase(base_ + "\n" + credentials_.consumerKey);
      continue;
    }
    return objectOf(*reply);
  }
}

Result<StkAccepted> Client::stkPush(const StkPush& push, std::time_t now) {
  const std::string ts = timestamp(now);
  json::object body{{"BusinessShortCode", credentials_.shortCode},
                    {"Password", stkPassword(credentials_.shortCode, credentials_.passKey, ts)},
                    {"Timestamp", ts},
                    {"TransactionType", "CustomerPayBillOnline"},
                    {"Amount", push.amount},
                    {"PartyA", push.phone},
                    {"PartyB", credentials_.shortCode},
                    {"PhoneNumber", push.phone},
                    {"CallBackURL", push.callbackUrl},
                    {"AccountReference", push.accountReference},
                    {"TransactionDesc", push.description}};
  auto o = post("/mpesa/stkpush/v1/processrequest", body);
  if (!o) return std::unexpected(o.error());
  // Success needs ResponseCode "0" even on a 2xx reply; ResponseDescription carries Daraja's
  // reason for anything else.
  if (text(*o, "ResponseCode") != "0")
    return fail(fmt::format("Daraja refused the push: {}", text(*o, "ResponseDescription")));
  StkAccepted accepted{text(*o, "MerchantRequestID"), text(*o, "CheckoutRequestID"), text(*o, "CustomerMessage")};
  // stkQuery needs the CheckoutRequestID later, so an acceptance without it counts as a failure.
  if (accepted.checkoutRequestId.empty()) return fail("Daraja accepted the push without a CheckoutRequestID");
  return accepted;
}

Result<StkStatus> Client::stkQuery(std::string_view checkoutRequestId, std::time_t now) {
  const std::string ts = timestamp(now);
  json::object body{{"BusinessShortCode", credentials_.shortCode},
                    {"Password", stkPassword(credentials_.shortCode, credentials_.passKey, ts)},
                    {"Timestamp", ts},
                    {"CheckoutRequestID", checkoutRequestId}};
  auto o = post("/mpesa/stkpushquery/v1/query", body);
  if (!o) {
    // Daraja answers a push still on the payer's phone with this refusal.
    if (o.error().message.find("500.001.1001") != std::string::npos) return StkStatus{};
    return std::unexpected(o.error());
  }
  // A reply without ResultCode also leaves answered false. The code is read with atoi, so a
  // non-numeric ResultCode reads as 0.
  if (!o->contains("ResultCode")) return StkStatus{};
  return StkStatus{true, std::atoi(text(*o, "ResultCode").c_str()), text(*o, "ResultDesc")};
}

Status Client::registerC2B(std::string_view confirmationUrl, std::string_view validationUrl) {
  json::object body{{"ShortCode", credentials_.shortCode},
                    {"ResponseType", "Completed"},
                    {"ConfirmationURL", confirmationUrl},
                    {"ValidationURL", validationUrl}};
  auto o = post("/mpesa/c2b/v1/registerurl", body);
  // Only success matters here; the reply's contents are discarded.
  if (!o) return std::unexpected(o.error());
  return {};
}

// Drops the tokens for every base address, so the next token() call on any Client fetches afresh.
void clearTokenCache() {
  std::lock_guard lock(tokenMutex);
  tokenCache.clear();
}

}  // namespace corvalen::server::daraja
