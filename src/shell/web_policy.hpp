// What both shells tell the web view about the pages they serve.
#pragma once

#include <string_view>

namespace corvalen::shell {

// Sent with every served file. Frames are refused outright: the bridge cannot
// tell which frame sent a message, so no foreign frame may ever load. Scripts
// come only from the app itself; the page may still reach the school's server
// (any address the user chooses) for images. No WebSocket: the service holds
// the server's event stream for the page.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; "
    "font-src 'self' data:; "
    "connect-src 'self' http: https:; "
    "media-src 'self' blob: mediastream:; "
    "worker-src 'self' blob:; "
    "frame-src 'none'; "
    "frame-ancestors 'none'; "
    "object-src 'none'; "
    "base-uri 'none'; "
    "form-action 'self'";

// Addresses the system browser may be asked to open (the update download,
// links the page offers). Anything else leaving the app is simply refused.
inline bool isExternalWebAddress(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

}  // namespace corvalen::shell
