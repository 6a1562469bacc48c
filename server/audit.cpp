/*
 * Writes audit rows. The row's JSON details are first copied by `withoutSecrets`, which walks
 * objects and arrays, puts "[hidden]" in place of any member whose key names a secret, and
 * replaces long strings with their length. The copy is then serialized, and the whole text is cut
 * to a length note if it is too big. A single INSERT then looks up the staff name and stamps the
 * time inside SQL.
 */
#include "audit.hpp"

#include <boost/json.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <fmt/format.h>

namespace corvalen::server::audit {
namespace json = boost::json;

namespace {

// Strings over 300 characters are stored only as "[N characters]"; a 301-character note becomes
// "[301 characters]".
constexpr std::size_t kLongText = 300;
// Applies to the serialized text after secrets are hidden and long strings shortened, not to the
// raw details.
constexpr std::size_t kMaxDetails = 4000;

// Lowercases the key and then matches it two ways: a substring test against kInside, so
// "NewPassword" and "refresh_token" match, and a whole-word test on the underscore-separated
// parts, so "consumer_key" matches through "key" while "keyboard" and "shipping" do not.
bool namesSecret(std::string_view key) {
  static constexpr std::array<std::string_view, 8> kInside = {
      "password", "passwd", "secret", "token", "hash", "passkey", "credential", "apikey"};
  static constexpr std::array<std::string_view, 4> kWholeWords = {"pin", "otp", "key", "cvv"};
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (std::any_of(kInside.begin(), kInside.end(), [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
    return true;
  // "pin" or "key" as a word of a snake_case name ("mpesa_pin", "consumer_key"), not inside "shipping".
  std::size_t start = 0;
  // `<=` lets a trailing underscore produce a final empty word ("pin_" gives "pin" then ""). An
  // empty key yields one empty word, which matches nothing.
  while (start <= lower.size()) {
    std::size_t end = lower.find('_', start);
    std::string_view word = std::string_view(lower).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::find(kWholeWords.begin(), kWholeWords.end(), word) != kWholeWords.end()) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Keys are kept and only values change. A secret-named member is hidden whole, even when it holds
// an object or array. Numbers, booleans, null and short strings come back unchanged.
json::value withoutSecrets(const json::value& value) {
  if (value.is_object()) {
    json::object out;
    for (const auto& [k, v] : value.get_object())
      out[k] = namesSecret(k) ? json::value("[hidden]") : withoutSecrets(v);
    return out;
  }
  if (value.is_array()) {
    json::array out;
    for (const auto& v : value.get_array()) out.push_back(withoutSecrets(v));
    return out;
  }
  if (value.is_string() && value.get_string().size() > kLongText)
    return json::value(fmt::format("[{} characters]", value.get_string().size()));
  return value;
}

// Null details are stored as an empty string. The SQL uses numbered parameters, so ?2 (staffId)
// serves both staff_id and the name lookup. COALESCE gives '' when no staff row matches, as for a
// refused sign-in with staffId 0. created_at is UTC with milliseconds, taken from SQLite's clock.
void record(db::Connection& conn, const Row& row) {
  std::string details;
  if (!row.details.is_null()) {
    details = json::serialize(withoutSecrets(row.details));
    if (details.size() > kMaxDetails) details = fmt::format("[{} characters of details]", details.size());
  }
  conn.run("INSERT INTO audit_logs (school_id, staff_id, staff_name, action, entity_type, entity_id, details, "
           "ip_address, created_at) VALUES (?1, ?2, COALESCE((SELECT name FROM staff WHERE id = ?2), ''), ?3, ?4, "
           "?5, ?6, ?7, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
           {row.schoolId, row.staffId, row.action, row.entityType, row.entityId, details, row.ipAddress});
}

}  // namespace corvalen::server::audit
