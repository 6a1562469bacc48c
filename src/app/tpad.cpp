// TPAD appraisals: one row per bound method, with its gate.
#include "api/tpad.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Registers the TPAD appraisal methods under the "academic" module, the same module the teaching
// records use.
void registerTPADMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("GetTPADSummary", {},                          gated(app, "academic", "view",   bound(app, api::GetTPADSummary)));
  // Listing is filtered by term, year and status, each passed as its own argument in that order.
  registry.add("ListTPADAppraisals", {"term", "year", "status"}, gated(app, "academic", "view", bound(app, api::ListTPADAppraisals)));
  registry.add("GetTPADAppraisal", {"id"},                    gated(app, "academic", "view",   bound(app, api::GetTPADAppraisal)));
  registry.add("CreateTPADAppraisal", {"body"},               gated(app, "academic", "create", bound(app, api::CreateTPADAppraisal)));
  registry.add("UpdateTPADAppraisal", {"id", "body"},         gated(app, "academic", "edit",   bound(app, api::UpdateTPADAppraisal)));
  registry.add("DeleteTPADAppraisal", {"id"},                 gated(app, "academic", "delete", bound(app, api::DeleteTPADAppraisal)));
  // A single rating inside an appraisal is changed through its own id, under edit like the
  // appraisal itself.
  registry.add("UpdateTPADRating", {"ratingId", "body"},      gated(app, "academic", "edit",   bound(app, api::UpdateTPADRating)));
  // clang-format on
}

}  // namespace corvalen
