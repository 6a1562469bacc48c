// corvalen-server assembled: storage, areas, the HTTP listener and the event
// stream. Tests start one in their own process on port 0.
#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "auth.hpp"
#include "common/result.hpp"
#include "router.hpp"

namespace corvalen::server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8080;  // 0 picks a free port
  std::string dbPath;
  std::string seed;          // "" or "demo"
  std::string manifestPath;  // served at /static/downloads/latest.json when set
  std::string demoPassword;  // the demo accounts' password; empty: the seed's default
  int threads = 4;
  std::size_t bodyLimit = 8u << 20;
  // Socket caps (see HttpOptions): 0 overall follows the descriptor limit. A
  // school's office often reaches the server through one address, so the
  // per-address cap leaves room for a few dozen computers.
  std::size_t maxConnections = 0;
  std::size_t maxPerAddress = 200;
  std::size_t maxStreams = 0;
  std::size_t maxStreamsPerAddress = 32;
  // TLS fronts whose X-Forwarded-For/-Proto are believed (--trusted-proxy):
  // behind one, throttling sees the real client and the session cookie is Secure.
  std::vector<std::string> trustedProxies;
  // Password hashing runs on its own threads with a bounded queue.
  int hashThreads = 1;
  std::size_t hashQueue = 64;
  // Failed sign-ins (see auth::SignInGuard).
  auth::SignInLimits signInLimits;
};

class Server : public EventBus {
 public:
  static Result<std::unique_ptr<Server>> start(ServerOptions options);
  ~Server() override;

  unsigned short port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"
  void stop();
  void wait();

  // Sends {"type": type, "data": data} to the school's event-stream clients.
  void publish(std::int64_t schoolId, std::string_view type, boost::json::value data) override;

  db::Database& database();
  std::size_t acceptedConnections() const;
  std::size_t openConnections() const;
  std::size_t eventClients() const;

 private:
  Server() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses the command line into options; the error text explains the usage.
Result<ServerOptions> parseArguments(int argc, char** argv);

}  // namespace corvalen::server
