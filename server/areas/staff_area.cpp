// Staff accounts, roles with their module rights, and per-staff permission
// overrides. What is written here is what every gate reads at the next request
// (auth::effectivePermissions).
#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "areas/areas.hpp"
#include "areas/school_helpers.hpp"
#include "auth.hpp"
#include "envelope.hpp"
#include "fields.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Roles carry a description and whether they are built in; overrides become one
// row per staff member, module and action. Wave-one overrides replaced a whole
// module, so each becomes four rows that together do the same.
extern const std::vector<std::string> kStaffMigrations;
// Roles gain a description and a built-in flag, and every role that exists at this point is marked
// built in. Each old staff_permissions row becomes four override rows by crossing it with the four
// actions: the CASE picks the matching old column, and delete takes the ELSE branch. UNIQUE
// (staff_id, module, action) is what createOverride's upsert relies on.
const std::vector<std::string> kStaffMigrations = {
    R"sql(
ALTER TABLE roles ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE roles ADD COLUMN is_system INTEGER NOT NULL DEFAULT 0;
UPDATE roles SET is_system = 1;
CREATE TABLE permission_overrides (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  staff_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  module TEXT NOT NULL,
  action TEXT NOT NULL,
  allowed INTEGER NOT NULL,
  expires_at TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  UNIQUE (staff_id, module, action)
);
CREATE INDEX permission_overrides_by_school ON permission_overrides (school_id);
INSERT INTO permission_overrides (school_id, staff_id, module, action, allowed)
  SELECT st.school_id, sp.staff_id, sp.module, a.action,
         CASE a.action WHEN 'view' THEN sp.can_view WHEN 'create' THEN sp.can_create
                       WHEN 'edit' THEN sp.can_edit ELSE sp.can_delete END
  FROM staff_permissions sp JOIN staff st ON st.id = sp.staff_id
  CROSS JOIN (SELECT 'view' AS action UNION ALL SELECT 'create' UNION ALL SELECT 'edit'
              UNION ALL SELECT 'delete') a;
DROP TABLE staff_permissions;
)sql",
};

