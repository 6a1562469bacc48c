// The session: cookies, IsAuthenticated, replacing the base URL and the cookie
// store while requests are in flight, and connection reuse.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/auth.hpp"
#include "api/client.hpp"
#include "api/gate.hpp"
#include "support/http_server.hpp"

namespace corvalen::api {
namespace {

using testing::ServerRequest;
using testing::ServerResponse;
using testing::TestServer;

// A successful sign-in reply with a staff record, a school and a single permission entry.
constexpr const char* kLoginData =
    R"({"success":true,"data":{"staff":{"id":3,"name":"Grace Wanjiku","role":"Principal","is_active":true},
        "school":{"id":12,"name":"Kilimani Secondary"},"permissions":[{"module":"students","can_view":true}]}})";

// A server with a session: sign-in sets a cookie, sign-out can be made to fail.
struct SessionServer {
  // The flag is atomic because the test thread writes it while the server thread reads it in
  // answer.
  std::atomic<bool> logoutFails{false};
  // logoutFails is declared before server, so the flag is initialised before the server can call
  // answer through this.
  TestServer server{[this](const ServerRequest& req) { return answer(req); }};

  ServerResponse answer(const ServerRequest& req) {
    if (req.target == "/edu/api/v1/auth/login") {
      auto r = ServerResponse::json(kLoginData);
      // Path=/ makes the cookie apply to every path on this server, including the bare base URL
      // that IsAuthenticated checks.
      r.headers.emplace_back("Set-Cookie", "corvalen_session=tok123; Path=/; HttpOnly; SameSite=Strict");
      return r;
    }
    if (req.target == "/edu/api/v1/auth/logout" && logoutFails) {
      return ServerResponse::json(R"({"success":false,"error":{"code":"INTERNAL","message":"try again"}})", 500);
    }
    // The Cookie header the client sent is echoed back as data.cookie, which is empty when none
    // was sent; cookieSeenBy reads this value.
    return ServerResponse::json(R"({"success":true,"data":{"cookie":")" + req.header("Cookie") + R"("}})");
  }
};

// Returns the cookie as the server saw it, or "error: " and the message, so a failed request shows
// up in the comparison instead of throwing.
std::string cookieSeenBy(const Client& client) {
  auto reply = client.get("/edu/api/v1/echo");
  if (!reply) return "error: " + reply.error().message;
  return std::string(reply->data.value.tree().at("cookie").as_string());
}

TEST(Session, CookiesAndIsAuthenticated) {
  SessionServer s;
  Client client(s.server.url());
  EXPECT_FALSE(client.IsAuthenticated()) << "before sign-in";

  auto login = Login(client, 12, "grace@kilimani.sc.ke", "secret");
  ASSERT_TRUE(login) << login.error().message;
  ASSERT_TRUE(login->has_value());
  EXPECT_EQ((*login)->staff.name, "Grace Wanjiku");
  // The login body is sent with its fields in the order school_id, email, password.
  EXPECT_EQ(s.server.lastRequest().body, R"({"school_id":12,"email":"grace@kilimani.sc.ke","password":"secret"})");
  EXPECT_TRUE(client.IsAuthenticated()) << "after a sign-in that set a cookie";
  EXPECT_EQ(cookieSeenBy(client), "corvalen_session=tok123");

  // The same server under another spelling keeps the cookies; another origin starts afresh.
  client.SetBaseURL(s.server.url() + "/");
  EXPECT_TRUE(client.IsAuthenticated()) << "same origin";
  // The port is taken from the last ':' onward, colon included, so only the host changes in the
  // next URL.
  std::string port = s.server.url().substr(s.server.url().rfind(':'));
  client.SetBaseURL("http://localhost" + port);
  EXPECT_FALSE(client.IsAuthenticated()) << "a cookie for 127.0.0.1 is not sent to localhost";
  client.SetBaseURL(s.server.url());
  // Moving to another origin replaced the store, so coming back to the first URL does not bring
  // the old cookie back.
  EXPECT_FALSE(client.IsAuthenticated()) << "coming back after another server: signed out";
  ASSERT_TRUE(Login(client, 12, "grace@kilimani.sc.ke", "secret"));
  // An unparsable base URL makes IsAuthenticated report false rather than fail.
  client.SetBaseURL("http://[::1");
  EXPECT_FALSE(client.IsAuthenticated()) << "unparsable base URL";
  client.SetBaseURL(s.server.url());
  ASSERT_TRUE(Login(client, 12, "grace@kilimani.sc.ke", "secret"));

  s.logoutFails = true;
  auto failed = Logout(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "[INTERNAL] try again");
  // The cookies are dropped even though the server answered 500.
  EXPECT_FALSE(client.IsAuthenticated()) << "a failed sign-out still signs this computer out";

  s.logoutFails = false;
  ASSERT_TRUE(Login(client, 12, "grace@kilimani.sc.ke", "secret"));
  ASSERT_TRUE(Logout(client));
  EXPECT_FALSE(client.IsAuthenticated()) << "after sign-out";
  // After sign-out, requests carry no Cookie header, so the echo is empty.
  EXPECT_EQ(cookieSeenBy(client), "");

  ASSERT_TRUE(Login(client, 12, "grace@kilimani.sc.ke", "secret"));
  EXPECT_TRUE(client.IsAuthenticated());
  client.ClearCookies();
  EXPECT_FALSE(client.IsAuthenticated()) << "after ClearCookies";
  EXPECT_EQ(cookieSeenBy(client), "");
}

