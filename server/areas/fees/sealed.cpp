/*
 * Secrets are encrypted with libsodium's secretbox under one key per resolved key path, which is
 * read once and then cached for the life of the process. seal and unseal both get their key from
 * loadKey. The first call for a path with no key file creates the file, and this happens whichever
 * of the two is called. seal writes a random nonce followed by the MAC and the ciphertext, all in
 * base64. unseal decodes that text, splits off the nonce and verifies it before returning the
 * plaintext.
 */
#include "areas/fees/sealed.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace corvalen::server::fees {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::string keyPath(std::string_view dbPath) {
  // A non-empty CORVALEN_SECRET_KEY_FILE takes precedence. Otherwise the key sits beside the
  // database, so "school.db" uses "school.db.key".
  if (const char* path = std::getenv("CORVALEN_SECRET_KEY_FILE"); path && *path) return path;
  return std::string(dbPath) + ".key";
}

// Reads the key, or creates it (O_EXCL, mode 0600) when there is none yet.
Key loadKey(std::string_view dbPath) {
  // The mutex and cache are static and keyed by the resolved path, so concurrent first calls in
  // this process do not both generate a key.
  static std::mutex mutex;
  static std::map<std::string, Key> keys;
  std::lock_guard lock(mutex);
  const std::string path = keyPath(dbPath);
  if (auto it = keys.find(path); it != keys.end()) return it->second;
  Key key{};
  if (int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    // Only the first crypto_secretbox_KEYBYTES bytes are read. A shorter file, or a failed read,
    // throws rather than using a partial key.
    if (n != static_cast<ssize_t>(key.size())) throw std::runtime_error("the server's secret key file is damaged");
  } else {
    crypto_secretbox_keygen(key.data());
    // O_EXCL makes creation fail if the file appeared after the open above failed. That case
    // throws instead of overwriting the key.
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 || ::write(out, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
      throw std::runtime_error("could not create the server's secret key file");
    ::close(out);
  }
  keys[path] = key;
  return key;
}

}  // namespace

std::string seal(std::string_view dbPath, std::string_view secret) {
  const Key key = loadKey(dbPath);
  // The output buffer holds the nonce, the MAC and the ciphertext. For a 10-byte secret that is 24
  // + 16 + 10 = 50 bytes.
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(secret.data()),
                        secret.size(), bytes, key.data());
  // The encoded length counts the terminating NUL. For 50 bytes it is 69, and the resize below
  // leaves 68 characters.
  std::string text(sodium_base64_encoded_len(out.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, out.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<std::string> unseal(std::string_view dbPath, std::string_view text) {
  std::string sealed(text.size(), '\0');
  std::size_t length = 0;
  // Base64 never decodes to more bytes than it has characters, so a buffer of text.size() is
  // enough. Because no ignore set is passed, whitespace or any other stray character makes the
  // decode fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  sealed.resize(length);
  // Anything shorter than the nonce plus the MAC cannot hold a sealed value.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const Key key = loadKey(dbPath);
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string out(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The MAC check fails on a different key or on altered bytes, and either case gives nullopt.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), bytes + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, bytes, key.data()) != 0)
    return std::nullopt;
  return out;
}

}  // namespace corvalen::server::fees