namespace {

constexpr const char* kApi = "/edu/api/v1";
// For example, path("staff") gives "/edu/api/v1/staff".
std::string path(std::string_view rest) { return fmt::format("{}/{}", kApi, rest); }

// This is the same limit auth applies, so readStaff's length check agrees with auth's.
constexpr std::size_t kMaxPassword = auth::kMaxPassword;

// The modules the role editor offers; a role may hold others (such as
// "meetings"), which an edit leaves as they are.
constexpr std::array<std::string_view, 18> kEditorModules = {
    "dashboard", "academic", "students", "timetable", "attendance", "fees",
    "payroll",   "store",    "library",  "sms",       "reports",    "identity",
    "financial_reports", "general_ledger", "rbac", "classes", "departments", "notification"};

// A linear search over the 18 editor modules.
bool isEditorModule(std::string_view m) {
  return std::find(kEditorModules.begin(), kEditorModules.end(), m) != kEditorModules.end();
}

// ---- staff ----

constexpr const char* kStaffSelect =
    "SELECT st.id, st.school_id, st.name, st.email, st.phone, COALESCE(r.name, ''), st.is_active, "
    "st.password_hash <> '' FROM staff st LEFT JOIN roles r ON r.id = st.role_id "
    "WHERE st.school_id = ? AND (? = 0 OR st.id = ?) ORDER BY st.name COLLATE NOCASE, st.id";

// onlyId 0 lists every staff member of the school; any other value narrows the list to that id,
// still within the school. An id from another school therefore yields an empty array. The list is
// sorted by name ignoring letter case, with the id breaking ties, and has_password is true when a
// hash is stored.
json::array staffRows(db::Connection& conn, std::int64_t schoolId, std::int64_t onlyId) {
  db::Query q(conn, kStaffSelect);
  q.bind(1, schoolId).bind(2, onlyId).bind(3, onlyId);
  json::array out;
  while (q.next())
    out.push_back(json::object{{"id", q.i64(0)},          {"school_id", q.i64(1)}, {"name", q.text(2)},
                               {"email", q.text(3)},       {"phone", q.text(4)},     {"role", q.text(5)},
                               {"is_active", q.i64(6) != 0}, {"has_password", q.i64(7) != 0}});
  return out;
}

Response listStaff(Call& call) { return ok(staffRows(call.conn, call.schoolId(), 0)); }

Response getStaff(Call& call) {
  auto rows = staffRows(call.conn, call.schoolId(), call.ids.at(0));
  // An empty result covers both an unknown id and an id that belongs to another school.
  if (rows.empty()) return notFound("No such staff member");
  return ok(rows.at(0));
}

bool isOwnerAccount(Call& call, std::int64_t staffId) {
  // scalar gives an optional, so a school with no owner set yields no value, which equals no staff
  // id.
  return call.conn.scalar("SELECT owner_staff_id FROM schools WHERE id = ?", {call.schoolId()}) == staffId;
}

// The owner account answers only to its owner: otherwise any administrator
// could take it over or lock the owner out.
std::optional<Response> ownerProtected(Call& call, std::int64_t target, std::string_view what) {
  // The owner acting on any account passes, and so does anyone acting on an account that is not
  // the owner's.
  if (!call.principal().isOwner && isOwnerAccount(call, target))
    return failure(403, code::forbidden, fmt::format("Only the owner may change the owner's {}", what));
  return std::nullopt;
}

std::string passwordProblem(const std::string& password) { return auth::passwordProblem(password); }

bool looksLikeEmail(const std::string& email) {
  // Accepts exactly one '@' that is neither first nor last, and no byte at or below space. "a@b"
  // passes, while "@b", "a@" and "a@b@c" fail; no dot is required.
  auto at = email.find('@');
  return at != std::string::npos && at > 0 && at + 1 < email.size() && email.find('@', at + 1) == std::string::npos &&
         std::none_of(email.begin(), email.end(), [](unsigned char c) { return c <= ' '; });
}

struct StaffFields {
  std::optional<std::string> name, email, phone, role, password;
  std::optional<bool> active;
};

// Reads the members a body carries; `creating` makes name, e-mail and role required.
std::optional<StaffFields> readStaff(const json::object& body, bool creating, FieldErrors& errors) {
  StaffFields f;
  // An absent member is an error only when it is required. A present member that is too long is
  // recorded as an error but still returned, so the checks below can see it.
  auto text = [&](std::string_view key, std::size_t max, bool required) -> std::optional<std::string> {
    if (!body.contains(key)) {
      if (required) errors[std::string(key)] = "is required";
      return std::nullopt;
    }
    auto v = textMember(body, key);
    if (!v) {
      errors[std::string(key)] = v.error().message;
      return std::nullopt;
    }
    if (v->size() > max) errors[std::string(key)] = fmt::format("must be at most {} characters", max);
    return *v;
  };
  f.name = text("name", 120, creating);
  f.email = text("email", 254, creating);
  f.phone = text("phone", 30, false);
  f.role = text("role", 80, creating);
  f.password = text("password", kMaxPassword, false);
  // Present but empty counts as missing, on an update as well as on create.
  if (f.name && f.name->empty()) errors["name"] = "is required";
  // The address form is checked only when the text itself read cleanly and fit the length limit.
  if (f.email && !errors.contains("email") && !looksLikeEmail(*f.email)) errors["email"] = "must be an e-mail address";
  if (f.role && f.role->empty()) errors["role"] = "is required";
  // An empty password means none is set; only a non-empty one must pass auth's rules.
  if (f.password && !f.password->empty() && !errors.contains("password")) {
    if (auto problem = passwordProblem(*f.password); !problem.empty()) errors["password"] = problem;
  }
  // A null is_active is treated like an absent one.
  if (auto* a = body.if_contains("is_active"); a && !a->is_null()) {
    if (a->is_bool()) f.active = a->get_bool();
    else errors["is_active"] = "must be true or false";
  }
  // Any error at all discards every field read so far.
  if (!errors.empty()) return std::nullopt;
  return f;
}

// The role named, in any letter case; roles are never made up on the way.
std::optional<std::int64_t> roleNamed(Call& call, const std::string& name) {
  // scalar yields no value when no role of this school has the name.
  return call.conn.scalar("SELECT id FROM roles WHERE school_id = ? AND name = ? COLLATE NOCASE",
                          {call.schoolId(), name});
}

Response emailTaken(const std::string& email) {
  return failure(409, code::conflict, fmt::format("A staff member with the e-mail {} already exists", email),
                 {{"email", "is already in use"}});
}

bool emailInUse(Call& call, const std::string& email, std::int64_t except) {
  // except excludes the member's own row on an update; createStaff passes 0, which excludes
  // nothing.
  return call.conn
      .scalar("SELECT 1 FROM staff WHERE school_id = ? AND email = ? COLLATE NOCASE AND id <> ?",
              {call.schoolId(), email, except})
      .has_value();
}

// POST staff {name, email, phone, role, password?}. Without a password the
// member cannot sign in until one is set ("has_password" says so).
Response createStaff(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto f = readStaff(*body, true, errors);
  if (!f) return invalidFields(errors);
  // The role and e-mail checks run in the same transaction as the insert that depends on them.
  db::Transaction tx(call.conn);
  auto role = roleNamed(call, *f->role);
  if (!role) return invalidFields({{"role", fmt::format("names no role of this school: {}", *f->role)}});
  if (emailInUse(call, *f->email, 0)) return emailTaken(*f->email);
  // Without a non-empty password an empty hash is stored, which staffRows reports as has_password
  // false.
  const bool withPassword = f->password && !f->password->empty();
  call.conn.run(
      "INSERT INTO staff (school_id, name, email, phone, role_id, is_active, password_hash) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {call.schoolId(), *f->name, *f->email, f->phone.value_or(""), *role, std::int64_t{f->active.value_or(true)},
       withPassword ? auth::hashPassword(*f->password) : std::string()});
  std::int64_t id = call.conn.lastInsertId();
  tx.commit();
  // The new row is read back through staffRows so the reply has the list's shape, with status 201.
  return ok(staffRows(call.conn, call.schoolId(), id).at(0), 201);
}

