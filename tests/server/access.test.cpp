// Who may do what: the module gates of every route, the owner account,
// per-staff overrides, and sessions of another school.
#include "api/auth.hpp"
#include "api/students.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

const std::string kSignedOut = "";  // no sign-in
const std::string kForbiddenPrefix = "[forbidden]";
const std::string kUnauthorized = "[unauthorized] Not signed in or the session has ended";

Result<api::APIResponse> send(api::Client& c, const std::string& method, const std::string& path,
                              const std::string& body = "") {
  if (method == "GET") return c.get(path);
  if (method == "DELETE") return c.del(path);
  return c.doJSON(method, path, json::parse(body));
}

std::string outcome(const Result<api::APIResponse>& reply) {
  if (reply) return "ok";
  const auto& text = reply.error().message;
  if (text == kUnauthorized) return "signed out";
  if (text.rfind(kForbiddenPrefix, 0) == 0) return "forbidden";
  return text;
}

TEST(Access, EveryRouteChecksTheModuleAndAction) {
  TestServer srv;
  struct Case {
    std::string account, method, path, body, expected;
  };
  const std::string student = R"({"admission_number":"G-1","name":"Gate Test"})";
  const std::vector<Case> cases = {
      // The list serves every picker, so any signed-in member may read it.
      {kClerk, "GET", "/edu/api/v1/students", "", "ok"},
      {kBursar, "GET", "/edu/api/v1/students", "", "ok"},
      {kSignedOut, "GET", "/edu/api/v1/students", "", "signed out"},
      {kClerk, "GET", "/edu/api/v1/students/1", "", "ok"},
      {kSignedOut, "GET", "/edu/api/v1/students/1", "", "signed out"},
      {kClerk, "POST", "/edu/api/v1/students", student, "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/students", student, "forbidden"},
      {kBursar, "POST", "/edu/api/v1/students", student, "forbidden"},
      {kSignedOut, "POST", "/edu/api/v1/students", student, "signed out"},
      {kPrincipal, "POST", "/edu/api/v1/students", student, "ok"},
      {kTeacher, "PUT", "/edu/api/v1/students/1", R"({"stream":"West"})", "forbidden"},
      {kPrincipal, "PUT", "/edu/api/v1/students/1", R"({"stream":"West"})", "ok"},
      {kClerk, "DELETE", "/edu/api/v1/students/2", "", "forbidden"},
      {kOwner, "DELETE", "/edu/api/v1/students/2", "", "ok"},
      {kClerk, "GET", "/edu/api/v1/students/1/leaving-certificate", "", "ok"},
      {kSignedOut, "GET", "/edu/api/v1/students/1/leaving-certificate", "", "signed out"},
      {kSignedOut, "GET", "/edu/api/v1/auth/me", "", "signed out"},
      {kSignedOut, "POST", "/edu/api/v1/auth/password", R"({"new_password":"abcdef"})", "signed out"},
  };
  std::map<std::string, std::unique_ptr<api::Client>> clients;
  for (const auto& c : cases) {
    auto& client = clients[c.account];
    if (!client) client = c.account.empty() ? srv.client() : srv.signedIn(c.account);
    std::string got;
    if (c.path.ends_with("leaving-certificate")) {
      // A document: 200 with a PDF, or an envelope refusal.
      auto reply = client->GetHTTPClient().send(api::HttpRequest{"GET", srv.url() + c.path, {}, ""});
      ASSERT_TRUE(reply);
      got = reply->status == 200 ? "ok" : reply->status == 401 ? "signed out" : reply->status == 403 ? "forbidden" : reply->body;
    } else {
      got = outcome(send(*client, c.method, c.path, c.body));
    }
    EXPECT_EQ(got, c.expected) << (c.account.empty() ? "signed out" : c.account) << " " << c.method << " " << c.path;
  }
}

TEST(Access, TheOwnerPassesEveryGateWhateverTheRoleSays) {
  TestServer srv;
  {
    auto conn = srv.server().database().connection();
    conn->run("DELETE FROM role_permissions WHERE role_id = (SELECT id FROM roles WHERE name = 'Owner')");
  }
  auto owner = srv.signedIn(kOwner);
  auto me = api::Me(*owner);
  ASSERT_TRUE(me && *me);
  EXPECT_TRUE((*me)->is_owner);
  EXPECT_TRUE((*me)->permissions.empty());
  EXPECT_TRUE(owner->doJSON("POST", "/edu/api/v1/students", json::parse(R"({"admission_number":"O-1","name":"Owner Made"})")));
  EXPECT_TRUE(owner->del("/edu/api/v1/students/3"));
}

TEST(Access, AStaffOverrideReplacesTheRoleForItsModule) {
  TestServer srv;
  auto teacher = srv.signedIn(kTeacher);
  const std::string body = R"({"admission_number":"T-1","name":"Override Test"})";
  EXPECT_EQ(outcome(teacher->doJSON("POST", "/edu/api/v1/students", json::parse(body))), "forbidden");
  {
    auto conn = srv.server().database().connection();
    seed::setOverride(*conn, 4, {"students", true, true, true, false});
  }
  // Rights are read on every request: no new sign-in needed.
  EXPECT_EQ(outcome(teacher->doJSON("POST", "/edu/api/v1/students", json::parse(body))), "ok");
  EXPECT_EQ(outcome(teacher->del("/edu/api/v1/students/1")), "forbidden");
  {
    auto conn = srv.server().database().connection();
    seed::setOverride(*conn, 4, {"students", false, false, false, false});
  }
  EXPECT_EQ(outcome(teacher->get("/edu/api/v1/students/1")), "forbidden");
  auto me = api::Me(*teacher);
  ASSERT_TRUE(me && *me);
  auto students = std::find_if((*me)->permissions.begin(), (*me)->permissions.end(),
                               [](const auto& p) { return p.module == "students"; });
  ASSERT_NE(students, (*me)->permissions.end());
  EXPECT_FALSE(students->can_view);
  EXPECT_EQ(std::count_if((*me)->permissions.begin(), (*me)->permissions.end(),
                          [](const auto& p) { return p.module == "students"; }),
            1);
}

TEST(Access, ASessionOfAnotherSchoolSeesNothingOfThisOne) {
  TestServer srv;
  srv.addSecondSchool();
  auto other = srv.signedIn("principal@bahari.sc.ke", 2);
  auto list = api::ListStudents(*other, 0, "", "", "");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->students.size(), 1u);
  EXPECT_EQ(list->students[0].admission_number, "B-001");
  EXPECT_EQ(list->total, 1);
  std::uint64_t theirs = list->students[0].id;

  const std::string notFound = "[not_found] No such record";
  EXPECT_EQ(errorText(other->get("/edu/api/v1/students/1")), notFound);
  EXPECT_EQ(errorText(other->doJSON("PUT", "/edu/api/v1/students/1", json::parse(R"({"name":"Taken"})"))), notFound);
  EXPECT_EQ(errorText(other->del("/edu/api/v1/students/1")), notFound);
  auto cert = other->GetHTTPClient().send({"GET", srv.url() + "/edu/api/v1/students/1/leaving-certificate", {}, ""});
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->status, 404);
  EXPECT_NE(cert->body.find("No such student"), std::string::npos);

  auto ours = srv.signedIn(kPrincipal);
  EXPECT_EQ(errorText(ours->get("/edu/api/v1/students/" + std::to_string(theirs))), notFound);
  auto student = dataOf(ours->get("/edu/api/v1/students/1"));
  EXPECT_NE(student.at("name").as_string(), "Taken");
}

}  // namespace
}  // namespace corvalen::server::testing
