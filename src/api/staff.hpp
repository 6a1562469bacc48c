// Staff accounts, roles with their module rights, and per-staff permission
// overrides.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/auth.hpp"
#include "api/client.hpp"

namespace corvalen::api {

struct StaffMember {
  std::uint64_t id = 0;
  std::uint64_t school_id = 0;
  std::string name;
  std::string email;  // the sign-in address
  std::string phone;
  std::string role;   // the role's name
  bool is_active = false;
};
BOOST_DESCRIBE_STRUCT(StaffMember, (), (id, school_id, name, email, phone, role, is_active))

// `permissions` is handed to the page as the server wrote it (a list of
// {module, can_view, can_create, can_edit, can_delete}, or text holding one).
struct Role {
  std::uint64_t id = 0;
  std::string name;  // also what a staff member's `role` holds
  std::string description;
  bool is_system = false;  // built in
  json::Raw permissions;

  static constexpr std::array omit_empty{"permissions"};
};
BOOST_DESCRIBE_STRUCT(Role, (), (id, name, description, is_system, permissions))

// One staff member's grant (allowed) or denial of one action on one module;
// `expires_at` is the last day it counts, empty when it does not end.
struct PermissionOverride {
  std::uint64_t id = 0;
  std::uint64_t staff_id = 0;
  std::string module;
  std::string action;  // "view", "create", "edit" or "delete"
  bool allowed = false;
  std::string expires_at;

  static constexpr std::array omit_empty{"expires_at"};
};
BOOST_DESCRIBE_STRUCT(PermissionOverride, (), (id, staff_id, module, action, allowed, expires_at))

// Bodies typed `boost::json::value` are built by the screens and sent unchanged.

Result<std::vector<StaffMember>> ListStaff(const Client& client);
Result<std::optional<StaffMember>> GetStaff(const Client& client, std::uint64_t id);
Result<boost::json::value> CreateStaff(const Client& client, const boost::json::value& body);
Status UpdateStaff(const Client& client, std::uint64_t id, const boost::json::value& body);
Status ResetStaffPassword(const Client& client, std::uint64_t id, const boost::json::value& body);
Status AssignStaffRole(const Client& client, std::uint64_t staffId, std::uint64_t roleId);
// The member's rights as the server's gates read them: the role with the overrides in force.
Result<std::vector<PermissionInfo>> GetStaffPermissions(const Client& client, std::uint64_t id);

Result<std::vector<Role>> ListRoles(const Client& client);
Status UpdateRolePermissions(const Client& client, std::uint64_t roleId, const boost::json::value& body);

Result<std::vector<PermissionOverride>> ListPermissionOverrides(const Client& client);
Status CreatePermissionOverride(const Client& client, const boost::json::value& body);
Status DeletePermissionOverride(const Client& client, std::uint64_t id);

}  // namespace corvalen::api