// PUT staff/{id} {name, email, phone, role, is_active?}: changes what it carries.
Response updateStaff(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto f = readStaff(*body, false, errors);
  if (!f) return invalidFields(errors);
  // Passwords change only through resetPassword, which also ends the member's other sessions.
  if (f->password) return invalidFields({{"password", "is changed by a password reset"}});
  const std::int64_t id = call.ids.at(0);
  db::Transaction tx(call.conn);
  auto current = staffRows(call.conn, call.schoolId(), id);
  if (current.empty()) return notFound("No such staff member");
  std::optional<std::int64_t> role;
  if (f->role) {
    role = roleNamed(call, *f->role);
    if (!role) return invalidFields({{"role", fmt::format("names no role of this school: {}", *f->role)}});
    // Sending the role the member already has is no change, so it skips the owner check.
    if (call.conn.scalar("SELECT role_id FROM staff WHERE id = ?", {id}) != *role)
      if (auto refused = ownerProtected(call, id, "role")) return *refused;
  }
  // Only deactivation is protected; setting is_active to true needs no owner check.
  if (f->active && !*f->active)
    if (auto refused = ownerProtected(call, id, "account")) return *refused;
  if (f->email && emailInUse(call, *f->email, id)) return emailTaken(*f->email);
  // Each COALESCE keeps the stored column when its bound value is empty, so only the members the
  // body carried change.
  call.conn.run(
      "UPDATE staff SET name = COALESCE(?, name), email = COALESCE(?, email), phone = COALESCE(?, phone), "
      "role_id = COALESCE(?, role_id), is_active = COALESCE(?, is_active) WHERE id = ? AND school_id = ?",
      {f->name ? db::Value(*f->name) : db::Value(), f->email ? db::Value(*f->email) : db::Value(),
       f->phone ? db::Value(*f->phone) : db::Value(), role ? db::Value(*role) : db::Value(),
       f->active ? db::Value(std::int64_t{*f->active}) : db::Value(), id, call.schoolId()});
  tx.commit();
  return ok(staffRows(call.conn, call.schoolId(), id).at(0));
}

