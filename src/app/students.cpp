// The student register: one row per bound method, with its gate.
#include "api/students.hpp"
#include "api/students_register.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Registers the student register's methods; rows may appear in any order, because the registry
// keeps them in a map sorted by name and lists them in that order.
void registerStudentMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  // Every screen that picks a student lists them, so listing carries no gate.
  registry.add("ListStudents", {"page", "search", "className", "stream"},                                           bound(app, api::ListStudents));
  // The page passes the student's id as the one argument named "id"; a call with any other
  // argument count is refused before the method runs.
  registry.add("GetStudent", {"id"},            gated(app, "students", "view",   bound(app, api::GetStudent)));
  registry.add("CreateStudent", {"body"},         gated(app, "students", "create", bound(app, api::CreateStudent)));
  registry.add("UpdateStudent", {"id", "body"},         gated(app, "students", "edit",   bound(app, api::UpdateStudent)));
  // Photo upload takes the student id and a file path and uses the "edit" action, the same as
  // changing the student's fields.
  registry.add("UploadStudentPhoto", {"id", "path"},    gated(app, "students", "edit",   bound(app, api::UploadStudentPhoto)));
  registry.add("DeleteStudent", {"id"},         gated(app, "students", "delete", bound(app, api::DeleteStudent)));
  registry.add("GetStudentPerformance", {"id"}, gated(app, "students", "view",   bound(app, api::GetStudentPerformance)));
  // Promotion uses the "edit" action too.
  registry.add("PromoteClass", {"body"},          gated(app, "students", "edit",   bound(app, api::PromoteClass)));
  registry.add("SendStudentReport", {"id", "body"},     gated(app, "students", "view",   bound(app, api::SendStudentReport)));
  registry.add("GetParentAccessCode", {"id"},   gated(app, "students", "view",   bound(app, api::GetParentAccessCode)));
  registry.add("RegenerateAccessCode", {"id"},                                   bound(app, api::RegenerateAccessCode));
  // clang-format on
}

}  // namespace corvalen
