// Discipline cases and merits: one row per bound method, with its gate.
#include "api/discipline.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Discipline cases are checked under the students module, not a module of their own.
void registerDisciplineMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("ListDisciplineCases", {"studentId"},   gated(app, "students", "view",   bound(app, api::ListDisciplineCases)));
  registry.add("CreateDisciplineCase", {"body"},  gated(app, "students", "create", bound(app, api::CreateDisciplineCase)));
  registry.add("UpdateDisciplineCase", {"id", "body"},  gated(app, "students", "edit",   bound(app, api::UpdateDisciplineCase)));
  // Resolving a case changes it, so it needs students/edit rather than delete.
  registry.add("ResolveDisciplineCase", {"id"}, gated(app, "students", "edit",   bound(app, api::ResolveDisciplineCase)));
  registry.add("DeleteDisciplineCase", {"id"},  gated(app, "students", "delete", bound(app, api::DeleteDisciplineCase)));
  // Notifying a guardian is checked as students/edit and takes the case's ID, not the student's.
  registry.add("NotifyGuardian", {"caseId"},        gated(app, "students", "edit",   bound(app, api::NotifyGuardian)));
  // clang-format on
}

}  // namespace corvalen