// POST staff/{id}/password-reset {password}: sets the password and ends the
// member's other sessions, so a stolen or shared one stops working.
Response resetPassword(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // The body is validated before the transaction starts.
  auto password = textMember(*body, "password");
  if (!password) return invalidFields({{"password", password.error().message}});
  if (auto problem = passwordProblem(*password); !problem.empty()) return invalidFields({{"password", problem}});
  const std::int64_t id = call.ids.at(0);
  db::Transaction tx(call.conn);
  // allOfSchool confirms the id belongs to this school before the owner check runs.
  if (!allOfSchool(call.conn, "staff", call.schoolId(), {id})) return notFound("No such staff member");
  if (auto refused = ownerProtected(call, id, "password")) return *refused;
  call.conn.run("UPDATE staff SET password_hash = ? WHERE id = ?", {auth::hashPassword(*password), id});
  // Runs in the same transaction as the new hash.
  auth::endOtherSessions(call.conn, id, call.request);
  tx.commit();
  return ok(json::object{{"staff_id", id}, {"updated", true}});
}

// PUT staff/{id}/role {role_id}.
Response assignRole(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  auto roleId = wholeMember(*body, "role_id", true);
  if (!roleId) return invalidFields({{"role_id", roleId.error().message}});
  const std::int64_t id = call.ids.at(0);
  db::Transaction tx(call.conn);
  if (!allOfSchool(call.conn, "staff", call.schoolId(), {id})) return notFound("No such staff member");
  // Zero is refused before the school lookup, with the same message as a role from another school.
  if (*roleId == 0 || !allOfSchool(call.conn, "roles", call.schoolId(), {*roleId}))
    return invalidFields({{"role_id", "names no role of this school"}});
  // As in updateStaff, only an actual change of role is checked against the owner rule.
  if (call.conn.scalar("SELECT role_id FROM staff WHERE id = ?", {id}) != *roleId)
    if (auto refused = ownerProtected(call, id, "role")) return *refused;
  call.conn.run("UPDATE staff SET role_id = ? WHERE id = ?", {*roleId, id});
  tx.commit();
  return ok(staffRows(call.conn, call.schoolId(), id).at(0));
}

// GET staff/{id}/permissions: the member's effective rights, as their own
// "/auth/me" lists them.
Response staffPermissions(Call& call) {
  const std::int64_t id = call.ids.at(0);
  if (!allOfSchool(call.conn, "staff", call.schoolId(), {id})) return notFound("No such staff member");
  json::array out;
  for (const auto& p : auth::effectivePermissions(call.conn, id))
    out.push_back(json::object{{"module", p.module},
                               {"can_view", p.view},
                               {"can_create", p.create},
                               {"can_edit", p.edit},
                               {"can_delete", p.remove}});
  return ok(std::move(out));
}

// ---- roles ----

json::array roleRows(db::Connection& conn, std::int64_t schoolId) {
  // Rights are grouped by role id first. In the second query, operator[] gives an empty array to a
  // role with none. Moving each array out is fine because each role id appears once.
  std::map<std::int64_t, json::array> rights;
  {
    db::Query q(conn,
                "SELECT rp.role_id, rp.module, rp.can_view, rp.can_create, rp.can_edit, rp.can_delete "
                "FROM role_permissions rp JOIN roles r ON r.id = rp.role_id WHERE r.school_id = ? "
                "ORDER BY rp.role_id, rp.module");
    q.bind(1, schoolId);
    while (q.next())
      rights[q.i64(0)].push_back(json::object{{"module", q.text(1)},
                                              {"can_view", q.i64(2) != 0},
                                              {"can_create", q.i64(3) != 0},
                                              {"can_edit", q.i64(4) != 0},
                                              {"can_delete", q.i64(5) != 0}});
  }
  db::Query q(conn, "SELECT id, name, description, is_system FROM roles WHERE school_id = ? ORDER BY id");
  q.bind(1, schoolId);
  json::array out;
  while (q.next())
    out.push_back(json::object{{"id", q.i64(0)},
                               {"name", q.text(1)},
                               {"description", q.text(2)},
                               {"is_system", q.i64(3) != 0},
                               {"permissions", std::move(rights[q.i64(0)])}});
  return out;
}

Response listRoles(Call& call) { return ok(roleRows(call.conn, call.schoolId())); }

