// Routes: method + path pattern + who may call it -> handler. The router
// resolves the session and checks the route's module permission before the
// handler runs, so every area is gated by its declaration.
#pragma once

#include <boost/json/object.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audit.hpp"
#include "auth.hpp"
#include "database.hpp"
#include "envelope.hpp"
#include "http.hpp"

namespace corvalen::server {

// Areas announce changes here; the server sends each one on the event stream
// to the clients signed in to that school only.
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual void publish(std::int64_t schoolId, std::string_view type, boost::json::value data) = 0;
};

struct ServerOptions;

// Work that goes on after its request has been answered (timetable
// generation). The server stops it and waits for it before it goes away; a
// task sees `stopping` turn true and should end soon after.
class Background {
 public:
  ~Background() { stop(); }
  void run(std::function<void(const std::atomic<bool>& stopping)> task);
  void stop();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Task> tasks_;
  std::atomic<bool> stopping_{false};
};

// What handlers share: storage, the event stream, the sign-in throttle.
struct Services {
  std::shared_ptr<db::Database> db;
  EventBus* events = nullptr;
  auth::SignInGuard* signIns = nullptr;  // failed sign-ins
  const ServerOptions* options = nullptr;
  Background* background = nullptr;

  // Sends {"type": type, "data": data} to the school's event-stream clients;
  // safe from any thread (the timetable generator publishes from its worker).
  void publish(std::int64_t schoolId, std::string_view type, boost::json::value data) const {
    if (events) events->publish(schoolId, type, std::move(data));
  }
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
  // What handlers share, for areas that run work of their own beside requests.
  Services& services() const { return services_; }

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
