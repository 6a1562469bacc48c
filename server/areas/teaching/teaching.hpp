// Teachers' professional records: schemes of work, records of work and lesson
// plans; lesson observation; and the TPAD appraisal. Each is an area of its own
// with its own migrations and demo data (see area_list.cpp).
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <vector>

#include "areas/areas.hpp"
#include "areas/operations/body.hpp"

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

// Where and when a record's lesson takes place, as read from its body.
struct Placement {
  std::int64_t subject = 0, cls = 0;  // 0: none (only when not required)
  std::string stream;                 // "" for all streams
  std::int64_t term = 0, year = 0;
};
// Reads subject_id, class_id, stream, term and year; a subject or class the
// school lacks, a stream it lacks, a term outside 1 to 3 or a year outside
// 2000 to 2100 (0 included) are refused under their keys.
Placement readPlacement(Call& call, operations::BodyReader& in, bool subjectAndClassRequired);
// "date": empty or a calendar date "YYYY-MM-DD".
std::string readDate(operations::BodyReader& in);
// {subjects: [{id, name}], classes: [{id, name}], streams: [name]} of the school.
boost::json::object options(db::Connection& conn, std::int64_t schoolId);

// The school's name, for the head of its documents.
std::string schoolName(db::Connection& conn, std::int64_t schoolId);

// Whether the signed-in member is the school's owner or holds its Principal role.
bool ownerOrPrincipal(Call& call);

}  // namespace teaching
}  // namespace corvalen::server
