// The server's plain view of HTTP: what routes and areas see. Only
// http_server.cpp knows about Boost.Beast, so everything else compiles fast.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalen::server {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target up to "?", as sent (not decoded)
  std::string query;   // the raw text after "?"
  std::map<std::string, std::string, std::less<>> headers;  // names in lower case
  std::string body;
  std::string peer;  // client address, for throttling (the proxy's client's behind a trusted proxy)
  bool secure = false;  // reached over HTTPS (said by a trusted proxy; the server itself speaks HTTP)

  std::string_view header(std::string_view lowerCaseName) const;
  std::optional<std::string> cookie(std::string_view name) const;
  // Query parameters, form-decoded ("+" is a space, %XX escapes); the last
  // value of a repeated key wins. Nothing when an escape is malformed.
  std::optional<std::map<std::string, std::string, std::less<>>> queryParams() const;
};

struct Response {
  unsigned status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Answer only after this long, without holding a server thread meanwhile
  // (used to slow down repeated failed sign-ins).
  std::chrono::milliseconds delay{0};
};

using Handler = std::function<Response(const Request&)>;

// Decodes %XX escapes (and "+" as a space when `plusIsSpace`); returns nothing
// for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace corvalen::server
