/*
 * Builds the JSON body of every answer. ok and okPage wrap data under success true, and okPage
 * adds page counts. failure puts a code and message under success false, adding per-field details
 * only when there are any. Each answer is serialized through envelope and keeps the Response's
 * default JSON content type.
 */
#include "envelope.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

namespace corvalen::server {
namespace json = boost::json;

namespace {
Response envelope(unsigned status, json::object body) {
  Response r;
  r.status = status;
  r.body = json::serialize(body);
  return r;
}
}  // namespace

Response ok(json::value data, unsigned status) {
  json::object body;
  body["success"] = true;
  body["data"] = std::move(data);
  return envelope(status, std::move(body));
}

Response okPage(json::value data, const PageMeta& meta) {
  json::object body;
  body["success"] = true;
  body["data"] = std::move(data);
  // total_pages comes from PageMeta: 45 rows at 20 per page give 3.
  body["meta"] = {{"page", meta.page},
                  {"per_page", meta.perPage},
                  {"total", meta.total},
                  {"total_pages", meta.totalPages()}};
  return envelope(200, std::move(body));
}

Response failure(unsigned status, std::string_view code, std::string_view message,
                 const FieldErrors& details) {
  json::object error{{"code", code}, {"message", message}};
  if (!details.empty()) {
    json::object d;
    for (const auto& [k, v] : details) d[k] = v;
    error["details"] = std::move(d);
  }
  json::object body;
  body["success"] = false;
  body["error"] = std::move(error);
  return envelope(status, std::move(body));
}

Response notFound(std::string_view what) { return failure(404, code::notFound, what); }

Response forbidden(std::string_view module, std::string_view action) {
  // The action comes before the module, as in "You do not have permission to delete invoices".
  return failure(403, code::forbidden,
                 fmt::format("You do not have permission to {} {}", action, module));
}

Response unauthorized() {
  return failure(401, code::unauthorized, "Not signed in or the session has ended");
}

}  // namespace corvalen::server
