// corvalen-sms-simulator: a local stand-in for the SMS gateways, for the demo
// and the load scripts. It speaks the same requests as the live services
// (Twilio's Messages.json and Balance.json, Africa's Talking's messaging and
// user paths), accepts messages, and reports their delivery to the sender's
// callback after a short delay.
//
// Test numbers (by their last four digits):
//   ...0000  refused at once as an invalid number
//   ...9999  accepted, then reported undeliverable
// Switches: POST /simulator/mode with {"mode": "normal" | "error" | "stall"}
// ("error": every send is answered 503; "stall": sends are answered only
// after a minute), or --mode at start.
#include <curl/curl.h>
#include <sodium.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "http.hpp"
#include "http_server.hpp"

namespace {

using namespace corvalen::server;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// A pending delivery report: when it falls due, the callback URL, and the form-encoded body to
// POST there.
struct Report {
  Clock::time_point due;
  std::string url;
  std::string form;
};

// Shared by the listener's request threads and the reporter thread, and guarded by mutex. wake
// tells the reporter that a report was queued or that stopping was set.
struct State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Report> reports;  // in due order (one fixed delay)
  std::string mode = "normal";
  // 500000 cents, so the balance paths first show 5000.00. Each accepted message takes 80 cents
  // off.
  std::int64_t balanceCents = 500000;
  // Set by --report-delay-ms before any thread starts, and read under the lock afterwards.
  std::chrono::milliseconds delay{800};
  // Where reports for /version1/messaging go. When it is empty, those reports are never queued,
  // because scheduleReport drops an empty URL.
  std::string atReportUrl;
  bool stopping = false;
  std::uint64_t sent = 0;
};

State state;

// Splits a form body on '&' and then on the first '=', and percent-decodes both sides. A pair with
// no '=' gets an empty value. A pair that fails to decode is dropped. A repeated key keeps its
// last value.
std::map<std::string, std::string> formFields(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    auto value = percentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (key && value) fields[*key] = *value;
  }
  return fields;
}

// Percent-encodes all but unreserved characters, so "+1 5" becomes "%2B1%205".
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// sodium_bin2hex writes a closing NUL, so the buffer has one byte more, which is popped
// afterwards. 16 bytes give 32 hex characters.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

Response jsonReply(unsigned status, const json::value& v) {
  Response r;
  r.status = status;
  r.body = json::serialize(v);
  return r;
}

bool endsWith(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }

// Answers for the switches; nothing for normal service.
std::optional<Response> troubled() {
  std::lock_guard lock(state.mutex);
  if (state.mode == "error") return jsonReply(503, json::object{{"code", 20503}, {"message", "Service unavailable"}, {"status", 503}});
  if (state.mode == "stall") {
    Response r = jsonReply(503, json::object{{"message", "stalled"}});
    r.delay = std::chrono::minutes(1);
    return r;
  }
  return std::nullopt;
}

// Every report is due at now plus the same delay, so appending keeps the deque ordered by due.
// notify_one rouses the reporter whether it waits on an empty queue or on a later deadline.
void scheduleReport(std::string url, std::string form) {
  if (url.empty()) return;
  std::lock_guard lock(state.mutex);
  state.reports.push_back({Clock::now() + state.delay, std::move(url), std::move(form)});
  state.wake.notify_one();
}

Response twilioSend(const Request& request, std::string_view account) {
  // Only the Basic scheme is looked at, not the credentials. This check comes before the mode, so
  // a send without the header gets 401 even in error mode.
  if (request.header("authorization").rfind("Basic ", 0) != 0)
    return jsonReply(401, json::object{{"code", 20003}, {"message", "Authenticate"}, {"status", 401}});
  if (auto trouble = troubled()) return *trouble;
  auto f = formFields(request.body);
  // operator[] on a missing key yields an empty string, which then fails the length check.
  const std::string to = f["To"];
  // A number needs a leading '+' and at least 8 characters. One ending in 0000, such as
  // "+1234560000", is refused before any charge.
  if (to.size() < 8 || to.front() != '+' || endsWith(to, "0000"))
    return jsonReply(400, json::object{{"code", 21211},
                                       {"message", fmt::format("The 'To' number {} is not a valid phone number.", to)},
                                       {"status", 400}});
  if (f["Body"].empty())
    return jsonReply(400, json::object{{"code", 21602}, {"message", "Message body is required."}, {"status", 400}});
  const std::string sid = "SM" + randomHex(16);
  {
    std::lock_guard lock(state.mutex);
    state.balanceCents -= 80;
    ++state.sent;
  }
  // Numbers ending 9999 are accepted and charged like any other; only the later report differs.
  const bool undeliverable = endsWith(to, "9999");
  // With no StatusCallback field the URL is empty, so nothing is queued.
  scheduleReport(f["StatusCallback"],
                 fmt::format("MessageSid={}&MessageStatus={}&To={}&AccountSid={}{}", sid,
                             undeliverable ? "undelivered" : "delivered", escaped(to), account,
                             undeliverable ? "&ErrorCode=30003" : ""));
  return jsonReply(201, json::object{{"sid", sid},
                                     {"account_sid", account},
                                     {"to", to},
                                     {"from", f["From"]},
                                     {"body", f["Body"]},
                                     {"status", "queued"},
                                     {"num_segments", "1"},
                                     {"price", nullptr},
                                     {"price_unit", "USD"},
                                     {"error_code", nullptr},
                                     {"error_message", nullptr}});
}

