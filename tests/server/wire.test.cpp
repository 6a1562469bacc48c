// What travels below the envelope: paths, HTTP framing, keep-alive, the
// update manifest and the event stream.
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <thread>

#include "api/auth.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

using Wire = SharedServer;

// Signs in through the bare transport rather than a Client and returns only "name=value", cut at
// the first ';' so attributes are not sent back. A failed sign-in gives "", and substr of "" is
// "".
std::string sessionCookie(TestServer& srv, const std::string& email) {
  api::HttpRequest login{"POST", srv.url() + "/edu/api/v1/auth/login",
                         {{"Content-Type", "application/json"}},
                         json::serialize(json::object{{"school_id", 1}, {"email", email}, {"password", kPassword}})};
  auto reply = api::Transport::shared().perform(login, {});
  EXPECT_TRUE(reply);
  // The header is read only when a reply came back.
  std::string cookie(reply ? reply->header("Set-Cookie") : "");
  return cookie.substr(0, cookie.find(';'));
}

TEST_F(Wire, PathTricksReachNothing) {
  std::string cookie = sessionCookie(srv(), kPrincipal);
  // Control case: this path and cookie answer 200, so every 404 below comes from the target alone.
  ASSERT_EQ(rawGet(srv().port(), "/edu/api/v1/students/1", cookie).status, 200);
  // Dot segments, raw and percent-encoded; signed, zero-padded, zero, overflowing and
  // trailing-junk ids; an encoded NUL; trailing and doubled slashes; upper case; a climb out of
  // the static folder; and the bare root. Each must reach the same not_found answer.
  const char* targets[] = {
      "/edu/api/v1/students/../auth/me",
      "/edu/api/v1/students/%2e%2e/auth/me",
      "/edu/api/v1/students/1/../2",
      "/edu/api/v1/students/1abc",
      "/edu/api/v1/students/-1",
      "/edu/api/v1/students/+1",
      "/edu/api/v1/students/01",
      "/edu/api/v1/students/0",
      "/edu/api/v1/students/99999999999999999999",
      "/edu/api/v1/students/1%00",
      "/edu/api/v1/students/1/",
      "//edu/api/v1/students/1",
      "/EDU/API/V1/STUDENTS/1",
      "/edu/api/v1/students/1;DROP%20TABLE%20students",
      "/static/downloads/../../etc/passwd",
      "/",
  };
  for (const char* target : targets) {
    auto reply = rawGet(srv().port(), target, cookie);
    EXPECT_EQ(reply.status, 404) << target;
    // The body is compared whole, so no target may return a record or any other error.
    EXPECT_EQ(reply.body, R"({"success":false,"error":{"code":"not_found","message":"No such path"}})") << target;
  }
  // A broken percent escape in the query gives 400 invalid_query: the path routes and only
  // decoding the query fails.
  auto badEscape = rawGet(srv().port(), "/edu/api/v1/students?search=%zz", cookie);
  EXPECT_EQ(badEscape.status, 400);
  EXPECT_NE(badEscape.body.find("invalid_query"), std::string::npos);
  // A known path with an unsupported method gives 405, so the router tells an unknown path from a
  // wrong method. Content-Length: 0 and Connection: close make this a complete, single request.
  auto wrongMethod = rawExchange(srv().port(), "PATCH /edu/api/v1/students/1 HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
                                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_NE(wrongMethod.body.find("method_not_allowed"), std::string::npos);
}

TEST_F(Wire, BrokenHttpIsRefusedAndTheServerCarriesOn) {
  // A request line with no target or version: 400.
  EXPECT_EQ(rawExchange(srv().port(), "GARBAGE\r\n\r\n").status, 400);
  // One 20000-byte header field: 431, refused for header size.
  EXPECT_EQ(rawExchange(srv().port(), "GET /edu/api/v1/auth/me HTTP/1.1\r\nHost: x\r\nX-Filler: " +
                                          std::string(20000, 'a') + "\r\n\r\n")
                .status,
            431);
  // A body length beyond any limit is refused with 413 from the headers alone; no body is ever
  // sent.
  EXPECT_EQ(rawExchange(srv().port(), "POST /edu/api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n")
                .status,
            413);
  // A plain request still gets its normal 401 after the three broken ones, so the server carried
  // on.
  EXPECT_EQ(rawGet(srv().port(), "/edu/api/v1/auth/me").status, 401);
}

TEST_F(Wire, ABodyAnnouncedWithExpectIsInvitedAtOnce) {
  // Two million bytes are announced and none are sent; the interim answer must come before any
  // body arrives.
  std::string head = "POST /edu/api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     "Content-Length: 2000000\r\nExpect: 100-continue\r\n\r\n";
  // 25 characters are exactly the status line of 100 Continue plus the blank line ending its head.
  EXPECT_EQ(rawFirstAnswer(srv().port(), head).substr(0, 25), "HTTP/1.1 100 Continue\r\n\r\n");
}

TEST_F(Wire, AForgedOrForeignCookieIsNoSession) {
  std::string real = sessionCookie(srv(), kClerk);
  // The token is everything after the first '=' of "name=value".
  std::string token = real.substr(real.find('=') + 1);
  // Each cookie is near the real one: all zeros, the token's first 63 characters, the token with
  // quote-and-comment text after it, a cut token with an encoded quote, and the real token under
  // another name.
  const std::string cookies[] = {
      "corvalen_session=" + std::string(64, '0'),
      "corvalen_session=" + token.substr(0, 63),
      "corvalen_session=" + token + "' OR '1'='1",
      "corvalen_session=" + token.substr(0, 60) + "%27--",
      "other=" + token,
  };
  for (const auto& cookie : cookies) EXPECT_EQ(rawGet(srv().port(), "/edu/api/v1/auth/me", cookie).status, 401) << cookie;
  // The real cookie after an unrelated one in the same header still signs in, so the server picks
  // its cookie by name.
  EXPECT_EQ(rawGet(srv().port(), "/edu/api/v1/auth/me", "theme=dark; " + real).status, 200);
}

TEST(KeepAlive, ConsecutiveCallsShareOneConnection) {
  // A server of its own, so no other test's connections change the count.
  TestServer srv;
  auto client = srv.signedIn(kTeacher);
  // Read after sign-in, so the sign-in's connection is already in the count.
  auto before = srv.server().acceptedConnections();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(api::Me(*client));
  EXPECT_EQ(srv.server().acceptedConnections(), before) << "the sign-in's connection was reused";
}

TEST(Manifest, IsTheFileAsItIsOrA404WithoutEnvelope) {
  TestServer plain;
  // Without a manifest path configured, the answer is a bare 404 with no JSON envelope.
  auto none = rawGet(plain.port(), "/static/downloads/latest.json");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body.find("success"), std::string::npos);

  // The process id in the name keeps parallel runs from sharing a file.
  const auto file = std::filesystem::temp_directory_path() / ("corvalen-manifest-" + std::to_string(::getpid()) + ".json");
  std::string manifest = R"({"version":"1.2.0","download_url":"https://example.org/corvalen-1.2.0.msi","release_notes":"Faster marks entry","required":false})";
  TestServer withManifest([&](ServerOptions& o) {
    o.manifestPath = file.string();
    std::ofstream(o.manifestPath) << manifest;
  });
  auto reply = rawGet(withManifest.port(), "/static/downloads/latest.json");
  EXPECT_EQ(reply.status, 200);
  // The manifest is served byte for byte as written, not re-encoded or wrapped.
  EXPECT_EQ(reply.body, manifest);
  EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos);
  std::filesystem::remove(file);
}

