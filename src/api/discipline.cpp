/*
 * Lists and changes discipline cases under one resource path. For update, resolve, delete and
 * guardian notice, the case id is formatted into the path. Only the list decodes its reply; each
 * change hands its reply to ignored and returns a Status.
 */
#include "api/discipline.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

Result<std::vector<DisciplineCase>> ListDisciplineCases(const Client& client, std::uint64_t studentId) {
  return decoded<std::vector<DisciplineCase>>(
      client.get("/edu/api/v1/students/discipline", given({{"student_id", nonZero(studentId)}})));
}
Status CreateDisciplineCase(const Client& client, const DisciplineCaseRequest& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/students/discipline", body));
}
Status UpdateDisciplineCase(const Client& client, std::uint64_t id, const DisciplineCaseRequest& body) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/students/discipline/{}", id), body));
}
// Resolve and notify are POSTs made without a body argument, so doJSON takes its default of no
// body.
Status ResolveDisciplineCase(const Client& client, std::uint64_t id) {
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/students/discipline/{}/resolve", id)));
}
Status DeleteDisciplineCase(const Client& client, std::uint64_t id) {
  return ignored(client.del(fmt::format("/edu/api/v1/students/discipline/{}", id)));
}
Status NotifyGuardian(const Client& client, std::uint64_t id) {
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/students/discipline/{}/notify-guardian", id)));
}

}  // namespace corvalen::api
