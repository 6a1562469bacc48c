// What travels below the envelope: paths, HTTP framing, keep-alive, the
// update manifest and the event stream.
#include <fstream>

#include "api/auth.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

using Wire = SharedServer;

std::string sessionCookie(TestServer& srv, const std::string& email) {
  api::HttpRequest login{"POST", srv.url() + "/edu/api/v1/auth/login",
                         {{"Content-Type", "application/json"}},
                         json::serialize(json::object{{"school_id", 1}, {"email", email}, {"password", kPassword}})};
  auto reply = api::Transport::shared().perform(login, {});
  EXPECT_TRUE(reply);
  std::string cookie(reply ? reply->header("Set-Cookie") : "");
  return cookie.substr(0, cookie.find(';'));
}

TEST_F(Wire, PathTricksReachNothing) {
  std::string cookie = sessionCookie(srv(), kPrincipal);
  ASSERT_EQ(rawGet(srv().port(), "/edu/api/v1/students/1", cookie).status, 200);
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
    EXPECT_EQ(reply.body, R"({"success":false,"error":{"code":"not_found","message":"No such path"}})") << target;
  }
  auto badEscape = rawGet(srv().port(), "/edu/api/v1/students?search=%zz", cookie);
  EXPECT_EQ(badEscape.status, 400);
  EXPECT_NE(badEscape.body.find("invalid_query"), std::string::npos);
  auto wrongMethod = rawExchange(srv().port(), "PATCH /edu/api/v1/students/1 HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
                                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_NE(wrongMethod.body.find("method_not_allowed"), std::string::npos);
}

TEST_F(Wire, BrokenHttpIsRefusedAndTheServerCarriesOn) {
  EXPECT_EQ(rawExchange(srv().port(), "GARBAGE\r\n\r\n").status, 400);
  EXPECT_EQ(rawExchange(srv().port(), "GET /edu/api/v1/auth/me HTTP/1.1\r\nHost: x\r\nX-Filler: " +
                                          std::string(20000, 'a') + "\r\n\r\n")
                .status,
            431);
  EXPECT_EQ(rawExchange(srv().port(), "POST /edu/api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n")
                .status,
            413);
  EXPECT_EQ(rawGet(srv().port(), "/edu/api/v1/auth/me").status, 401);
}

TEST_F(Wire, ABodyAnnouncedWithExpectIsInvitedAtOnce) {
  std::string head = "POST /edu/api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     "Content-Length: 2000000\r\nExpect: 100-continue\r\n\r\n";
  EXPECT_EQ(rawFirstAnswer(srv().port(), head).substr(0, 25), "HTTP/1.1 100 Continue\r\n\r\n");
}

TEST_F(Wire, AForgedOrForeignCookieIsNoSession) {
  std::string real = sessionCookie(srv(), kClerk);
  std::string token = real.substr(real.find('=') + 1);
  const std::string cookies[] = {
      "corvalen_session=" + std::string(64, '0'),
      "corvalen_session=" + token.substr(0, 63),
      "corvalen_session=" + token + "' OR '1'='1",
      "corvalen_session=" + token.substr(0, 60) + "%27--",
      "other=" + token,
  };
  for (const auto& cookie : cookies) EXPECT_EQ(rawGet(srv().port(), "/edu/api/v1/auth/me", cookie).status, 401) << cookie;
  EXPECT_EQ(rawGet(srv().port(), "/edu/api/v1/auth/me", "theme=dark; " + real).status, 200);
}

TEST(KeepAlive, ConsecutiveCallsShareOneConnection) {
  TestServer srv;
  auto client = srv.signedIn(kTeacher);
  auto before = srv.server().acceptedConnections();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(api::Me(*client));
  EXPECT_EQ(srv.server().acceptedConnections(), before) << "the sign-in's connection was reused";
}

TEST(Manifest, IsTheFileAsItIsOrA404WithoutEnvelope) {
  TestServer plain;
  auto none = rawGet(plain.port(), "/static/downloads/latest.json");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body.find("success"), std::string::npos);

  const auto file = std::filesystem::temp_directory_path() / ("corvalen-manifest-" + std::to_string(::getpid()) + ".json");
  std::string manifest = R"({"version":"1.2.0","download_url":"https://example.org/corvalen-1.2.0.msi","release_notes":"Faster marks entry","required":false})";
  TestServer withManifest([&](ServerOptions& o) {
    o.manifestPath = file.string();
    std::ofstream(o.manifestPath) << manifest;
  });
  auto reply = rawGet(withManifest.port(), "/static/downloads/latest.json");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, manifest);
  EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos);
  std::filesystem::remove(file);
}

TEST(EventStream, OnlySignedInClientsListenAndEachSchoolHearsOnlyItsOwn) {
  TestServer srv;
  srv.addSecondSchool();
  auto tumaini = srv.signedIn(kTeacher);
  auto bahari = srv.signedIn("principal@bahari.sc.ke", 2);
  const std::string events = "/edu/ws/events";
  WebSocketClient first(srv.port(), events, tumaini->CookieHeader(events));
  WebSocketClient second(srv.port(), events, tumaini->CookieHeader(events));
  WebSocketClient other(srv.port(), events, bahari->CookieHeader(events));
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(other.connected());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (srv.server().eventClients() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(srv.server().eventClients(), 3u);

  srv.server().publish(1, "timetable_status", json::object{{"status", "completed"}});
  srv.server().publish(2, "timetable_status", json::object{{"status", "failed"}});
  EXPECT_EQ(first.next(), R"({"type":"timetable_status","data":{"status":"completed"}})");
  EXPECT_EQ(second.next(), R"({"type":"timetable_status","data":{"status":"completed"}})");
  EXPECT_EQ(other.next(), R"({"type":"timetable_status","data":{"status":"failed"}})");
  EXPECT_EQ(first.next(std::chrono::milliseconds(200)), "") << "school 2's event reached school 1";

  // No session, a made-up one, or a path of its own: no stream.
  WebSocketClient anonymous(srv.port(), events);
  WebSocketClient forged(srv.port(), events, "corvalen_session=" + std::string(64, 'a'));
  WebSocketClient elsewhere(srv.port(), "/edu/ws/other", tumaini->CookieHeader(events));
  EXPECT_FALSE(anonymous.connected());
  EXPECT_FALSE(forged.connected());
  EXPECT_FALSE(elsewhere.connected());
}

}  // namespace
}  // namespace corvalen::server::testing
