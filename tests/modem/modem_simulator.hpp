// A GSM modem played on the master side of a pseudo-terminal, in a thread of
// its own. The driver opens the slave side (port()) exactly as it would open
// a real modem's serial port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvalen::modem::testing {

enum class Behaviour {
  good,                 // OK, the "> " prompt, then "+CMGS: 12" and OK
  echo,                 // like good, but echoes every command and the body first
  probeError,           // answers AT with ERROR
  textModeError,        // answers AT+CMGF=1 with ERROR
  noPrompt,             // never shows the prompt after AT+CMGS
  splitPrompt,          // the prompt arrives in three writes: CR LF, ">", " "
  messageServiceError,  // "+CMS ERROR: 500" after the body
  paddedAcceptance,     // "   +CMGS: 12   " after the body
  noAcceptance,         // says nothing after the body
  silent,               // never answers anything
  slow,                 // like good, but every answer comes after slowDelay
  hangUpAfterBody,      // closes its end of the line when the body arrives
};

class ModemSimulator {
 public:
  static constexpr std::chrono::milliseconds slowDelay{100};

  explicit ModemSimulator(Behaviour behaviour = Behaviour::good);
  ~ModemSimulator();
  ModemSimulator(const ModemSimulator&) = delete;
  ModemSimulator& operator=(const ModemSimulator&) = delete;

  // Device path of the slave side, e.g. "/dev/pts/3".
  const std::string& port() const { return port_; }

  void setBehaviour(Behaviour behaviour);

  // What the driver wrote, one entry per command (with its carriage return)
  // or message body (with its Ctrl-Z).
  std::vector<std::string> received() const;
  void clearReceived();

  // Waits until at least `count` entries have arrived; false if `limit` passes first.
  bool waitForReceived(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void run();
  void handle(const std::string& request, Behaviour behaviour);
  void send(std::string_view bytes);

  int master_ = -1;
  int slave_ = -1;  // held open so that the master never sees a hang-up between the driver's calls
  int stop_ = -1;   // eventfd that ends the thread
  std::string port_;
  std::string input_;
  bool inBody_ = false;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Behaviour behaviour_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace corvalen::modem::testing
