// The HTTP/1.1 + WebSocket listener. Requests are handed to a plain Handler;
// one WebSocket path carries each school's messages to that school's clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "http.hpp"

namespace corvalen::server {

// Who an event stream belongs to: the school it hears, and the session it was
// opened with (an opaque key) until that session expires. The stream lives no
// longer than its session.
struct StreamOwner {
  std::int64_t schoolId = 0;
  std::string session;
  std::chrono::system_clock::time_point expires = std::chrono::system_clock::time_point::max();
};

struct HttpOptions {
  std::size_t bodyLimit = 8u << 20;  // larger bodies are refused with 413
  int threads = 4;
  std::string websocketPath = "/edu/ws/events";
  // The owner of a WebSocket upgrade request; none refuses the upgrade as
  // unauthorised. Unset, every upgrade is refused.
  std::function<std::optional<StreamOwner>(const Request&)> websocketOwner;
  // Of the sessions given, those still in force. Streams of the others close
  // (code 1008) before anything more is sent to them. Unset, all count.
  std::function<std::vector<std::string>(const std::vector<std::string>& sessions)> liveSessions;

  // Addresses of TLS fronts whose X-Forwarded-For (its last address) and
  // X-Forwarded-Proto are believed; from anyone else they are ignored.
  std::vector<std::string> trustedProxies;

  // Open sockets, overall and per client address. At a cap the connection
  // idle the longest (waiting for a request) is closed to make room; with none
  // idle the newcomer is. 0 overall: the descriptor limit less a reserve for the
  // database, files and outgoing requests.
  std::size_t maxConnections = 0;
  std::size_t maxPerAddress = 200;
  // Event-stream sockets, overall (0: half the connections, so plain requests
  // always have room) and per address (past it the address's oldest stream
  // closes: a client that reconnects leaves its dead streams behind).
  std::size_t maxStreams = 0;
  std::size_t maxStreamsPerAddress = 32;

  // Requests this says are slow (password hashing: tens of milliseconds and
  // 19 MiB each) run on a small pool of their own with a bounded queue, never
  // on the threads that answer everything else; a full queue answers 503.
  std::function<bool(const Request&)> slowLane;
  int slowThreads = 1;
  std::size_t slowQueue = 64;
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

  // Sends a text message to every open WebSocket client of the school whose
  // session is still in force; the streams of ended sessions are closed.
  void send(std::int64_t schoolId, std::string message);
  // Closes every event stream whose session has ended (call once a change
  // that ends sessions is committed).
  void closeEndedStreams();
  std::size_t acceptedConnections() const;
  std::size_t websocketClients() const;
  std::size_t openConnections() const;  // HTTP and event-stream sockets held now
  std::size_t connectionLimit() const;  // the overall cap in force

  struct Impl;  // defined in http_server.cpp; public so its sessions can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvalen::server
