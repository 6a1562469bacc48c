// Sign-in, sessions, password changes and the slowing of failed sign-ins.
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "api/auth.hpp"
#include "api/transport.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
// Every refused sign-in must carry exactly this text, whatever was wrong, so a reply never tells
// the caller which of school, e-mail or password failed.
const std::string kRefused = "[invalid_credentials] Invalid school ID, email or password";

using SignIn = SharedServer;

// The sign-in details printed for people must be the ones the seed creates.
TEST_F(SignIn, EveryAccountInTheDemoSheetSignsInWithItsRole) {
  // The sheet is read from the server's source directory, so the test compares the printed
  // accounts with what the fixture's seeded database really accepts.
  std::ifstream sheet(CORVALEN_SERVER_SOURCE_DIR "/demo-accounts.txt");
  ASSERT_TRUE(sheet) << "server/demo-accounts.txt is missing";
  std::string line, password;
  std::vector<std::pair<std::string, std::string>> accounts;  // role, e-mail
  // Matches an indented line whose first word is the role and whose next token holds an @,
  // followed by whitespace. Lines without the leading indent, such as headings, never match.
  std::regex account(R"(^\s+(\w+)\s+(\S+@\S+)\s)");
  while (std::getline(sheet, line)) {
    std::smatch m;
    // The password follows a fixed label that is 33 characters long, counting the colon and the
    // space, so substr keeps everything after it.
    if (auto at = line.find("Password for every demo account: "); at != std::string::npos)
      password = line.substr(at + 33);
    else if (std::regex_search(line, m, account))
      accounts.emplace_back(m[1], m[2]);
  }
  EXPECT_EQ(password, kPassword);
  // Exactly eight account lines must match. A changed layout that matches fewer or more fails
  // here, before any sign-in is tried.
  ASSERT_EQ(accounts.size(), 8u);
  for (const auto& [role, email] : accounts) {
    // Each account gets a fresh client, so each sign-in starts unauthenticated and the role check
    // reads only that account's session.
    auto client = srv().client();
    auto login = api::Login(*client, 1, email, password);
    // Login yields an expected that holds an optional record. On failure the error's message is
    // printed; on an empty record, "no record" is printed.
    ASSERT_TRUE(login && *login) << email << ": " << (login ? "no record" : login.error().message);
    EXPECT_EQ((*login)->staff.role, role);
    EXPECT_EQ((*login)->staff.email, email);
    EXPECT_EQ((*login)->school.id, 1u);
    EXPECT_TRUE(client->IsAuthenticated());
  }
}

TEST_F(SignIn, RefusalsLookTheSameWhateverWasWrong) {
  {
    auto conn = srv().server().database().connection();
    // Disables one seeded account, so the disabled case below is an existing account with the
    // right password that must still be refused. The braces release the connection before any
    // sign-in runs.
    conn->run("UPDATE staff SET is_active = 0 WHERE email = 'h.abdi@tumainihills.sc.ke'");
  }
  struct Case {
    const char* what;
    std::uint64_t school;
    std::string email, password;
  };
  // Each case differs from a valid sign-in in one way only. Two of them are the principal's real
  // e-mail under other school ids, and one puts injected SQL in both fields. All must give
  // kRefused and leave the client signed out.
  const Case cases[] = {
      {"wrong password", 1, kPrincipal, "Corvalen@2025"},
      {"unknown e-mail", 1, "nobody@tumainihills.sc.ke", kPassword},
      {"unknown school", 77, kPrincipal, kPassword},
      {"account of another school id", 2, kPrincipal, kPassword},
      {"disabled account", 1, "h.abdi@tumainihills.sc.ke", kPassword},
      {"SQL in the e-mail", 1, "' OR '1'='1", "' OR '1'='1"},
  };
  for (const auto& c : cases) {
    auto client = srv().client();
    auto login = api::Login(*client, c.school, c.email, c.password);
    ASSERT_FALSE(login) << c.what;
    EXPECT_EQ(login.error().message, kRefused) << c.what;
    EXPECT_FALSE(client->IsAuthenticated()) << c.what;
  }
  // E-mail addresses are not case-sensitive.
  auto client = srv().client();
  // A mixed-case e-mail with the right password must succeed. This shows that the refusals above
  // are not caused by letter case.
  EXPECT_TRUE(api::Login(*client, 1, "Principal@TumainiHills.sc.ke", kPassword));
}

