// Discipline cases and merits: one row per bound method, with its gate.
#include "api/discipline.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

void registerDisciplineMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("ListDisciplineCases",   gated(app, "students", "view",   bound(app, api::ListDisciplineCases)));
  registry.add("CreateDisciplineCase",  gated(app, "students", "create", bound(app, api::CreateDisciplineCase)));
  registry.add("UpdateDisciplineCase",  gated(app, "students", "edit",   bound(app, api::UpdateDisciplineCase)));
  registry.add("ResolveDisciplineCase", gated(app, "students", "edit",   bound(app, api::ResolveDisciplineCase)));
  registry.add("DeleteDisciplineCase",  gated(app, "students", "delete", bound(app, api::DeleteDisciplineCase)));
  registry.add("NotifyGuardian",        gated(app, "students", "edit",   bound(app, api::NotifyGuardian)));
  // clang-format on
}

}  // namespace corvalen
