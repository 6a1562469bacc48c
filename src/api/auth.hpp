// Sign-in, sign-out, the current user and the password change.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

struct StaffInfo {
  std::uint64_t id = 0;
  std::string name;
  std::string email;
  std::string phone;
  std::string role;
  bool is_active = false;
};
BOOST_DESCRIBE_STRUCT(StaffInfo, (), (id, name, email, phone, role, is_active))

struct SchoolInfo {
  std::uint64_t id = 0;
  std::string name;
  std::string county;
  std::string sub_county;
  std::string motto;
  std::string phone;
  std::string email;
  std::string academic_year;
  int current_term = 0;
  std::string logo_url;
};
BOOST_DESCRIBE_STRUCT(SchoolInfo, (),
                      (id, name, county, sub_county, motto, phone, email, academic_year, current_term, logo_url))

// One module's rights.
struct PermissionInfo {
  std::string module;
  bool can_view = false;
  bool can_create = false;
  bool can_edit = false;
  bool can_delete = false;
};
BOOST_DESCRIBE_STRUCT(PermissionInfo, (), (module, can_view, can_create, can_edit, can_delete))

struct LoginRequest {
  std::uint64_t school_id = 0;
  std::string email;
  std::string password;
};
BOOST_DESCRIBE_STRUCT(LoginRequest, (), (school_id, email, password))

struct LoginResponse {
  StaffInfo staff;
  SchoolInfo school;
  std::vector<PermissionInfo> permissions;
};
BOOST_DESCRIBE_STRUCT(LoginResponse, (), (staff, school, permissions))

struct MeResponse {
  StaffInfo staff;
  SchoolInfo school;
  std::vector<PermissionInfo> permissions;
  bool is_owner = false;  // the school's owner account passes every gate
};
BOOST_DESCRIBE_STRUCT(MeResponse, (), (staff, school, permissions, is_owner))

// POST /edu/api/v1/auth/login. The server sets the session cookie; a reply
// whose data is null gives an absent record.
Result<std::optional<LoginResponse>> Login(const Client& client, std::uint64_t schoolID, std::string email,
                                           std::string password);

// POST /edu/api/v1/auth/logout; on success the cookie store starts empty, on
// failure the session stays.
Status Logout(Client& client);

// GET /edu/api/v1/auth/me: who is signed in.
Result<std::optional<MeResponse>> Me(const Client& client);

// POST /edu/api/v1/auth/password with the body as the screen built it.
Status UpdatePassword(const Client& client, const boost::json::value& body);

}  // namespace corvalen::api
