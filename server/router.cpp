/*
 * Matches requests to registered routes by path segments and method, where an "{id}" segment
 * accepts only a positive decimal id. An unknown path is answered with 404 and a known path with
 * the wrong method with 405. dispatch takes a database connection, authenticates the caller and
 * checks the route's gate. It then runs the handler directly for open routes, logs downloads for
 * non-JSON GET answers, and wraps other methods in a transaction with an audit entry unless the
 * route is self-audited. Database constraint failures become 409; other exceptions are logged and
 * become 500.
 */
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
  // "/a/b" gives {"a","b"}, a trailing slash adds a final empty part, and "/" gives one empty
  // part. A path not starting with '/' gives no parts, so it can only match a route with no
  // segments.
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
  // At most 18 digits keeps the value below 10^18, within int64. "007" is refused here, and "0"
  // and "-1" are refused after parsing.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// The audit log's action and entity for a route: the verb after an id
// ("/invoices/{id}/void": void on invoices), else create, update or delete on
// the last resource name.
std::pair<std::string, std::string> auditNames(const std::vector<std::string>& segments, std::string_view method) {
  std::string last, beforeId;
  bool verbAfterId = false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i] == "{id}") {
      beforeId = last;
      continue;
    }
    // A name that directly follows {id} and ends the path is taken as a verb; every other name
    // becomes the latest resource name.
    if (i > 0 && segments[i - 1] == "{id}" && i + 1 == segments.size()) verbAfterId = true;
    else last = segments[i];
  }
  // Examples: "/invoices/{id}/void" gives ("void", "invoices"), PUT "/students/{id}" gives
  // ("update", "students"), POST "/students" gives ("create", "students") and GET "/reports" gives
  // ("download", "reports").
  if (verbAfterId) return {segments.back(), beforeId};
  if (method == "DELETE") return {"delete", last};
  if (method == "PUT" || method == "PATCH" || segments.back() == "{id}") return {"update", last};
  return {method == "GET" ? "download" : "create", last};
}

// The new record's id from a reply {"data": {"id": N}}.
std::int64_t createdId(const Response& r) {
  json::error_code ec;
  json::value v = json::parse(r.body, ec);
  // Any reply without an integer data.id gives 0; unsigned ids are cast to signed.
  if (ec || !v.is_object()) return 0;
  const auto* data = v.get_object().if_contains("data");
  if (!data || !data->is_object()) return 0;
  const auto* id = data->get_object().if_contains("id");
  if (id && id->is_int64()) return id->get_int64();
  if (id && id->is_uint64()) return static_cast<std::int64_t>(id->get_uint64());
  return 0;
}

}  // namespace

Response Router::audited(const Route& route, Call& call) const {
  auto [action, entity] = auditNames(route.segments, call.request.method);
  // The entity id starts as the last path id, and details start null. Both may be replaced before
  // recording, and the handler can set skip through call.audit.
  call.audit = {std::move(action), std::move(entity), call.ids.empty() ? 0 : call.ids.back(), nullptr, false};
  if (!call.request.body.empty()) {
    json::error_code ec;
    json::value body = json::parse(call.request.body, ec);
    // details hold the parsed request body only when it is valid JSON.
    if (!ec) call.audit.details = std::move(body);
  }
  // The handler's writes and the audit entry share one transaction.
  db::Transaction tx(call.conn);
  Response r = route.handler(call);
  if (r.status < 300 && !call.audit.skip) {
    // Only successful, unskipped calls are audited; a create with no path id takes its id from the
    // reply.
    if (call.audit.entityId == 0) call.audit.entityId = createdId(r);
    audit::record(call.conn, {call.schoolId(), call.principal().staffId, call.audit.action, call.audit.entityType,
                              call.audit.entityId, call.audit.details, call.request.peer});
  }
  // A refused request keeps the writes its handler chose to keep, as it would alone.
  tx.commit();
  return r;
}

Result<json::object> Call::object() const {
  // An empty body and a non-object JSON value both get the "must be a JSON object" message.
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
  // Routes keep their registration order, and handle takes the first one that matches, so an
  // earlier route wins over a later one of the same shape.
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
        // An {id} segment that is not a valid id makes this route not match, so "/students/abc"
        // may end as 404.
        auto id = parseId(parts[i]);
        if (id) ids.push_back(*id);
        else match = false;
      } else {
        match = route.segments[i] == parts[i];
      }
    }
    if (!match) continue;
    // A path that matches under another method sets pathKnown, so the answer becomes 405 instead
    // of 404.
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
    // who starts empty, and open routes never authenticate.
    Call call{request, services_, *conn, std::move(ids), std::nullopt};
    if (route.gate.kind != Gate::Kind::Open) {
      call.who = auth::authenticate(*conn, request);
      if (!call.who) return unauthorized();
      if (route.gate.kind == Gate::Kind::Permission &&
          !call.who->allows(route.gate.module, route.gate.action))
        return forbidden(route.gate.module, route.gate.action);
    }
    if (route.gate.kind == Gate::Kind::Open) return route.handler(call);
    // GET handlers run without a transaction or audit entry; only successful non-JSON answers,
    // such as files, are recorded as downloads.
    if (request.method == "GET") {
      Response r = route.handler(call);
      if (r.status < 300 && r.contentType != "application/json") {
        auto [action, entity] = auditNames(route.segments, "GET");
        audit::record(*conn, {call.schoolId(), call.principal().staffId, "download", entity,
                              call.ids.empty() ? 0 : call.ids.back(), nullptr, request.peer});
      }
      return r;
    }
    // Self-audited routes skip the wrapping transaction and the audit entry made here.
    if (route.gate.selfAudited) return route.handler(call);
    return audited(route, call);
  } catch (const db::Failure& e) {
    // Any constraint failure is answered as a conflict without being logged.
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
