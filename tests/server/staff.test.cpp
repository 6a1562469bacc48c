// Staff accounts, roles and overrides as the server keeps them, and the rule
// that turns a role and its member's overrides into the rights every gate reads.
#include <unistd.h>

#include <set>

#include "api/auth.hpp"
#include "api/staff.hpp"
#include "database.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Reduces a reply to a short label: "ok" on success, "forbidden" or "signed out" when the error
// text starts with those tags, and otherwise the whole message, so an unexpected error shows in
// full when a comparison fails.
std::string outcome(const Result<api::APIResponse>& reply) {
  if (reply) return "ok";
  const auto& text = reply.error().message;
  if (text.rfind("[forbidden]", 0) == 0) return "forbidden";
  if (text.rfind("[unauthorized]", 0) == 0) return "signed out";
  return text;
}

// Reads the session's own rights from Me and returns the entry for one module, or a
// default-constructed PermissionInfo when no entry has that name; if two entries shared a name,
// the later would win, which is why the count is checked.
api::PermissionInfo rightsOf(api::Client& client, const std::string& module) {
  auto me = api::Me(client);
  // Both the request and the value it carries must be present before the permissions are read.
  EXPECT_TRUE(me && *me);
  api::PermissionInfo found;
  int entries = 0;
  for (const auto& p : (*me)->permissions)
    if (p.module == module) found = p, ++entries;
  EXPECT_LE(entries, 1) << "one entry per module";
  return found;
}

// Posts one override: a single action of a single module for one staff id, allowed or denied.
Result<api::APIResponse> grant(api::Client& as, std::int64_t staff, const std::string& module,
                               const std::string& action, bool allowed) {
  return as.doJSON("POST", "/edu/api/v1/permission-overrides",
                   json::value{{"staff_id", staff}, {"module", module}, {"action", action}, {"allowed", allowed}});
}

// Overrides are posted by this id while the requests go through the kTeacher session, so the two
// must name the same member.
constexpr std::int64_t kTeacherId = 4;  // Mary Akinyi Ouma, role Teacher

// The demo Teacher role: academic view/create/edit (no delete), classes view only.
TEST(StaffRights, EachOverrideReplacesItsOneFlagOfTheRole) {
  // The cases share one server and run in order, so each override for classes/view or
  // classes/create replaces the one an earlier case left for that flag.
  TestServer srv;
  auto principal = srv.signedIn(kPrincipal);
  auto teacher = srv.signedIn(kTeacher);
  struct Case {
    std::string module, action;
    std::optional<bool> override;  // none: the role decides
    std::string path, method, body, expected;
  };
  int n = 0;
  // newClass is called while the vector is built, so the three create cases get the names Form X1,
  // Form X2 and Form X3 in vector order.
  auto newClass = [&] { return json::serialize(json::value{{"name", "Form X" + std::to_string(++n)}, {"level", 5}}); };
  const std::vector<Case> cases = {
      {"classes", "view", std::nullopt, "/edu/api/v1/classes", "GET", "", "ok"},     // role grants
      {"classes", "view", false, "/edu/api/v1/classes", "GET", "", "forbidden"},      // grants, override denies
      {"classes", "view", true, "/edu/api/v1/classes", "GET", "", "ok"},             // grants, override allows
      {"classes", "create", std::nullopt, "/edu/api/v1/classes", "POST", newClass(), "forbidden"},  // role denies
      {"classes", "create", true, "/edu/api/v1/classes", "POST", newClass(), "ok"},  // denies, override allows
      {"classes", "create", false, "/edu/api/v1/classes", "POST", newClass(), "forbidden"},  // denies, override denies
  };
  for (const auto& c : cases) {
    // Labels each case, for example "classes/create allow", so a failure names the flag and the
    // override.
    SCOPED_TRACE(c.module + "/" + c.action + " " + (c.override ? (*c.override ? "allow" : "deny") : "none"));
    if (c.override) ASSERT_TRUE(grant(*principal, kTeacherId, c.module, c.action, *c.override));
    // GET cases send no body, so their empty body text is never parsed.
    auto reply = c.method == "GET" ? teacher->get(c.path) : teacher->doJSON(c.method, c.path, json::parse(c.body));
    EXPECT_EQ(outcome(reply), c.expected);
  }

  // The other flags of a module keep the role's values; the session sees the
  // change at its next request, with one entry per module.
  ASSERT_TRUE(grant(*principal, kTeacherId, "academic", "edit", false));
  auto academic = rightsOf(*teacher, "academic");
  EXPECT_TRUE(academic.can_view && academic.can_create);
  EXPECT_FALSE(academic.can_edit || academic.can_delete);
  // A module only an override names comes with that one right.
  ASSERT_TRUE(grant(*principal, kTeacherId, "fees", "view", true));
  auto fees = rightsOf(*teacher, "fees");
  EXPECT_TRUE(fees.can_view);
  EXPECT_FALSE(fees.can_create || fees.can_edit || fees.can_delete);
  // The teachers list is gated by rbac, not fees; it opens only once rbac/view is granted below.
  EXPECT_EQ(outcome(teacher->get("/edu/api/v1/teachers")), "forbidden");
  ASSERT_TRUE(grant(*principal, kTeacherId, "rbac", "view", true));
  EXPECT_EQ(outcome(teacher->get("/edu/api/v1/teachers")), "ok");

  // Users & Access shows a member's rights exactly as their own session gets them.
  auto shown = api::GetStaffPermissions(*principal, kTeacherId);
  auto own = api::Me(*teacher);
  ASSERT_TRUE(shown && own && *own);
  ASSERT_EQ(shown->size(), (*own)->permissions.size());
  for (std::size_t i = 0; i < shown->size(); ++i) {
    EXPECT_EQ((*shown)[i].module, (*own)->permissions[i].module);
    EXPECT_EQ((*shown)[i].can_edit, (*own)->permissions[i].can_edit) << (*shown)[i].module;
  }
}

