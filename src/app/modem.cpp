// The GSM modem's bound methods. None passes the permission gate: they touch
// only the local serial port.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/methods.hpp"
#include "common/log.hpp"
#include "modem/modem.hpp"

namespace corvalen {

void registerModemMethods(bridge::Registry& registry, App&) {
  // Never fails: the page gets null when the system has no serial ports, and
  // an empty list (with a log line) when they could not be listed.
  registry.add("ListSerialPorts", []() -> std::optional<std::vector<std::string>> {
    auto ports = modem::ListPorts();
    if (!ports) {
      log::line(fmt::format("[modem] ListPorts error: {}", ports.error().message));
      return std::vector<std::string>{};
    }
    if (ports->empty()) return std::nullopt;
    return std::move(*ports);
  });

  registry.add("TestModemConnection", {"port", "baud"}, [](std::string port, int baudRate) -> Status {
    return modem::TestConnection(port, baudRate);
  });

  registry.add("SendSMSViaModem", {"port", "baud", "phone", "message"}, [](std::string port, int baudRate, std::string phone, std::string message) -> Status {
    return modem::SendSMS(port, baudRate, phone, message);
  });

  // Bulk sending through the modem is retired; the server's gateway does it.
  registry.add("SendBulkSMSViaModem", {"value"}, [](boost::json::value) -> Status {
    return fail("modem SMS is deprecated; use SendBulkSMS instead");
  });
}

}  // namespace corvalen
