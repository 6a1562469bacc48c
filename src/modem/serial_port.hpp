// The serial-port layer under the modem driver: list the ports, open one by
// name, set a read time-out, read, write, close. It sits on Boost.Asio's
// serial_port and adds what a shared machine needs: an exclusive lock, so that
// a second open of a port already in use (by this program or another) fails
// as busy, and reads that end at once when the device hangs up.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvalen::modem {

// Reasons an open can fail for, in the words the user sees after
// "opening port NAME: ".
inline constexpr std::string_view kPortBusy = "Serial port busy";
inline constexpr std::string_view kPortNotFound = "Serial port not found";
inline constexpr std::string_view kInvalidPort = "Invalid serial port";
inline constexpr std::string_view kPermissionDenied = "Permission denied";
// A read or write after the device went away (unplugged, or the far end closed).
inline constexpr std::string_view kPortHungUp = "Serial port hung up";

inline constexpr std::string_view kTtyClassDir = "/sys/class/tty";

// Line settings of an open: always 8 data bits, no parity, one stop bit and no
// flow control; only the speed is chosen.
struct SerialMode {
  int baudRate = 0;  // 0 leaves the default of 9600
};

class SerialPort {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens and locks the port, applies the mode and raises DTR and RTS where
  // the device has those lines.
  static Result<SerialPort> open(const std::string& name, const SerialMode& mode);

  SerialPort(SerialPort&&) noexcept;
  SerialPort& operator=(SerialPort&&) noexcept;
  ~SerialPort();  // closes

  // Limits how long one read waits for bytes; without it a read waits until
  // its own deadline.
  Status setReadTimeout(std::chrono::milliseconds timeout);

  // Waits until bytes arrive, the read time-out passes or `until` passes,
  // whichever comes first, and returns what arrived (0 bytes: nothing in time).
  // A hang-up of the device is an error at once.
  Result<std::size_t> read(std::span<char> into, Clock::time_point until = Clock::time_point::max());

  // Writes every byte.
  Status write(std::string_view bytes);

  // Releases the lock and the descriptor; safe to call twice.
  void close();

 private:
  struct Impl;
  explicit SerialPort(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Device paths ("/dev/ttyUSB0") of the serial ports present, from the kernel's
// tty class: terminals that have a device behind them, without the UART slots
// the kernel reserves but found no chip for. Sorted by name, numbers in
// numeric order.
Result<std::vector<std::string>> listSerialPorts(const std::filesystem::path& ttyClassDir = kTtyClassDir);

}  // namespace corvalen::modem
