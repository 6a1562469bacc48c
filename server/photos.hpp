// Student photos: checked by decoding them, stored once in full, and shrunk
// to a small thumbnail for lists.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalen::server::photos {

inline constexpr std::size_t kMaxBytes = 1536u << 10;  // 1.5 MiB of image
inline constexpr int kMaxSide = 8000;                   // pixels, either side
inline constexpr int kThumbnailSide = 64;               // a 32-pixel avatar on a double-density screen

struct Stored {
  std::string full;       // the image as sent, as a data URL
  std::string thumbnail;  // a square JPEG data URL of a few kilobytes
};

// The image's type by its first bytes ("" when it is none we accept).
std::string_view imageType(std::string_view bytes);

// Checks the image (size, type, that it decodes, its dimensions) and makes its
// thumbnail; the error is a message for the user.
Result<Stored> fromBytes(std::string_view bytes);
// The same for a "data:image/...;base64,..." URL; any other text is refused
// (an outside address would make every client fetch it).
Result<Stored> fromDataUrl(std::string_view url);

}  // namespace corvalen::server::photos
