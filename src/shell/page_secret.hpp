// The window's page secret: the injected bridge script holds it in its closure
// and puts it before every call message; the native message handler refuses
// a message that does not start with it. The CSP keeps foreign frames and
// scripts out; should one reach the message handler anyway, it cannot call
// the service without the secret, which no page script can read.
#pragma once

#include <sys/random.h>

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvalen::shell {

class PageSecret {
 public:
  // What separates the secret from the call message after it.
  static constexpr char kSeparator = '\n';

  // 32 bytes from the system's random source, as 64 hex digits (safe to
  // write into a script's source).
  PageSecret() {
    std::array<unsigned char, 32> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
      if (n < 0) throw std::runtime_error("no random bytes for the page secret");
      got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      value_.push_back(kHex[b >> 4]);
      value_.push_back(kHex[b & 0xF]);
    }
  }

  const std::string& value() const { return value_; }

  // The call message after the secret and its separator; nothing when the
  // message does not begin with them. Every byte of the secret is compared
  // whatever the first difference, so timing tells nothing of it.
  std::optional<std::string_view> open(std::string_view message) const {
    if (message.size() <= value_.size() || message[value_.size()] != kSeparator) return std::nullopt;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < value_.size(); ++i) {
      difference |= static_cast<unsigned char>(message[i] ^ value_[i]);
    }
    if (difference != 0) return std::nullopt;
    return message.substr(value_.size() + 1);
  }

 private:
  std::string value_;
};

}  // namespace corvalen::shell
