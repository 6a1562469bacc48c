// Who may do what: the module gates of every route, the owner account,
// per-staff overrides, and sessions of another school.
#include "api/auth.hpp"
#include "api/students.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// The empty account name selects a client that never signs in (see the loop below).
const std::string kSignedOut = "";  // no sign-in
const std::string kForbiddenPrefix = "[forbidden]";
// The exact message an anonymous request is refused with; outcome() maps it to "signed out".
const std::string kUnauthorized = "[unauthorized] Not signed in or the session has ended";

// GET and DELETE carry no body, and every other method parses the body as JSON, so each POST or
// PUT case in the table gives JSON text.
Result<api::APIResponse> send(api::Client& c, const std::string& method, const std::string& path,
                              const std::string& body = "") {
  if (method == "GET") return c.get(path);
  if (method == "DELETE") return c.del(path);
  return c.doJSON(method, path, json::parse(body));
}

// Folds a reply into the words the table uses. Anything that is not ok, signed out or forbidden
// keeps its full error text, so an unexpected refusal shows its message in the failure.
std::string outcome(const Result<api::APIResponse>& reply) {
  if (reply) return "ok";
  const auto& text = reply.error().message;
  if (text == kUnauthorized) return "signed out";
  // rfind starting at position 0 can only match at the start, so this is a prefix test.
  if (text.rfind(kForbiddenPrefix, 0) == 0) return "forbidden";
  return text;
}

