// What a reply body is, read once and building nothing: whether it is JSON,
// whether it is an envelope (an object with "success", "data" or "error"),
// and where the bytes of its `data` value lie.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvalen::api {

struct ReplyShape {
  bool envelope = false;                // an object with "success", "data" or "error"
  std::optional<std::string_view> data;  // the `data` value's bytes, when there is one
  std::size_t dataListSize = 0;          // its elements, when it is a list
};

// Nothing when the body is not JSON. A `data` that cannot be told apart (a
// repeated key, a key written with escapes) is left unlocated.
std::optional<ReplyShape> replyShape(std::string_view body);

}  // namespace corvalen::api