// The bodies are sent raw with doJSON, since the typed Login call cannot produce a quoted or
// negative id, a numeric password or a body that is not an object.
TEST_F(SignIn, IncompleteDetailsAreAFieldErrorNotARefusal) {
  auto client = srv().client();
  struct Case {
    std::string body, error;
  };
  const Case cases[] = {
      {R"({"school_id":"1","email":"a@b","password":"x"})",
       "[invalid_field] Sign-in details are incomplete (school_id: must be a whole number)"},
      {R"({"school_id":-1,"email":"a@b","password":"x"})",
       "[invalid_field] Sign-in details are incomplete (school_id: must not be negative)"},
      {R"({"school_id":1,"email":"","password":"x"})",
       "[invalid_field] Sign-in details are incomplete (email: is required)"},
      {R"({"school_id":1,"email":"a@b","password":7})",
       "[invalid_field] Sign-in details are incomplete (password: must be text)"},
      {R"([1,2])", "[invalid_json] The request body must be a JSON object"},
  };
  for (const auto& c : cases) {
    // A malformed object names its bad field in an invalid_field error. A body that is not an
    // object is rejected as invalid_json. Neither case may come back as the credential refusal.
    auto reply = client->doJSON("POST", "/edu/api/v1/auth/login", json::parse(c.body));
    EXPECT_EQ(errorText(reply), c.error) << c.body;
  }
}

TEST_F(SignIn, MeAnswersTheStaffMemberSchoolRightsAndOwnerFlag) {
  auto owner = srv().signedIn(kOwner);
  auto me = api::Me(*owner);
  ASSERT_TRUE(me && *me);
  EXPECT_TRUE((*me)->is_owner);
  EXPECT_EQ((*me)->staff.name, "Grace Wanjiru Kamau");
  EXPECT_EQ((*me)->school.name, "Tumaini Hills Secondary School");
  EXPECT_EQ((*me)->school.county, "Nakuru");

  auto clerk = srv().signedIn(kClerk);
  me = api::Me(*clerk);
  ASSERT_TRUE(me && *me);
  EXPECT_FALSE((*me)->is_owner);
  EXPECT_EQ((*me)->staff.role, "Clerk");
  // The clerk holds two permission rows. The second is the students module, with view rights but
  // no edit rights.
  ASSERT_EQ((*me)->permissions.size(), 2u);
  EXPECT_EQ((*me)->permissions[1].module, "students");
  EXPECT_TRUE((*me)->permissions[1].can_view);
  EXPECT_FALSE((*me)->permissions[1].can_edit);

  // A client that never signed in gets the unauthorized envelope from the same endpoint.
  EXPECT_EQ(errorText(srv().client()->get("/edu/api/v1/auth/me")),
            "[unauthorized] Not signed in or the session has ended");
}

