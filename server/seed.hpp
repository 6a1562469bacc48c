// Building blocks for schools, roles and staff, and the demo school.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auth.hpp"
#include "database.hpp"

namespace corvalen::server::seed {

// The demo accounts' password unless --demo-password says otherwise; the same
// text is printed for people in server/demo-accounts.txt.
inline constexpr std::string_view kDefaultDemoPassword = "Corvalen@2026";

struct SchoolProfile {
  std::int64_t id = 0;  // 0: next free id
  std::string name;
  std::string county, subCounty, motto, phone, email, postalAddress;
  std::string academicYear = "2026";
  int currentTerm = 1;
};

std::int64_t addSchool(db::Connection& conn, const SchoolProfile& school);
std::int64_t addRole(db::Connection& conn, std::int64_t schoolId, std::string_view name,
                     const std::vector<auth::Permission>& permissions);
std::int64_t addStaff(db::Connection& conn, std::int64_t schoolId, std::string_view name,
                      std::string_view email, std::string_view phone, std::int64_t roleId,
                      std::string_view password);
void setOwner(db::Connection& conn, std::int64_t schoolId, std::int64_t staffId);
// Overrides for all four actions of the module, as the permission's flags say.
void setOverride(db::Connection& conn, std::int64_t staffId, const auth::Permission& permission);
void grantOverride(db::Connection& conn, std::int64_t staffId, std::string_view module, std::string_view action,
                   bool allowed);

// Full rights on every module (used for the principal's role).
std::vector<auth::Permission> allModules();

// The demo school (id 1) with its classes, streams, staff and a few hundred
// students. Does nothing when school 1 already exists; answers whether it seeded.
bool demo(db::Connection& conn, std::string_view password);

}  // namespace corvalen::server::seed
