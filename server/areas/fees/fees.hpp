// The fees area: the fee book's routes, M-Pesa over Daraja, bursaries, its
// schema and its part of the demo school.
#pragma once

#include <string>
#include <vector>

#include "areas/areas.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kFeesMigrations;
void addFeesArea(Router& router);
void seedFeesDemo(db::Connection& conn, const DemoSchool& school);

// The area's other route files, added by addFeesArea.
void addBursaryRoutes(Router& router);
void addMpesaRoutes(Router& router);

}  // namespace corvalen::server