// Takes a comma-separated list of numbers. Invalid ones are listed with statusCode 403 and cost
// nothing. Each valid one is charged, given an id and reported. The reply is 201 even when no
// number is valid.
Response atSend(const Request& request) {
  if (auto trouble = troubled()) return *trouble;
  auto f = formFields(request.body);
  if (f["username"].empty() || f["to"].empty() || f["message"].empty()) {
    Response r;
    r.status = 400;
    r.contentType = "text/plain";
    r.body = "username, to and message are required";
    return r;
  }
  json::array recipients;
  std::size_t ok = 0;
  // rest views the string held in f, so f must outlive the loop.
  std::string_view rest = f["to"];
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string number(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (number.size() < 8 || number.front() != '+' || endsWith(number, "0000")) {
      recipients.push_back(json::object{{"statusCode", 403}, {"number", number}, {"status", "InvalidPhoneNumber"},
                                        {"cost", "0"}, {"messageId", "None"}});
      continue;
    }
    ++ok;
    const std::string id = "ATXid_" + randomHex(16);
    {
      std::lock_guard lock(state.mutex);
      state.balanceCents -= 80;
      ++state.sent;
    }
    const bool undeliverable = endsWith(number, "9999");
    // The report URL comes from --at-report-url, never from the request.
    scheduleReport(state.atReportUrl, fmt::format("id={}&status={}&phoneNumber={}&networkCode=63902{}", id,
                                                  undeliverable ? "Failed" : "Success", escaped(number),
                                                  undeliverable ? "&failureReason=DeliveryFailure" : ""));
    recipients.push_back(json::object{{"statusCode", 101}, {"number", number}, {"status", "Success"},
                                      {"cost", "KES 0.8000"}, {"messageId", id}});
  }
  // For "+1234561111,+1234560000" the message reads "Sent to 1/2 Total Cost: KES 0.8000".
  return jsonReply(201, json::object{{"SMSMessageData",
                                      json::object{{"Message", fmt::format("Sent to {}/{} Total Cost: KES {:.4f}", ok,
                                                                           recipients.size(), 0.8 * static_cast<double>(ok))},
                                                   {"Recipients", std::move(recipients)}}}});
}

