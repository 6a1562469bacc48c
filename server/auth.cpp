/*
 * Handles passwords, sessions, permissions and sign-in throttling. Passwords are hashed and
 * checked with libsodium's argon2id. A session is a random token sent to the browser, while the
 * sessions table keeps only its digest; each request hashes its cookie and looks it up with
 * `kSessionInForce` to build a Principal. A Principal carries rights that `effectivePermissions`
 * recomputes from the role plus unexpired overrides. Sign-in attempts pass through `SignInGuard`,
 * which combines three `Throttle` counters (account on address, address, account). Every function
 * that calls libsodium runs `initSodium` first.
 */
#include "auth.hpp"
#include "stream_sessions.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "common_passwords.hpp"

namespace corvalen::server::auth {
namespace {

// libsodium's interactive time cost with 19 MiB of memory (the commonly
// recommended argon2id minimum): about 20 ms per sign-in here.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMemLimit = 19u << 20;

// std::call_once runs sodium_init only once across threads. If the lambda throws, the flag stays
// unset, so a later call tries again.
void initSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  });
}

// sodium_bin2hex writes 2n digits plus a terminating NUL, hence the extra byte and the pop_back.
// 32 bytes become 64 hex digits.
std::string toHex(const unsigned char* bytes, std::size_t n) {
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, n);
  hex.pop_back();
  return hex;
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Built on first use and kept, so the first unknown-account sign-in pays one extra hashing. The
// hash uses the same cost settings as real ones, so checking against it takes as long.
const std::string& dummyHash() {
  static const std::string hash = hashPassword("not a real password");
  return hash;
}

}  // namespace

bool isModule(std::string_view name) {
  return std::find(kModules.begin(), kModules.end(), name) != kModules.end();
}

// The action "delete" maps to the field `remove`; any other text grants nothing.
bool Permission::grants(std::string_view action) const {
  if (action == "view") return view;
  if (action == "create") return create;
  if (action == "edit") return edit;
  if (action == "delete") return remove;
  return false;
}

// Gives mergeRights one writable flag per action name. An unknown action returns null, and the
// override is then ignored.
bool* Permission::flag(std::string_view action) {
  if (action == "view") return &view;
  if (action == "create") return &create;
  if (action == "edit") return &edit;
  if (action == "delete") return &remove;
  return nullptr;
}

bool isAction(std::string_view action) {
  return action == "view" || action == "create" || action == "edit" || action == "delete";
}

// Example: role rows fees{view} and fees{edit} merge to fees{view, edit}. An override fees/edit
// denied then clears edit, and an override library/view allowed adds library with only view on.
// Overrides apply in list order, so the last one for the same flag wins. The std::map produces the
// sorted, one-per-module result.
std::vector<Permission> mergeRights(std::vector<Permission> role, const std::vector<Override>& overrides) {
  std::map<std::string, Permission, std::less<>> byModule;
  for (auto& p : role) {
    auto [it, fresh] = byModule.try_emplace(p.module, p);
    if (!fresh) {  // a module listed twice grants what either entry grants
      it->second.view |= p.view, it->second.create |= p.create;
      it->second.edit |= p.edit, it->second.remove |= p.remove;
    }
  }
  for (const auto& o : overrides) {
    auto it = byModule.try_emplace(o.module, Permission{o.module}).first;
    if (bool* flag = it->second.flag(o.action)) *flag = o.allowed;
  }
  std::vector<Permission> out;
  out.reserve(byModule.size());
  for (auto& [module, p] : byModule) out.push_back(std::move(p));
  return out;
}

// The owner passes every check, including unknown modules. Anyone else needs a matching module
// entry whose flag is set.
bool Principal::allows(std::string_view module, std::string_view action) const {
  if (isOwner) return true;
  return std::any_of(permissions.begin(), permissions.end(), [&](const Permission& p) {
    return p.module == module && p.grants(action);
  });
}

