// The front office: admissions, transfers, the QR lookup, the global search
// and the dashboard.
#pragma once

#include <boost/json/object.hpp>
#include <span>
#include <string>
#include <string_view>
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

// The global search's reply: every group `who` may open, each a list of at
// most eight hits (empty when nothing matches or the text is blank).
boost::json::object searchHits(db::Connection& conn, const auth::Principal& who, std::string_view text);

// The dashboard's reply, built part by part: each part fills its area's keys
// (named, so a profile can time each one). The figures of parts that read
// only the database are kept until it changes; those that move with the time
// of day are worked out for every reply.
struct DashboardPart {
  std::string_view name;
  void (*fill)(db::Connection& conn, std::int64_t schoolId, boost::json::object& reply);
  bool readsClock = false;
};
std::span<const DashboardPart> dashboardParts();
boost::json::object dashboardReply(db::Connection& conn, std::int64_t schoolId);

}  // namespace corvalen::server