// PUT roles/{id}/permissions [{module, can_view, can_create, can_edit, can_delete}, ...]:
// replaces the rights of the modules named; modules not named stay as they are.
Response setRolePermissions(Call& call) {
  json::error_code ec;
  // The body is a JSON array rather than an object, so it is parsed here instead of through
  // call.object().
  json::value body = json::parse(call.request.body, ec);
  if (ec) return badBody(Error{"The request body is not valid JSON"});
  if (!body.is_array()) return badBody(Error{"The request body must be a list of module permissions"});
  std::vector<auth::Permission> rows;
  FieldErrors errors;
  for (std::size_t i = 0; i < body.as_array().size(); ++i) {
    const auto& item = body.as_array()[i];
    if (!item.is_object()) {
      // Errors are keyed by position: a bad module in the third item is "2.module", and a
      // non-boolean can_edit in the first item is "0.can_edit".
      errors[fmt::format("{}", i)] = "must be an object";
      continue;
    }
    const auto& o = item.get_object();
    auth::Permission p{textOf(o, "module")};
    // Only editor modules may be set, so other modules a role holds are never touched by this
    // request.
    if (!isEditorModule(p.module)) errors[fmt::format("{}.module", i)] = fmt::format("is not a module: {}", p.module);
    for (std::string_view action : {"view", "create", "edit", "delete"}) {
      const std::string key = fmt::format("can_{}", action);
      const auto* flag = o.if_contains(key);
      if (flag && !flag->is_null() && !flag->is_bool()) errors[fmt::format("{}.{}", i, key)] = "must be true or false";
      else *p.flag(action) = flag && flag->is_bool() && flag->get_bool();
    }
    rows.push_back(std::move(p));
  }
  if (!errors.empty()) return invalidFields(errors);
  const std::int64_t roleId = call.ids.at(0);
  db::Transaction tx(call.conn);
  if (!allOfSchool(call.conn, "roles", call.schoolId(), {roleId})) return notFound("No such role");
  // One upsert on (role_id, module) per item; a module listed twice takes the later item's flags.
  for (const auto& p : rows)
    call.conn.run(
        "INSERT INTO role_permissions (role_id, module, can_view, can_create, can_edit, can_delete) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (role_id, module) DO UPDATE SET can_view = excluded.can_view, "
        "can_create = excluded.can_create, can_edit = excluded.can_edit, can_delete = excluded.can_delete",
        {roleId, p.module, std::int64_t{p.view}, std::int64_t{p.create}, std::int64_t{p.edit},
         std::int64_t{p.remove}});
  tx.commit();
  // The role is read back after the commit; the final notFound is reached only if the role is gone
  // by then.
  for (auto& role : roleRows(call.conn, call.schoolId()))
    if (role.at("id").as_int64() == roleId) return ok(std::move(role));
  return notFound("No such role");
}

// ---- permission overrides ----

json::array overrideRows(db::Connection& conn, std::int64_t schoolId, std::int64_t onlyId) {
  db::Query q(conn,
              "SELECT o.id, o.staff_id, o.module, o.action, o.allowed, o.expires_at FROM permission_overrides o "
              "WHERE o.school_id = ? AND (? = 0 OR o.id = ?) ORDER BY o.staff_id, o.module, o.id");
  q.bind(1, schoolId).bind(2, onlyId).bind(3, onlyId);
  json::array out;
  while (q.next()) {
    json::object o{{"id", q.i64(0)},     {"staff_id", q.i64(1)},     {"module", q.text(2)},
                   {"action", q.text(3)}, {"allowed", q.i64(4) != 0}};
    // An empty expires_at means no expiry and is left out of the reply.
    if (!q.text(5).empty()) o["expires_at"] = q.text(5);
    out.push_back(std::move(o));
  }
  return out;
}

Response listOverrides(Call& call) { return ok(overrideRows(call.conn, call.schoolId(), 0)); }