// Covers the rule that one staff, module and action pair holds at most one override.
TEST(StaffRights, ASecondOverrideReplacesTheFirstAndDeletingOneRestoresTheRole) {
  TestServer srv;
  auto principal = srv.signedIn(kPrincipal);
  auto teacher = srv.signedIn(kTeacher);
  auto first = dataOf(grant(*principal, kTeacherId, "meetings", "view", true));
  auto second = dataOf(grant(*principal, kTeacherId, "meetings", "view", false));
  // The second post updates the first row instead of adding one, so both replies carry the same id
  // and only one meetings row is listed.
  EXPECT_EQ(first.at("id"), second.at("id"));
  auto list = api::ListPermissionOverrides(*principal);
  ASSERT_TRUE(list);
  EXPECT_EQ(std::count_if(list->begin(), list->end(), [](const auto& o) { return o.module == "meetings"; }), 1);
  // The later value, a denial, is the one that counts.
  EXPECT_FALSE(rightsOf(*teacher, "meetings").can_view);

  // A denial of a right the role grants closes the route; deleting that override lets the role
  // decide again.
  ASSERT_TRUE(grant(*principal, kTeacherId, "classes", "view", false));
  EXPECT_EQ(outcome(teacher->get("/edu/api/v1/classes")), "forbidden");
  list = api::ListPermissionOverrides(*principal);
  for (const auto& o : *list)
    if (o.module == "classes") ASSERT_TRUE(api::DeletePermissionOverride(*principal, o.id));
  EXPECT_EQ(outcome(teacher->get("/edu/api/v1/classes")), "ok");
}

