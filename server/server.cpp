/*
 * Builds and runs the server. It opens the database and makes any missing photo thumbnails. It can
 * seed the demo school. It puts every area's routes and the update manifest on one router. Then it
 * hands requests to an HttpServer whose event stream is tied to sign-in sessions. Requests that
 * hash passwords go to a separate slow lane with its own threads and a bounded queue. After a
 * successful request that may end sessions, the handler asks the listener to close streams of
 * ended sessions. Server::Impl owns all of these parts. parseArguments builds the ServerOptions
 * that start consumes.
 */
#include "server.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "areas/areas.hpp"
#include "common/log.hpp"
#include "http_server.hpp"
#include "seed.hpp"
#include "stream_sessions.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

// The update manifest is a plain file, served as it is, without an envelope.
Response manifest(const ServerOptions& options) {
  Response r;
  if (!options.manifestPath.empty()) {
    std::ifstream in(options.manifestPath, std::ios::binary);
    if (in) {
      std::ostringstream content;
      content << in.rdbuf();
      r.body = content.str();
      // no-cache keeps caches from serving an old copy after the file on disk changes.
      r.headers.emplace_back("Cache-Control", "no-cache");
      return r;
    }
  }
  // An unset path and a file that cannot be opened both end here with the same plain-text 404.
  r.status = 404;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "404 page not found\n";
  return r;
}

// The requests that hash a password (sign-in, a change, a new member, a reset).
bool hashesPassword(const Request& r) {
  // Only POSTs qualify, so a GET of the same path stays on the normal threads.
  if (r.method != "POST") return false;
  constexpr std::string_view kApi = "/edu/api/v1/";
  std::string_view path = r.path;
  if (!path.starts_with(kApi)) return false;
  path.remove_prefix(kApi.size());
  // After the prefix is cut, "/edu/api/v1/staff/12/password-reset" leaves
  // "staff/12/password-reset", which matches the last clause. "staff" alone is the creation of a
  // new member, and "staff/12" matches nothing.
  return path == "auth/login" || path == "auth/password" || path == "staff" ||
         (path.starts_with("staff/") && path.ends_with("/password-reset"));
}

// The requests that can end sessions: sign-out, a password change or reset
// (the member's other sessions end) and a change to a member's record (which
// can deactivate them). Once one is answered the streams of ended sessions close.
bool mayEndSessions(const Request& r) {
  constexpr std::string_view kApi = "/edu/api/v1/";
  std::string_view path = r.path;
  if (!path.starts_with(kApi)) return false;
  path.remove_prefix(kApi.size());
  if (r.method == "POST")
    return path == "auth/logout" || path == "auth/password" ||
           (path.starts_with("staff/") && path.ends_with("/password-reset"));
  // A PUT counts only for a member's own record. After "staff/" (six characters, hence the search
  // from index 6) no further slash may follow, so "staff/12" counts and "staff/12/photo" does not.
  return r.method == "PUT" && path.starts_with("staff/") && path.find('/', 6) == std::string_view::npos;
}

}  // namespace

// Members are built in declaration order, so options already holds the moved options when signIns
// reads options.signInLimits. Services keeps pointers to signIns, options and background, so Impl
// must stay at one address for the server's life.
struct Server::Impl {
  explicit Impl(ServerOptions o)
      : options(std::move(o)), signIns(options.signInLimits) {}
  ServerOptions options;
  auth::SignInGuard signIns;
  Background background;
  Services services;
  std::unique_ptr<Router> router;
  std::unique_ptr<HttpServer> http;
  unsigned short port = 0;
};

