// The service's road to the event stream: WaitServerEvents and
// CloseServerEvents through the real registry, against the reference server's
// WebSocket in this process.
#include <boost/json.hpp>
#include <fmt/format.h>
#include <future>
#include <thread>

#include "api/auth.hpp"
#include "app/methods.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Drives the event methods by name through the registry, with JSON arguments and replies as a
// front end would see them.
class ServerEventsRoad : public ::testing::Test {
 protected:
  // Members are built in declaration order, so srv_ exists before client_ reads its URL and app_
  // uses client_.
  ServerEventsRoad() : client_(srv_.url()), app_(client_) { registerAllMethods(registry_, app_); }
  // Shutting the app down first releases any wait still pending before the members are destroyed.
  ~ServerEventsRoad() override { app_.shutdown(); }

  // A failed invoke is recorded as a test failure and yields a null value.
  json::value call(std::string_view method, json::array args = {}) {
    auto result = registry_.invoke(method, args);
    EXPECT_TRUE(result) << method << ": " << (result ? "" : result.error().message);
    return result ? json::parse(*result) : json::value();
  }
  // Arguments are the school id, email and password.
  void signIn() { call("Login", {1, kPrincipal, kPassword}); }
  json::object wait(std::uint64_t after) { return call("WaitServerEvents", {after}).as_object(); }
  // Polls until the stream is connected (it answers on every change of state).
  std::uint64_t waitConnected() {
    // Each reply's last is passed to the next wait, so state changes are not read twice; five
    // rounds bound the loop.
    std::uint64_t last = 0;
    for (int i = 0; i < 5; ++i) {
      auto batch = wait(last);
      last = batch.at("last").to_number<std::uint64_t>();
      if (batch.at("state") == "connected") return last;
    }
    ADD_FAILURE() << "the stream never connected";
    return last;
  }
  void publish(std::string_view status) {
    // Publishes to school 1, the school the signed-in principal belongs to.
    srv_.server().publish(1, "timetable_status", json::object{{"status", status}});
  }

  TestServer srv_;
  api::Client client_;
  App app_;
  bridge::Registry registry_;
};

