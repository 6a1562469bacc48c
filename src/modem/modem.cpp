#include "modem/modem.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

namespace corvalen::modem {
namespace {

using Clock = SerialPort::Clock;

constexpr std::string_view kProbe = "AT\r";
constexpr std::string_view kTextMode = "AT+CMGF=1\r";
constexpr std::string_view kOk = "OK";
constexpr std::string_view kPrompt = ">";
constexpr std::string_view kError = "ERROR";
constexpr std::string_view kAccepted = "+CMGS:";
constexpr char kEndOfMessage = '\x1A';  // Ctrl-Z
constexpr char kEscape = '\x1B';        // cancels the message being typed
constexpr std::size_t kReadBuffer = 4096;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

enum class Reply { skip, success, failure };

// The one buffered reader of an operation. Bytes that arrive after the
// decisive line of one step stay here for the next step.
class ReplyReader {
 public:
  explicit ReplyReader(SerialPort& port) : port_(port) {}

  // Hands trimmed reply lines to `judge` until it decides. Gives up (nullopt)
  // when `limit` has passed or a read fails (then `readFailure` tells why). With `promptCounts`, the text
  // received since the last line feed is judged as a line too, because the
  // modem's prompt "> " has no line end.
  template <class Judge>
  std::optional<Reply> await(Clock::duration limit, Judge judge, bool promptCounts = false) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        Reply reply = judge(trim(std::string_view(pending_).substr(0, end + 1)));
        pending_.erase(0, end + 1);
        if (reply != Reply::skip) return reply;
      }
      if (promptCounts && !pending_.empty()) {
        if (Reply reply = judge(trim(pending_)); reply != Reply::skip) {
          pending_.clear();
          return reply;
        }
      }
      if (Clock::now() >= deadline) return std::nullopt;
      auto got = port_.read(buffer_, deadline);
      if (!got) {
        readFailure_ = got.error();
        return std::nullopt;
      }
      pending_.append(buffer_.data(), *got);
    }
  }

  // Why the last wait gave up early: a failed read (the device hung up), not the time limit.
  const std::optional<Error>& readFailure() const { return readFailure_; }

 private:
  SerialPort& port_;
  std::optional<Error> readFailure_;
  std::string pending_;
  std::array<char, kReadBuffer> buffer_;
};

// Writes one command and waits for its success text; "ERROR" fails the step.
Status commandStep(SerialPort& port, ReplyReader& reader, std::string_view command, std::string_view success,
                   Clock::duration limit) {
  if (auto written = port.write(command); !written) return wrap("writing command", written.error());
  auto reply = reader.await(
      limit,
      [&](std::string_view line) {
        if (contains(line, success)) return Reply::success;
        if (contains(line, kError)) return Reply::failure;
        return Reply::skip;
      },
      success == kPrompt);
  if (!reply && reader.readFailure()) return wrap("reading the modem's reply", *reader.readFailure());
  if (!reply) return fail(fmt::format("timeout waiting for \"{}\" after command: {}", success, command));
  if (*reply == Reply::failure) return fail(fmt::format("modem returned ERROR for command: {}", command));
  return {};
}

Result<SerialPort> openPort(const std::string& portName, int baudRate) {
  auto port = SerialPort::open(portName, SerialMode{.baudRate = baudRate});
  if (!port) return wrap(fmt::format("opening port {}", portName), port.error());
  return port;
}

// The number goes inside the quotes of AT+CMGS, so it must be a plain number.
bool dialable(std::string_view number) {
  if (number.starts_with('+')) number.remove_prefix(1);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<std::vector<std::string>> ListPorts(const std::filesystem::path& ttyClassDir) {
  auto ports = listSerialPorts(ttyClassDir);
  if (!ports) return wrap("listing serial ports", ports.error());
  return ports;
}

Status TestConnection(const std::string& portName, int baudRate, const Timing& timing) {
  auto port = openPort(portName, baudRate);  // closed by its destructor on every way out
  if (!port) return std::unexpected(port.error());
  if (auto set = port->setReadTimeout(timing.probe); !set) return wrap("setting read timeout", set.error());
  if (auto written = port->write(kProbe); !written) return wrap("sending AT command", written.error());

  // Only "OK" decides; an "ERROR" line is skipped like any other.
  ReplyReader reader(*port);
  auto reply = reader.await(timing.probe, [](std::string_view line) {
    return contains(line, kOk) ? Reply::success : Reply::skip;
  });
  if (!reply && reader.readFailure()) return wrap("reading the modem's reply", *reader.readFailure());
  if (reply != Reply::success) return fail("modem did not respond with OK within 5 seconds");
  return {};
}

std::string NormaliseKenyanNumber(std::string_view phone) {
  std::string number;
  std::copy_if(phone.begin(), phone.end(), std::back_inserter(number), [](char c) { return c != ' ' && c != '-'; });
  if (number.starts_with('+')) return number;
  if (number.starts_with("254") && number.size() == 12) return "+" + number;
  if ((number.starts_with("07") || number.starts_with("01")) && number.size() == 10) return "+254" + number.substr(1);
  return number;
}

Status SendSMS(const std::string& portName, int baudRate, std::string_view phone, std::string_view message,
               const Timing& timing) {
  std::string number = NormaliseKenyanNumber(phone);
  if (!dialable(number)) {
    return fail(fmt::format("invalid phone number \"{}\": use digits only, optionally after a leading +", number));
  }
  if (contains(message, std::string_view(&kEndOfMessage, 1)) || contains(message, std::string_view(&kEscape, 1))) {
    return fail("message must not contain Ctrl-Z (0x1A) or Esc (0x1B): the modem would end or cancel it there");
  }

  auto port = openPort(portName, baudRate);  // closed by its destructor on every way out
  if (!port) return std::unexpected(port.error());
  if (auto set = port->setReadTimeout(timing.acceptance); !set) return wrap("setting read timeout", set.error());

  ReplyReader reader(*port);
  if (auto step = commandStep(*port, reader, kTextMode, kOk, timing.step); !step) {
    return wrap("setting text mode", step.error());
  }
  std::string recipient = fmt::format("AT+CMGS=\"{}\"\r", number);
  if (auto step = commandStep(*port, reader, recipient, kPrompt, timing.step); !step) {
    return wrap("sending recipient", step.error());
  }

  std::string body;
  body.reserve(message.size() + 1);
  body.append(message).push_back(kEndOfMessage);
  if (auto written = port->write(body); !written) return wrap("sending message body", written.error());

  auto reply = reader.await(timing.acceptance, [](std::string_view line) {
    if (line.starts_with(kAccepted)) return Reply::success;  // the message reference after it is not used
    if (contains(line, kError)) return Reply::failure;
    return Reply::skip;
  });
  if (!reply && reader.readFailure()) return wrap("reading the modem's reply", *reader.readFailure());
  if (!reply) return fail("timeout waiting for +CMGS response (30s)");
  if (*reply == Reply::failure) return fail("modem returned ERROR after sending message");
  return {};
}

}  // namespace corvalen::modem
