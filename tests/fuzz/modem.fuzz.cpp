// The modem driver's reply reader on whatever a modem (or a device posing as
// one) sends: the input is all the modem says during one probe or one send,
// there on the line from the start, as unsolicited lines and early replies
// are. The driver runs its real dialogue over a pseudo-terminal with short
// waits. A success must rest on what a modem would have said.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modem/modem.hpp"

namespace modem = corvalen::modem;
using namespace std::chrono_literals;

namespace {

// A broken expectation is a finding: say which, then crash for libFuzzer.
void fails(int line) {
  std::fprintf(stderr, "expectation at line %d does not hold\n", line);
  std::abort();
}
#define check(condition) ((condition) ? void() : fails(__LINE__))

// One pseudo-terminal for the whole run; the slave end stays open (raw) so
// that the line keeps its settings between the driver's opens.
struct Line {
  int master = -1;
  int slave = -1;
  std::string port;

  Line() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    check(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    char name[64];
    check(::ptsname_r(master, name, sizeof name) == 0);
    port = name;
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    check(slave >= 0);
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
  }

  // Puts all of `text` on the line for the driver to read. The master is
  // non-blocking and the terminal may take a write in parts (its buffers
  // drain to the reading side on a kernel worker): wait for room and go on.
  void say(std::string_view text) {
    for (std::size_t put = 0; put < text.size();) {
      ssize_t n = ::write(master, text.data() + put, text.size() - put);
      if (n > 0) {
        put += static_cast<std::size_t>(n);
        continue;
      }
      check(n < 0 && (errno == EAGAIN || errno == EINTR));
      pollfd room{master, POLLOUT, 0};
      check(::poll(&room, 1, 10000) >= 0 || errno == EINTR);
    }
  }

  // What the driver wrote since the last call.
  std::string drain() {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
};

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static Line* line = new Line;
  if (size < 1) return 0;
  // A pseudo-terminal holds 4 KB unread; a real modem says far less per step.
  const std::string said(reinterpret_cast<const char*>(bytes) + 1, std::min<std::size_t>(size - 1, 4000));
  ::tcflush(line->slave, TCIOFLUSH);
  line->drain();
  line->say(said);

  const modem::Timing quick{.probe = 2ms, .step = 2ms, .acceptance = 2ms};
  if (bytes[0] & 1) {
    auto probed = modem::TestConnection(line->port, 9600, quick);
    if (probed) check(has(said, "OK"));
  } else {
    auto sent = modem::SendSMS(line->port, 9600, "0712 345 678", "Habari", quick);
    std::string written = line->drain();
    if (sent) {
      check(has(said, "OK") && has(said, ">") && has(said, "+CMGS:"));
      check(has(written, "AT+CMGS=\"+254712345678\"\r") && has(written, "Habari\x1A"));
    }
  }
  return 0;
}