TEST(EventStream, OnlySignedInClientsListenAndEachSchoolHearsOnlyItsOwn) {
  TestServer srv;
  // Adds a second school, which has id 2 in the publishes below.
  srv.addSecondSchool();
  auto tumaini = srv.signedIn(kTeacher);
  auto bahari = srv.signedIn("principal@bahari.sc.ke", 2);
  const std::string events = "/edu/ws/events";
  WebSocketClient first(srv.port(), events, tumaini->CookieHeader(events));
  // A second stream on the same session; both must hear school 1's event.
  WebSocketClient second(srv.port(), events, tumaini->CookieHeader(events));
  WebSocketClient other(srv.port(), events, bahari->CookieHeader(events));
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(other.connected());
  // A connected socket may not be registered yet; waiting up to 5 s for all three keeps an event
  // from being published before a stream can hear it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (srv.server().eventClients() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(srv.server().eventClients(), 3u);

  srv.server().publish(1, "timetable_status", json::object{{"status", "completed"}});
  srv.server().publish(2, "timetable_status", json::object{{"status", "failed"}});
  EXPECT_EQ(first.next(), R"({"type":"timetable_status","data":{"status":"completed"}})");
  EXPECT_EQ(second.next(), R"({"type":"timetable_status","data":{"status":"completed"}})");
  EXPECT_EQ(other.next(), R"({"type":"timetable_status","data":{"status":"failed"}})");
  // An empty string means nothing came within 200 ms, so school 2's event never reached school 1.
  EXPECT_EQ(first.next(std::chrono::milliseconds(200)), "") << "school 2's event reached school 1";

  // No session, a made-up one, or a path of its own: no stream.
  WebSocketClient anonymous(srv.port(), events);
  // A well-formed cookie whose token names no session.
  WebSocketClient forged(srv.port(), events, "corvalen_session=" + std::string(64, 'a'));
  // A valid session on a path that is not the event stream.
  WebSocketClient elsewhere(srv.port(), "/edu/ws/other", tumaini->CookieHeader(events));
  EXPECT_FALSE(anonymous.connected());
  EXPECT_FALSE(forged.connected());
  EXPECT_FALSE(elsewhere.connected());
}