TEST(StaffRights, OverridesAreCheckedAndScopedToTheSchool) {
  TestServer srv;
  srv.addSecondSchool();
  auto principal = srv.signedIn(kPrincipal);
  // The id of a school-2 staff member, taken straight from the database; the dereference relies on
  // addSecondSchool having added one.
  const std::string otherStaff = std::to_string(*srv.server().database().connection()->scalar(
      "SELECT id FROM staff WHERE school_id = 2"));
  struct Case {
    std::string body, expected;
  };
  // After the first valid body, each body breaks one field: module names must match exactly, so
  // "Library" is refused; action must be one of four; allowed must be present; expires_at must be
  // a date; staff_id is required and must belong to the caller's school.
  const Case cases[] = {
      {R"({"staff_id":4,"module":"library","action":"view","allowed":true})", "ok"},
      {R"({"staff_id":4,"module":"Library","action":"view","allowed":true})",
       kInvalid + "(module: is not a module: Library)"},
      {R"({"staff_id":4,"module":"library","action":"approve","allowed":true})",
       kInvalid + "(action: must be view, create, edit or delete)"},
      {R"({"staff_id":4,"module":"library","action":"view"})", kInvalid + "(allowed: must be true or false)"},
      {R"({"staff_id":4,"module":"library","action":"view","allowed":true,"expires_at":"soon"})",
       kInvalid + "(expires_at: must be a date written YYYY-MM-DD)"},
      {R"({"module":"library","action":"view","allowed":true})", kInvalid + "(staff_id: is required)"},
      {R"({"staff_id":)" + otherStaff + R"(,"module":"library","action":"view","allowed":true})",
       kInvalid + "(staff_id: names no staff member of this school)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(outcome(principal->doJSON("POST", "/edu/api/v1/permission-overrides", json::parse(c.body))), c.expected);
  }
  // Another school's overrides are neither listed nor deletable from here.
  auto other = srv.signedIn("principal@bahari.sc.ke", 2);
  auto theirs = dataOf(grant(*other, std::stoll(otherStaff), "sms", "view", true));
  auto ours = api::ListPermissionOverrides(*principal);
  ASSERT_TRUE(ours);
  // staff_id is compared through stoull because the listed field is unsigned.
  for (const auto& o : *ours) EXPECT_NE(o.staff_id, std::stoull(otherStaff));
  // Deleting another school's override by its real id is answered as if the id did not exist.
  EXPECT_EQ(errorText(principal->del("/edu/api/v1/permission-overrides/" + json::serialize(theirs.at("id")))),
            "[not_found] No such permission override");
}

// The first override expired on 2020-01-31, so the role, which has no fees rights, decides.
// Reposting the same flag with expires_at 2999-12-31 replaces that row, and view appears.
TEST(StaffRights, AnOverrideEndsAfterItsLastDay) {
  TestServer srv;
  auto principal = srv.signedIn(kPrincipal);
  auto teacher = srv.signedIn(kTeacher);
  ASSERT_TRUE(principal->doJSON("POST", "/edu/api/v1/permission-overrides",
                                json::parse(R"({"staff_id":4,"module":"fees","action":"view","allowed":true,
                                               "expires_at":"2020-01-31"})")));
  EXPECT_FALSE(rightsOf(*teacher, "fees").can_view);
  ASSERT_TRUE(principal->doJSON("POST", "/edu/api/v1/permission-overrides",
                                json::parse(R"({"staff_id":4,"module":"fees","action":"view","allowed":true,
                                               "expires_at":"2999-12-31"})")));
  EXPECT_TRUE(rightsOf(*teacher, "fees").can_view);
}

// Reuses the PrincipalSuite fixture, which supplies principal() and srv().
class StaffAccounts : public PrincipalSuite {};

TEST_F(StaffAccounts, CreateWithOrWithoutAPasswordAndSignIn) {
  auto created = dataOf(principal().doJSON(
      "POST", "/edu/api/v1/staff",
      json::parse(R"({"name":"Lucy Wambui","email":"lucy@tumainihills.sc.ke","phone":"0700","role":"teacher",
                     "password":"abc123-lucy"})")));
  // "teacher" was sent in lower case and is stored as the existing Teacher role.
  EXPECT_EQ(created.at("role"), "Teacher") << "the role is found in any letter case";
  EXPECT_EQ(created.at("has_password"), true);
  // Signing in with the given password proves it was stored, and the member's rights come from the
  // Teacher role.
  auto lucy = srv().signedIn("lucy@tumainihills.sc.ke", 1, "abc123-lucy");
  EXPECT_EQ(rightsOf(*lucy, "classes").can_view, true);
  {
    // The stored hash carries the argon2id prefix, so the password itself is not what is kept.
    auto conn = srv().server().database().connection();
    EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM staff WHERE email = 'lucy@tumainihills.sc.ke' "
                           "AND password_hash LIKE '$argon2id$%'"),
              1);
  }

  // No password: the account exists but cannot sign in until one is set.
  auto bare = dataOf(principal().doJSON(
      "POST", "/edu/api/v1/staff",
      json::parse(R"({"name":"Tom Kiprop","email":"tom@tumainihills.sc.ke","phone":"","role":"Clerk"})")));
  EXPECT_EQ(bare.at("has_password"), false);
  auto login = api::Login(*srv().client(), 1, "tom@tumainihills.sc.ke", "");
  EXPECT_FALSE(login);
  // Each guess, including empty and blank ones, goes through a fresh client, and none may sign in
  // to an account that has no password.
  for (std::string guess : {"", "x", "abc123", " "}) {
    auto c = srv().client();
    auto reply = c->doJSON("POST", "/edu/api/v1/auth/login",
                           json::value{{"school_id", 1}, {"email", "tom@tumainihills.sc.ke"}, {"password", guess}});
    EXPECT_NE(outcome(reply), "ok") << guess;
  }
  // The serialized id becomes the path segment for the reset route.
  std::string tom = json::serialize(bare.at("id"));
  ASSERT_TRUE(principal().doJSON("POST", "/edu/api/v1/staff/" + tom + "/password-reset",
                                 json::parse(R"({"password":"tomtom"})")));
  // Signing in with the reset password is the check that the account now works.
  srv().signedIn("tom@tumainihills.sc.ke", 1, "tomtom");
}

// Row counts taken before the refused posts are compared afterwards, so a refusal that still wrote
// a staff row or a new role would be caught.
TEST_F(StaffAccounts, BadStaffBodiesAreRefusedAndNothingIsMade) {
  auto conn = srv().server().database().connection();
  auto roles = conn->scalar("SELECT COUNT(*) FROM roles");
  auto staff = conn->scalar("SELECT COUNT(*) FROM staff");
  struct Case {
    std::string body, expected;
  };
  // Each body breaks one rule: unknown or empty role, a password under six characters or on the
  // common list, empty name, malformed e-mail, or an address already in use, which is a conflict
  // reported with the address as sent.
  const Case cases[] = {
      {R"({"name":"A","email":"a@x.ke","role":"Janitor"})", kInvalid + "(role: names no role of this school: Janitor)"},
      {R"({"name":"A","email":"a@x.ke","role":""})", kInvalid + "(role: is required)"},
      {R"({"name":"A","email":"a@x.ke","role":"Clerk","password":"12345"})",
       kInvalid + "(password: must be at least 6 characters)"},
      {R"({"name":"A","email":"a@x.ke","role":"Clerk","password":"Qwerty123"})",
       kInvalid + "(password: is one of the most common passwords; choose one that is harder to guess)"},
      {R"({"name":"","email":"a@x.ke","role":"Clerk"})", kInvalid + "(name: is required)"},
      {R"({"name":"A","email":"not an address","role":"Clerk"})", kInvalid + "(email: must be an e-mail address)"},
      {R"({"name":"A","email":"CLERK@tumainihills.sc.ke","role":"Clerk"})",
       "[conflict] A staff member with the e-mail CLERK@tumainihills.sc.ke already exists (email: is already in use)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/staff", json::parse(c.body))), c.expected);
  }
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM roles"), roles) << "an unknown role is never created";
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM staff"), staff);
  // Taking a colleague's address on an edit is the same conflict.
  EXPECT_EQ(errorText(principal().doJSON("PUT", "/edu/api/v1/staff/7", json::parse(R"({"email":"bursar@tumainihills.sc.ke"})"))),
            "[conflict] A staff member with the e-mail bursar@tumainihills.sc.ke already exists (email: is already in use)");
  // The reset route applies the same length and common-password rules as account creation.
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/staff/7/password-reset", json::parse(R"({"password":"12345"})"))),
            kInvalid + "(password: must be at least 6 characters)");
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/staff/7/password-reset", json::parse(R"({"password":"iloveyou"})"))),
            kInvalid + "(password: is one of the most common passwords; choose one that is harder to guess)");
}

