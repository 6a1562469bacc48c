// HTTP transport: one process-wide transfer thread drives a curl multi handle,
// which owns the one connection pool. libcurl cannot share a connection cache
// between threads, so every caller hands its request to that thread and waits
// for its own transfer; concurrent and consecutive calls then reuse warm
// connections.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef void CURLSH;
typedef void CURL;

namespace corvalen::api {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; empty when absent.
std::string_view findHeader(const Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;

  std::string_view header(std::string_view name) const { return findHeader(headers, name); }
};

struct HttpResponse {
  long status = 0;
  Headers headers;  // of the final response, after any redirects
  std::string body;

  std::string_view header(std::string_view name) const { return findHeader(headers, name); }
};

// An in-memory cookie store: libcurl's cookie engine in a share handle, so the
// transfer thread and readers on other threads see one set of cookies. Never
// written to disk. libcurl refuses cookies for public suffixes (libpsl).
class CookieJar {
 public:
  static std::shared_ptr<CookieJar> create();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  struct Cookie {
    std::string domain;        // without a leading dot
    bool includeSubdomains = false;
    std::string path;
    bool secure = false;
    std::int64_t expires = 0;  // Unix seconds; 0 for a session cookie
    std::string name;
    std::string value;
  };
  std::vector<Cookie> cookies() const;

  // True when at least one unexpired cookie would be sent to `url` (domain,
  // path and secure rules of RFC 6265); false when the URL does not parse.
  bool wouldSendTo(std::string_view url) const;

  CURLSH* share() const { return share_; }

 private:
  CookieJar();
  CURLSH* share_ = nullptr;
  mutable std::mutex readerMutex_;
  CURL* reader_ = nullptr;  // reads the cookie list; attached to the share
  struct Locks;
  std::unique_ptr<Locks> locks_;
};

struct TransferOptions {
  std::shared_ptr<CookieJar> cookies;          // none: no cookies sent or kept
  std::chrono::milliseconds timeout{0};        // whole request; 0: none
  bool followRedirects = true;
  // The most body bytes a reply may bring, counted after decompression; past
  // it the transfer stops with an error. 0: no limit.
  std::size_t maxBody = 0;
};

struct TransferError {
  // Whether the response headers had arrived: a failure after them is a
  // failure to read the body.
  bool whileReading = false;
  std::string message;
};

class Transport {
 public:
  // The one transport of the process.
  static Transport& shared();

  // Sends the request and waits for the whole reply.
  std::expected<HttpResponse, TransferError> perform(const HttpRequest& request,
                                                     const TransferOptions& options);

  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

 private:
  Transport();
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace corvalen::api
