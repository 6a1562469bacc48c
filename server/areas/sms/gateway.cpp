/*
 * Sends text messages through an SMS gateway over HTTP with libcurl, reads the account balance,
 * and parses the gateway's delivery-report callbacks. Gateway::send picks the provider from the
 * settings, builds form-encoded POST requests through the Http member's single curl handle, and
 * turns each reply into one Outcome per input message, in input order. transportOutcome decides,
 * for failed exchanges, whether a message may be sent again (Retry), surely failed (Failed) or may
 * have gone (Unknown). priceCents reads money amounts in the gateway's text formats for both
 * sending costs and the balance.
 */
#include "areas/sms/gateway.hpp"

#include <curl/curl.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <map>

#include "http.hpp"

namespace corvalen::server::sms {
namespace json = boost::json;

namespace {

struct Reply {
  CURLcode code = CURLE_OK;
  bool requestSent = false;  // whether any byte of the request left
  long status = 0;
  std::string body;
};

// libcurl write callback: appends each chunk to the string given as WRITEDATA; returning fewer
// bytes than received would make curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string escaped(CURL* curl, std::string_view text) {
  // Percent-encodes for URLs and form bodies; a null result from curl becomes an empty string.
  char* e = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

std::string form(CURL* curl, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += escaped(curl, k) + '=' + escaped(curl, v);
  }
  return out;
}

const json::object* objectAt(const json::value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto* m = v.get_object().if_contains(key);
  return m && m->is_object() ? &m->get_object() : nullptr;
}

// Numbers in replies may arrive as strings or integers, so both are read as text; any other type
// gives an empty string.
std::string textAt(const json::object& o, std::string_view key) {
  auto* m = o.if_contains(key);
  if (!m) return {};
  if (m->is_string()) return std::string(m->get_string());
  if (m->is_int64()) return std::to_string(m->get_int64());
  return {};
}

std::optional<json::value> parsed(const std::string& body) {
  json::error_code ec;
  auto v = json::parse(body, ec);
  if (ec) return std::nullopt;
  return v;
}

// What an HTTP failure means for the messages of the request.
Outcome transportOutcome(const Reply& r, std::string_view provider) {
  if (r.code != CURLE_OK) {
    // Nothing reached the gateway (no connection): safe to send again. Once
    // the request left, the gateway may have acted on it: never resend.
    std::string why = fmt::format("{}: {}", provider, curl_easy_strerror(r.code));
    return {r.requestSent ? Outcome::Unknown : Outcome::Retry, {}, 0, why};
  }
  std::string why = fmt::format("{} answered HTTP {}", provider, r.status);
  // The body is quoted only when it is not JSON and under 200 bytes, keeping the reason short.
  if (auto v = parsed(r.body); v && v->is_object()) {
    std::string message = textAt(v->get_object(), "message");
    if (!message.empty()) why += ": " + message;
  } else if (!r.body.empty() && r.body.size() < 200) {
    why += ": " + r.body;
  }
  // Busy or unavailable: the gateway took nothing. Any other server error may
  // have come after it acted.
  if (r.status == 429 || r.status == 502 || r.status == 503 || r.status == 504) return {Outcome::Retry, {}, 0, why};
  if (r.status >= 500) return {Outcome::Unknown, {}, 0, why};
  return {Outcome::Failed, {}, 0, why};
}

}  // namespace

struct Gateway::Http {
  CURL* curl = curl_easy_init();
  ~Http() { curl_easy_cleanup(curl); }

  Reply exchange(const std::string& method, const std::string& url, const std::vector<std::string>& headerLines,
                 const std::string& body, const std::string& userPassword, std::chrono::milliseconds timeout) {
    Reply r;
    // Reset clears options from the previous exchange, so a GET after a POST does not reuse the
    // POST body or credentials.
    curl_easy_reset(curl);
    curl_slist* headers = nullptr;
    for (const auto& h : headerLines) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Stops libcurl from using signals to enforce timeouts, as a process with other threads needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Connecting gets at most 5 seconds even when the whole exchange may take longer.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<long>(timeout.count(), 5000)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    if (!userPassword.empty()) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(curl, CURLOPT_USERPWD, userPassword.c_str());
    }
    if (method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // POSTFIELDS does not copy the body; it stays in the caller's string until perform returns.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    r.code = curl_easy_perform(curl);
    long sent = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
    // Any bytes counted in the request size mean the gateway may have received it, which
    // transportOutcome uses to choose Unknown over Retry.
    r.requestSent = sent > 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    // The header list is freed only after perform, since curl reads it during the transfer.
    curl_slist_free_all(headers);
    return r;
  }
};

Gateway::Gateway() : http_(std::make_unique<Http>()) {}
Gateway::~Gateway() = default;