TEST(StaffPasswords, AResetEndsTheMembersOtherSessionsAndOnlyTheOwnerTouchesTheOwner) {
  TestServer srv;
  auto principal = srv.signedIn(kPrincipal);
  auto clerk = srv.signedIn(kClerk);
  // Two sessions for the same clerk; a reset by someone else ends both, while the principal's own
  // session keeps working.
  auto clerkElsewhere = srv.signedIn(kClerk);
  const std::string clerkId = "7";
  ASSERT_TRUE(principal->doJSON("POST", "/edu/api/v1/staff/" + clerkId + "/password-reset",
                                json::parse(R"({"password":"fresh-pass"})")));
  EXPECT_EQ(outcome(clerk->get("/edu/api/v1/auth/me")), "signed out");
  EXPECT_EQ(outcome(clerkElsewhere->get("/edu/api/v1/auth/me")), "signed out");
  srv.signedIn(kClerk, 1, "fresh-pass");
  EXPECT_EQ(outcome(principal->get("/edu/api/v1/auth/me")), "ok");

  // Resetting one's own password keeps the session it came from.
  ASSERT_TRUE(principal->doJSON("POST", "/edu/api/v1/staff/2/password-reset", json::parse(R"({"password":"principal-2"})")));
  EXPECT_EQ(outcome(principal->get("/edu/api/v1/auth/me")), "ok");

  // Staff 1 is the owner; another member may not change the owner's password, role (through either
  // route) or active flag, and each refusal ends with what was refused.
  const std::string ownerRefused = "[forbidden] Only the owner may change the owner's ";
  EXPECT_EQ(errorText(principal->doJSON("POST", "/edu/api/v1/staff/1/password-reset", json::parse(R"({"password":"taken-over"})"))),
            ownerRefused + "password");
  EXPECT_EQ(errorText(principal->doJSON("PUT", "/edu/api/v1/staff/1/role", json::parse(R"({"role_id":5})"))),
            ownerRefused + "role");
  EXPECT_EQ(errorText(principal->doJSON("PUT", "/edu/api/v1/staff/1", json::parse(R"({"role":"Clerk"})"))),
            ownerRefused + "role");
  EXPECT_EQ(errorText(principal->doJSON("PUT", "/edu/api/v1/staff/1", json::parse(R"({"is_active":false})"))),
            ownerRefused + "account");
  // Other changes to the owner's record, and the owner's own, go through.
  EXPECT_TRUE(principal->doJSON("PUT", "/edu/api/v1/staff/1", json::parse(R"({"phone":"0722 100 099","role":"Owner"})")));
  auto owner = srv.signedIn(kOwner);
  // The owner may reset the owner's own password and sign in with it.
  EXPECT_TRUE(owner->doJSON("POST", "/edu/api/v1/staff/1/password-reset", json::parse(R"({"password":"owner-pass"})")));
  srv.signedIn(kOwner, 1, "owner-pass");
}

