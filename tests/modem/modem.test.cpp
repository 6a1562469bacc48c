// The driver over a real pseudo-terminal against the simulated modem.
#include "modem/modem.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "modem_simulator.hpp"

namespace corvalen::modem {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::ModemSimulator;

// Short waits so that a silent modem costs a fraction of a second.
constexpr Timing kFast{.probe = 200ms, .step = 200ms, .acceptance = 300ms};

constexpr std::string_view kTextModeCommand = "AT+CMGF=1\r";
constexpr std::string_view kRecipientCommand = "AT+CMGS=\"+254712345678\"\r";

std::string errorOf(const Status& status) { return status ? "(success)" : status.error().message; }

TEST(NormaliseKenyanNumber, AppliesTheFirstRuleThatFits) {
  struct Case {
    std::string_view phone, expected;
  };
  const Case cases[] = {
      {"0712 345-678", "+254712345678"},     // local mobile, spaces and dashes
      {"0110345678", "+254110345678"},       // local 01 prefix
      {"254-712-345-678", "+254712345678"},  // country code without plus
      {"+44 20 7946 0958", "+442079460958"},  // already international: only spaces go
      {"+abc", "+abc"},                      // a leading plus keeps whatever follows
      {"712345678", "712345678"},            // nine digits without the zero
      {"07123456789", "07123456789"},        // eleven characters beginning 07
      {"25471234567", "25471234567"},        // eleven characters beginning 254
      {"0812345678", "0812345678"},          // ten characters, neither 07 nor 01
      {"", ""},
      {" - ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseKenyanNumber(c.phone), c.expected) << '"' << c.phone << '"';
}

TEST(ModemDialogue, SendsOneMessageWhateverTheModemsManners) {
  for (Behaviour behaviour :
       {Behaviour::good, Behaviour::echo, Behaviour::splitPrompt, Behaviour::paddedAcceptance, Behaviour::slow}) {
    SCOPED_TRACE(static_cast<int>(behaviour));
    ModemSimulator modem(behaviour);
    ASSERT_EQ(errorOf(SendSMS(modem.port(), 9600, "0712 345 678", "Fees due: KES 4,500\r\nThank you")), "(success)");
    // Exactly the dialogue, with the body unchanged and closed by Ctrl-Z.
    EXPECT_EQ(modem.received(), (std::vector<std::string>{std::string(kTextModeCommand), std::string(kRecipientCommand),
                                                           "Fees due: KES 4,500\r\nThank you\x1A"}));
  }
}

TEST(ModemDialogue, ProbeSucceedsOnOk) {
  for (Behaviour behaviour : {Behaviour::good, Behaviour::echo, Behaviour::slow}) {
    ModemSimulator modem(behaviour);
    EXPECT_EQ(errorOf(TestConnection(modem.port(), 0)), "(success)") << static_cast<int>(behaviour);
    EXPECT_EQ(modem.received(), std::vector<std::string>{"AT\r"});
  }
}

// Every failure the driver reports, and that the port is free again afterwards.
TEST(ModemDialogue, ReportsEachFailureAndFreesThePort) {
  using Call = std::function<Status(const std::string& port)>;
  auto send = [](std::string phone = "0712345678", std::string message = "Hello") -> Call {
    return [=](const std::string& port) { return SendSMS(port, 9600, phone, message, kFast); };
  };
  auto probe = [](std::string port = "") -> Call {
    return [=](const std::string& simulated) { return TestConnection(port.empty() ? simulated : port, 9600, kFast); };
  };
  struct Case {
    std::string_view name;
    Behaviour behaviour;
    Call call;
    std::string expected;
    bool touchesPort = true;
  };
  const Case cases[] = {
      {"text mode refused", Behaviour::textModeError, send(),
       "setting text mode: modem returned ERROR for command: AT+CMGF=1\r"},
      {"silent modem on send", Behaviour::silent, send(),
       "setting text mode: timeout waiting for \"OK\" after command: AT+CMGF=1\r"},
      {"no prompt", Behaviour::noPrompt, send(),
       "sending recipient: timeout waiting for \">\" after command: AT+CMGS=\"+254712345678\"\r"},
      {"message service error", Behaviour::messageServiceError, send(), "modem returned ERROR after sending message"},
      {"no acceptance", Behaviour::noAcceptance, send(), "timeout waiting for +CMGS response (30s)"},
      {"silent modem on probe", Behaviour::silent, probe(), "modem did not respond with OK within 5 seconds"},
      // ERROR to the probe is skipped like any other line: still the time-out text.
      {"probe refused", Behaviour::probeError, probe(), "modem did not respond with OK within 5 seconds"},
      {"unknown port", Behaviour::good, probe("/dev/corvalen-no-such-port"),
       "opening port /dev/corvalen-no-such-port: Serial port not found", false},
      {"letters in the number", Behaviour::good, send("0712-ABC-678"),
       "invalid phone number \"+254712ABC678\": use digits only, optionally after a leading +", false},
      // A quote would end the number inside AT+CMGS="..." and let the rest run as modem input.
      {"quote in the number", Behaviour::good, send("+254\"\r"),
       "invalid phone number \"+254\"\r\": use digits only, optionally after a leading +", false},
      {"empty number", Behaviour::good, send(""),
       "invalid phone number \"\": use digits only, optionally after a leading +", false},
      {"Ctrl-Z in the message", Behaviour::good, send("0712345678", "Hi\x1A" "AT+CMGS=\"+1900\"\r"),
       "message must not contain Ctrl-Z (0x1A) or Esc (0x1B): the modem would end or cancel it there", false},
      {"Esc in the message", Behaviour::good, send("0712345678", "Hi \x1B"),
       "message must not contain Ctrl-Z (0x1A) or Esc (0x1B): the modem would end or cancel it there", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModemSimulator modem(c.behaviour);
    EXPECT_EQ(errorOf(c.call(modem.port())), c.expected);
    if (!c.touchesPort) {
      EXPECT_TRUE(modem.received().empty());
    }

    // The failed call closed the port: the next one opens it again.
    modem.setBehaviour(Behaviour::good);
    EXPECT_EQ(errorOf(TestConnection(modem.port(), 9600, kFast)), "(success)");
  }
}

TEST(ModemDialogue, EmptyPortNameFailsAtTheOpen) {
  EXPECT_EQ(errorOf(SendSMS("", 9600, "0712345678", "Hello", kFast)), "opening port : Serial port not found");
}

TEST(ModemDialogue, SecondCallOnABusyPortIsRefused) {
  ModemSimulator modem(Behaviour::slow);
  auto first = std::async(std::launch::async, [&] { return TestConnection(modem.port(), 9600); });
  ASSERT_TRUE(modem.waitForReceived(1, 2s));  // the first call has the port open and waits for its answer

  EXPECT_EQ(errorOf(TestConnection(modem.port(), 9600, kFast)), "opening port " + modem.port() + ": Serial port busy");
  EXPECT_EQ(errorOf(first.get()), "(success)");
}

TEST(ModemDialogue, HangUpEndsTheWaitAtOnce) {
  ModemSimulator modem(Behaviour::hangUpAfterBody);
  auto started = std::chrono::steady_clock::now();
  // The full 30-second wait for "+CMGS:": only the hang-up can end it early, and says so.
  EXPECT_EQ(errorOf(SendSMS(modem.port(), 9600, "0712345678", "Hello")), "reading the modem's reply: Serial port hung up");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ModemPorts, ListingFailureIsWrapped) {
  auto ports = ListPorts("/corvalen/no/such/dir");
  ASSERT_FALSE(ports);
  EXPECT_EQ(ports.error().message, "listing serial ports: No such file or directory");
}

}  // namespace
}  // namespace corvalen::modem
