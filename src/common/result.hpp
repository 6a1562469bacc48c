// Errors are values: every fallible routine returns Result<T> (or Status) whose
// error is the text the user will eventually read. Each layer puts its own
// context in front of the lower layer's text with wrap().
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace corvalen {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// "context: lower text", the one way layers add their context.
inline std::unexpected<Error> wrap(std::string_view context, const Error& inner) {
  std::string text;
  text.reserve(context.size() + 2 + inner.message.size());
  text.append(context).append(": ").append(inner.message);
  return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace corvalen