Result<std::unique_ptr<Server>> Server::start(ServerOptions options) {
  // The constructor is private, so start is the only way to get a Server. Impl sits behind a
  // pointer, which keeps the addresses handed out below fixed.
  std::unique_ptr<Server> server(new Server());
  server->impl_ = std::make_unique<Impl>(std::move(options));
  Impl& impl = *server->impl_;

  auto db = db::Database::open(impl.options.dbPath);
  // A database that fails to open ends start before anything else is built.
  if (!db) return wrap("opening the database", db.error());
  try {
    // A thumbnail failure is only logged, and the server starts with the photos it has.
    backfillPhotoThumbnails(*(*db)->connection());
  } catch (const db::Failure& e) {
    log::line(std::string("[server] making photo thumbnails: ") + e.what());
  }
  // demo answers false when school 1 exists, so restarting with --seed demo only logs. Unlike
  // thumbnails, a storage failure while seeding fails start.
  if (impl.options.seed == "demo") {
    auto conn = (*db)->connection();
    std::string password = impl.options.demoPassword.empty() ? std::string(seed::kDefaultDemoPassword)
                                                             : impl.options.demoPassword;
    try {
      log::line(seed::demo(*conn, password) ? "[server] demo school seeded"
                                            : "[server] the demo school is already in the database");
    } catch (const db::Failure& e) {
      return fail(std::string("seeding the demo school: ") + e.what());
    }
  }

  // The server itself goes in as the event bus; its publish sends through impl_->http.
  impl.services = Services{*db, server.get(), &impl.signIns, &impl.options, &impl.background};
  impl.router = std::make_unique<Router>(impl.services);
  for (const Area& area : areas()) area.routes(*impl.router);
  const ServerOptions* opts = &impl.options;
  // opts points into Impl, which outlives the router and so this handler.
  impl.router->add("GET", "/static/downloads/latest.json", Gate::open(),
                   [opts](Call&) { return manifest(*opts); });

  Router* router = impl.router.get();
  std::shared_ptr<db::Database> database = impl.services.db;
  // A stream is the session's: it opens with one in force and ends with it.
  auto streamOwner = [database](const Request& r) -> std::optional<StreamOwner> {
    try {
      auto conn = database->connection();
      if (auto session = auth::sessionOf(*conn, r))
        return StreamOwner{session->schoolId, std::move(session->key),
                           std::chrono::system_clock::time_point(std::chrono::seconds(session->expiresAt))};
    } catch (const std::exception& e) {
      log::line(std::string("[server] event stream sign-in check: ") + e.what());
    }
    return std::nullopt;
  };
  // Takes the keys of sessions that have streams and returns those still in force.
  auto liveSessions = [database](const std::vector<std::string>& sessions) {
    try {
      auto conn = database->connection();
      return auth::sessionsInForce(*conn, sessions);
    } catch (const std::exception& e) {
      // Storage that cannot answer is no sign that a session ended.
      log::line(std::string("[server] event stream session check: ") + e.what());
      // Returning every key keeps all streams open until a later check can answer.
      return sessions;
    }
  };
  // The positional fields are the body limit, worker threads, the event-stream path and the two
  // session callbacks. Caps, proxies and the slow lane are set by name below.
  HttpOptions http{impl.options.bodyLimit, impl.options.threads, "/edu/ws/events", streamOwner, liveSessions};
  http.maxConnections = impl.options.maxConnections;
  http.maxPerAddress = impl.options.maxPerAddress;
  http.maxStreams = impl.options.maxStreams;
  http.maxStreamsPerAddress = impl.options.maxStreamsPerAddress;
  http.trustedProxies = impl.options.trustedProxies;
  http.slowLane = hashesPassword;
  http.slowThreads = impl.options.hashThreads;
  http.slowQueue = impl.options.hashQueue;
  // handle reaches http through self rather than capturing it, because impl.http is only assigned
  // after the lambda is built.
  Impl* self = &impl;
  auto handle = [router, self](const Request& r) {
    Response answer = router->handle(r);
    // Only answers below 300 count, so a refused sign-out or password change leaves every stream
    // open.
    if (answer.status < 300 && mayEndSessions(r)) self->http->closeEndedStreams();
    return answer;
  };
  impl.http = std::make_unique<HttpServer>(std::move(handle), std::move(http));
  // Port 0 binds any free port, and the bound number is kept for port() and url().
  auto port = impl.http->start(impl.options.host, impl.options.port);
  if (!port) return std::unexpected(port.error());
  impl.port = *port;
  return server;
}

