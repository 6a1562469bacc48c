// Schemes of work, records of work, lesson plans and lesson observation: one
// row per bound method, with its gate.
#include "api/teaching_records.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Registers the methods for schemes of work, records of work, lesson plans and lesson observation,
// all under the "academic" module: view for reads, create for new items, edit for changes and
// delete for removal.
void registerTeachingRecordsMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("ListTeachingOptions", {},                     gated(app, "academic", "view",   bound(app, api::ListTeachingOptions)));
  // An empty name list means the same as no list: if the bound method has parameters, the page
  // sees them as arg1, arg2 and so on.
  registry.add("ListSchemes", {},                             gated(app, "academic", "view",   bound(app, api::ListSchemes)));
  registry.add("GetScheme", {"id"},                           gated(app, "academic", "view",   bound(app, api::GetScheme)));
  registry.add("CreateScheme", {"body"},                      gated(app, "academic", "create", bound(app, api::CreateScheme)));
  // Adding an entry to an existing scheme counts as a create, keyed by the scheme's id.
  registry.add("AddSchemeEntry", {"schemeId", "body"},        gated(app, "academic", "create", bound(app, api::AddSchemeEntry)));
  // Toggling takes only the entry's id, with no body, and counts as an edit.
  registry.add("ToggleSchemeEntry", {"entryId"},              gated(app, "academic", "edit",   bound(app, api::ToggleSchemeEntry)));
  registry.add("ListRecords", {},                             gated(app, "academic", "view",   bound(app, api::ListRecords)));
  registry.add("CreateRecord", {"body"},                      gated(app, "academic", "create", bound(app, api::CreateRecord)));
  registry.add("GetLessonPlanOptions", {},                    gated(app, "academic", "view",   bound(app, api::GetLessonPlanOptions)));
  registry.add("ListLessonPlans", {},                         gated(app, "academic", "view",   bound(app, api::ListLessonPlans)));
  registry.add("CreateLessonPlan", {"body"},                  gated(app, "academic", "create", bound(app, api::CreateLessonPlan)));
  registry.add("DeleteLessonPlan", {"id"},                    gated(app, "academic", "delete", bound(app, api::DeleteLessonPlan)));

  // The observation rows follow the same module and action split as the planning rows above.
  registry.add("GetLessonObservationOptions", {},             gated(app, "academic", "view",   bound(app, api::GetLessonObservationOptions)));
  registry.add("ListLessonObservations", {},                  gated(app, "academic", "view",   bound(app, api::ListLessonObservations)));
  registry.add("GetLessonObservation", {"id"},                gated(app, "academic", "view",   bound(app, api::GetLessonObservation)));
  registry.add("CreateLessonObservation", {"body"},           gated(app, "academic", "create", bound(app, api::CreateLessonObservation)));
  // Saving a rating and changing an observation's status both take the observation's id and a
  // body, and both count as edits.
  registry.add("SaveObservationRating", {"id", "body"},       gated(app, "academic", "edit",   bound(app, api::SaveObservationRating)));
  registry.add("UpdateObservationStatus", {"id", "body"},     gated(app, "academic", "edit",   bound(app, api::UpdateObservationStatus)));
  // clang-format on
}

}  // namespace corvalen