// The cookie attributes, and that only a hash of the token is stored.
TEST_F(SignIn, SessionCookieIsStrictAndEndsAtSignOut) {
  // The request goes through the shared transport instead of a client, so the raw Set-Cookie
  // header of the reply stays visible to the test.
  api::HttpRequest request{"POST", srv().url() + "/edu/api/v1/auth/login",
                           {{"Content-Type", "application/json"}},
                           json::serialize(json::object{{"school_id", 1}, {"email", kBursar}, {"password", kPassword}})};
  auto reply = api::Transport::shared().perform(request, {});
  ASSERT_TRUE(reply);
  std::string cookie(reply->header("Set-Cookie"));
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("Path=/"), std::string::npos) << cookie;
  std::smatch m;
  // The cookie must begin with the session name and a 64-character lowercase hex token. The test
  // captures the token for the database and replay checks below.
  ASSERT_TRUE(std::regex_search(cookie, m, std::regex("^corvalen_session=([0-9a-f]{64});")));
  std::string token = m[1];

  {
    auto conn = srv().server().database().connection();
    // Looks for the token stored as it is, or for any row that contains its first 16 characters.
    // value_or(1) counts a failed query as a match, so the check cannot pass by error.
    EXPECT_FALSE(conn->scalar("SELECT COUNT(*) FROM sessions WHERE token_hash = ? OR token_hash LIKE ?",
                              {token, "%" + token.substr(0, 16) + "%"})
                     .value_or(1));
  }
  std::string sent = "corvalen_session=" + token;
  EXPECT_EQ(rawGet(srv().port(), "/edu/api/v1/auth/me", sent).status, 200);

  // Sign-out sends only the captured cookie. Its reply must expire the cookie with Max-Age=0.
  api::HttpRequest logout{"POST", srv().url() + "/edu/api/v1/auth/logout", {{"Cookie", sent}}, ""};
  auto out = api::Transport::shared().perform(logout, {});
  ASSERT_TRUE(out);
  EXPECT_NE(std::string(out->header("Set-Cookie")).find("Max-Age=0"), std::string::npos);
  // Replaying the same cookie after sign-out must now give 401, which shows the session ended on
  // the server and not only in the browser.
  auto after = rawGet(srv().port(), "/edu/api/v1/auth/me", sent);
  EXPECT_EQ(after.status, 401);
  EXPECT_NE(after.body.find("\"unauthorized\""), std::string::npos);

  // Through the client: signed out, the store is empty and the gate is closed.
  auto client = srv().signedIn(kBursar);
  ASSERT_TRUE(api::Logout(*client));
  EXPECT_FALSE(client->IsAuthenticated());
  EXPECT_FALSE(api::Me(*client));
}

