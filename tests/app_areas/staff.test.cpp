// Staff, roles and permission overrides: gate, request and reading of the reply.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using StaffCalls = AreaCalls;

// The server's record of staff 12: phone is null and it carries has_password.
const std::string kMember =
    R"({"id":12,"school_id":1,"name":"Jane Achieng","email":"jane@school.ke","phone":null,"role":"Teacher",
        "is_active":true,"has_password":false})";
// What ListStaff and GetStaff hand back for kMember: the null phone becomes "" and has_password is
// gone. The reply is read into a fixed shape on these paths, not passed through as text.
const std::string kMemberOut =
    R"({"id":12,"school_id":1,"name":"Jane Achieng","email":"jane@school.ke","phone":"","role":"Teacher",
        "is_active":true})";

TEST_F(StaffCalls, StaffMembers) {
  // create serves both as the argument and as the exact body expected for CreateStaff and
  // UpdateStaff. UpdateStaff drops the reply and returns null, while CreateStaff returns kMember
  // untouched.
  const std::string create = R"({"name":"Jane Achieng","email":"jane@school.ke","phone":"","role":"Teacher"})";
  // A null list gives [] but a null single member stays null. A 404 error envelope turns into
  // "error: [code] message". Permission rows gain can_create, can_edit and can_delete as false
  // when the server leaves them out. AssignStaffRole reads the role id as an unsigned integer, so
  // both the string "3" and -3 fail while decoding, and the empty request fields show nothing is
  // sent.
  const Call calls[] = {
      // Listed for every picker, so even the clerk may.
      {"ListStaff", "[]", "GET /edu/api/v1/staff", "", ok("[" + kMember + "]"), "[" + kMemberOut + "]", 200, kClerk},
      {"ListStaff", "[]", "GET /edu/api/v1/staff", "", ok("null"), "[]"},
      {"GetStaff", "[12]", "GET /edu/api/v1/staff/12", "", ok(kMember), kMemberOut},
      {"GetStaff", "[12]", "GET /edu/api/v1/staff/12", "", ok("null"), "null"},
      {"GetStaff", "[12]", "GET /edu/api/v1/staff/12", "",
       R"({"success":false,"error":{"code":"not_found","message":"No such staff member"}})",
       "error: [not_found] No such staff member", 404},
      // The create reply goes to the page unparsed, so it can tell there is no password yet.
      {"CreateStaff", "[" + create + "]", "POST /edu/api/v1/staff", create, ok(kMember), kMember, 201},
      {"UpdateStaff", "[12," + create + "]", "PUT /edu/api/v1/staff/12", create, ok(kMember), "null"},
      {"ResetStaffPassword", R"([12,{"password":"secret1"}])", "POST /edu/api/v1/staff/12/password-reset",
       R"({"password":"secret1"})", ok("null"), "null"},
      {"GetStaffPermissions", "[12]", "GET /edu/api/v1/staff/12/permissions", "",
       ok(R"([{"module":"fees","can_view":true}])"),
       R"([{"module":"fees","can_view":true,"can_create":false,"can_edit":false,"can_delete":false}])"},
      {"AssignStaffRole", "[12,3]", "PUT /edu/api/v1/staff/12/role", R"({"role_id":3})", ok("null"), "null"},
      {"AssignStaffRole", R"([12,"3"])", "", "", "",
       "error: AssignStaffRole: argument 2: json: cannot decode text into unsigned integer"},
      {"AssignStaffRole", "[12,-3]", "", "", "",
       "error: AssignStaffRole: argument 2: json: number -3 does not fit unsigned integer"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(StaffCalls, RolesAndOverrides) {
  // One full permission row; it is both a role's permissions in the ListRoles reply and the
  // argument and exact body of UpdateRolePermissions.
  const std::string rows = R"([{"module":"fees","can_view":true,"can_create":false,"can_edit":false,"can_delete":false}])";
  // CreatePermissionOverride sends this body as given and discards the {"id":2} reply, so the
  // result is null even with status 201.
  const std::string overrideBody = R"({"staff_id":12,"module":"sms","action":"create","allowed":true})";
  // ListRoles runs as kClerk and returns the reply unchanged: role 4's permissions stay an escaped
  // string and role 5 keeps no permissions key. Overrides, by contrast, are read into a fixed
  // shape, so the empty expires_at is dropped.
  const Call calls[] = {
      // Permissions pass through as they came, array or text; a role without them has no key.
      {"ListRoles", "[]", "GET /edu/api/v1/roles", "",
       ok(R"([{"id":3,"name":"Teacher","description":"Teaches","is_system":true,"permissions":)" + rows + R"(},
              {"id":4,"name":"Clerk","description":"","is_system":false,"permissions":"[{\"Module\":\"Fees\"}]"},
              {"id":5,"name":"Guest","description":"","is_system":false}])"),
       R"([{"id":3,"name":"Teacher","description":"Teaches","is_system":true,"permissions":)" + rows + R"(},
           {"id":4,"name":"Clerk","description":"","is_system":false,"permissions":"[{\"Module\":\"Fees\"}]"},
           {"id":5,"name":"Guest","description":"","is_system":false}])",
       200, kClerk},
      {"UpdateRolePermissions", "[3," + rows + "]", "PUT /edu/api/v1/roles/3/permissions", rows, ok("null"), "null"},
      {"ListPermissionOverrides", "[]", "GET /edu/api/v1/permission-overrides", "",
       ok(R"([{"id":1,"staff_id":12,"module":"sms","action":"create","allowed":false,"expires_at":""}])"),
       R"([{"id":1,"staff_id":12,"module":"sms","action":"create","allowed":false}])"},
      {"CreatePermissionOverride", "[" + overrideBody + "]", "POST /edu/api/v1/permission-overrides", overrideBody,
       ok(R"({"id":2})"), "null", 201},
      {"DeletePermissionOverride", "[2]", "DELETE /edu/api/v1/permission-overrides/2", "", ok("null"), "null"},
      {"DeletePermissionOverride", "[2]", "DELETE /edu/api/v1/permission-overrides/2", "",
       R"({"success":false,"error":{"code":"not_found","message":"No such permission override"}})",
       "error: [not_found] No such permission override", 404},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(StaffCalls, Gates) {
  // Reads need rbac/view, creates rbac/create, delete rbac/delete, and update, password reset,
  // role assignment and role permissions all need rbac/edit. ListStaff and ListRoles have no row
  // here; their rows above run as kClerk.
  const std::string gates[][3] = {
      {"GetStaff", "[1]", "rbac/view"},
      {"GetStaffPermissions", "[1]", "rbac/view"},
      {"CreateStaff", "[{}]", "rbac/create"},
      {"UpdateStaff", "[1,{}]", "rbac/edit"},
      {"ResetStaffPassword", "[1,{}]", "rbac/edit"},
      {"AssignStaffRole", "[12,3]", "rbac/edit"},
      {"UpdateRolePermissions", "[1,[]]", "rbac/edit"},
      {"ListPermissionOverrides", "[]", "rbac/view"},
      {"CreatePermissionOverride", "[{}]", "rbac/create"},
      {"DeletePermissionOverride", "[1]", "rbac/delete"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
