// The serial-port layer on its own: line settings, locking, waits, hang-up and listing.
#include "modem/serial_port.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "modem_simulator.hpp"

namespace corvalen::modem {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Behaviour;
using testing::ModemSimulator;

// The terminal's settings as another opener of the same device sees them.
termios settingsOf(const std::string& device) {
  // Terminal settings belong to the device, not to the descriptor, so this separate open reads
  // back what the port under test applied.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  termios settings{};
  ::tcgetattr(fd, &settings);
  ::close(fd);
  return settings;
}

fs::path scratchDir(std::string_view name) {
  // The process id in the name keeps parallel runs apart, and the removal first means each test
  // starts with an empty directory.
  fs::path dir = fs::temp_directory_path() / ("corvalen-modem-" + std::to_string(::getpid()) + "-" + std::string(name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(SerialPort, OpensRaw8N1AtTheChosenSpeed) {
  ModemSimulator modem;
  struct Case {
    int baud;
    speed_t speed;
  };
  // A baud rate of 0 is expected to give 9600.
  for (auto [baud, speed] : {Case{0, B9600}, Case{115200, B115200}}) {
    auto port = SerialPort::open(modem.port(), {.baudRate = baud});
    ASSERT_TRUE(port) << port.error().message;
    termios settings = settingsOf(modem.port());
    EXPECT_EQ(cfgetospeed(&settings), speed) << baud;
    // The mask covers size, parity, stop bits and hardware flow control, and only CS8 may remain:
    // eight data bits, no parity, one stop bit and no RTS/CTS.
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    // No software flow control, no CR-to-NL translation, no echo and no line buffering, so modem
    // replies reach the reader byte for byte.
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(settings.c_lflag & (ECHO | ICANON), 0u);
  }
}

TEST(SerialPort, RefusesWhatCannotBeAModem) {
  fs::path file = scratchDir("plain") / "not-a-tty";
  std::ofstream(file) << "x";
  ModemSimulator modem;
  struct Case {
    std::string name;
    int baud;
    std::string_view expected;
  };
  // A regular file is refused as not a terminal, and so are an unsupported speed and a negative
  // one; only a missing path gets kPortNotFound.
  const Case cases[] = {
      {file.string(), 9600, kInvalidPort},
      {modem.port(), 12345, kInvalidPort},  // a speed the line cannot take
      {modem.port(), -9600, kInvalidPort},
      {"/dev/corvalen-no-such-port", 9600, kPortNotFound},
  };
  for (const auto& c : cases) {
    auto port = SerialPort::open(c.name, {.baudRate = c.baud});
    ASSERT_FALSE(port) << c.name;
    EXPECT_EQ(port.error().message, c.expected) << c.name << " at " << c.baud;
  }
  // None of the refusals kept the port.
  EXPECT_TRUE(SerialPort::open(modem.port(), {}));
}

TEST(SerialPort, OneOpenerAtATime) {
  ModemSimulator modem;
  auto first = SerialPort::open(modem.port(), {});
  ASSERT_TRUE(first);
  auto second = SerialPort::open(modem.port(), {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, kPortBusy);

  // Closing the first holder releases the port to the next opener.
  first->close();
  EXPECT_TRUE(SerialPort::open(modem.port(), {}));
}

TEST(SerialPort, ReadWaitsNoLongerThanItsTimeOut) {
  ModemSimulator modem(Behaviour::silent);
  auto port = SerialPort::open(modem.port(), {});
  ASSERT_TRUE(port);
  // With a silent modem and a 20 ms time-out, the read returns success with zero bytes instead of
  // blocking.
  ASSERT_TRUE(port->setReadTimeout(20ms));
  std::array<char, 16> buffer{};
  auto got = port->read(buffer);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, 0u);
}

TEST(SerialPort, HangUpIsAnErrorNotAnEmptyRead) {
  ModemSimulator modem(Behaviour::hangUpAfterBody);
  auto port = SerialPort::open(modem.port(), {});
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->write("AT+CMGS=\"+254712345678\"\r"));
  std::array<char, 16> buffer{};
  // Reading the prompt before writing the body puts the simulator into body mode, so the body
  // triggers the hang-up.
  auto prompt = port->read(buffer, SerialPort::Clock::now() + 2s);
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(port->write("Hello\x1A"));  // the modem hangs up here

  // Reads until the hang-up shows; an empty read instead would spin to the deadline.
  auto deadline = SerialPort::Clock::now() + 5s;
  Result<std::size_t> got;
  // The loop ends on the first error or at the deadline; the assertions then require that error to
  // be kPortHungUp.
  do {
    got = port->read(buffer, deadline);
  } while (got && SerialPort::Clock::now() < deadline);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, kPortHungUp);
}

TEST(SerialPortList, ListsDevicesButNotVirtualTerminalsOrEmptySlots) {
  fs::path sys = scratchDir("sys");
  // Builds a fake class directory for the lister: a "device" entry marks a present device, and a
  // "type" file holds the chip type where there is one.
  auto tty = [&](std::string name, bool device, std::string type = "") {
    fs::create_directories(sys / name);
    if (device) fs::create_directories(sys / name / "device");
    if (!type.empty()) std::ofstream(sys / name / "type") << type << '\n';
  };
  tty("tty0", false);             // virtual console
  tty("ptmx", false);
  tty("ttyS0", true, "4");        // a 16550A chip
  tty("ttyS1", true, "0");        // a slot with no chip
  tty("ttyS10", true, "4");
  tty("ttyS2", true, "4");
  tty("ttyUSB0", true);           // USB modems have no type
  tty("ttyACM0", true);

  auto ports = listSerialPorts(sys);
  ASSERT_TRUE(ports) << ports.error().message;
  // Ordered by name, with numbers compared as numbers, so ttyS2 comes before ttyS10. ttyS1 is left
  // out for its type 0, and tty0 and ptmx for having no device entry.
  EXPECT_EQ(*ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10",
                                              "/dev/ttyUSB0"}));
  fs::remove_all(sys);
}

}  // namespace
}  // namespace corvalen::modem