// All cases share one server and run in order, so each later case sees the passwords that earlier
// cases changed.
TEST(Password, ChangeRules) {
  TestServer srv;
  // The second school supplies a staff member whose id the first school's principal must not
  // reach.
  srv.addSecondSchool();
  // Staff ids of the demo school: 1 owner, 2 principal, 3 bursar, 4 teacher, 7 clerk.
  const std::string otherSchools = std::to_string(
      srv.server().database().connection()->scalar("SELECT id FROM staff WHERE school_id = 2").value_or(0));
  struct Case {
    const char* what;
    std::string actor;
    std::string body;
    std::string error;           // "" when the change must succeed
    std::string signsInWith;     // account whose new password then works
  };
  // A case with an empty error must succeed. When signsInWith is set, that account's new password
  // must then work and the old one must fail.
  const Case cases[] = {
      {"own password", kTeacher,
       R"({"staff_id":4,"new_password":"chalk-and-board","current_password":")" + kPassword + R"("})", "", kTeacher},
      {"own password, id left out", kBursar,
       R"({"new_password":"ledger-2026","current_password":")" + kPassword + R"("})", "", kBursar},
      {"own password without the current one", kClerk, R"({"new_password":"clerk-pass"})",
       "[invalid_field] The new password was not accepted (current_password: is required to change your own password)",
       ""},
      {"own password, wrong current one", kClerk, R"({"new_password":"clerk-pass","current_password":"guess"})",
       "[invalid_field] The current password is not correct (current_password: does not match)", ""},
      {"a colleague's, without rights", kTeacher, R"({"staff_id":7,"new_password":"clerk-pass"})",
       "[forbidden] You do not have permission to edit rbac", ""},
      {"a colleague's, as principal", kPrincipal, R"({"staff_id":7,"new_password":"clerk-pass"})", "", kClerk},
      {"too short", kPrincipal, R"({"staff_id":2,"new_password":"12345"})",
       "[invalid_field] The new password was not accepted (new_password: must be at least 6 characters)", ""},
      {"a most common one, in any case", kPrincipal, R"({"staff_id":7,"new_password":"PassWord123"})",
       "[invalid_field] The new password was not accepted (new_password: is one of the most common passwords; "
       "choose one that is harder to guess)",
       ""},
      {"quoted id", kPrincipal, R"({"staff_id":"2","new_password":"k9-lantern"})",
       "[invalid_field] The new password was not accepted (staff_id: must be a whole number)", ""},
      {"the owner's, as principal", kPrincipal, R"({"staff_id":1,"new_password":"taken-over"})",
       "[forbidden] Only the owner may change the owner's password", ""},
      {"staff of another school", kPrincipal, R"({"staff_id":)" + otherSchools + R"(,"new_password":"k9-lantern"})",
       "[not_found] No such staff member", ""},
  };
  const std::map<std::string, std::string> newPassword = {
      {kTeacher, "chalk-and-board"}, {kBursar, "ledger-2026"}, {kClerk, "clerk-pass"}};
  std::map<std::string, std::string> current;  // accounts whose password has changed so far
  for (const auto& c : cases) {
    // An actor whose password an earlier case changed signs in with the new one. For example, the
    // teacher changes it in the first case and later signs in with "chalk-and-board" for the case
    // without rights.
    auto actor = srv.signedIn(c.actor, 1, current.contains(c.actor) ? current[c.actor] : kPassword);
    auto result = api::UpdatePassword(*actor, json::parse(c.body));
    // Success maps to an empty string, so one comparison checks both an expected error text and an
    // expected success.
    EXPECT_EQ(result ? "" : result.error().message, c.error) << c.what;
    // The session that changed the password goes on working.
    EXPECT_TRUE(api::Me(*actor)) << c.what;
    if (!c.signsInWith.empty()) {
      EXPECT_TRUE(api::Login(*srv.client(), 1, c.signsInWith, newPassword.at(c.signsInWith))) << c.what;
      // Once a change has taken effect, the old shared password must be refused.
      EXPECT_FALSE(api::Login(*srv.client(), 1, c.signsInWith, kPassword)) << c.what;
      // Recorded so that later cases sign in as this account with its new password.
      current[c.signsInWith] = newPassword.at(c.signsInWith);
    }
  }
  // The principal's refused attempt on the owner's password leaves the owner signing in with the
  // original one.
  EXPECT_TRUE(api::Login(*srv.client(), 1, kOwner, kPassword));
  // The other school's principal still signs in with the old password.
  EXPECT_TRUE(api::Login(*srv.client(), 2, "principal@bahari.sc.ke", kPassword));
}

// A change, by the member or an administrator, ends the member's other
// sessions; the session that made it goes on.
TEST(Password, AChangeEndsTheMembersOtherSessions) {
  // This test has its own TestServer, so the changed passwords do not carry into the SharedServer
  // tests.
  TestServer srv;
  auto teacher = srv.signedIn(kTeacher);
  // A second session for the same teacher, standing for a sign-in elsewhere.
  auto teacherElsewhere = srv.signedIn(kTeacher);
  ASSERT_TRUE(api::UpdatePassword(
      *teacher, json::parse(R"({"new_password":"chalk-and-board","current_password":")" + kPassword + R"("})")));
  EXPECT_TRUE(api::Me(*teacher));
  // The second session is rejected, while the first one, which made the change, still answers.
  EXPECT_FALSE(api::Me(*teacherElsewhere));

  auto principal = srv.signedIn(kPrincipal);
  ASSERT_TRUE(api::UpdatePassword(*principal, json::parse(R"({"staff_id":4,"new_password":"board-and-chalk"})")));
  // An administrator's change ends every session of the teacher, including the one that made the
  // earlier change. The principal's own session goes on.
  EXPECT_FALSE(api::Me(*teacher));
  EXPECT_TRUE(api::Me(*principal));
  EXPECT_TRUE(api::Login(*srv.client(), 1, kTeacher, "board-and-chalk"));
}