TEST(StaffRoles, RoleRightsAreReplacedPerModuleAndCheckedByName) {
  TestServer srv;
  srv.addSecondSchool();
  auto principal = srv.signedIn(kPrincipal);
  auto bursar = srv.signedIn(kBursar);
  auto roles = api::ListRoles(*principal);
  ASSERT_TRUE(roles);
  std::uint64_t bursarRole = 0, principalRole = 0;
  const std::set<std::string> core{"Owner", "Principal", "Bursar", "Teacher", "Clerk"};
  // Collects the Bursar and Principal role ids while checking that each core role is a system role
  // with a description; a missing role leaves its id at 0.
  for (const auto& r : *roles) {
    // Other areas add demo roles of their own; the seeded core ones are the system's.
    if (!core.contains(r.name)) continue;
    EXPECT_TRUE(r.is_system) << r.name;
    EXPECT_FALSE(r.description.empty()) << r.name;
    if (r.name == "Bursar") bursarRole = r.id;
    if (r.name == "Principal") principalRole = r.id;
  }
  const std::string path = "/edu/api/v1/roles/" + std::to_string(bursarRole) + "/permissions";
  struct Case {
    std::string body, expected;
  };
  // Errors name the offending entry by its list index, so "1.module" is the second entry. meetings
  // is refused as a module here, flags must be booleans, and a single object instead of a list is
  // an invalid_json error.
  const Case cases[] = {
      {R"([{"module":"fees","can_view":true},{"module":"wizardry","can_view":true}])",
       kInvalid + "(1.module: is not a module: wizardry)"},
      // The editor lists eighteen modules; "meetings" is kept out of it.
      {R"([{"module":"meetings","can_view":true}])", kInvalid + "(0.module: is not a module: meetings)"},
      {R"([{"module":"fees","can_view":"yes"}])", kInvalid + "(0.can_view: must be true or false)"},
      {R"({"module":"fees"})", "[invalid_json] The request body must be a list of module permissions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(errorText(principal->doJSON("PUT", path, json::parse(c.body))), c.expected);
  }
  // The first refused body began with a valid fees entry, yet the bursar keeps fees/create, so a
  // body is applied whole or not at all.
  EXPECT_TRUE(rightsOf(*bursar, "fees").can_create) << "a refused body changes nothing";

  // Unticking a right takes it at the bursar's next request; unnamed modules stay.
  ASSERT_TRUE(principal->doJSON("PUT", path, json::parse(R"([{"module":"fees","can_view":true,"can_create":false,
      "can_edit":false,"can_delete":false},{"module":"library","can_view":true}])")));
  auto fees = rightsOf(*bursar, "fees");
  EXPECT_TRUE(fees.can_view);
  EXPECT_FALSE(fees.can_create);
  EXPECT_TRUE(rightsOf(*bursar, "library").can_view);
  EXPECT_TRUE(rightsOf(*bursar, "payroll").can_create);

  // An edit of the principal's role leaves its meetings rights alone.
  ASSERT_TRUE(principal->doJSON("PUT", "/edu/api/v1/roles/" + std::to_string(principalRole) + "/permissions",
                                json::parse(R"([{"module":"library","can_view":true}])")));
  // The principal role's meetings rights survive the edit because the editor cannot name that
  // module.
  auto meetings = rightsOf(*principal, "meetings");
  EXPECT_TRUE(meetings.can_view && meetings.can_delete);

  // Roles of another school cannot be read, edited or given.
  auto conn = srv.server().database().connection();
  // A role owned by the second school, used to show that it is invisible and untouchable from the
  // first.
  auto theirRole = std::to_string(*conn->scalar("SELECT id FROM roles WHERE school_id = 2"));
  auto theirs = api::ListRoles(*principal);  // kept: a loop over *temporary would dangle
  ASSERT_TRUE(theirs) << theirs.error().message;
  for (const auto& r : *theirs) EXPECT_NE(std::to_string(r.id), theirRole);
  // Editing that role answers not_found, while assigning it to staff 7 is a validation error on
  // role_id.
  EXPECT_EQ(errorText(principal->doJSON("PUT", "/edu/api/v1/roles/" + theirRole + "/permissions", json::parse("[]"))),
            "[not_found] No such role");
  EXPECT_EQ(errorText(principal->doJSON("PUT", "/edu/api/v1/staff/7/role", json::parse("{\"role_id\":" + theirRole + "}"))),
            kInvalid + "(role_id: names no role of this school)");
  // The second school's staff answer not_found for read, edit and password reset alike.
  auto theirStaff = std::to_string(*conn->scalar("SELECT id FROM staff WHERE school_id = 2"));
  EXPECT_EQ(errorText(principal->get("/edu/api/v1/staff/" + theirStaff)), "[not_found] No such staff member");
  EXPECT_EQ(errorText(principal->doJSON("PUT", "/edu/api/v1/staff/" + theirStaff, json::parse(R"({"name":"x"})"))),
            "[not_found] No such staff member");
  EXPECT_EQ(errorText(principal->doJSON("POST", "/edu/api/v1/staff/" + theirStaff + "/password-reset",
                                        json::parse(R"({"password":"taken-over"})"))),
            "[not_found] No such staff member");
  auto list = api::ListStaff(*principal);
  ASSERT_TRUE(list);
  // The staff list holds only the caller's school.
  for (const auto& s : *list) EXPECT_EQ(s.school_id, 1u);
}

TEST(StaffSchema, WaveOneModuleOverridesBecomeOnePerAction) {
  // The process id makes the directory unique to this run; it is removed at the end of the test.
  auto dir = std::filesystem::temp_directory_path() / ("corvalen-overrides-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "school.db").string();
  std::int64_t staffId = 0;
  {
    auto db = db::Database::open(file);
    ASSERT_TRUE(db) << db.error().message;
    auto conn = (*db)->connection();
    auto school = seed::addSchool(*conn, {.name = "Old School"});
    // The role grants every fees action, so any denial after the upgrade must come from the
    // converted override.
    auto role = seed::addRole(*conn, school, "Teacher", {{"fees", true, true, true, true}});
    staffId = seed::addStaff(*conn, school, "Old Timer", "old@school.ke", "", role, kPassword);
    // Back to the schema before this change, with one whole-module override.
    conn->script(R"sql(
      DROP TABLE permission_overrides;
      ALTER TABLE roles DROP COLUMN description;
      ALTER TABLE roles DROP COLUMN is_system;
      CREATE TABLE staff_permissions (staff_id INTEGER NOT NULL, module TEXT NOT NULL,
        can_view INTEGER NOT NULL DEFAULT 0, can_create INTEGER NOT NULL DEFAULT 0,
        can_edit INTEGER NOT NULL DEFAULT 0, can_delete INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (staff_id, module));
      DELETE FROM area_versions WHERE area = 'staff';)sql");
    // The old whole-module override for fees allows view and edit and denies create and delete.
    conn->run("INSERT INTO staff_permissions VALUES (?, 'fees', 1, 0, 1, 0)", {staffId});
  }
  auto db = db::Database::open(file);
  ASSERT_TRUE(db) << db.error().message;
  auto conn = (*db)->connection();
  // The one old row becomes four overrides, one per action, each keeping that action's flag.
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM permission_overrides WHERE staff_id = ?", {staffId}), 4);
  auto rights = auth::effectivePermissions(*conn, staffId);
  ASSERT_EQ(rights.size(), 1u);
  // The result matches the old override, view and edit only, even though the role grants all four.
  EXPECT_TRUE(rights[0].view && rights[0].edit);
  EXPECT_FALSE(rights[0].create || rights[0].remove) << "the module's rights are the old override's, as before";
  // After the upgrade, exactly one role row is flagged as a system role.
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM roles WHERE is_system = 1"), 1);
  std::filesystem::remove_all(dir);
}

TEST(StructureInUse, DeletingWhatIsStillUsedIsRefused) {
  TestServer srv;
  auto principal = srv.signedIn(kPrincipal);
  auto conn = srv.server().database().connection();
  // Runs a scalar query and returns the value as text, for use in paths and expected messages.
  auto id = [&](const std::string& sql) { return std::to_string(*conn->scalar(sql)); };
  struct Case {
    std::string path, expected;
  };
  // Each delete targets something in use: Mathematics has marks, the level-1 class has students,
  // and the East stream has students across both forms and grades.
  const Case cases[] = {
      {"subjects/" + id("SELECT id FROM subjects WHERE name = 'Mathematics'"),
       "[conflict] This subject has " + id("SELECT COUNT(*) FROM marks m JOIN subjects s ON s.id = m.subject_id "
                                           "WHERE s.name = 'Mathematics'") +
           " marks recorded; it cannot be deleted"},
      {"classes/" + id("SELECT id FROM classes WHERE level = 1"),
       "[conflict] This class still has 75 students; move them before deleting it"},
      {"streams/" + id("SELECT id FROM streams WHERE name = 'East'"),
       "[conflict] This stream still has 220 students; move them before deleting it"},  // Forms' 100, grades' 120
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errorText(principal->del("/edu/api/v1/" + c.path)), c.expected);
  }
  // The refused subject delete left every Mathematics mark in place.
  EXPECT_EQ(conn->scalar("SELECT COUNT(*) FROM marks WHERE subject_id = (SELECT id FROM subjects WHERE name = 'Mathematics')"),
            std::stoll(id("SELECT COUNT(*) FROM marks m JOIN subjects s ON s.id = m.subject_id WHERE s.name = 'Mathematics'")));
  // Unused ones go.
  auto music = dataOf(principal->doJSON("POST", "/edu/api/v1/subjects", json::parse(R"({"name":"Music"})")));
  auto form5 = dataOf(principal->doJSON("POST", "/edu/api/v1/classes", json::parse(R"({"name":"Form 5","level":5})")));
  auto south = dataOf(principal->doJSON("POST", "/edu/api/v1/streams", json::parse(R"({"name":"South"})")));
  EXPECT_TRUE(principal->del("/edu/api/v1/subjects/" + json::serialize(music.at("id"))));
  EXPECT_TRUE(principal->del("/edu/api/v1/classes/" + json::serialize(form5.at("id"))));
  EXPECT_TRUE(principal->del("/edu/api/v1/streams/" + json::serialize(south.at("id"))));
}

}  // namespace
}  // namespace corvalen::server::testing
