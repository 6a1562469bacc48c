#include "modem/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <system_error>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/write.hpp>

namespace corvalen::modem {
namespace {

namespace asio = boost::asio;
using Option = asio::serial_port_base;

constexpr std::string_view kPortNotOpen = "Serial port is not open";

std::string errnoText(int code) { return std::generic_category().message(code); }

// The platform's reason for a failed open(2), in the words the user sees.
std::string openFailure(int code) {
  switch (code) {
    case EBUSY:  // another opener set TIOCEXCL
      return std::string(kPortBusy);
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return std::string(kPortNotFound);
    case EACCES:
    case EPERM:
      return std::string(kPermissionDenied);
    case EISDIR:
    case ENOTTY:
      return std::string(kInvalidPort);
    default:
      return errnoText(code);
  }
}

// Text for a failed read or write; EIO is what a tty gives once hung up.
std::string transferFailure(const boost::system::error_code& ec) {
  if (ec == asio::error::eof || ec.value() == EIO) return std::string(kPortHungUp);
  return ec.message();
}

// Owns a descriptor until it is handed to Asio.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Sort key that puts "ttyS2" before "ttyS10".
std::pair<std::string_view, unsigned long> nameOrder(std::string_view name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  std::string_view number = name.substr(digits);
  if (number.empty() || number.size() > 9) return {name, 0};
  return {name.substr(0, digits), std::stoul(std::string(number))};
}

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

struct SerialPort::Impl {
  asio::io_context io;
  asio::serial_port port{io};
  std::optional<std::chrono::milliseconds> readTimeout;

  void close() {
    if (!port.is_open()) return;
    // Exclusive mode outlives our descriptor while anyone else holds the tty open.
    ::ioctl(port.native_handle(), TIOCNXCL);
    boost::system::error_code ignored;
    port.close(ignored);  // closing the descriptor also drops the flock
  }
};

SerialPort::SerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SerialPort::SerialPort(SerialPort&&) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
SerialPort::~SerialPort() { close(); }

Result<SerialPort> SerialPort::open(const std::string& name, const SerialMode& mode) {
  // Close-on-exec: a child process must never inherit the port and its lock.
  Descriptor fd{::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (fd.fd < 0) return fail(openFailure(errno));

  // The lock is what keeps two callers apart; TIOCEXCL adds the same for
  // programs that do not lock, except those running as root.
  if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    return fail(errno == EWOULDBLOCK ? std::string(kPortBusy) : errnoText(errno));
  }
  termios settings{};
  if (::tcgetattr(fd.fd, &settings) != 0 || ::ioctl(fd.fd, TIOCEXCL) != 0) return fail(std::string(kInvalidPort));

  // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(fd.fd, TCSANOW, &settings) != 0) return fail(std::string(kInvalidPort));

  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  impl->port.assign(fd.fd, ec);
  if (ec) return fail(ec.message());
  fd.release();
  SerialPort port(std::move(impl));

  if (mode.baudRate < 0) return fail(std::string(kInvalidPort));
  auto& serial = port.impl_->port;
  auto apply = [&](const auto& option) {
    if (!ec) serial.set_option(option, ec);
  };
  apply(Option::baud_rate(mode.baudRate == 0 ? 9600u : static_cast<unsigned>(mode.baudRate)));
  apply(Option::character_size(8));
  apply(Option::parity(Option::parity::none));
  apply(Option::stop_bits(Option::stop_bits::one));
  apply(Option::flow_control(Option::flow_control::none));
  if (ec) return fail(std::string(kInvalidPort));

  // A pseudo-terminal has no modem-control lines; that is not an error.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(serial.native_handle(), TIOCMBIS, &lines);
  return port;
}

Status SerialPort::setReadTimeout(std::chrono::milliseconds timeout) {
  if (!impl_ || !impl_->port.is_open()) return fail(std::string(kPortNotOpen));
  if (timeout.count() < 0) return fail("read time-out must not be negative");
  impl_->readTimeout = timeout;
  return {};
}

Result<std::size_t> SerialPort::read(std::span<char> into, Clock::time_point until) {
  if (!impl_ || !impl_->port.is_open()) return fail(std::string(kPortNotOpen));
  if (impl_->readTimeout) until = std::min(until, Clock::now() + *impl_->readTimeout);

  pollfd wait{impl_->port.native_handle(), POLLIN, 0};
  for (;;) {
    int timeoutMs = -1;
    if (until != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return 0;
      timeoutMs = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    int ready = ::poll(&wait, 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(errnoText(errno));
    }
    if (ready == 0) continue;  // the loop head decides whether time is up
    if (wait.revents & POLLNVAL) return fail(std::string(kPortNotOpen));
    // A hang-up without data waiting ends the read at once; bytes that came
    // before it are still handed out first.
    if (!(wait.revents & POLLIN)) return fail(std::string(kPortHungUp));

    boost::system::error_code ec;
    std::size_t got = impl_->port.read_some(asio::buffer(into.data(), into.size()), ec);
    if (!ec) return got;
    if (ec == asio::error::would_block || ec == asio::error::interrupted) continue;
    return fail(transferFailure(ec));
  }
}

Status SerialPort::write(std::string_view bytes) {
  if (!impl_ || !impl_->port.is_open()) return fail(std::string(kPortNotOpen));
  boost::system::error_code ec;
  asio::write(impl_->port, asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec) return fail(transferFailure(ec));
  return {};
}

void SerialPort::close() {
  if (impl_) impl_->close();
}

Result<std::vector<std::string>> listSerialPorts(const std::filesystem::path& ttyClassDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> ports;
  std::error_code ec;
  for (fs::directory_iterator it(ttyClassDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& tty = it->path();
    std::error_code ignored;
    // Virtual consoles, ptmx and the like have no device behind them.
    if (!fs::exists(tty / "device", ignored)) continue;
    // The kernel keeps UART slots it found no chip for, with type 0 ("unknown").
    if (firstLine(tty / "type") == "0") continue;
    ports.push_back("/dev/" + tty.filename().string());
  }
  if (ec) return fail(ec.message());
  std::sort(ports.begin(), ports.end(),
            [](const std::string& a, const std::string& b) { return nameOrder(a) < nameOrder(b); });
  return ports;
}

}  // namespace corvalen::modem
