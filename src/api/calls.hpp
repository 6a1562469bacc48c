// The three ways an operation reads the server's reply, and the query rule
// "only when given". Each reader takes the request's result as it is, so an
// operation is one line:
//
//   return decoded<std::vector<Stream>>(client.get("/edu/api/v1/streams"));
//   return raw(client.get(fmt::format("/edu/api/v1/students/{}", id)));
//   return ignored(client.del(fmt::format("/edu/api/v1/streams/{}", id)));
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "api/client.hpp"

namespace corvalen::api {

// The reply's data member decoded into T (a record or a list of them).
template <class T>
Result<T> decoded(Result<APIResponse> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return GetData<T>(*reply);
}

// The reply's data member handed on unparsed; null when the reply has none.
inline Result<boost::json::value> raw(Result<APIResponse> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return rawData(std::move(*reply));
}

// Success or the error; whatever the server answered beyond that is not read.
inline Status ignored(const Result<APIResponse>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// The pairs whose value is not empty: a key is sent only when it has a value.
inline Query given(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  Query query;
  for (const auto& [key, value] : pairs) {
    if (!value.empty()) query.emplace(key, value);
  }
  return query;
}

// The decimal text of an id, or nothing for 0 (with `given`: "only when not 0").
inline std::string nonZero(std::uint64_t id) { return id == 0 ? std::string() : std::to_string(id); }

}  // namespace corvalen::api
