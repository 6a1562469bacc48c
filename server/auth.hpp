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

std::string newSessionToken();                 // 32 random bytes, hex
std::string tokenHash(std::string_view token);  // what the sessions table keeps

// Opens a session for the staff member; answers the token for the cookie.
std::string openSession(db::Connection& conn, std::int64_t staffId, std::int64_t schoolId);
void closeSession(db::Connection& conn, std::string_view token);
std::optional<Principal> authenticate(db::Connection& conn, const Request& request);
// The staff member's owner flag and rights as they stand now.
Principal principalFor(db::Connection& conn, std::int64_t staffId, std::int64_t schoolId);

// The role's rights merged with the staff member's overrides still in force.
std::vector<Permission> effectivePermissions(db::Connection& conn, std::int64_t staffId);

std::string sessionCookie(std::string_view token);
std::string expiredSessionCookie();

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

}  // namespace corvalen::server::auth
