// The GSM modem driver: sends one text message through a modem on a local
// serial port with the text-mode AT dialogue (AT+CMGF=1, AT+CMGS), and probes
// a modem with AT. It keeps nothing between calls: every call opens the port,
// runs its dialogue and closes the port again on every way out.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "modem/serial_port.hpp"

namespace corvalen::modem {

// How long each wait of the dialogue lasts. The program always uses these
// defaults; tests shorten them so that a silent modem costs little time. The
// error texts keep naming the default limits.
struct Timing {
  // Read time-out of the connection test and its wait for "OK".
  std::chrono::milliseconds probe{5000};
  // Wait of the text-mode step and of the recipient step, each.
  std::chrono::milliseconds step{5000};
  // Read time-out of a send and its wait for "+CMGS:".
  std::chrono::milliseconds acceptance{30000};
};

// The serial ports present, as device paths.
Result<std::vector<std::string>> ListPorts(const std::filesystem::path& ttyClassDir = kTtyClassDir);

// Sends "AT" and succeeds when a reply line holds "OK" in time. A baud rate
// of 0 means 9600.
Status TestConnection(const std::string& portName, int baudRate, const Timing& timing = {});

// Puts a Kenyan number in international form ("0712 345-678" -> "+254712345678");
// anything it does not recognise comes back with only spaces and dashes removed.
std::string NormaliseKenyanNumber(std::string_view phone);

// Sends `message` unchanged to `phone` (normalised first). A number that is not
// digits after an optional "+", or a message holding Ctrl-Z or Esc, is refused
// before the port is opened.
Status SendSMS(const std::string& portName, int baudRate, std::string_view phone, std::string_view message,
               const Timing& timing = {});

}  // namespace corvalen::modem