// A stream lives no longer than the session it was opened with: each way a
// session ends closes that stream before it hears anything more, and another
// member's stream carries on. (The service test reads the close code.)
TEST(EventStream, EndsWithItsSession) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    // Ends the teacher's session; `teacher` is the client that opened the stream.
    std::function<void(TestServer&, api::Client& teacher, api::Client& principal, std::int64_t teacherId)> end;
    std::int64_t lifetime = 3600;  // seconds the teacher's session has left when the stream opens
    bool closesAtOnce = true;      // false: only the next event finds the session ended
  };
  // errorText gives "" for a successful reply.
  auto ok = [](const Result<api::APIResponse>& reply) { EXPECT_EQ(errorText(reply), ""); };
  const Case cases[] = {
      {"signed out", [&](TestServer&, api::Client& teacher, api::Client&, std::int64_t) {
         ok(teacher.doJSON("POST", "/edu/api/v1/auth/logout", json::object{}));
       }},
      {"own password changed from another session", [&](TestServer& srv, api::Client&, api::Client&, std::int64_t) {
         auto elsewhere = srv.signedIn(kTeacher);
         ok(elsewhere->doJSON("POST", "/edu/api/v1/auth/password",
                              json::object{{"new_password", "Another@2026"}, {"current_password", kPassword}}));
       }},
      {"password reset by an administrator", [&](TestServer&, api::Client&, api::Client& principal, std::int64_t id) {
         ok(principal.doJSON("POST", fmt::format("/edu/api/v1/staff/{}/password-reset", id),
                             json::object{{"password", "Another@2026"}}));
       }},
      {"member deactivated", [&](TestServer&, api::Client&, api::Client& principal, std::int64_t id) {
         ok(principal.doJSON("PUT", fmt::format("/edu/api/v1/staff/{}", id), json::object{{"is_active", false}}));
       }},
      {"expired", [](TestServer&, api::Client&, api::Client&, std::int64_t) {}, 2},
      // Ended where no request says so: the next event finds it ended.
      {"ended in storage only", [](TestServer& srv, api::Client&, api::Client&, std::int64_t id) {
         // Deleting the rows directly tells the server nothing; only the next event's session
         // check finds them gone, hence closesAtOnce is false.
         srv.server().database().connection()->run("DELETE FROM sessions WHERE staff_id = ?", {id});
       }, 3600, false},
  };
  const std::string events = "/edu/ws/events";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case, so one case's password change or deactivation cannot carry into the
    // next.
    TestServer srv;
    auto teacher = srv.signedIn(kTeacher);
    auto principal = srv.signedIn(kPrincipal);
    auto conn = srv.server().database().connection();
    // The id is read from storage because the reset, deactivate and storage-only cases address the
    // teacher by it.
    const std::int64_t teacherId = *conn->scalar("SELECT id FROM staff WHERE email = ?", {kTeacher});
    // Session expiry becomes now plus lifetime, in Unix seconds; the expired case's 2 s lapses
    // while streamsOpen waits its 5 s below.
    conn->run("UPDATE sessions SET expires_at = strftime('%s', 'now') + ? WHERE staff_id = ?", {c.lifetime, teacherId});
    WebSocketClient ended(srv.port(), events, teacher->CookieHeader(events));
    WebSocketClient other(srv.port(), events, principal->CookieHeader(events));
    ASSERT_TRUE(ended.connected());
    ASSERT_TRUE(other.connected());

    // Polls every 5 ms, for up to 5 s, until exactly n streams are registered, and returns the
    // count either way so a failed ASSERT shows the real number.
    auto streamsOpen = [&](std::size_t n) {
      auto until = std::chrono::steady_clock::now() + 5s;
      while (srv.server().eventClients() != n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      return srv.server().eventClients();
    };
    ASSERT_EQ(streamsOpen(2), 2u);

    c.end(srv, *teacher, *principal, teacherId);
    // Ends that closes at once must drop the stream before anything is published.
    if (c.closesAtOnce) {
      EXPECT_EQ(streamsOpen(1), 1u) << "the stream outlived its session";
    }
    // For the storage-only case this event is what finds the session ended and closes the stream.
    srv.server().publish(1, "timetable_status", json::object{{"status", "completed"}});
    EXPECT_EQ(streamsOpen(1), 1u);
    // The ended stream must stay silent for 500 ms, while the principal's stream still gets the
    // event.
    EXPECT_EQ(ended.next(500ms), "") << "an ended session heard an event";
    EXPECT_EQ(other.next(), R"({"type":"timetable_status","data":{"status":"completed"}})");
  }
}

}  // namespace
}  // namespace corvalen::server::testing