TEST(Throttle, RepeatedFailuresAreSlowedAndAnsweredAlike) {
  TestServer srv([](ServerOptions& o) {
    // From the Throttle case below: two failures are free, then the block starts at 400ms and is
    // also capped at 400ms.
    o.signInLimits.accountOnAddress = {2, std::chrono::milliseconds(400), std::chrono::milliseconds(400)};
  });
  auto client = srv.client();
  // The first two failures are answered at once with the common refusal.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(api::Login(*client, 1, kClerk, "guess").error().message, kRefused);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(api::Login(*client, 1, kClerk, "guess").error().message, kRefused);
  // The third failure must take at least 350ms, most of the 400ms block, and still carry the same
  // text, so a slowed refusal reads like any other.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(350));
  // Other accounts from the same address are not affected.
  EXPECT_TRUE(api::Login(*srv.client(), 1, kBursar, kPassword));
  // Once the block has passed the right password works again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool signedIn = false;
  // Retries the right password for up to five seconds, because attempts made while the block lasts
  // are refused.
  while (!signedIn && std::chrono::steady_clock::now() < deadline)
    signedIn = api::Login(*client, 1, kClerk, kPassword).has_value();
  EXPECT_TRUE(signedIn);
}

// While a key is blocked every attempt is refused unchecked, so many guesses
// sent at once gain nothing; success clears only the account's own record.
TEST(Throttle, BlocksGrowWithFailuresAndEndWithSuccess) {
  using namespace std::chrono_literals;
  // The test reads the three values as: two failures free, a 100ms first block, and further
  // failures doubling the block up to 250ms.
  auth::Throttle throttle({2, 100ms, 250ms});
  const std::vector<std::string> key{"1:clerk"}, other{"1:bursar"};
  // The first two failures return no block.
  EXPECT_EQ(throttle.failed(key), 0ms);
  EXPECT_EQ(throttle.failed(key), 0ms);
  EXPECT_EQ(throttle.blocked(key), 0ms);
  // The third failure returns the block it starts: just under 100ms remaining, but more than 90ms.
  auto first = throttle.failed(key);
  EXPECT_GT(first, 90ms);
  EXPECT_LE(first, 100ms);
  EXPECT_GT(throttle.blocked(key), 0ms);
  // The block belongs to one key; another key under the same throttle stays open.
  EXPECT_EQ(throttle.blocked(other), 0ms);
  // The fourth failure doubles the block to about 200ms. The fifth would reach 400ms but is held
  // at the 250ms cap.
  EXPECT_GT(throttle.failed(key), 190ms) << "the block doubles";
  EXPECT_LE(throttle.failed(key), 250ms) << "up to the cap";
  // Success removes this key's record, so the block ends and the next failure is again a free one.
  throttle.succeeded(key);
  EXPECT_EQ(throttle.blocked(key), 0ms);
  EXPECT_EQ(throttle.failed(key), 0ms) << "counting starts again";
}

TEST(Throttle, ADelayedRefusalHoldsNoServerThread) {
  TestServer srv([](ServerOptions& o) {
    o.threads = 1;
    // With no free failures, the first wrong guess is held for three seconds. Using one server
    // thread means a refusal that occupied it would stall every other request.
    o.signInLimits.accountOnAddress = {0, std::chrono::seconds(3), std::chrono::seconds(3)};
  });
  auto principal = srv.signedIn(kPrincipal);
  auto launched = std::chrono::steady_clock::now();
  // The wrong guess runs on its own thread, so the test can keep sending requests while it is
  // held.
  auto slow = std::async(std::launch::async, [&] { return api::Login(*srv.client(), 1, kClerk, "guess"); });
  // For a second (ample for the password check), the one server thread keeps
  // answering while the refusal is held back.
  int answered = 0;
  // For one second, the principal's Me calls must keep succeeding on the single server thread.
  while (std::chrono::steady_clock::now() - launched < std::chrono::seconds(1)) {
    ASSERT_TRUE(api::Me(*principal));
    ++answered;
  }
  EXPECT_GT(answered, 1);
  // After that second the refusal must still be pending, because its three-second hold has not yet
  // ended.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // get waits for the held reply, which must be the usual refusal.
  EXPECT_EQ(slow.get().error().message, kRefused);
}

}  // namespace
}  // namespace corvalen::server::testing
