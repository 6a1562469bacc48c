// The HTTP/1.1 + WebSocket listener. Requests are handed to a plain Handler;
// one WebSocket path carries each school's messages to that school's clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "http.hpp"

namespace corvalen::server {

struct HttpOptions {
  std::size_t bodyLimit = 8u << 20;  // larger bodies are refused with 413
  int threads = 4;
  std::string websocketPath = "/edu/ws/events";
  // The school a WebSocket upgrade request is signed in to; none refuses the
  // upgrade as unauthorised. Unset, every upgrade is refused.
  std::function<std::optional<std::int64_t>(const Request&)> websocketSchool;
};

class HttpServer {
 public:
  HttpServer(Handler handler, HttpOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts serving on background threads; port 0 picks a free one.
  Result<unsigned short> start(const std::string& host, unsigned short port);
  void stop();  // closes the listener and every connection, joins the threads
  void wait();  // blocks until stop()

  // Sends a text message to every open WebSocket client of the school.
  void send(std::int64_t schoolId, std::string message);
  std::size_t acceptedConnections() const;
  std::size_t websocketClients() const;

  struct Impl;  // defined in http_server.cpp; public so its sessions can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvalen::server
