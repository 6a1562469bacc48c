// Secrets at rest: sealed with libsodium's secretbox under the server's own
// key, kept in a file beside the database (CORVALEN_SECRET_KEY_FILE moves it)
// and created with owner-only rights on first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvalen::server::fees {

// Nonce and ciphertext, in base64.
std::string seal(std::string_view dbPath, std::string_view secret);
// The secret, or nothing when the bytes were not sealed under this key.
std::optional<std::string> unseal(std::string_view dbPath, std::string_view sealed);

}  // namespace corvalen::server::fees
