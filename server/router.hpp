// Routes: method + path pattern + who may call it -> handler. The router
// resolves the session and checks the route's module permission before the
// handler runs, so every area is gated by its declaration.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit.hpp"
#include "auth.hpp"
#include "database.hpp"
#include "envelope.hpp"
#include "http.hpp"

namespace corvalen::server {

// Areas announce changes here; the server broadcasts them on the event stream.
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual void publish(std::string_view type, boost::json::value data) = 0;
};

struct ServerOptions;

// What handlers share: storage, the event stream, the sign-in throttle.
struct Services {
  std::shared_ptr<db::Database> db;
  EventBus* events = nullptr;
  auth::Throttle* accountThrottle = nullptr;  // failed sign-ins per school and e-mail
  auth::Throttle* addressThrottle = nullptr;  // failed sign-ins per client address
  const ServerOptions* options = nullptr;
};

struct Gate {
  enum class Kind { Open, SignedIn, Permission } kind = Kind::Open;
  std::string module;
  std::string action;
  // The handler opens its own transactions and writes its own audit rows
  // (for a route that waits on an outside service and must not hold the
  // database's write lock meanwhile).
  bool selfAudited = false;

  static Gate open() { return {}; }
  static Gate signedIn() { return {Kind::SignedIn, {}, {}}; }
  static Gate perm(std::string module, std::string action) {
    return {Kind::Permission, std::move(module), std::move(action)};
  }
  Gate auditedByHandler() && {
    selfAudited = true;
    return std::move(*this);
  }
};

// One request as a handler sees it.
struct Call {
  const Request& request;
  Services& services;
  db::Connection& conn;
  std::vector<std::int64_t> ids;         // the {id} segments of the path, in order
  std::optional<auth::Principal> who;    // set on every gated route
  audit::Note audit;                     // what the router logs for a change (see audit.hpp)

  const auth::Principal& principal() const { return *who; }
  std::int64_t schoolId() const { return who ? who->schoolId : 0; }
  // The body as a JSON object, or the refusal to send back.
  Result<boost::json::object> object() const;
};

// A handler's answer for a body that is not a JSON object.
Response badBody(const Error& error);

using RouteHandler = std::function<Response(Call&)>;

class Router {
 public:
  explicit Router(Services& services) : services_(services) {}
  // Pattern segments are literal text or "{id}" (a decimal id).
  void add(std::string method, std::string_view pattern, Gate gate, RouteHandler handler);
  Response handle(const Request& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Gate gate;
    RouteHandler handler;
  };
  Response dispatch(const Route& route, const Request& request, std::vector<std::int64_t> ids) const;
  // Runs a signed-in change in one transaction with its audit row.
  Response audited(const Route& route, Call& call) const;
  Services& services_;
  std::vector<Route> routes_;
};

}  // namespace corvalen::server
