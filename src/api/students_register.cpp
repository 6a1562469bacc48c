/*
 * Per-student register calls. Most return the server's reply raw or only a Status, performance is
 * decoded into StudentPerformance, and regenerating a parent access code unwraps an optional data
 * envelope.
 */
#include "api/students_register.hpp"

#include <fmt/format.h>

#include <map>

#include "api/calls.hpp"

namespace corvalen::api {

using boost::json::value;

Result<value> GetStudent(const Client& client, std::uint64_t id) {
  return raw(client.get(fmt::format("/edu/api/v1/students/{}", id)));
}
Result<value> CreateStudent(const Client& client, const value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/students", body));
}
Status UpdateStudent(const Client& client, std::uint64_t id, const value& body) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/students/{}", id), body));
}
Status UploadStudentPhoto(const Client& client, std::uint64_t id, const std::string& filePath) {
  return ignored(client.uploadFile(fmt::format("/edu/api/v1/students/{}/photo", id), "picture", filePath));
}
Status DeleteStudent(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/students/{}", id)));
}
Result<StudentPerformance> GetStudentPerformance(const Client& client, std::uint64_t id) {
  return decoded<StudentPerformance>(client.get(fmt::format("/edu/api/v1/students/{}/performance", id)));
}
// Returned raw, so the screen reads the server's promotion summary as it was sent.
Result<value> PromoteClass(const Client& client, const value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/students/promote", body));
}
Status SendStudentReport(const Client& client, std::uint64_t id, const value& body) {
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/students/{}/send-report", id), body));
}
Result<value> GetParentAccessCode(const Client& client, std::uint64_t id) {
  return raw(client.get(fmt::format("/edu/api/v1/students/{}/access-code", id)));
}

Result<value> RegenerateAccessCode(const Client& client, std::uint64_t id) {
  using Object = std::map<std::string, value>;
  // The reply is decoded as a key-to-value map so that its top level can be searched for "data".
  auto code = decoded<Object>(client.doJSON("POST", fmt::format("/edu/api/v1/students/{}/access-code/regenerate", id)));
  if (!code) return std::unexpected(code.error());
  // A "data" key counts only when it holds an object: {"data":{"code":"X"}} yields {"code":"X"},
  // while {"data":5} falls through and the whole reply is returned.
  if (auto inner = code->find("data"); inner != code->end() && inner->second.is_object()) {
    return std::move(inner->second);
  }
  boost::json::object object;
  // Otherwise the map is rebuilt into a JSON object; std::map sorts its keys, so their order may
  // differ from the reply's.
  for (auto& [key, item] : *code) object[key] = std::move(item);
  return object;
}

}  // namespace corvalen::api
