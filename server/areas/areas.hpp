// Every area of the server: its routes, its own schema migrations and its part
// of the demo school. The one list is area_list.cpp; adding an area is one line
// there and touches no other area's file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"
#include "router.hpp"

namespace corvalen::server {

// What an area's demo seed builds on: the demo school with its classes, streams,
// staff, students, subjects and marks already in place.
struct DemoSchool {
  std::int64_t id = 0;
  int year = 0;
  std::string_view password;  // for demo accounts the area adds
};

struct Area {
  std::string_view name;  // also the key of its migrations' version
  void (*routes)(Router&);
  // The area's own numbered migrations, applied after the core ones. Append new
  // steps at the end; never edit one that has shipped. May be null.
  const std::vector<std::string>* migrations = nullptr;
  // Adds the area's demo data, in the seeding transaction. May be null.
  void (*seedDemo)(db::Connection&, const DemoSchool&) = nullptr;
};

// In the order routes are matched and demo data is seeded.
const std::vector<Area>& areas();

void addAuthArea(Router& router);
void addStudentsArea(Router& router);
// Makes list thumbnails for photos stored before lists carried them.
void backfillPhotoThumbnails(db::Connection& conn);
void addDisciplineArea(Router& router);
void addStructureArea(Router& router);
void addSettingsArea(Router& router);
void addAccountingArea(Router& router);
extern const std::vector<std::string> kAccountingMigrations;
void seedAccountingDemo(db::Connection& conn, const DemoSchool& school);

// GET academic/class-performance?subject_id=N alone: the structure screens'
// view of the classes taking a subject (the marks area owns the path).
Response subjectClassPerformance(Call& call);

}  // namespace corvalen::server
