// A small HTTP/1.1 server for the devshell, kept behind a plain interface so
// that Beast stays in one translation unit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace corvalen::devshell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query, as sent
  HeaderList headers;  // names in lower case
  std::string body;

  // Empty when absent.
  std::string_view header(std::string_view lowerCaseName) const;
  bool hasHeader(std::string_view lowerCaseName) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  HeaderList headers;
};

// Answers a request exactly once, from any thread.
using Respond = std::function<void(HttpResponse)>;
using RequestHandler = std::function<void(HttpRequest, Respond)>;
// Looks at a request's line and headers before its body is read: an answer
// refuses it there (the body is never read, the connection closes); nothing
// lets it through.
using HeaderCheck = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

class HttpServer {
 public:
  // Listens on address:port (port 0 picks a free one). Requests are handed to
  // `handler` on the server's thread once run() is called.
  static Result<std::unique_ptr<HttpServer>> listen(const std::string& address, std::uint16_t port,
                                                    RequestHandler handler, HeaderCheck check = {});
  virtual ~HttpServer() = default;

  virtual std::uint16_t port() const = 0;
  // Serves until stop() or SIGINT/SIGTERM.
  virtual void run() = 0;
  virtual void stop() = 0;
};

}  // namespace corvalen::devshell