TEST(Session, CookieExpiryAndRemoval) {
  TestServer server([](const ServerRequest& req) {
    auto r = ServerResponse::json(R"({"success":true})");
    // Max-Age=3600 sets a lasting cookie, Max-Age=0 on /expire removes it, and /narrow sets one
    // limited to /edu/api.
    if (req.target == "/set") r.headers.emplace_back("Set-Cookie", "s=1; Path=/; Max-Age=3600");
    if (req.target == "/expire") r.headers.emplace_back("Set-Cookie", "s=; Path=/; Max-Age=0");
    if (req.target == "/narrow") r.headers.emplace_back("Set-Cookie", "n=1; Path=/edu/api");
    return r;
  });
  Client client(server.url());
  ASSERT_TRUE(client.get("/narrow"));
  // IsAuthenticated only counts cookies that would be sent to the base URL itself, so a cookie
  // scoped to /edu/api does not count.
  EXPECT_FALSE(client.IsAuthenticated()) << "a cookie for /edu/api is not sent to the bare base URL";
  ASSERT_TRUE(client.get("/set"));
  EXPECT_TRUE(client.IsAuthenticated());
  ASSERT_TRUE(client.get("/expire"));
  EXPECT_FALSE(client.IsAuthenticated());
}

// A request keeps the base URL and cookie store it started with; later ones
// see the new values.
TEST(Session, ReplacingStateWhileARequestIsInFlight) {
  // The server opens arrived when the slow request reaches it, then holds the reply until the test
  // opens release.
  testing::Gate arrived, release;
  TestServer first([&](const ServerRequest& req) {
    if (req.target == "/edu/api/v1/slow") {
      arrived.open();
      release.wait();
      auto r = ServerResponse::json(R"({"success":true,"data":"first"})");
      r.headers.emplace_back("Set-Cookie", "late=1; Path=/");
      return r;
    }
    return ServerResponse::json(R"({"success":true,"data":"first"})");
  });
  TestServer second([](const ServerRequest&) { return ServerResponse::json(R"({"success":true,"data":"second"})"); });

  Client client(first.url());
  auto inFlight = std::async(std::launch::async, [&] { return client.get("/edu/api/v1/slow"); });
  // Waiting for arrived makes sure the clear and the swap happen while the request is truly in
  // flight.
  ASSERT_TRUE(arrived.wait());

  client.ClearCookies();
  client.SetBaseURL(second.url());
  auto later = client.get("/edu/api/v1/quick");
  // The release comes only after the later request has finished, so that request ran entirely
  // against the second server.
  release.open();
  auto slow = inFlight.get();

  ASSERT_TRUE(slow) << slow.error().message;
  // The in-flight request still returns the first server's answer, despite the base URL having
  // changed meanwhile.
  EXPECT_EQ(slow->data.value.tree().as_string(), "first");
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(later->data.value.tree().as_string(), "second");
  // The late cookie went to the store the request started with, now dropped.
  client.SetBaseURL(first.url());
  // Returning to the first URL finds no "late" cookie, because it was stored in the store that
  // ClearCookies replaced.
  EXPECT_FALSE(client.IsAuthenticated());
}

// Sign-out and server changes racing with many calls: every call completes
// against one of the two servers, and nothing tears.
TEST(Session, ConcurrentCallsWithSwaps) {
  // Builds a handler that names its server in data and sets a cookie on every reply.
  auto answer = [](const char* who) {
    return [who](const ServerRequest&) {
      auto r = ServerResponse::json(std::string(R"({"success":true,"data":")") + who + R"("})");
      r.headers.emplace_back("Set-Cookie", "s=1; Path=/");
      return r;
    };
  };
  TestServer a(answer("a")), b(answer("b"));
  Client client(a.url());
  std::atomic<int> ok{0};
  std::vector<std::thread> callers;
  // Six threads of 25 calls each make 150 calls in total.
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto r = client.get("/edu/api/v1/x");
        // A call counts only if it succeeded and its data is exactly "a" or "b".
        if (r && (r->data.value.tree() == "a" || r->data.value.tree() == "b")) ++ok;
      }
    });
  }
  // 50 swaps alternate between the two servers, each followed by a cookie clear and a read of
  // IsAuthenticated, all racing the callers.
  for (int i = 0; i < 50; ++i) {
    client.SetBaseURL(i % 2 ? a.url() : b.url());
    client.ClearCookies();
    (void)client.IsAuthenticated();
  }
  for (auto& t : callers) t.join();
  // Every one of the 150 calls must complete against one of the two servers.
  EXPECT_EQ(ok, 150);
}

TEST(Connections, ConsecutiveAndConcurrentCallsReuseConnections) {
  TestServer server([](const ServerRequest&) { return ServerResponse::json(R"({"success":true,"data":1})"); });
  Client client(server.url());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(client.get("/edu/api/v1/auth/me"));
  // Keep-alive reuse means 100 sequential requests open a single TCP connection.
  EXPECT_EQ(server.acceptedConnections(), 1) << "100 consecutive requests, one TCP connection";

  // Concurrent callers draw on the same pool: no more connections than callers at once.
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) ok += client.get("/edu/api/v1/x").has_value();
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok, 100);
  // Four concurrent callers never need more than four connections, counting the one already open
  // from the first loop.
  EXPECT_LE(server.acceptedConnections(), 4);
}

}  // namespace
}  // namespace corvalen::api