// The output buffer receives a NUL-terminated string that encodes algorithm, salt and cost;
// returning it copies up to that NUL.
std::string hashPassword(std::string_view password) {
  initSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

// The cost settings are read from the stored hash, so hashes made with older settings still
// verify. A malformed hash fails like a wrong password.
bool verifyPassword(const std::string& hash, std::string_view password) {
  initSodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void verifyDummy(std::string_view password) { (void)verifyPassword(dummyHash(), password); }

// The set is built once and holds views into kCommonPasswords rather than copies. Input is
// lowercased before lookup, so only lowercase list entries can ever match. Passwords over 64 bytes
// skip the lookup entirely.
bool isCommonPassword(std::string_view password) {
  static const std::unordered_set<std::string_view> common = [] {
    std::unordered_set<std::string_view> set;
    std::string_view list = kCommonPasswords;
    while (!list.empty()) {
      auto end = list.find('\n');
      std::string_view line = list.substr(0, end);
      if (!line.empty() && line.front() != '#') set.insert(line);
      // A last line without a newline has end == npos, so the rest of the list is consumed and the
      // loop ends.
      list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    return set;
  }();
  if (password.size() > 64) return false;
  std::string lower(password);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return common.contains(lower);
}

// Lengths are bytes, not characters, and the messages spell out kMinPassword and kMaxPassword by
// hand, so change both together. The length checks run first, so oversized input is never
// lowercased. An empty result means the password is acceptable.
std::string passwordProblem(std::string_view password) {
  if (password.size() < kMinPassword) return "must be at least 6 characters";
  if (password.size() > kMaxPassword) return "must be at most 1024 characters";
  if (isCommonPassword(password)) return "is one of the most common passwords; choose one that is harder to guess";
  return "";
}

// Yields 64 hex digits, which is the only length cookieTokenHash accepts.
std::string newSessionToken() {
  initSodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return toHex(bytes, sizeof bytes);
}

// Unkeyed 32-byte BLAKE2b (crypto_generichash) digest, in hex. The same token always gives the
// same digest, which makes it usable as the sessions key.
std::string tokenHash(std::string_view token) {
  initSodium();
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return toHex(digest, sizeof digest);
}

// Expired sessions of every staff member are purged on each open. Expiry is now + 43200 s (12
// hours). Only the digest is stored, so the returned token cannot be recovered from the table.
std::string openSession(db::Connection& conn, std::int64_t staffId, std::int64_t schoolId) {
  std::string token = newSessionToken();
  std::int64_t now = nowSeconds();
  conn.run("DELETE FROM sessions WHERE expires_at <= ?", {now});
  conn.run(
      "INSERT INTO sessions (token_hash, staff_id, school_id, created_at, expires_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {tokenHash(token), staffId, schoolId, now,
       now + std::chrono::duration_cast<std::chrono::seconds>(kSessionLifetime).count()});
  return token;
}

// Deleting by digest; a token that matches no row changes nothing.
void closeSession(db::Connection& conn, std::string_view token) {
  conn.run("DELETE FROM sessions WHERE token_hash = ?", {tokenHash(token)});
}

// Keeps the caller's own session by excluding its digest. That digest is computed from the cookie
// exactly as at open, with no length check here.
void endOtherSessions(db::Connection& conn, std::int64_t staffId, const Request& request) {
  auto token = request.cookie(kSessionCookie);
  conn.run("DELETE FROM sessions WHERE staff_id = ? AND token_hash <> ?",
           {staffId, token ? tokenHash(*token) : std::string()});
}

namespace {
// A session in force: not expired, its member active and still of its school.
// One rule for requests and for the event streams opened with a session.
constexpr std::string_view kSessionInForce =
    "FROM sessions s JOIN staff st ON st.id = s.staff_id JOIN schools sc ON sc.id = s.school_id "
    "WHERE s.token_hash = ? AND s.expires_at > ? AND st.is_active = 1 AND st.school_id = s.school_id";

// The returned digest fills the first placeholder of kSessionInForce; the current time fills the
// second.
std::optional<std::string> cookieTokenHash(const Request& request) {
  auto token = request.cookie(kSessionCookie);
  // Tokens are 64 hex digits; anything else is not worth a lookup.
  if (!token || token->size() != 64) return std::nullopt;
  return tokenHash(*token);
}
}  // namespace

// Rights are reloaded on every request, so a role or override change takes effect on the caller's
// next request. A school with a null owner_staff_id makes nobody the owner.
std::optional<Principal> authenticate(db::Connection& conn, const Request& request) {
  auto hash = cookieTokenHash(request);
  if (!hash) return std::nullopt;
  db::Query q(conn, "SELECT s.staff_id, s.school_id, sc.owner_staff_id " +
                        std::string(kSessionInForce));
  q.bind(1, *hash).bind(2, nowSeconds());
  if (!q.next()) return std::nullopt;
  Principal who;
  who.staffId = q.i64(0);
  who.schoolId = q.i64(1);
  who.isOwner = !q.isNull(2) && q.i64(2) == who.staffId;
  who.permissions = effectivePermissions(conn, who.staffId);
  return who;
}

// Same test as authenticate, but it answers only the digest, school and expiry, without loading
// rights.
std::optional<SessionInForce> sessionOf(db::Connection& conn, const Request& request) {
  auto hash = cookieTokenHash(request);
  if (!hash) return std::nullopt;
  db::Query q(conn, "SELECT s.school_id, s.expires_at " + std::string(kSessionInForce));
  q.bind(1, *hash).bind(2, nowSeconds());
  if (!q.next()) return std::nullopt;
  return SessionInForce{*hash, q.i64(0), q.i64(1)};
}

// Each key is a token digest checked with one query. Live keys come back in input order, and an
// empty input gives an empty result.
std::vector<std::string> sessionsInForce(db::Connection& conn, const std::vector<std::string>& keys) {
  std::vector<std::string> live;
  const std::string sql = "SELECT 1 " + std::string(kSessionInForce);
  const std::int64_t now = nowSeconds();
  for (const auto& key : keys)
    if (conn.scalar(sql, {key, now})) live.push_back(key);
  return live;
}

// scalar answers nullopt for a missing school or a null owner, which never equals staffId. No
// session or active-status check happens here.
Principal principalFor(db::Connection& conn, std::int64_t staffId, std::int64_t schoolId) {
  Principal who{staffId, schoolId};
  who.isOwner = conn.scalar("SELECT owner_staff_id FROM schools WHERE id = ?", {schoolId}) == staffId;
  who.permissions = effectivePermissions(conn, staffId);
  return who;
}

// A staff member without role rows gets only override-created entries. Override end dates are
// compared as text against today's local date, so they must be stored as YYYY-MM-DD; '' means no
// end.
std::vector<Permission> effectivePermissions(db::Connection& conn, std::int64_t staffId) {
  std::vector<Permission> role;
  {
    db::Query q(conn,
                "SELECT rp.module, rp.can_view, rp.can_create, rp.can_edit, rp.can_delete "
                "FROM staff st JOIN role_permissions rp ON rp.role_id = st.role_id WHERE st.id = ?");
    q.bind(1, staffId);
    while (q.next()) role.push_back({q.text(0), q.i64(1) != 0, q.i64(2) != 0, q.i64(3) != 0, q.i64(4) != 0});
  }
  std::vector<Override> overrides;
  {
    // An override with an end date counts through that day.
    db::Query q(conn,
                "SELECT module, action, allowed FROM permission_overrides "
                "WHERE staff_id = ? AND (expires_at = '' OR expires_at >= date('now', 'localtime'))");
    q.bind(1, staffId);
    while (q.next()) overrides.push_back({q.text(0), q.text(1), q.i64(2) != 0});
  }
  return mergeRights(std::move(role), overrides);
}

// No Max-Age or Expires, so the browser drops the cookie when it closes. The 12-hour limit is
// enforced only by expires_at on the server.
std::string sessionCookie(std::string_view token, bool secure) {
  return std::string(kSessionCookie) + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict" +
         (secure ? "; Secure" : "");
}

// Path and flags must match sessionCookie for the browser to replace that cookie, and Max-Age=0
// then deletes it.
std::string expiredSessionCookie(bool secure) {
  return std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

// Only reads: it neither creates entries nor prunes. ceil ensures a block with 1 µs left still
// reports 1 ms rather than zero.
std::chrono::milliseconds Throttle::blocked(const std::vector<std::string>& keys) {
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  std::chrono::milliseconds longest{0};
  for (const auto& key : keys) {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.blockedUntil <= now) continue;
    longest = std::max(longest, std::chrono::ceil<std::chrono::milliseconds>(it->second.blockedUntil - now));
  }
  return longest;
}

// Example with 3 free failures, base 500 ms and max 15 s: failures 1 to 3 add no block; the 4th
// gives 500 ms, the 5th 1 s, the 6th 2 s, and from the 9th on 32 s is capped to 15 s. A failure
// more than 15 minutes after the last restarts the count. blockedUntil only ever moves later.
std::chrono::milliseconds Throttle::failed(const std::vector<std::string>& keys) {
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  prune(now);
  std::chrono::milliseconds longest{0};
  for (const auto& key : keys) {
    Entry& e = entries_[key];
    if (now - e.lastFailure > std::chrono::minutes(15)) e.failures = 0;
    e.failures += 1;
    e.lastFailure = now;
    int over = e.failures - options_.freeFailures;
    if (over <= 0) continue;
    // Capping the shift at 20 keeps `1LL << n` and the product within range before the min with
    // maxDelay.
    std::chrono::milliseconds delay = options_.baseDelay * (1LL << std::min(over - 1, 20));
    delay = std::min(delay, options_.maxDelay);
    Clock::time_point until = now + delay;
    if (until > e.blockedUntil) e.blockedUntil = until;
    longest = std::max(longest, std::chrono::ceil<std::chrono::milliseconds>(e.blockedUntil - now));
  }
  return longest;
}

// An entry whose last failure is over 15 minutes old counts as clean, even though it is still
// stored.
bool Throttle::hasFailures(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it != entries_.end() && it->second.failures > 0 &&
         Clock::now() - it->second.lastFailure <= std::chrono::minutes(15);
}

// Erases the whole entry, lifting any running block at once.
void Throttle::succeeded(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) entries_.erase(key);
}

// Called only from failed, and it does nothing below 10000 entries. Above that, it drops entries
// that have been quiet for 15 minutes and whose block has ended.
void Throttle::prune(Clock::time_point now) {
  // Forget keys that have been quiet for a quarter of an hour.
  if (entries_.size() < 10000) return;
  std::erase_if(entries_, [&](const auto& kv) {
    return kv.second.lastFailure + std::chrono::minutes(15) < now && kv.second.blockedUntil < now;
  });
}

namespace {
std::vector<std::string> one(const std::string& key) { return {key}; }
std::string pairKey(const std::string& account, const std::string& address) { return account + "\n" + address; }
}  // namespace

// The account-wide block applies only when this exact account and address pair has a recent
// failure. Example: an account past 100 failures from many addresses stays open to an address that
// has never failed on it.
std::chrono::milliseconds SignInGuard::blocked(const std::string& account, const std::string& address) {
  const std::string pair = pairKey(account, address);
  auto wait = std::max(pairs_.blocked(one(pair)), addresses_.blocked(one(address)));
  // An account under attack from many addresses is shut only to those that
  // have already failed on it.
  if (pairs_.hasFailures(pair)) wait = std::max(wait, accounts_.blocked(one(account)));
  return wait;
}

// All three counters record every failure, and the reply is held for the longest of their delays.
std::chrono::milliseconds SignInGuard::failed(const std::string& account, const std::string& address) {
  return std::max({pairs_.failed(one(pairKey(account, address))), addresses_.failed(one(address)),
                   accounts_.failed(one(account))});
}

void SignInGuard::succeeded(const std::string& account, const std::string& address) {
  // Only this address's record of the account is cleared: a success must not
  // wipe out what other addresses have tried.
  pairs_.succeeded(one(pairKey(account, address)));
}

}  // namespace corvalen::server::auth
