/*
 * Loads a school's SMS settings from sms_config and seals gateway API keys with a libsodium
 * secretbox. The first read of a school's settings creates its row and gives it a fresh callback
 * secret. The secretbox key lives in a file beside the database, and SecretBox::forDatabase must
 * produce it before seal or open can be used. The sealed text that seal returns is what
 * SchoolConfig::sealedKey holds. gatewaySettings joins the two for the gateway client: it unseals
 * the key and builds the delivery-report address that carries the school's callback secret.
 */
#include "areas/sms/sms_config.hpp"

#include <sodium.h>

#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvalen::server::sms {

SchoolConfig loadConfig(db::Connection& conn, std::int64_t schoolId) {
  // INSERT OR IGNORE leaves an existing row untouched and reports zero changes. So the secret
  // below is made only on the first read, and later reads keep the secret the gateway already
  // uses.
  std::int64_t created = conn.run("INSERT OR IGNORE INTO sms_config (school_id, callback_secret) VALUES (?, ?)",
                                  {schoolId, std::string()});
  if (created > 0) {
    // Each school's delivery reports carry a secret of their own.
    unsigned char raw[24];
    randombytes_buf(raw, sizeof raw);
    // The 24 random bytes become 48 hex characters plus the NUL that sodium_bin2hex writes, hence
    // the 49-byte buffer.
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    conn.run("UPDATE sms_config SET callback_secret = ? WHERE school_id = ?", {std::string(hex), schoolId});
  }
  db::Query q(conn,
              "SELECT provider, username, sender_id, api_key_sealed, modem_port, modem_baud, africastalking_url, "
              "twilio_url, callback_url, callback_secret, price_cents, critical_cents FROM sms_config WHERE school_id = ?");
  q.bind(1, schoolId);
  SchoolConfig c;
  // With no row, the struct's defaults are returned, such as provider "log_only" and 150 cents a
  // part.
  if (!q.next()) return c;
  c.provider = q.text(0);
  c.username = q.text(1);
  c.senderId = q.text(2);
  c.sealedKey = q.text(3);
  c.modemPort = q.text(4);
  c.modemBaud = q.i64(5);
  c.africastalkingUrl = q.text(6);
  c.twilioUrl = q.text(7);
  c.callbackUrl = q.text(8);
  c.callbackSecret = q.text(9);
  c.priceCents = q.i64(10);
  c.criticalCents = q.i64(11);
  return c;
}

SecretBox SecretBox::forDatabase(const std::string& dbPath) {
  // sodium_init must succeed before the random and key calls below; calling it again on a later
  // use does no harm.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  SecretBox box;
  // Without a file path the key is random for this process only, so anything sealed with it cannot
  // be opened after a restart.
  if (dbPath.empty() || dbPath == ":memory:") {
    randombytes_buf(box.key_.data(), box.key_.size());
    return box;
  }
  const std::string path = dbPath + ".sms-key";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = ::read(fd, box.key_.data(), box.key_.size());
    ::close(fd);
    // A key file that does not hold exactly the 32 key bytes is refused rather than padded or
    // replaced.
    if (n == static_cast<ssize_t>(box.key_.size())) return box;
    throw std::runtime_error("the SMS key file " + path + " is damaged");
  }
  crypto_secretbox_keygen(box.key_.data());
  // O_EXCL makes the create fail when the file already exists, so two starts cannot both write a
  // key; mode 0600 limits it to the server's user.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Another server start won the race: use its key.
    return forDatabase(dbPath);
  }
  bool whole = ::write(fd, box.key_.data(), box.key_.size()) == static_cast<ssize_t>(box.key_.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("could not write the SMS key file " + path);
  return box;
}

std::string SecretBox::seal(std::string_view plain) const {
  // The layout is nonce, then MAC, then ciphertext: a 10-byte key takes 24 + 16 + 10 = 50 bytes.
  std::string raw(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
  randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), bytes, key_.data());
  // For those 50 bytes the encoded length is 68 characters plus a NUL, 69 in all; the resize below
  // drops the NUL.
  std::string text(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, raw.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
  std::string raw(sealed.size(), '\0');
  std::size_t len = 0;
  // Decoding never yields more bytes than the text has characters, so sealed.size() bounds the
  // buffer. Anything shorter than nonce plus MAC cannot be a sealed value.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), sealed.data(), sealed.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The MAC is checked before any plaintext is accepted, so a wrong key or altered text returns
  // nothing here.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), bytes + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, bytes, key_.data()) != 0)
    return std::nullopt;
  return plain;
}

std::string deliveryReportUrl(const SchoolConfig& config, std::int64_t schoolId, std::string_view listeningUrl) {
  // Trailing slashes are stripped so that the fixed path joins with exactly one slash.
  std::string base = config.callbackUrl.empty() ? std::string(listeningUrl) : config.callbackUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return fmt::format("{}/edu/api/v1/sms/delivery-reports/{}?secret={}", base, schoolId, config.callbackSecret);
}

GatewaySettings gatewaySettings(const SchoolConfig& config, const SecretBox& box, std::int64_t schoolId,
                                std::string_view listeningUrl) {
  GatewaySettings s;
  s.provider = config.provider;
  // Every provider other than "twilio" gets africastalkingUrl, including local_sim and log_only.
  s.baseUrl = config.provider == "twilio" ? config.twilioUrl : config.africastalkingUrl;
  while (!s.baseUrl.empty() && s.baseUrl.back() == '/') s.baseUrl.pop_back();
  s.username = config.username;
  // A key that does not open becomes an empty key rather than an error.
  s.apiKey = config.sealedKey.empty() ? "" : box.open(config.sealedKey).value_or("");
  s.senderId = config.senderId;
  s.callbackUrl = deliveryReportUrl(config, schoolId, listeningUrl);
  return s;
}

}  // namespace corvalen::server::sms
