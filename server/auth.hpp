// Passwords, sessions and module permissions.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"
#include "http.hpp"

namespace corvalen::server::auth {

inline constexpr std::string_view kSessionCookie = "corvalen_session";
inline constexpr std::chrono::hours kSessionLifetime{12};

// Every module a role or an override may name.
inline constexpr std::array<std::string_view, 19> kModules = {
    "dashboard", "academic",  "students",  "timetable",         "attendance",
    "fees",      "payroll",   "store",     "library",           "sms",
    "reports",   "identity",  "rbac",      "classes",           "departments",
    "meetings",  "financial_reports", "general_ledger", "notification"};
bool isModule(std::string_view name);

struct Permission {
  std::string module;
  bool view = false, create = false, edit = false, remove = false;
  bool grants(std::string_view action) const;  // "view", "create", "edit", "delete"
  bool* flag(std::string_view action);         // null for any other action
};

bool isAction(std::string_view action);

// One staff member's grant or denial of one action on one module.
struct Override {
  std::string module;
  std::string action;
  bool allowed = false;
};

// The effective rights: the role's flags, each override replacing its one
// flag (a module only overrides name is added with the rest off). One entry
// per module, sorted by module, so the gate's and the page's rules agree.
std::vector<Permission> mergeRights(std::vector<Permission> role, const std::vector<Override>& overrides);

// The signed-in staff member a request acts as.
struct Principal {
  std::int64_t staffId = 0;
  std::int64_t schoolId = 0;
  bool isOwner = false;
  std::vector<Permission> permissions;
  bool allows(std::string_view module, std::string_view action) const;
};

// argon2id (libsodium) at interactive cost, so a sign-in stays quick.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);
// Spends the same time as a real verification (for unknown accounts).
void verifyDummy(std::string_view password);

// Password rules wherever one is set: the problem as a field message ("" when
// none): too short, too long, or one of the most common passwords.
inline constexpr std::size_t kMinPassword = 6;
inline constexpr std::size_t kMaxPassword = 1024;
std::string passwordProblem(std::string_view password);
bool isCommonPassword(std::string_view password);  // in any letter case

std::string newSessionToken();                 // 32 random bytes, hex
std::string tokenHash(std::string_view token);  // what the sessions table keeps

// Opens a session for the staff member; answers the token for the cookie.
std::string openSession(db::Connection& conn, std::int64_t staffId, std::int64_t schoolId);
void closeSession(db::Connection& conn, std::string_view token);
// Ends every session of the staff member but the request's own (after a
// password change, so a stolen or shared session stops working).
void endOtherSessions(db::Connection& conn, std::int64_t staffId, const Request& request);
std::optional<Principal> authenticate(db::Connection& conn, const Request& request);
// The staff member's owner flag and rights as they stand now.
Principal principalFor(db::Connection& conn, std::int64_t staffId, std::int64_t schoolId);

// The role's rights merged with the staff member's overrides still in force.
std::vector<Permission> effectivePermissions(db::Connection& conn, std::int64_t staffId);

// `secure`: the request came over HTTPS, so the cookie must never travel without it.
std::string sessionCookie(std::string_view token, bool secure);
std::string expiredSessionCookie(bool secure);

// Slows repeated failed sign-ins (one instance per account, one per client
// address). After
// `freeFailures` failures a key is blocked for a delay that doubles with every
// further failure; attempts during a block are refused unchecked, so answering
// many guesses at once gains nothing.
struct ThrottleOptions {
  int freeFailures = 3;
  std::chrono::milliseconds baseDelay{500};
  std::chrono::milliseconds maxDelay{15000};
};

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Throttle(ThrottleOptions options = {}) : options_(options) {}
  // Time left in the longest block among the keys (zero when none).
  std::chrono::milliseconds blocked(const std::vector<std::string>& keys);
  // Whether a failure of the key is on record (and not yet forgotten).
  bool hasFailures(const std::string& key);
  // Records a failure for every key; answers how long to hold the reply.
  std::chrono::milliseconds failed(const std::vector<std::string>& keys);
  void succeeded(const std::vector<std::string>& keys);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point blockedUntil{};
    Clock::time_point lastFailure{};
  };
  void prune(Clock::time_point now);
  ThrottleOptions options_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// Failed sign-ins counted three ways, so that guessing from one address never
// locks the real user out: per account on one address (a few free), per
// address (many accounts guessed from it) and per account across addresses,
// which blocks only past a much higher count and even then lets through an
// address that has not failed on the account (the real user's, usually).
struct SignInLimits {
  ThrottleOptions accountOnAddress{3, std::chrono::milliseconds(500), std::chrono::seconds(15)};
  // A school's office shares one address: one mistyping colleague must not
  // lock out the rest.
  ThrottleOptions address{20, std::chrono::milliseconds(500), std::chrono::seconds(15)};
  ThrottleOptions account{100, std::chrono::milliseconds(500), std::chrono::seconds(15)};
};

class SignInGuard {
 public:
  explicit SignInGuard(const SignInLimits& limits)
      : pairs_(limits.accountOnAddress), addresses_(limits.address), accounts_(limits.account) {}
  // How long an attempt is refused without checking the password (zero: check it).
  std::chrono::milliseconds blocked(const std::string& account, const std::string& address);
  // Records a failed attempt; answers how long to hold the refusal.
  std::chrono::milliseconds failed(const std::string& account, const std::string& address);
  void succeeded(const std::string& account, const std::string& address);

 private:
  Throttle pairs_, addresses_, accounts_;
};

}  // namespace corvalen::server::auth
