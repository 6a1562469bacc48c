/*
 * Plays a GSM modem on the master side of a pseudo-terminal, so the driver under test opens the
 * slave path just as it would a serial port. The constructor builds the terminal pair, makes the
 * slave raw, creates a stop eventfd and starts a thread in run(). That thread cuts incoming bytes
 * into commands or message bodies, records each one and lets handle() answer it according to the
 * current behaviour. Recorded entries and the behaviour are shared with the test's thread under
 * mutex_, and changed_ wakes waitForReceived(). The parsing state is used by the thread alone, and
 * the destructor stops and joins the thread before closing the descriptors.
 */
#include "modem_simulator.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace corvalen::modem::testing {
namespace {

constexpr char kEndOfMessage = '\x1A';
constexpr char kEscape = '\x1B';

// Turns the errno left by the failed call into a std::system_error, so a setup failure reaches the
// test as an exception.
[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

ModemSimulator::ModemSimulator(Behaviour behaviour) : behaviour_(behaviour) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // grantpt and unlockpt must both succeed before the slave can be opened; any of the three
  // failures is reported under one name.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throwErrno("posix_openpt");
  char name[64];
  if (::ptsname_r(master_, name, sizeof name) != 0) throwErrno("ptsname_r");
  port_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throwErrno("open slave");
  // Raw from the start, so nothing is echoed before the driver sets its own mode.
  termios settings{};
  ::tcgetattr(slave_, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave_, TCSANOW, &settings);
  // The eventfd is the thread's second wake-up source; without it, the poll in run() would wait
  // forever.
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) throwErrno("eventfd");
  // The thread is started last, so run() sees every descriptor already set.
  thread_ = std::thread([this] { run(); });
}

ModemSimulator::~ModemSimulator() {
  std::uint64_t one = 1;
  // Adding one to the eventfd counter makes it readable, and run() takes that as the order to
  // return.
  [[maybe_unused]] auto ignored = ::write(stop_, &one, sizeof one);
  thread_.join();
  // master_ is -1 here after a hang-up, hence the check.
  for (int fd : {master_, slave_, stop_}) {
    if (fd >= 0) ::close(fd);
  }
}

void ModemSimulator::setBehaviour(Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

std::vector<std::string> ModemSimulator::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ModemSimulator::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool ModemSimulator::waitForReceived(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked before any wait and again after each notify from run(), so entries
  // already present count at once. For example, count 2 with two entries recorded returns true
  // without waiting.
  return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

void ModemSimulator::run() {
  char chunk[4096];
  for (;;) {
    // Waits with no time-out on both the master and the stop eventfd.
    pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins even when driver bytes are waiting as well.
    if (fds[1].revents) return;
    ssize_t got = ::read(master_, chunk, sizeof chunk);
    // Zero bytes, or any error other than EINTR or EAGAIN, ends the thread.
    if (got <= 0) {
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return;
    }
    input_.append(chunk, static_cast<std::size_t>(got));

    // Commands end with a carriage return; a message body ends with Ctrl-Z (or Esc, which cancels it).
    for (;;) {
      // Which terminator counts depends on inBody_, which handle() sets after an AT+CMGS command.
      // For example, input "AT\rAT+CMGF=1\r" yields "AT\r" on the first pass and "AT+CMGF=1\r" on
      // the second.
      std::size_t end = inBody_ ? input_.find_first_of(std::string{kEndOfMessage, kEscape}) : input_.find('\r');
      if (end == std::string::npos) break;
      // The terminator stays in the entry, so tests compare against text such as "Hello\x1A", and
      // handle() can tell Esc from Ctrl-Z by the last byte.
      std::string request = input_.substr(0, end + 1);
      input_.erase(0, end + 1);
      Behaviour behaviour;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
        // The behaviour is copied under the same lock, so a setBehaviour() call from the test
        // takes effect from the next entry on.
        behaviour = behaviour_;
      }
      changed_.notify_all();
      handle(request, behaviour);
      // handle() sets master_ to -1 when it hangs up; any leftover input is dropped and the thread
      // ends.
      if (master_ < 0) return;  // hung up
    }
  }
}

void ModemSimulator::handle(const std::string& request, Behaviour behaviour) {
  using enum Behaviour;
  // silent returns before the body state is touched, so AT+CMGS never puts it into body mode.
  if (behaviour == silent) return;
  if (behaviour == slow) std::this_thread::sleep_for(slowDelay);
  if (behaviour == echo) send(request);

  constexpr std::string_view ok = "\r\nOK\r\n";
  constexpr std::string_view error = "\r\nERROR\r\n";

  // Any entry that arrives while inBody_ is set is treated as the body. The flag is cleared first,
  // so the next entry is parsed as a command whatever answer follows.
  if (inBody_) {
    inBody_ = false;
    if (request.back() == kEscape) return send(ok);  // cancelled
    switch (behaviour) {
      case messageServiceError:
        return send("\r\n+CMS ERROR: 500\r\n");
      case paddedAcceptance:
        return send("\r\n   +CMGS: 12   \r\n\r\nOK\r\n");
      case noAcceptance:
        return;
      case hangUpAfterBody:
        ::close(master_);
        master_ = -1;
        return;
      default:
        return send("\r\n+CMGS: 12\r\n\r\nOK\r\n");
    }
  }

  // Only these exact commands and AT+CMGS get an answer other than ERROR; anything else falls
  // through to the final send(error).
  if (request == "AT\r") return send(behaviour == probeError ? error : ok);
  if (request == "AT+CMGF=1\r") return send(behaviour == textModeError ? error : ok);
  if (request.starts_with("AT+CMGS=")) {
    if (behaviour == noPrompt) return;
    inBody_ = true;
    if (behaviour == splitPrompt) {
      // Pauses between the pieces so that the driver sees them in separate reads.
      for (std::string_view piece : {"\r\n", ">", " "}) {
        send(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return;
    }
    return send("\r\n> ");
  }
  send(error);
}

void ModemSimulator::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace corvalen::modem::testing
