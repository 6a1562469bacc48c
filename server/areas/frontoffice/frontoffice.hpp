// The front office: admissions, transfers, the QR lookup, the global search
// and the dashboard.
#pragma once

#include <string>
#include <vector>

#include "areas/areas.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kFrontOfficeMigrations;
void addFrontOfficeArea(Router& router);

// Each part's routes (one file each).
void addQrLookupRoutes(Router& router);

}  // namespace corvalen::server
