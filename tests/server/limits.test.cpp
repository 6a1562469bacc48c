// The server under hostile clients: held sockets, idle event streams, bursts
// of bogus sign-ins and an address that keeps guessing. Each case checks the
// bounded outcome and that the next ordinary request still succeeds.
#include <unistd.h>

#include <future>
#include <thread>

#include "api/auth.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

using namespace std::chrono_literals;

std::string signInBody(const std::string& email, const std::string& password) {
  std::string body = R"({"school_id":1,"email":")" + email + R"(","password":")" + password + R"("})";
  return "POST /edu/api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A session cookie ("corvalen_session=...") from a sign-in's reply head.
std::string cookieOf(const RawReply& reply) {
  auto at = reply.head.find("corvalen_session=");
  if (at == std::string::npos) return {};
  return reply.head.substr(at, reply.head.find(';', at) - at);
}

struct HeldSockets {
  std::vector<int> fds;
  ~HeldSockets() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

// Idle and half-sent requests hold sockets; at a cap the longest idle go first
// and an ordinary client is still served.
TEST(Connections, HeldSocketsAreShedOldestFirst) {
  struct Case {
    const char* what;
    std::size_t total, perAddress;
    std::string from;   // the holder's address
    std::size_t held;   // sockets it opens
    std::string start;  // what each sends (a half request, or nothing)
  };
  const Case cases[] = {
      {"overall cap, idle sockets", 12, 200, "127.0.0.2", 40, ""},
      {"overall cap, half-sent headers", 12, 200, "127.0.0.2", 40, "GET /edu/api/v1/auth/me HTTP/1.1\r\nHost: x\r\n"},
      {"per-address cap", 100, 6, "127.0.0.3", 30, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer srv([&](ServerOptions& o) {
      o.maxConnections = c.total;
      o.maxPerAddress = c.perAddress;
    });
    auto principal = srv.signedIn(kPrincipal);
    HeldSockets holder;
    for (std::size_t i = 0; i < c.held; ++i) {
      int fd = rawConnect(srv.port(), c.from);
      ASSERT_GE(fd, 0);
      if (!c.start.empty()) ::write(fd, c.start.data(), c.start.size());
      holder.fds.push_back(fd);
      std::this_thread::sleep_for(2ms);  // so the sockets have an order
    }
    // The ordinary client is served, the server holds no more than its cap.
    auto me = api::Me(*principal);
    EXPECT_TRUE(me) << (me ? "" : me.error().message);
    EXPECT_LE(srv.server().openConnections(), std::min(c.total, c.perAddress + 2));
    // The oldest were closed by the server, the newest are still open.
    EXPECT_TRUE(rawClosedByServer(holder.fds.front(), 2s));
    EXPECT_FALSE(rawClosedByServer(holder.fds.back(), 100ms));
  }
}

// Past its address's cap a new stream replaces that address's oldest (a client
// that reconnects leaves dead streams behind); past the overall cap it is
// refused, and plain requests go on.
TEST(Connections, EventStreamsAreCappedPerAddressAndOverall) {
  const std::string upgrade =
      "GET /edu/ws/events HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  struct Case {
    const char* what;
    std::size_t overall, perAddress;
    int opened;  // streams that must upgrade
    std::size_t live;
    bool refusesMore;  // one more stream is answered 503
  };
  const Case cases[] = {{"per address", 10, 2, 3, 2, false}, {"overall", 2, 5, 2, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer srv([&](ServerOptions& o) {
      o.maxStreams = c.overall;
      o.maxStreamsPerAddress = c.perAddress;
    });
    std::string cookie = cookieOf(rawExchange(srv.port(), signInBody(kPrincipal, kPassword)));
    ASSERT_FALSE(cookie.empty());
    std::vector<std::unique_ptr<WebSocketClient>> streams;
    for (int i = 0; i < c.opened; ++i) {
      streams.push_back(std::make_unique<WebSocketClient>(srv.port(), "/edu/ws/events", cookie));
      ASSERT_TRUE(streams.back()->connected()) << i;
    }
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (srv.server().eventClients() != c.live && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(srv.server().eventClients(), c.live);
    srv.server().publish(1, "notice", boost::json::object{{"id", 1}});
    EXPECT_NE(streams.back()->next(), "");
    if (c.opened > static_cast<int>(c.live)) EXPECT_EQ(streams.front()->next(300ms), "") << "the oldest was closed";
    if (c.refusesMore)
      EXPECT_EQ(rawExchange(srv.port(), upgrade + "Cookie: " + cookie + "\r\n\r\n").status, 503);
    EXPECT_EQ(rawGet(srv.port(), "/edu/api/v1/auth/me", cookie).status, 200);
  }
}

// Sign-ins hash on their own small pool: a burst past its queue is answered
// "busy" at once, other requests are answered meanwhile, and the real user
// signs in afterwards.
TEST(Connections, BogusSignInsQueueBoundedBesideOtherRequests) {
  TestServer srv([](ServerOptions& o) {
    o.hashThreads = 1;
    o.hashQueue = 3;
    o.signInLimits.address.freeFailures = 1000;  // this test is about the queue, not the throttle
  });
  auto principal = srv.signedIn(kPrincipal);
  std::vector<std::future<RawReply>> bogus;
  for (int i = 0; i < 24; ++i)
    bogus.push_back(std::async(std::launch::async, [&, i] {
      return rawExchange(srv.port(), signInBody("nobody" + std::to_string(i) + "@x.ke", "guess-" + std::to_string(i)));
    }));
  int answered = 0;
  for (int i = 0; i < 10; ++i) answered += api::Me(*principal).has_value();
  EXPECT_EQ(answered, 10);
  int refused = 0, busy = 0;
  for (auto& f : bogus) {
    auto reply = f.get();
    refused += reply.status == 401;
    busy += reply.status == 503;
    EXPECT_TRUE(reply.status == 401 || reply.status == 503) << reply.status << " " << reply.body;
  }
  EXPECT_EQ(refused + busy, 24);
  EXPECT_GT(busy, 0) << "the queue of three held them all";
  EXPECT_TRUE(api::Login(*srv.client(), 1, kClerk, kPassword));
}

// One address guessing an account never locks the account's real user out,
// and an account guessed from many addresses still lets a fresh one in; the
// guesses themselves are slowed.
TEST(SignInThrottle, TheRealUserSignsInWhileAnAddressKeepsGuessing) {
  TestServer srv([](ServerOptions& o) {
    o.signInLimits.accountOnAddress = {3, 100ms, 300ms};
    o.signInLimits.address = {20, 100ms, 300ms};
    o.signInLimits.account = {8, 100ms, 300ms};
  });
  auto signIn = [&](const std::string& from, const std::string& password) {
    return rawExchange(srv.port(), signInBody(kClerk, password), from).status;
  };
  std::atomic<bool> guessing{true};
  auto attacker = std::async(std::launch::async, [&] {
    int n = 0;
    // The longest wait, not the last: a guess waits out what is left of the
    // block, less the time this loop itself took between guesses.
    auto longest = std::chrono::steady_clock::duration{};
    while (guessing) {
      auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(signIn("127.0.0.2", "guess-" + std::to_string(n++)), 401);
      longest = std::max(longest, std::chrono::steady_clock::now() - started);
    }
    return std::make_pair(n, longest);
  });
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 3; ++i) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(signIn("127.0.0.1", kPassword), 200) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms) << "answered without a block";
    std::this_thread::sleep_for(100ms);
  }
  guessing = false;
  auto [guesses, longestGuess] = attacker.get();
  EXPECT_GT(guesses, 3);
  EXPECT_GE(longestGuess, 250ms) << "the address's guesses are held back";

  // Many addresses past the account's count: a fresh one is still checked.
  for (int a = 3; a < 6; ++a)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(signIn("127.0.0." + std::to_string(a), "guess"), 401);
  EXPECT_EQ(signIn("127.0.0.9", kPassword), 200) << "no failure from this address";
}

// The session cookie is Secure when a trusted TLS front says the client came
// over HTTPS; from anyone else the forwarding headers are ignored.
TEST(SessionCookie, SecureOnlyWhenATrustedProxySaysHttps) {
  TestServer srv([](ServerOptions& o) { o.trustedProxies = {"127.0.0.2"}; });
  std::string body = R"({"school_id":1,"email":")" + kBursar + R"(","password":")" + kPassword + R"("})";
  auto signIn = [&](const std::string& from, const std::string& proto) {
    return rawExchange(srv.port(),
                       "POST /edu/api/v1/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Content-Type: application/json\r\nX-Forwarded-For: 203.0.113.9, 10.9.8.7\r\n"
                       "X-Forwarded-Proto: " + proto + "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body,
                       from);
  };
  struct Case {
    const char* what;
    std::string from, proto;
    bool secure;
    std::string seenAs;  // the address the audit log records
  };
  const Case cases[] = {
      {"trusted front, https", "127.0.0.2", "https", true, "10.9.8.7"},
      {"trusted front, http", "127.0.0.2", "http", false, "10.9.8.7"},
      {"anyone else claiming https", "127.0.0.3", "https", false, "127.0.0.3"},
  };
  for (const auto& c : cases) {
    auto reply = signIn(c.from, c.proto);
    ASSERT_EQ(reply.status, 200) << c.what;
    auto cookie = reply.head.substr(reply.head.find("Set-Cookie:"));
    cookie = cookie.substr(0, cookie.find("\r\n"));
    EXPECT_EQ(cookie.ends_with("; Secure"), c.secure) << c.what << ": " << cookie;
    auto conn = srv.server().database().connection();
    db::Query q(*conn, "SELECT ip_address FROM audit_logs WHERE action = 'login' ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), c.seenAs) << c.what;
  }
}

}  // namespace
}  // namespace corvalen::server::testing