std::int64_t priceCents(std::string_view text) {
  auto space = text.rfind(' ');
  // The amount is the last space-separated token: "KES 0.8000" reads 0.8000 and gives 80 cents.
  std::string number(space == std::string_view::npos ? text : text.substr(space + 1));
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  // Empty text, trailing characters or a non-finite number give 0.
  if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(value)) return 0;
  // The sign is dropped: "-0.0075" gives 0.75, which rounds to 1 cent.
  return std::llround(std::fabs(value) * 100);
}


std::vector<Outcome> Gateway::send(const GatewaySettings& s, const std::vector<Outgoing>& messages) {
  std::vector<Outcome> out(messages.size());
  if (s.provider == "africastalking") {
    // Groups of one text, each number at most once per group.
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::vector<std::size_t>> open;  // text -> groups with that text
    for (std::size_t i = 0; i < messages.size(); ++i) {
      bool placed = false;
      // A message joins the first group with its text that lacks its number and has under 100
      // members, otherwise it opens a new group; for A to 1, B to 2 and C to 1 with one text, A
      // and B share a group and C starts another.
      for (std::size_t g : open[messages[i].body]) {
        bool clash = false;
        for (std::size_t j : groups[g]) clash = clash || messages[j].phone == messages[i].phone;
        if (!clash && groups[g].size() < 100) {
          groups[g].push_back(i);
          placed = true;
          break;
        }
      }
      if (!placed) {
        open[messages[i].body].push_back(groups.size());
        groups.push_back({i});
      }
    }
    for (const auto& group : groups) {
      std::string to;
      // All numbers of a group go comma-separated in one request carrying the shared text.
      for (std::size_t i : group) to += (to.empty() ? "" : ",") + messages[i].phone;
      std::vector<std::pair<std::string, std::string>> fields = {
          {"username", s.username}, {"to", to}, {"message", messages[group.front()].body}};
      if (!s.senderId.empty()) fields.emplace_back("from", s.senderId);
      Reply r = http_->exchange("POST", s.baseUrl + "/version1/messaging",
                                {"apiKey: " + s.apiKey, "Accept: application/json",
                                 "Content-Type: application/x-www-form-urlencoded"},
                                form(http_->curl, fields), {}, s.timeout);
      if (r.code != CURLE_OK || r.status < 200 || r.status > 299) {
        Outcome o = transportOutcome(r, "africastalking");
        // A failed exchange gives every message of the group the same outcome.
        for (std::size_t i : group) out[i] = o;
        continue;
      }
      // {"SMSMessageData": {"Message": ..., "Recipients": [{statusCode, number, status, cost, messageId}]}}
      std::map<std::string, Outcome> byNumber;
      auto v = parsed(r.body);
      const json::object* data = v ? objectAt(*v, "SMSMessageData") : nullptr;
      const json::value* list = data ? data->if_contains("Recipients") : nullptr;
      if (list && list->is_array()) {
        for (const auto& item : list->get_array()) {
          if (!item.is_object()) continue;
          const auto& rec = item.get_object();
          std::int64_t status = std::atoll(textAt(rec, "statusCode").c_str());
          Outcome o;
          // Per-recipient status codes 100 to 102 count as sent, with the gateway's message id and
          // cost.
          if (status >= 100 && status <= 102) {
            o = {Outcome::Sent, textAt(rec, "messageId"), priceCents(textAt(rec, "cost")), {}};
          } else {
            // 500/501: the gateway's own trouble, the message did not go.
            o.kind = status == 500 || status == 501 ? Outcome::Retry : Outcome::Failed;
            o.reason = fmt::format("africastalking: {} ({})", textAt(rec, "status"), status);
          }
          // Outcomes are keyed by the number exactly as the gateway writes it, so it must match
          // the message's phone text to be found.
          byNumber[textAt(rec, "number")] = o;
        }
      }
      for (std::size_t i : group) {
        auto it = byNumber.find(messages[i].phone);
        // Any number of the group the reply leaves out is Unknown, as the message may still have
        // gone.
        out[i] = it != byNumber.end()
                     ? it->second
                     : Outcome{Outcome::Unknown, {}, 0, "africastalking: the reply did not account for this number"};
      }
    }
  } else if (s.provider == "twilio") {
    // The account name sits in the path, so it is percent-encoded.
    const std::string url = fmt::format("{}/2010-04-01/Accounts/{}/Messages.json", s.baseUrl, escaped(http_->curl, s.username));
    // One request per message, authenticated by basic auth with the account name and key.
    for (std::size_t i = 0; i < messages.size(); ++i) {
      std::vector<std::pair<std::string, std::string>> fields = {
          {"To", messages[i].phone}, {"From", s.senderId}, {"Body", messages[i].body}};
      if (!s.callbackUrl.empty()) fields.emplace_back("StatusCallback", s.callbackUrl);
      Reply r = http_->exchange("POST", url,
                                {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"},
                                form(http_->curl, fields), s.username + ":" + s.apiKey, s.timeout);
      if (r.code != CURLE_OK || r.status < 200 || r.status > 299) {
        out[i] = transportOutcome(r, "twilio");
        continue;
      }
      // {"sid": "SM...", "status": "queued", "price": null | "-0.0075", ...}
      auto v = parsed(r.body);
      std::string sid = v && v->is_object() ? textAt(v->get_object(), "sid") : "";
      // A successful status without a sid cannot be tracked, so the message is Unknown rather than
      // Sent.
      if (sid.empty()) {
        out[i] = {Outcome::Unknown, {}, 0, "twilio: the reply carried no message id"};
        continue;
      }
      out[i] = {Outcome::Sent, sid, priceCents(textAt(v->get_object(), "price")), {}};
    }
  } else {
    // An unknown provider fails every message without making any request.
    for (auto& o : out) o = {Outcome::Failed, {}, 0, fmt::format("no gateway for provider \"{}\"", s.provider)};
  }
  return out;
}

std::optional<double> Gateway::balance(const GatewaySettings& s) {
  // Balance queries wait at most 3 seconds.
  auto timeout = std::min(s.timeout, std::chrono::milliseconds(3000));
  Reply r;
  if (s.provider == "africastalking") {
    r = http_->exchange("GET", fmt::format("{}/version1/user?username={}", s.baseUrl, escaped(http_->curl, s.username)),
                        {"apiKey: " + s.apiKey, "Accept: application/json"}, {}, {}, timeout);
  } else if (s.provider == "twilio") {
    r = http_->exchange("GET", fmt::format("{}/2010-04-01/Accounts/{}/Balance.json", s.baseUrl, escaped(http_->curl, s.username)),
                        {"Accept: application/json"}, {}, s.username + ":" + s.apiKey, timeout);
  } else {
    return std::nullopt;
  }
  if (r.code != CURLE_OK || r.status != 200) return std::nullopt;
  auto v = parsed(r.body);
  if (!v) return std::nullopt;
  // {"UserData": {"balance": "KES 1785.50"}} or {"balance": "12.34", "currency": "USD"}
  const json::object* holder = s.provider == "africastalking" ? objectAt(*v, "UserData")
                                                               : (v->is_object() ? &v->get_object() : nullptr);
  if (!holder) return std::nullopt;
  std::string text = textAt(*holder, "balance");
  if (text.empty()) return std::nullopt;
  // priceCents drops the sign, so it is restored from any '-' in the text: "KES 1785.50" gives
  // 178550 cents, then 1785.5.
  return static_cast<double>(priceCents(text)) / 100.0 * (text.find('-') != std::string::npos ? -1 : 1);
}

std::optional<DeliveryReport> readDeliveryReport(std::string_view provider, std::string_view formBody) {
  std::map<std::string, std::string> fields;
  std::string_view rest = formBody;
  // Splits the form body on '&' and each pair at its first '='; a pair without '=' gets an empty
  // value.
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    auto value = percentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    // A pair that fails to decode rejects the whole report.
    if (!key || !value) return std::nullopt;
    // A repeated key keeps its last value.
    fields[*key] = *value;
  }
  DeliveryReport report;
  std::string status;
  if (provider == "twilio") {
    // MessageSid, MessageStatus (queued, sending, sent, delivered, undelivered, failed), ErrorCode
    report.gatewayId = fields["MessageSid"];
    // Absent fields read as empty, since map::operator[] inserts a default string.
    status = fields["MessageStatus"];
    // Statuses other than those tested leave kind at its default, as for an interim state such as
    // queued.
    if (status == "delivered") report.kind = DeliveryReport::Delivered;
    if (status == "undelivered" || status == "failed") {
      report.kind = DeliveryReport::Failed;
      report.reason = fields["ErrorCode"].empty() ? status : fmt::format("{} (error {})", status, fields["ErrorCode"]);
    }
  } else {
    // id, status (Sent, Submitted, Buffered, Success, Failed, Rejected, ...), failureReason
    report.gatewayId = fields["id"];
    status = fields["status"];
    if (status == "Success") report.kind = DeliveryReport::Delivered;
    if (status == "Failed" || status == "Rejected" || status == "AbsentSubscriber" || status == "Expired") {
      report.kind = DeliveryReport::Failed;
      report.reason = fields["failureReason"].empty() ? status : fields["failureReason"];
    }
  }
  // A report without a gateway id cannot be matched to a message, so it is rejected.
  if (report.gatewayId.empty()) return std::nullopt;
  return report;
}

}  // namespace corvalen::server::sms