TEST_F(ServerEventsRoad, AMessageWakesTheWaitingCallAndIsNumbered) {
  signIn();
  auto last = waitConnected();
  auto waiting = std::async(std::launch::async, [&] { return wait(last); });
  // Still pending after 300 ms shows that the wait blocks while nothing newer than last exists.
  ASSERT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "answered with nothing new";
  auto start = std::chrono::steady_clock::now();
  publish("generating");
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  auto batch = waiting.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(batch.at("state"), "connected");
  ASSERT_EQ(batch.at("events").as_array().size(), 1u);
  const auto& event = batch.at("events").as_array()[0].as_object();
  // The published message gets the next number after last.
  EXPECT_EQ(event.at("seq").to_number<std::uint64_t>(), last + 1);
  EXPECT_EQ(event.at("type"), "timetable_status");
  EXPECT_EQ(event.at("data"), (json::object{{"status", "generating"}}));

  // Kept messages newer than the number come at once, oldest first.
  publish("completed");
  json::object again;
  // Waits from the same last again, polling up to 50 × 20 ms until both kept messages come back
  // together.
  for (int i = 0; i < 50 && (again = wait(last)).at("events").as_array().size() < 2; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(again.at("events").as_array().size(), 2u);
  EXPECT_EQ(again.at("events").as_array()[1].at("data").at("status"), "completed");
  EXPECT_EQ(again.at("last").to_number<std::uint64_t>(), last + 2);
}

TEST_F(ServerEventsRoad, KeepsTheLastFiftyMessages) {
  signIn();
  auto last = waitConnected();
  // Sixty messages are published, but only fifty are kept.
  for (int i = 0; i < 60; ++i) srv_.server().publish(1, "tick", json::object{{"n", i}});
  json::object batch;
  // Polls until the reply's last reaches the sixtieth message.
  for (int i = 0; i < 50 && (batch = wait(last)).at("last").to_number<std::uint64_t>() < last + 60; ++i) std::this_thread::sleep_for(20ms);
  const auto& events = batch.at("events").as_array();
  ASSERT_EQ(events.size(), 50u);
  // Messages 0 to 9 were dropped, so the oldest kept one is n = 10 and the newest is numbered last
  // + 60.
  EXPECT_EQ(events.front().at("data").at("n"), 10);
  EXPECT_EQ(events.back().at("seq").to_number<std::uint64_t>(), last + 60);
}

TEST_F(ServerEventsRoad, SignOutReleasesTheWaitingCallAndCloses) {
  signIn();
  auto last = waitConnected();
  auto waiting = std::async(std::launch::async, [&] { return wait(last); });
  ASSERT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // Signing out must release the blocked wait and report disconnected.
  call("Logout");
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "sign-out left the call waiting";
  EXPECT_EQ(waiting.get().at("state"), "disconnected");
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (srv_.server().eventClients() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(srv_.server().eventClients(), 0u);
}

TEST_F(ServerEventsRoad, CloseAndANewServerAddressEndTheStream) {
  signIn();
  waitConnected();
  call("CloseServerEvents");
  // After CloseServerEvents the next wait opens the stream again, and its empty events show the
  // kept messages were cleared.
  auto closed = wait(0);  // opens again
  EXPECT_TRUE(closed.at("events").as_array().empty()) << "kept messages survived the close";
  auto last = waitConnected();
  auto waiting = std::async(std::launch::async, [&] { return wait(last); });
  // Setting the server URL, even to the same address, ends the stream and releases the waiting
  // call.
  call("SetServerURL", {srv_.url()});
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
}

TEST(ServerEventsLimit, AnswersWithNothingAfterThePollLimitAndShutdownReleasesAtOnce) {
  TestServer srv;
  auto client = srv.signedIn(kPrincipal);
  api::EventStream stream(*client, {.pollLimit = 400ms});
  std::uint64_t last = 0;
  // This loop has no bound; it relies on the signed-in stream reaching connected.
  while (true) {  // until connected
    auto batch = stream.wait(last);
    last = batch.last;
    if (batch.state == "connected") break;
  }
  auto start = std::chrono::steady_clock::now();
  auto quiet = stream.wait(last);
  // A wait with nothing new returns empty after about the poll limit; 350 ms leaves slack below
  // 400 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms);
  EXPECT_TRUE(quiet.events.empty());
  EXPECT_EQ(quiet.state, "connected");

  // Without a session nothing opens, and the poll still waits its limit.
  auto anonymous = srv.client();
  api::EventStream signedOut(*anonymous, {.pollLimit = 300ms});
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(signedOut.wait(0).state, "disconnected");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  // Only the signed-in stream holds a server connection; the anonymous one opened none.
  EXPECT_EQ(srv.server().eventClients(), 1u);

  stream.shutdown();
  start = std::chrono::steady_clock::now();
  // After shutdown a wait returns disconnected at once instead of waiting out the poll limit.
  EXPECT_EQ(stream.wait(last).state, "disconnected");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << "a poll after shutdown waited";
}

// When the server ends the session's stream the service says "disconnected"
// and leaves the dead cookie alone (no reconnecting in a loop); a new sign-in
// on the same client connects again.
TEST(ServerEventsSessionEnd, StopsUntilANewSignIn) {
  TestServer srv;
  auto client = srv.signedIn(kTeacher);
  // Short retry delays make a reconnect loop show up within the one-second window below.
  api::EventStream stream(*client, {.pollLimit = 500ms, .firstRetry = 50ms, .maxRetry = 200ms});
  auto waitFor = [&](std::string_view state, std::uint64_t& last) {
    for (int i = 0; i < 10; ++i) {
      auto batch = stream.wait(last);
      last = batch.last;
      if (batch.state == state) return true;
    }
    return false;
  };
  std::uint64_t last = 0;
  ASSERT_TRUE(waitFor("connected", last));

  // An administrator resets the teacher's password: the teacher's sessions end.
  auto principal = srv.signedIn(kPrincipal);
  auto conn = srv.server().database().connection();
  const std::int64_t teacherId = *conn->scalar("SELECT id FROM staff WHERE email = ?", {kTeacher});
  // An errorText of "" means the password reset succeeded.
  ASSERT_EQ(errorText(principal->doJSON("POST", fmt::format("/edu/api/v1/staff/{}/password-reset", teacherId),
                                        json::object{{"password", "Another@2026"}})), "");
  ASSERT_TRUE(waitFor("disconnected", last));

  // With back-off alone it would have tried about five times in a second.
  const std::size_t accepted = srv.server().acceptedConnections();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(srv.server().acceptedConnections(), accepted) << "reconnected with an ended session";
  EXPECT_EQ(stream.wait(last).state, "disconnected");

  // Signing in again on the same client with the new password gives it a new session, and the
  // stream connects again.
  ASSERT_TRUE(api::Login(*client, 1, kTeacher, "Another@2026"));
  EXPECT_TRUE(waitFor("connected", last)) << "a new sign-in did not bring the stream back";
}

}  // namespace
}  // namespace corvalen::server::testing
