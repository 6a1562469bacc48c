// The front office: admissions, transfers, the QR lookup, the global search
// and the dashboard.
#pragma once

#include <string>
#include <vector>

#include "areas/areas.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kFrontOfficeMigrations;
void addFrontOfficeArea(Router& router);
void seedFrontOfficeDemo(db::Connection& conn, const DemoSchool& school);

// Each part's routes (one file each).
void addQrLookupRoutes(Router& router);
void addAdmissionRoutes(Router& router);
void addTransferRoutes(Router& router);
void addLetterRoutes(Router& router);
void addSearchRoutes(Router& router);
void addDashboardRoutes(Router& router);

}  // namespace corvalen::server
