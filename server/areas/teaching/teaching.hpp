// Teachers' professional records: schemes of work, records of work and lesson
// plans; lesson observation; and the TPAD appraisal. Each is an area of its own
// with its own migrations and demo data (see area_list.cpp).
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <vector>

#include "areas/areas.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kTPADMigrations;
void addTPADArea(Router& router);
void seedTPADDemo(db::Connection& conn, const DemoSchool& school);

extern const std::vector<std::string> kTeachingRecordMigrations;
void addTeachingRecordsArea(Router& router);
void seedTeachingRecordsDemo(db::Connection& conn, const DemoSchool& school);

extern const std::vector<std::string> kObservationMigrations;
void addObservationArea(Router& router);
void seedObservationDemo(db::Connection& conn, const DemoSchool& school);

namespace teaching {

// The TSC teaching standards every new appraisal is seeded with, in order.
const std::vector<std::string>& tpadStandards();
// The ten classroom observation criteria every new observation is seeded with.
const std::vector<std::string>& observationCriteria();

// A teaching body: the object itself, or a JSON string holding its text (the
// screens send the object's JSON as a string). The refusal to answer otherwise.
Result<boost::json::object> bodyObject(const Call& call);

// Whether the signed-in member is the school's owner or holds its Principal role.
bool ownerOrPrincipal(Call& call);

}  // namespace teaching
}  // namespace corvalen::server
