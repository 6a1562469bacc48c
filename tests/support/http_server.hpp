// A real HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: each test sets
// a handler, the server records what it received and counts the TCP
// connections it accepted. One thread per connection, so a handler may block.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalen::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers;
  std::string body;

  // Case-insensitive; empty when absent.
  std::string header(std::string_view name) const;
};

struct ServerResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
  // When set, sent instead of `body` without a copy (large fixed replies).
  std::shared_ptr<const std::string> sharedBody;
  // When set, these bytes are written as they are and the connection closed
  // (cut-off or malformed replies).
  std::optional<std::string> rawReply;

  static ServerResponse json(std::string body, int status = 200);
};

using Handler = std::function<ServerResponse(const ServerRequest&)>;

class TestServer {
 public:
  explicit TestServer(Handler handler = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void setHandler(Handler handler);

  // "http://127.0.0.1:PORT"
  std::string url() const;
  int acceptedConnections() const;
  std::vector<ServerRequest> requests() const;
  ServerRequest lastRequest() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvalen::testing
