// The modem's bound methods as the page calls them: through the registry, with JSON arguments.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/methods.hpp"
#include "modem_simulator.hpp"

namespace corvalen {
namespace {

namespace json = boost::json;
using modem::testing::ModemSimulator;

class ModemMethods : public ::testing::Test {
 protected:
  // Binds the modem methods into this fixture's registry; each test then calls them by name with a
  // JSON array of arguments, as the page does.
  ModemMethods() { registerModemMethods(registry, app); }

  api::Client client{"http://127.0.0.1:9"};  // never contacted: no modem method goes to the server
  App app{client};
  bridge::Registry registry;
};

TEST_F(ModemMethods, BulkSendIsRefusedWhateverItIsGiven) {
  // Four shapes of argument (a group name, an array, an object and null) all get the same refusal,
  // so the refusal does not depend on what is passed.
  for (const json::value& recipients : {json::value("all_parents"), json::value(json::array{"0712345678", "Fees due"}),
                                        json::value(json::object{{"group", "form2"}}), json::value(nullptr)}) {
    auto answer = registry.invoke("SendBulkSMSViaModem", json::array{recipients});
    ASSERT_FALSE(answer) << json::serialize(recipients);
    EXPECT_EQ(answer.error().message, "modem SMS is deprecated; use SendBulkSMS instead");
  }
}

TEST_F(ModemMethods, TestAndSendReachTheModem) {
  ModemSimulator modem;
  auto tested = registry.invoke("TestModemConnection", json::array{modem.port().c_str(), 9600});
  ASSERT_TRUE(tested) << tested.error().message;
  // A successful connection test answers with the JSON text "null", not with an object.
  EXPECT_EQ(*tested, "null");

  auto sent = registry.invoke("SendSMSViaModem", json::array{modem.port().c_str(), 0, "0712 345 678", "Hello"});
  ASSERT_TRUE(sent) << sent.error().message;
  // The last entry the simulator recorded is the message body with its Ctrl-Z; the spaced phone
  // number did not stop the send.
  EXPECT_EQ(modem.received().back(), "Hello\x1A");

  auto missing = registry.invoke("TestModemConnection", json::array{"/dev/corvalen-no-such-port", 9600});
  ASSERT_FALSE(missing);
  // The error names the port it tried, followed by the serial layer's own reason.
  EXPECT_EQ(missing.error().message, "opening port /dev/corvalen-no-such-port: Serial port not found");
}

TEST_F(ModemMethods, PortListNeverRejects) {
  auto listed = registry.invoke("ListSerialPorts", json::array{});
  ASSERT_TRUE(listed) << listed.error().message;
  // Either a JSON array or "null" passes, so the test holds on a machine with no serial ports at
  // all.
  EXPECT_TRUE(listed->starts_with("[") || *listed == "null") << *listed;
}

}  // namespace
}  // namespace corvalen