// POST permission-overrides {staff_id, module, action, allowed, expires_at?}:
// one override per member, module and action; a second replaces the first.
Response createOverride(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto staffId = wholeMember(*body, "staff_id", true);
  if (!staffId) errors["staff_id"] = staffId.error().message;
  else if (*staffId == 0) errors["staff_id"] = "is required";
  const std::string module = textOf(*body, "module");
  const std::string action = textOf(*body, "action");
  // auth::isModule decides which modules are accepted, not the editor list.
  if (!auth::isModule(module)) errors["module"] = module.empty() ? "is required" : "is not a module: " + module;
  if (!auth::isAction(action)) errors["action"] = "must be view, create, edit or delete";
  const auto* allowed = body->if_contains("allowed");
  // allowed must be present and a boolean; it has no default.
  if (!allowed || !allowed->is_bool()) errors["allowed"] = "must be true or false";
  // An omitted expires_at takes the default of an empty string, which is what gets stored.
  static const std::vector<Field> dateField = {{.name = "expires_at", .date = true, .defaultValue = std::string()}};
  auto expires = readValues(dateField, *body, true, errors);
  if (!errors.empty()) return invalidFields(errors);
  db::Transaction tx(call.conn);
  if (!allOfSchool(call.conn, "staff", call.schoolId(), {*staffId}))
    return invalidFields({{"staff_id", "names no staff member of this school"}});
  // A second override for the same member, module and action updates the first row in place. It
  // also sets created_at to the time of this insert.
  call.conn.run(
      "INSERT INTO permission_overrides (school_id, staff_id, module, action, allowed, expires_at) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (staff_id, module, action) DO UPDATE SET "
      "allowed = excluded.allowed, expires_at = excluded.expires_at, created_at = excluded.created_at",
      {call.schoolId(), *staffId, module, action, std::int64_t{allowed->get_bool()}, (*expires)["expires_at"]});
  // The id is looked up by the unique key because, after the update branch, the row keeps its
  // earlier id.
  auto id = call.conn.scalar("SELECT id FROM permission_overrides WHERE staff_id = ? AND module = ? AND action = ?",
                             {*staffId, module, action});
  tx.commit();
  return ok(overrideRows(call.conn, call.schoolId(), *id).at(0), 201);
}

Response deleteOverride(Call& call) {
  // Having school_id in the WHERE clause makes another school's override count as not found.
  if (call.conn.run("DELETE FROM permission_overrides WHERE id = ? AND school_id = ?",
                    {call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such permission override");
  return ok(json::object{{"id", call.ids.at(0)}});
}

}  // namespace

void addStaffArea(Router& router) {
  // Every screen that picks a staff member reads the list and the roles.
  router.add("GET", path("staff"), Gate::signedIn(), listStaff);
  router.add("POST", path("staff"), Gate::perm("rbac", "create"), createStaff);
  router.add("GET", path("staff/{id}"), Gate::perm("rbac", "view"), getStaff);
  router.add("PUT", path("staff/{id}"), Gate::perm("rbac", "edit"), updateStaff);
  router.add("POST", path("staff/{id}/password-reset"), Gate::perm("rbac", "edit"), resetPassword);
  router.add("PUT", path("staff/{id}/role"), Gate::perm("rbac", "edit"), assignRole);
  router.add("GET", path("staff/{id}/permissions"), Gate::perm("rbac", "view"), staffPermissions);

  router.add("GET", path("roles"), Gate::signedIn(), listRoles);
  router.add("PUT", path("roles/{id}/permissions"), Gate::perm("rbac", "edit"), setRolePermissions);

  router.add("GET", path("permission-overrides"), Gate::perm("rbac", "view"), listOverrides);
  router.add("POST", path("permission-overrides"), Gate::perm("rbac", "create"), createOverride);
  router.add("DELETE", path("permission-overrides/{id}"), Gate::perm("rbac", "delete"), deleteOverride);
}

// The seeded roles say what they are for.
void seedStaffDemo(db::Connection& conn, const DemoSchool& school) {
  // Matches each role by exact name. A school without one of these roles is left as it is, and
  // only descriptions change.
  static const std::pair<std::string_view, std::string_view> kDescriptions[] = {
      {"Owner", "The school's owner: every module"},
      {"Principal", "Runs the school: every module"},
      {"Bursar", "Fees, payroll and the books; views students and reports"},
      {"Teacher", "Marks, attendance and teaching records; views students and classes"},
      {"Clerk", "The front office: dashboard and the student register"}};
  for (auto [name, description] : kDescriptions)
    conn.run("UPDATE roles SET description = ? WHERE school_id = ? AND name = ?",
             {std::string(description), school.id, std::string(name)});
}

}  // namespace corvalen::server
