// Staff, roles and permission overrides: one row per bound method, with its gate.
#include "api/staff.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Registers the staff, role and permission-override methods; each row pairs a module name with an
// action and hands the bound method to the registry. A name added twice, or a name list whose
// length differs from the method's parameter count, throws std::logic_error from the registry.
void registerStaffMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  // Every staff picker reads these two, so they carry no gate.
  registry.add("ListStaff",                                                   bound(app, api::ListStaff));
  // With no name list, any parameters the method has reach the page's wrapper as arg1, arg2 and so
  // on.
  registry.add("ListRoles",                                                   bound(app, api::ListRoles));
  registry.add("GetStaff", {"id"},                      gated(app, "rbac", "view",   bound(app, api::GetStaff)));
  registry.add("CreateStaff", {"body"},                 gated(app, "rbac", "create", bound(app, api::CreateStaff)));
  registry.add("UpdateStaff", {"id", "body"},           gated(app, "rbac", "edit",   bound(app, api::UpdateStaff)));
  registry.add("ResetStaffPassword", {"id", "body"},    gated(app, "rbac", "edit",   bound(app, api::ResetStaffPassword)));
  // Assigning a role to a staff member uses the "edit" action, not "create".
  registry.add("AssignStaffRole", {"staffId", "roleId"}, gated(app, "rbac", "edit",  bound(app, api::AssignStaffRole)));
  registry.add("GetStaffPermissions", {"id"},           gated(app, "rbac", "view",   bound(app, api::GetStaffPermissions)));
  registry.add("UpdateRolePermissions", {"roleId", "body"}, gated(app, "rbac", "edit", bound(app, api::UpdateRolePermissions)));
  registry.add("ListPermissionOverrides",               gated(app, "rbac", "view",   bound(app, api::ListPermissionOverrides)));
  registry.add("CreatePermissionOverride", {"body"},    gated(app, "rbac", "create", bound(app, api::CreatePermissionOverride)));
  registry.add("DeletePermissionOverride", {"id"},      gated(app, "rbac", "delete", bound(app, api::DeletePermissionOverride)));
  // clang-format on
}

}  // namespace corvalen
