// Every area of the server registers its routes here; server.cpp lists them.
#pragma once

#include "router.hpp"

namespace corvalen::server {

void addAuthArea(Router& router);
void addStudentsArea(Router& router);
void addDisciplineArea(Router& router);
void addStructureArea(Router& router);
void addSettingsArea(Router& router);

}  // namespace corvalen::server
