/*
 * Staff, role and permission-override calls, each a single request to a fixed or id-formatted
 * path. Bodies built by the screens go through unchanged, and only the lists, one member and the
 * computed permissions are decoded into the header's types.
 */
#include "api/staff.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

using boost::json::object;
using boost::json::value;

Result<std::vector<StaffMember>> ListStaff(const Client& client) {
  return decoded<std::vector<StaffMember>>(client.get("/edu/api/v1/staff"));
}
Result<std::optional<StaffMember>> GetStaff(const Client& client, std::uint64_t id) {
  return decoded<std::optional<StaffMember>>(client.get(fmt::format("/edu/api/v1/staff/{}", id)));
}
Result<value> CreateStaff(const Client& client, const value& body) {
  // Unlike the update, creation hands the server's reply back to the screen as a raw JSON value.
  return raw(client.doJSON("POST", "/edu/api/v1/staff", body));
}
Status UpdateStaff(const Client& client, std::uint64_t id, const value& body) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/staff/{}", id), body));
}
Status ResetStaffPassword(const Client& client, std::uint64_t id, const value& body) {
  return ignored(client.doJSON("POST", fmt::format("/edu/api/v1/staff/{}/password-reset", id), body));
}
Status AssignStaffRole(const Client& client, std::uint64_t staffId, std::uint64_t roleId) {
  // This is the only body built here, and only the id travels: staff 7 to role 3 sends PUT
  // /edu/api/v1/staff/7/role with {"role_id":3}.
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/staff/{}/role", staffId), value(object{{"role_id", roleId}})));
}
// The server computes these rights, and nothing here merges the role with the overrides.
Result<std::vector<PermissionInfo>> GetStaffPermissions(const Client& client, std::uint64_t id) {
  return decoded<std::vector<PermissionInfo>>(client.get(fmt::format("/edu/api/v1/staff/{}/permissions", id)));
}

Result<std::vector<Role>> ListRoles(const Client& client) {
  return decoded<std::vector<Role>>(client.get("/edu/api/v1/roles"));
}
Status UpdateRolePermissions(const Client& client, std::uint64_t roleId, const value& body) {
  return ignored(client.doJSON("PUT", fmt::format("/edu/api/v1/roles/{}/permissions", roleId), body));
}

Result<std::vector<PermissionOverride>> ListPermissionOverrides(const Client& client) {
  return decoded<std::vector<PermissionOverride>>(client.get("/edu/api/v1/permission-overrides"));
}
Status CreatePermissionOverride(const Client& client, const value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/permission-overrides", body));
}
Status DeletePermissionOverride(const Client& client, std::uint64_t id) {
  // Removal is a DELETE with no body, keyed by the override's own id, not the staff member's.
  return ignored(client.del(fmt::format("/edu/api/v1/permission-overrides/{}", id)));
}

}  // namespace corvalen::api