// Tries the account-scoped paths under /2010-04-01/Accounts/ first, then the fixed paths. Anything
// else, including a wrong method on a known path, gets a 404.
Response handle(const Request& request) {
  const std::string& p = request.path;
  const std::string_view prefix = "/2010-04-01/Accounts/";
  if (p.rfind(prefix, 0) == 0) {
    // "/2010-04-01/Accounts/AC1/Messages.json" gives account "AC1" and tail "/Messages.json".
    std::string rest = p.substr(prefix.size());
    auto slash = rest.find('/');
    std::string account = rest.substr(0, slash);
    std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
    if (request.method == "POST" && tail == "/Messages.json") return twilioSend(request, account);
    if (request.method == "GET" && tail == "/Balance.json") {
      std::lock_guard lock(state.mutex);
      // Cents are divided by 100 for display, so 499920 shows as "4999.20".
      return jsonReply(200, json::object{{"account_sid", account}, {"currency", "KES"},
                                         {"balance", fmt::format("{:.2f}", static_cast<double>(state.balanceCents) / 100)}});
    }
  }
  if (request.method == "POST" && p == "/version1/messaging") return atSend(request);
  if (request.method == "GET" && p == "/version1/user") {
    std::lock_guard lock(state.mutex);
    return jsonReply(200, json::object{{"UserData", json::object{{"balance", fmt::format("KES {:.2f}", static_cast<double>(state.balanceCents) / 100)}}}});
  }
  if (request.method == "POST" && p == "/simulator/mode") {
    json::error_code ec;
    auto v = json::parse(request.body, ec);
    const json::value* mode = !ec && v.is_object() ? v.get_object().if_contains("mode") : nullptr;
    if (!mode || !mode->is_string() || (mode->get_string() != "normal" && mode->get_string() != "error" && mode->get_string() != "stall"))
      return jsonReply(400, json::object{{"message", "mode must be normal, error or stall"}});
    std::lock_guard lock(state.mutex);
    // The next send sees the new mode, because troubled reads it under the same lock.
    state.mode = std::string(mode->get_string());
    return jsonReply(200, json::object{{"mode", state.mode}});
  }
  if (request.method == "GET" && p == "/simulator/stats") {
    std::lock_guard lock(state.mutex);
    // pending_reports counts reports queued but not yet taken by the reporter.
    return jsonReply(200, json::object{{"sent", state.sent}, {"pending_reports", state.reports.size()}, {"mode", state.mode}});
  }
  return jsonReply(404, json::object{{"message", "No such path"}});
}

// Swallows the callback's reply body, which libcurl would otherwise write to stdout.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Posts the delivery reports when they fall due, on one warm connection.
void reporter() {
  CURL* curl = curl_easy_init();
  std::unique_lock lock(state.mutex);
  while (!state.stopping) {
    if (state.reports.empty()) {
      state.wake.wait(lock);
      continue;
    }
    if (Clock::now() < state.reports.front().due) {
      state.wake.wait_until(lock, state.reports.front().due);
      continue;
    }
    Report report = std::move(state.reports.front());
    state.reports.pop_front();
    lock.unlock();
    // curl_easy_reset clears the options but keeps the connection cache, so repeated reports to
    // one host reuse the connection.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, report.url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, report.form.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    // libcurl's own timeouts otherwise use signals, which a program with several threads must
    // avoid.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    CURLcode rc = curl_easy_perform(curl);
    // A failed report is logged and not retried.
    if (rc != CURLE_OK) std::fprintf(stderr, "[simulator] delivery report failed: %s\n", curl_easy_strerror(rc));
    lock.lock();
  }
  curl_easy_cleanup(curl);
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  unsigned short port = 8090;
  // Options come in pairs; a lone trailing argument is skipped by the loop condition.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view arg = argv[i];
    std::string value = argv[i + 1];
    if (arg == "--listen") {
      auto colon = value.rfind(':');
      host = value.substr(0, colon);
      port = static_cast<unsigned short>(std::stoi(value.substr(colon + 1)));
    } else if (arg == "--report-delay-ms") {
      state.delay = std::chrono::milliseconds(std::stoi(value));
    } else if (arg == "--at-report-url") {
      state.atReportUrl = value;
    } else if (arg == "--mode") {
      state.mode = value;
    } else {
      std::fprintf(stderr,
                   "usage: corvalen-sms-simulator [--listen HOST:PORT] [--report-delay-ms N] [--at-report-url URL] "
                   "[--mode normal|error|stall]\n");
      return 2;
    }
  }
  // libsodium must be initialised before randomHex draws random bytes.
  if (sodium_init() < 0) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The stop signals are blocked before any thread starts, so every thread inherits the mask and
  // they arrive only through the sigwait below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a socket the peer closed then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // 1 MiB body limit, two worker threads and the listener's stream path; this server does not use
  // the session callbacks.
  HttpServer http(handle, HttpOptions{1u << 20, 2, "/simulator/ws"});
  auto bound = http.start(host, port);
  if (!bound) {
    std::fprintf(stderr, "Error: %s\n", bound.error().message.c_str());
    return 1;
  }
  std::thread reports(reporter);
  // The line is printed only after binding succeeds, and flushed so a script reading stdout sees
  // it at once.
  std::printf("SMS gateway simulator listening on http://%s:%u\n", host.c_str(), *bound);
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  {
    // stopping is set under the lock and notify_all is called, so the reporter wakes from either
    // wait and leaves its loop before join.
    std::lock_guard lock(state.mutex);
    state.stopping = true;
    state.wake.notify_all();
  }
  reports.join();
  http.stop();
  return 0;
}