TEST(Access, EveryRouteChecksTheModuleAndAction) {
  TestServer srv;
  struct Case {
    std::string account, method, path, body, expected;
  };
  // Every role posts the same body, but only the principal's post is expected to succeed, so the
  // admission number is used once.
  const std::string student = R"({"admission_number":"G-1","name":"Gate Test"})";
  // The cases run in order on one server with shared clients, so later cases see earlier changes.
  // The clerk's first access-code read finds none, the principal's read makes one, and the clerk's
  // second read then finds it.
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
      // The register beyond the list, and discipline: students/view reads,
      // changes need their own action.
      {kClerk, "GET", "/edu/api/v1/students/1/performance", "", "ok"},
      // Only who may edit the register makes a code; viewers read an existing one.
      {kClerk, "GET", "/edu/api/v1/students/1/access-code", "", "[not_found] No access code"},
      {kPrincipal, "GET", "/edu/api/v1/students/1/access-code", "", "ok"},
      {kClerk, "GET", "/edu/api/v1/students/1/access-code", "", "ok"},
      {kBursar, "GET", "/edu/api/v1/students/1/access-code", "", "ok"},
      {kClerk, "POST", "/edu/api/v1/students/1/access-code/regenerate", "{}", "forbidden"},
      {kPrincipal, "POST", "/edu/api/v1/students/1/access-code/regenerate", "{}", "ok"},
      {kClerk, "POST", "/edu/api/v1/students/promote", R"({"from_form":1,"to_form":2})", "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/students/1/photo", "{}", "forbidden"},
      // Sending a report messages a guardian: sms/create or students/edit.
      {kClerk, "POST", "/edu/api/v1/students/1/send-report", R"({"channel":"sms"})", "forbidden"},
      {kPrincipal, "POST", "/edu/api/v1/students/1/send-report", R"({"channel":"sms"})", "ok"},
      {kSignedOut, "POST", "/edu/api/v1/students/1/send-report", R"({"channel":"sms"})", "signed out"},
      {kClerk, "GET", "/edu/api/v1/students/discipline", "", "ok"},
      {kClerk, "POST", "/edu/api/v1/students/discipline", R"({"student_id":1,"type":"Warning","description":"x"})", "forbidden"},
      {kClerk, "PUT", "/edu/api/v1/students/discipline/1", R"({"type":"Warning"})", "forbidden"},
      {kClerk, "POST", "/edu/api/v1/students/discipline/1/resolve", "{}", "forbidden"},
      {kClerk, "POST", "/edu/api/v1/students/discipline/3/notify-guardian", "{}", "forbidden"},
      {kClerk, "DELETE", "/edu/api/v1/students/discipline/1", "", "forbidden"},
      {kPrincipal, "POST", "/edu/api/v1/students/discipline/1/resolve", "{}", "ok"},
      // The school's structure: classes, departments (subjects), rbac
      // (teachers, settings, exams), academic (term list), timetable.
      {kTeacher, "GET", "/edu/api/v1/classes", "", "ok"},
      {kClerk, "GET", "/edu/api/v1/classes", "", "forbidden"},
      {kSignedOut, "GET", "/edu/api/v1/classes", "", "signed out"},
      {kTeacher, "POST", "/edu/api/v1/classes", R"({"name":"Form 5","level":5})", "forbidden"},
      {kTeacher, "PUT", "/edu/api/v1/classes/1/subjects", R"({"stream_id":0,"subject_ids":[]})", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/streams", "", "ok"},
      {kTeacher, "DELETE", "/edu/api/v1/streams/1", "", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/subjects", "", "ok"},
      {kBursar, "GET", "/edu/api/v1/subjects", "", "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/subjects", R"({"name":"Music"})", "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/subjects/1/assign-classes", R"({"class_ids":[1]})", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/academic/class-performance?subject_id=1", "", "ok"},
      {kTeacher, "GET", "/edu/api/v1/departments", "", "ok"},
      {kTeacher, "POST", "/edu/api/v1/departments", R"({"name":"Arts"})", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/teachers", "", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/teachers/assignments", "", "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/teachers/assignments", R"({"teacher_id":4,"subject_ids":[1],"class_ids":[1]})", "forbidden"},
      {kTeacher, "DELETE", "/edu/api/v1/teachers/assignments/1", "", "forbidden"},
      {kPrincipal, "GET", "/edu/api/v1/teachers", "", "ok"},
      {kTeacher, "GET", "/edu/api/v1/class-teachers", "", "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/class-teachers", R"({"class_id":1,"stream_id":0,"teacher_id":4})", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/term-dates", "", "ok"},
      {kClerk, "GET", "/edu/api/v1/term-dates", "", "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/term-dates", R"({"term":1,"year":2026,"opening_date":"2026-01-05","closing_date":"2026-04-02"})", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/settings/exam-configs", "", "forbidden"},
      {kTeacher, "POST", "/edu/api/v1/settings/exam-configs/delete", R"({"id":1})", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/subject-restrictions", "", "ok"},
      {kClerk, "GET", "/edu/api/v1/subject-restrictions", "", "forbidden"},
      {kTeacher, "GET", "/edu/api/v1/settings", "", "forbidden"},
      {kPrincipal, "GET", "/edu/api/v1/settings", "", "ok"},
      {kTeacher, "PUT", "/edu/api/v1/settings", R"({"motto":"x"})", "forbidden"},
      {kSignedOut, "GET", "/edu/api/v1/settings", "", "signed out"},
      {kSignedOut, "GET", "/edu/api/v1/auth/me", "", "signed out"},
      {kSignedOut, "POST", "/edu/api/v1/auth/password", R"({"new_password":"abcdef"})", "signed out"},
  };
  // One client per account, signed in on first use and reused, so each account signs in at most
  // once in this test.
  std::map<std::string, std::unique_ptr<api::Client>> clients;
  for (const auto& c : cases) {
    auto& client = clients[c.account];
    // The empty account name gets a plain client from srv.client(), with no session.
    if (!client) client = c.account.empty() ? srv.client() : srv.signedIn(c.account);
    std::string got;
    // This route is judged by HTTP status: 200 is ok, 401 signed out, 403 forbidden, and any other
    // status by its body text.
    if (c.path.ends_with("leaving-certificate")) {
      // A document: 200 with a PDF, or an envelope refusal.
      auto reply = client->GetHTTPClient().send(api::HttpRequest{"GET", srv.url() + c.path, {}, ""});
      ASSERT_TRUE(reply);
      got = reply->status == 200 ? "ok" : reply->status == 401 ? "signed out" : reply->status == 403 ? "forbidden" : reply->body;
    } else {
      got = outcome(send(*client, c.method, c.path, c.body));
    }
    // Failures name the account, method and path, since one table holds every case.
    EXPECT_EQ(got, c.expected) << (c.account.empty() ? "signed out" : c.account) << " " << c.method << " " << c.path;
  }
}

TEST(Access, TheOwnerPassesEveryGateWhateverTheRoleSays) {
  TestServer srv;
  {
    auto conn = srv.server().database().connection();
    // Removing every permission row of the Owner role leaves the owner account no rights from its
    // role, so the successes below come from being the owner alone.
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
    // Staff 4 is the signed-in teacher, since the next post succeeds. With the last flag false,
    // deleting stays refused, as the check after it shows.
    seed::setOverride(*conn, 4, {"students", true, true, true, false});
  }
  // Rights are read on every request: no new sign-in needed.
  EXPECT_EQ(outcome(teacher->doJSON("POST", "/edu/api/v1/students", json::parse(body))), "ok");
  EXPECT_EQ(outcome(teacher->del("/edu/api/v1/students/1")), "forbidden");
  {
    auto conn = srv.server().database().connection();
    // An all-false override removes even viewing, though any signed-in member may read students
    // under their role. The override replaces the role's rights for this module instead of adding
    // to them.
    seed::setOverride(*conn, 4, {"students", false, false, false, false});
  }
  EXPECT_EQ(outcome(teacher->get("/edu/api/v1/students/1")), "forbidden");
  auto me = api::Me(*teacher);
  ASSERT_TRUE(me && *me);
  auto students = std::find_if((*me)->permissions.begin(), (*me)->permissions.end(),
                               [](const auto& p) { return p.module == "students"; });
  ASSERT_NE(students, (*me)->permissions.end());
  EXPECT_FALSE(students->can_view);
  // Exactly one students entry appears in the teacher's permissions: the override's row takes the
  // role's place rather than standing beside it.
  EXPECT_EQ(std::count_if((*me)->permissions.begin(), (*me)->permissions.end(),
                          [](const auto& p) { return p.module == "students"; }),
            1);
}

TEST(Access, ASessionOfAnotherSchoolSeesNothingOfThisOne) {
  TestServer srv;
  srv.addSecondSchool();
  // The second argument picks school 2 for the sign-in.
  auto other = srv.signedIn("principal@bahari.sc.ke", 2);
  auto list = api::ListStudents(*other, 0, "", "", "");
  ASSERT_TRUE(list);
  // The other school's session lists only its own single student, with a total of 1.
  ASSERT_EQ(list->students.size(), 1u);
  EXPECT_EQ(list->students[0].admission_number, "B-001");
  EXPECT_EQ(list->total, 1);
  std::uint64_t theirs = list->students[0].id;

  const std::string notFound = "[not_found] No such record";
  // Student 1 belongs to the first school. The other school's session gets not_found, not
  // forbidden, whether it reads, changes or deletes the record.
  EXPECT_EQ(errorText(other->get("/edu/api/v1/students/1")), notFound);
  EXPECT_EQ(errorText(other->doJSON("PUT", "/edu/api/v1/students/1", json::parse(R"({"name":"Taken"})"))), notFound);
  EXPECT_EQ(errorText(other->del("/edu/api/v1/students/1")), notFound);
  auto cert = other->GetHTTPClient().send({"GET", srv.url() + "/edu/api/v1/students/1/leaving-certificate", {}, ""});
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->status, 404);
  // The document route refuses the same way, with a 404 and its own text.
  EXPECT_NE(cert->body.find("No such student"), std::string::npos);

  auto ours = srv.signedIn(kPrincipal);
  // The reverse holds too: the first school's principal cannot reach the other school's student by
  // its id.
  EXPECT_EQ(errorText(ours->get("/edu/api/v1/students/" + std::to_string(theirs))), notFound);
  auto student = dataOf(ours->get("/edu/api/v1/students/1"));
  // The refused PUT left the name unchanged.
  EXPECT_NE(student.at("name").as_string(), "Taken");
}

}  // namespace
}  // namespace corvalen::server::testing
