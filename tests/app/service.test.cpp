// The core bound methods as the page calls them: start-up, sign-in, the gate
// over HTTP and the update check.
#include <regex>

#include "service_fixture.hpp"

namespace corvalen {
namespace {

using testing::ServerRequest;
using testing::ServerResponse;

// Returns true when line finishes with tail; the size check runs first so that line.size() -
// tail.size() cannot wrap around when the tail is longer than the line.
bool endsWith(const std::string& line, std::string_view tail) {
  return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Starting with a null argument writes exactly one log line: a date and time prefix, the [App]
// tag, the start message and a trailing newline, all matched by the regex. Neither startup nor
// GetAppVersion sends anything to the server.
TEST_F(ServiceTest, StartupAndVersion) {
  app.startup(nullptr);
  ASSERT_EQ(logged().size(), 1u);
  // "2026/12/15 09:30:00 message\n"
  EXPECT_TRUE(std::regex_match(logged()[0], std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[App\] Corvalen 360 Desktop started \(online-first mode\)\n)")))
      << logged()[0];
  EXPECT_EQ(call("GetAppVersion", "[]"), R"(ok "1.0.1")");
  EXPECT_TRUE(server.requests().empty());
}

// Both 0 and -5 get the same refusal and write nothing to the log. A valid id writes one [Auth]
// line and still sends no request.
TEST_F(ServiceTest, InitializeSchoolChecksTheIdAndLogsIt) {
  EXPECT_EQ(call("InitializeSchool", "[0]"), "error invalid school ID");
  EXPECT_EQ(call("InitializeSchool", "[-5]"), "error invalid school ID");
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(call("InitializeSchool", "[12]"), "ok null");
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_TRUE(endsWith(logged()[0], " [Auth] School ID 12 set for login\n")) << logged()[0];
  EXPECT_TRUE(server.requests().empty()) << "nothing is sent";
}

// The handler answers only the login path with a signed-in staff member, null permissions and a
// session cookie; every other path gets the signed-out reply. So IsAuthenticated reads false
// before Login and true after it.
TEST_F(ServiceTest, SignInLogsTheNameButNeverThePassword) {
  server.setHandler([](const ServerRequest& req) {
    if (req.target != "/edu/api/v1/auth/login") return ServerResponse::json(kSignedOut);
    auto r = ServerResponse::json(
        R"({"success":true,"data":{"staff":{"id":3,"name":"Grace Wanjiku","role":"Principal"},"school":{"id":12},"permissions":null}})");
    r.headers.emplace_back("Set-Cookie", "sid=abc; Path=/; HttpOnly");
    return r;
  });
  EXPECT_EQ(call("IsAuthenticated", "[]"), "ok false");
  auto reply = call("Login", R"([12, "grace@kilimani.sc.ke", "s3cret-pass"])");
  EXPECT_TRUE(reply.starts_with(R"(ok {"staff":{"id":3,"name":"Grace Wanjiku")")) << reply;
  // The server's null permissions reach the page as an empty array.
  EXPECT_NE(reply.find(R"("permissions":[])"), std::string::npos) << reply;
  EXPECT_EQ(call("IsAuthenticated", "[]"), "ok true");
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_TRUE(endsWith(logged()[0], " [Auth] Logged in as Grace Wanjiku (Principal)\n")) << logged()[0];
  // Every captured line is scanned for part of the password, not just the one expected line.
  for (const auto& line : logged()) EXPECT_EQ(line.find("s3cret"), std::string::npos);

  // A negative school id fails decoding into an unsigned type, and the error names the method and
  // the first argument.
  EXPECT_EQ(call("Login", R"([-1, "a", "b"])"),
            "error Login: argument 1: json: number -1 does not fit unsigned integer");
}

// Every body here is sent with status 401, and the envelope alone decides the answer. An error
// object gives "[code] message", null data gives the missing-user text, and an absent data key
// gives "no data in response". None of these refusals writes a log line.
TEST_F(ServiceTest, SignInRefusalsAndEmptyReplies) {
  struct Case {
    const char* reply;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"success":false,"error":{"code":"INVALID_CREDENTIALS","message":"Invalid school, email or password"}})",
       "error [INVALID_CREDENTIALS] Invalid school, email or password"},
      {R"({"success":true,"data":null})", "error sign-in failed: the server answered without a user"},
      {R"({"success":true})", "error no data in response"},
  };
  for (const auto& c : cases) {
    // The lambda holds c by reference, which is valid because the Login call completes within the
    // same loop pass.
    server.setHandler([&](const ServerRequest&) { return ServerResponse::json(c.reply, 401); });
    EXPECT_EQ(call("Login", R"([1, "a@b.ke", "pw"])"), c.answer);
  }
  EXPECT_TRUE(logged().empty());
}

// The address is kept as given, trailing slash included. Joined with the API path, it gives a
// target that starts with two slashes, and the test server still answers it.
TEST_F(ServiceTest, ServerAddressIsTakenAsGiven) {
  server.setHandler([](const ServerRequest&) { return ServerResponse::json(kOwnerMe); });
  EXPECT_EQ(call("SetServerURL", R"([")" + server.url() + R"(/"])"), "ok null");
  EXPECT_TRUE(call("GetMe", "[]").starts_with("ok {")) << "a doubled slash still reaches the server";
  EXPECT_EQ(server.lastRequest().target, "//edu/api/v1/auth/me");
}

// Null data makes GetMe answer JSON null, while an explicit empty permission list stays [] instead
// of being dropped.
TEST_F(ServiceTest, GetMeAnswersNullForAnEmptyUserAndKeepsEmptyPermissions) {
  server.setHandler([](const ServerRequest&) { return ServerResponse::json(R"({"success":true,"data":null})"); });
  EXPECT_EQ(call("GetMe", "[]"), "ok null");
  server.setHandler([](const ServerRequest&) {
    return ServerResponse::json(R"({"success":true,"data":{"staff":{"id":1},"permissions":[],"is_owner":false}})");
  });
  auto me = call("GetMe", "[]");
  EXPECT_NE(me.find(R"("permissions":[])"), std::string::npos) << me;
}

// The object argument is sent byte for byte, keys in their given order, as a POST to the password
// path. A success envelope without data answers null.
TEST_F(ServiceTest, UpdatePasswordSendsTheBodyUnchanged) {
  server.setHandler([](const ServerRequest&) { return ServerResponse::json(R"({"success":true})"); });
  EXPECT_EQ(call("UpdatePassword", R"([{"staff_id":3,"current_password":"a","new_password":"b"}])"), "ok null");
  auto sent = server.lastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/edu/api/v1/auth/password");
  EXPECT_EQ(sent.body, R"({"staff_id":3,"current_password":"a","new_password":"b"})");
}

// Each row's current-user reply leads to a refusal. Across all four calls, the only path ever
// requested is the me path, so the certificate is never fetched. The last row shows that a
// permission entry with a capitalised module name and can_view true still does not satisfy
// students/view.
TEST_F(ServiceTest, GateAsksTheServerEveryTimeAndRefusesWithoutSending) {
  struct Case {
    const char* me;
    const char* answer;
  };
  // DownloadLeavingCertificate is gated by students/view; a refusal opens no dialog and sends nothing else.
  const Case cases[] = {
      {kSignedOut, "error auth check failed: [UNAUTHORIZED] not signed in"},
      {R"({"success":true,"data":null})", "error auth check failed: the server named no signed-in user"},
      {R"({"success":true,"data":{"staff":{"id":2},"permissions":[]}})", "error permission denied: students/view"},
      {R"({"success":true,"data":{"staff":{"id":2},"permissions":[{"module":"Students","can_view":true}]}})",
       "error permission denied: students/view"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> targets;
    server.setHandler([&](const ServerRequest&) { return ServerResponse::json(c.me); });
    EXPECT_EQ(call("DownloadLeavingCertificate", "[7]"), c.answer);
  }
  for (const auto& req : server.requests()) EXPECT_EQ(req.target, "/edu/api/v1/auth/me");
  EXPECT_EQ(server.requests().size(), 4u) << "one current-user request per call, no cache";
}

// Each row gives a status, a manifest body and the answer. A newer version returns the manifest,
// with missing fields set to empty strings and false. An equal or older version answers null.
// Extra keys and text after the object are ignored. A non-200 status is named. A body that fails
// to parse, or gives version as a number, reports where decoding stopped.
TEST_F(ServiceTest, UpdateCheckComparesTheManifestVersion) {
  struct Case {
    int status;
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {200, R"({"version":"1.0.2","download_url":"https://x/setup.exe","release_notes":"Faster fees","required":true})",
       R"(ok {"version":"1.0.2","download_url":"https://x/setup.exe","release_notes":"Faster fees","required":true})"},
      {200, R"({"version":"1.0.1","download_url":"u"})", "ok null"},
      {200, R"({"version":"0.9.9"})", "ok null"},
      {200, R"({"version":"2.0","extra":1} trailing text)",
       R"(ok {"version":"2.0","download_url":"","release_notes":"","required":false})"},
      {404, "not here", "error update manifest returned status 404"},
      {200, "<html>", "error update manifest invalid: json: syntax error"},
      {200, R"({"version":2})", "error update manifest invalid: json: cannot decode whole number into text (at version)"},
  };
  for (const auto& c : cases) {
    // The reply is built field by field so that each row sets its own status and a body that need
    // not be JSON.
    server.setHandler([&](const ServerRequest&) { return ServerResponse{c.status, {}, c.body, nullptr}; });
    EXPECT_EQ(call("CheckForUpdate", "[]"), c.answer) << c.body;
    auto sent = server.lastRequest();
    EXPECT_EQ(sent.target, "/static/downloads/latest.json");
    EXPECT_EQ(sent.header("Cookie"), "") << "the manifest request carries no session";
  }
}

// Nothing is expected to listen on port 1 of the loopback address. Only the fixed prefix is
// checked, because the transport's own error text follows it.
TEST_F(ServiceTest, UpdateCheckReportsAnUnreachableServer) {
  client.SetBaseURL("http://127.0.0.1:1");
  auto answer = call("CheckForUpdate", "[]");
  EXPECT_TRUE(answer.starts_with("error update check failed: ")) << answer;
}

}  // namespace
}  // namespace corvalen
