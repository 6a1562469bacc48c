// The modem road end to end: a campaign queued on the server waits for the
// modem, and the bound method sends it message by message with the driver
// over a pseudo-terminal, reporting each outcome.
#include <fmt/format.h>

#include "app/methods.hpp"
#include "fixture.hpp"
#include "modem_simulator.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;
using modem::testing::Behaviour;
using modem::testing::ModemSimulator;

using SmsModem = PrincipalSuite;

// Sends a two-message campaign through a simulated modem, one message per call, with the second
// send failing.
TEST_F(SmsModem, ACampaignGoesOutOneMessageAtATimeAndAFailedSendIsRecorded) {
  ModemSimulator modem;
  // Points the local_sim provider at the simulator's pseudo-terminal; the PUT must succeed before
  // any send can reach the modem.
  json::value config = {{"provider", "local_sim"}, {"modem_port", modem.port()}, {"modem_baud", 9600}};
  ASSERT_EQ(errorText(principal().doJSON("PUT", "/edu/api/v1/sms/config", config)), "");
  auto queued = dataOf(principal().doJSON(
      "POST", "/edu/api/v1/sms/send",
      json::value{{"recipients", json::array{json::object{{"phone", "0712 000 001"}, {"message", "First"}},
                                             json::object{{"phone", "0712 000 002"}, {"message", "Second"}}}}}));
  const auto campaign = queued.at("campaign_id").as_int64();

  App app{principal()};
  bridge::Registry registry;
  registerMessagingMethods(registry, app);
  // Each step invokes the bound method with no arguments and parses its JSON text; on an error it
  // returns an empty object, so the caller's at() lookups fail too.
  auto step = [&] {
    auto answer = registry.invoke("SendNextSMSViaModem", json::array{});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? json::parse(*answer).as_object() : json::object{};
  };
  auto first = step();
  // The queued "0712 000 001" comes back as +254712000001, and waiting counts the one message
  // still queued.
  EXPECT_EQ(first.at("phone"), "+254712000001");
  EXPECT_EQ(first.at("state"), "sent");
  EXPECT_EQ(first.at("waiting"), 1);
  // The modem's last input is the body followed by Ctrl-Z (0x1A), which ends a message body in AT
  // text mode.
  EXPECT_EQ(modem.received().back(), "First\x1A");

  modem.setBehaviour(Behaviour::messageServiceError);
  auto second = step();
  EXPECT_EQ(second.at("state"), "failed");
  EXPECT_EQ(second.at("reason"), "modem returned ERROR after sending message");
  // An empty queue is answered with an id of 0 rather than an error.
  EXPECT_EQ(step().at("id"), 0);  // nothing left

  auto messages = dataOf(principal().get(fmt::format("/edu/api/v1/sms/campaigns/{}/messages", campaign))).as_array();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].at("state"), "sent");
  EXPECT_EQ(messages[1].at("state"), "failed");
  EXPECT_EQ(messages[1].at("reason"), "modem returned ERROR after sending message");

  // The retired bulk road keeps its refusal.
  registerModemMethods(registry, app);
  auto bulk = registry.invoke("SendBulkSMSViaModem", json::array{"all_arrears"});
  ASSERT_FALSE(bulk);
  EXPECT_EQ(bulk.error().message, "modem SMS is deprecated; use SendBulkSMS instead");
  // Puts the provider back to log_only, so the stored configuration no longer names the
  // simulator's port.
  ASSERT_EQ(errorText(principal().doJSON("PUT", "/edu/api/v1/sms/config", json::value{{"provider", "log_only"}})), "");
}

}  // namespace
}  // namespace corvalen::server::testing