Server::~Server() {
  // If start failed before the listener existed, http is null, hence the checks. The listener
  // stops before background work.
  if (impl_ && impl_->http) impl_->http->stop();
  if (impl_) impl_->background.stop();  // while the event bus (this) is still whole
}

unsigned short Server::port() const { return impl_->port; }
std::string Server::url() const { return fmt::format("http://{}:{}", impl_->options.host, impl_->port); }
// stop, wait and the counters assume start succeeded, since they read impl_->http without a check.
void Server::stop() { impl_->http->stop(); }
void Server::wait() { impl_->http->wait(); }
db::Database& Server::database() { return *impl_->services.db; }
std::size_t Server::acceptedConnections() const { return impl_->http->acceptedConnections(); }
std::size_t Server::openConnections() const { return impl_->http->openConnections(); }
std::size_t Server::eventClients() const { return impl_->http->websocketClients(); }

void Server::publish(std::int64_t schoolId, std::string_view type, json::value data) {
  // The envelope is serialized once, and the text goes to the listener for that school id.
  impl_->http->send(schoolId, json::serialize(json::object{{"type", type}, {"data", std::move(data)}}));
}


// Each known option takes the next argument as its value. --help, an unknown option or a missing
// value fail with the usage text. A repeated option overwrites the earlier one, except
// --trusted-proxy, which accumulates.
Result<ServerOptions> parseArguments(int argc, char** argv) {
  static constexpr std::string_view usage =
      "usage: corvalen-server --listen HOST:PORT --db PATH [--seed demo] [--manifest FILE] "
      "[--demo-password TEXT] [--threads N] [--trusted-proxy ADDRESS]...";
  ServerOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Consuming a value advances i, so the loop skips it.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--help" || arg == "-h") return fail(std::string(usage));
    if (arg != "--listen" && arg != "--db" && arg != "--seed" && arg != "--manifest" &&
        arg != "--demo-password" && arg != "--threads" && arg != "--trusted-proxy")
      return fail(fmt::format("unknown option {}\n{}", arg, usage));
    if (!(v = value())) return fail(fmt::format("{} needs a value\n{}", arg, usage));
    if (arg == "--listen") {
      auto colon = v->rfind(':');
      unsigned port = 0;
      if (colon == std::string::npos) return fail("--listen wants HOST:PORT");
      auto digits = std::string_view(*v).substr(colon + 1);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // from_chars must consume every digit, so "80x" fails, and so does an empty port. 65535 is
      // the largest value an unsigned short holds.
      if (ec != std::errc{} || end != digits.data() + digits.size() || port > 65535 || digits.empty())
        return fail("--listen wants HOST:PORT with a port from 0 to 65535");
      o.host = v->substr(0, colon);
      if (o.host == "localhost") o.host = "127.0.0.1";
      o.port = static_cast<unsigned short>(port);
    } else if (arg == "--db") {
      o.dbPath = *v;
    } else if (arg == "--seed") {
      if (*v != "demo") return fail("--seed knows only \"demo\"");
      o.seed = *v;
    } else if (arg == "--manifest") {
      o.manifestPath = *v;
    } else if (arg == "--demo-password") {
      o.demoPassword = *v;
    } else if (arg == "--trusted-proxy") {
      o.trustedProxies.push_back(*v);
    } else if (arg == "--threads") {
      int n = 0;
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec != std::errc{} || n < 1 || n > 64) return fail("--threads wants a number from 1 to 64");
      o.threads = n;
    }
  }
  // Checked after the loop, so --db may appear anywhere on the line.
  if (o.dbPath.empty()) return fail(fmt::format("--db is required\n{}", usage));
  return o;
}

}  // namespace corvalen::server
