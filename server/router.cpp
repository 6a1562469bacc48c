#include "router.hpp"

#include <boost/json/parse.hpp>
#include <charconv>
#include <fmt/format.h>

#include "common/log.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.empty() || path.front() != '/') return parts;
  path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// A decimal id: digits only, no sign, no leading zeros, fits in 63 bits.
std::optional<std::int64_t> parseId(std::string_view text) {
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

void Background::run(std::function<void(const std::atomic<bool>&)> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  // Finished tasks are joined here, so threads do not pile up.
  std::erase_if(tasks_, [](Task& t) {
    if (!*t.done) return false;
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({std::thread([this, done, task = std::move(task)] {
                      task(stopping_);
                      *done = true;
                    }),
                    done});
}

void Background::stop() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t.thread.join();
}

Result<json::object> Call::object() const {
  if (request.body.empty()) return fail("The request body must be a JSON object");
  json::error_code ec;
  json::value v = json::parse(request.body, ec);
  if (ec) return fail("The request body is not valid JSON");
  if (!v.is_object()) return fail("The request body must be a JSON object");
  return std::move(v.get_object());
}

Response badBody(const Error& error) { return failure(400, code::invalidJson, error.message); }

void Router::add(std::string method, std::string_view pattern, Gate gate, RouteHandler handler) {
  Route route{std::move(method), {}, std::move(gate), std::move(handler)};
  for (auto part : splitPath(pattern)) route.segments.emplace_back(part);
  routes_.push_back(std::move(route));
}

Response Router::handle(const Request& request) const {
  auto parts = splitPath(request.path);
  bool pathKnown = false;
  for (const Route& route : routes_) {
    if (route.segments.size() != parts.size()) continue;
    std::vector<std::int64_t> ids;
    bool match = true;
    for (std::size_t i = 0; i < parts.size() && match; ++i) {
      if (route.segments[i] == "{id}") {
        auto id = parseId(parts[i]);
        if (id) ids.push_back(*id);
        else match = false;
      } else {
        match = route.segments[i] == parts[i];
      }
    }
    if (!match) continue;
    pathKnown = true;
    if (route.method != request.method) continue;
    return dispatch(route, request, std::move(ids));
  }
  if (pathKnown) return failure(405, code::methodNotAllowed, "This method is not allowed here");
  return failure(404, code::notFound, "No such path");
}

Response Router::dispatch(const Route& route, const Request& request,
                          std::vector<std::int64_t> ids) const {
  try {
    auto conn = services_.db->connection();
    Call call{request, services_, *conn, std::move(ids), std::nullopt};
    if (route.gate.kind != Gate::Kind::Open) {
      call.who = auth::authenticate(*conn, request);
      if (!call.who) return unauthorized();
      if (route.gate.kind == Gate::Kind::Permission &&
          !call.who->allows(route.gate.module, route.gate.action))
        return forbidden(route.gate.module, route.gate.action);
    }
    return route.handler(call);
  } catch (const db::Failure& e) {
    if (e.isConstraint())
      return failure(409, code::conflict, "A record with the same unique value already exists");
    log::line(fmt::format("[server] {} {}: {}", request.method, request.path, e.what()));
    return failure(500, code::internal, "The server could not complete the request");
  } catch (const std::exception& e) {
    log::line(fmt::format("[server] {} {}: {}", request.method, request.path, e.what()));
    return failure(500, code::internal, "The server could not complete the request");
  }
}

}  // namespace corvalen::server
