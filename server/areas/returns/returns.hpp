// Curriculum set-up, Senior School placement and the returns to national
// bodies (KNEC CBA scores, the KEMIS learner master). One area of the server:
// routes in curriculum.cpp, placement.cpp, knec.cpp and kemis.cpp, schema and
// demo data in schema.cpp and seed.cpp.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/areas.hpp"
#include "areas/returns/catalogue.hpp"

namespace corvalen::server {

extern const std::vector<std::string> kReturnsMigrations;
void addReturnsArea(Router& router);
void seedReturnsDemo(db::Connection& conn, const DemoSchool& school);

namespace returns {

void addCurriculumRoutes(Router& router);
void addPlacementRoutes(Router& router);
void addKnecRoutes(Router& router);
void addKemisRoutes(Router& router);

// A CBC grade class is named "Grade N" and has level N; Forms and other
// classes are not grades.
struct GradeClass {
  std::int64_t classId = 0;
  int level = 0;
  std::string name;
};
std::vector<GradeClass> gradeClasses(db::Connection& conn, std::int64_t schoolId);
std::string gradeName(int level);

// The school's curriculum choices, and what applying them created.
struct CurriculumChoices {
  std::vector<std::string> stages;  // stage keys
  const cbc::Choice& religion;
  const cbc::Choice& language;
  bool indigenous = false;
  bool optionals = false;
  std::vector<std::string> pathways;
};
struct CurriculumCounts {
  std::int64_t classes = 0, subjects = 0, links = 0;
};
// Creates the grade classes, subjects and links that are missing (the caller
// has checked the choices and the clash with other classes).
CurriculumCounts applyCurriculum(db::Connection& conn, std::int64_t school, const CurriculumChoices& choice);

// The body as an object, also when it arrives as a JSON string holding one.
Result<boost::json::object> objectOrString(const Call& call);

// A query value as a whole number: absent or empty gives `fallback`,
// anything else that is not a whole number gives nothing.
std::optional<std::int64_t> queryWhole(const Call& call, std::string_view key, std::int64_t fallback);

// The server's achievement band of a stored score (EE, ME, AE, BE).
std::string achievementOf(double score);
// A score as people write it: 72 or 72.5.
std::string scoreText(double score);

}  // namespace returns
}  // namespace corvalen::server
