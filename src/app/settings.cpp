// The school's settings: one row per bound method, with its gate.
#include "api/settings.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

void registerSettingsMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("GetSettings",        gated(app, "rbac", "view", bound(app, api::GetSettings)));
  registry.add("GetSchool",          gated(app, "rbac", "view", bound(app, api::GetSchool)));
  registry.add("GetSchoolConfig",    gated(app, "rbac", "view", bound(app, api::GetSchoolConfig)));
  // The three writes send the screen's object to the one settings path.
  registry.add("UpdateSettings", {"value"},     gated(app, "rbac", "edit", bound(app, api::UpdateSettings)));
  registry.add("UpdateSchool", {"value"},       gated(app, "rbac", "edit", bound(app, api::UpdateSettings)));
  registry.add("UpdateSchoolConfig", {"value"}, gated(app, "rbac", "edit", bound(app, api::UpdateSettings)));
  // clang-format on
}

}  // namespace corvalen
