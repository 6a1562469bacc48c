// Curriculum, placement and the regulatory returns (KNEC CBA, KEMIS): one row
// per bound method, with its gate.
#include "api/curriculum.hpp"
#include "api/kemis.hpp"
#include "api/knec.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Curriculum rows check classes, placement and KNEC rows check academic, and KEMIS rows check
// reports, so each of these areas is granted independently.
void registerReturnsMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("GetCurriculumOverview",                                         gated(app, "classes", "view",     bound(app, api::GetCurriculumOverview)));
  // Applying a curriculum is a create on classes, the same module whose view right reads
  // performance in the marks area.
  registry.add("ApplyCurriculum", {"body"},                                     gated(app, "classes", "create",   bound(app, api::ApplyCurriculum)));
  registry.add("GetPlacementOverview", {"year"},                                gated(app, "academic", "view",    bound(app, api::GetPlacementOverview)));
  registry.add("ImportPlacementResults", {"body"},                              gated(app, "academic", "edit",    bound(app, api::ImportPlacementResults)));
  // GetPlacementTemplate needs only academic/view and takes assessmentType and matchBy, while
  // ImportPlacementResults needs academic/edit.
  registry.add("GetPlacementTemplate", {"assessmentType", "matchBy"},           gated(app, "academic", "view",    bound(app, api::GetPlacementTemplate)));

  registry.add("GetKNECCBASummary",                                             gated(app, "academic", "view",    bound(app, api::GetKNECCBASummary)));
  registry.add("ListKNECCBAScores", {"grade", "term", "year", "subjectId"},     gated(app, "academic", "view",    bound(app, api::ListKNECCBAScores)));
  registry.add("CreateKNECCBAScore", {"score"},                                 gated(app, "academic", "create",  bound(app, api::CreateKNECCBAScore)));
  registry.add("UpdateKNECCBAScore", {"id", "score"},                           gated(app, "academic", "edit",    bound(app, api::UpdateKNECCBAScore)));
  registry.add("DeleteKNECCBAScore", {"id"},                                    gated(app, "academic", "delete",  bound(app, api::DeleteKNECCBAScore)));
  registry.add("GetKNECGridData", {"grade", "term", "year", "subjectId"},       gated(app, "academic", "view",    bound(app, api::GetKNECGridData)));
  // Bulk saving needs academic/create, while UpdateKNECCBAScore needs edit, so a user with only
  // edit can change scores one at a time but cannot bulk save them.
  registry.add("BulkSaveKNECScores", {"payload"},                               gated(app, "academic", "create",  bound(app, api::BulkSaveKNECScores)));
  // The CSV export takes grade, term and year but no subjectId, unlike the list and grid reads
  // above, and it needs only view.
  registry.add("ExportKNECCSV", {"grade", "term", "year"},                      gated(app, "academic", "view",    bound(app, api::ExportKNECCSV)));

  registry.add("GetKEMISSummary",                                               gated(app, "reports", "view",     bound(app, api::GetKEMISSummary)));
  registry.add("ListKEMISUploads", {"type"},                                    gated(app, "reports", "view",     bound(app, api::ListKEMISUploads)));
  registry.add("CreateKEMISUpload", {"upload"},                                 gated(app, "reports", "create",   bound(app, api::CreateKEMISUpload)));
  registry.add("UpdateKEMISUpload", {"id", "upload"},                           gated(app, "reports", "edit",     bound(app, api::UpdateKEMISUpload)));
  registry.add("DeleteKEMISUpload", {"id"},                                     gated(app, "reports", "delete",   bound(app, api::DeleteKEMISUpload)));
  registry.add("GetKEMISLearners", {"grade"},                                   gated(app, "reports", "view",     bound(app, api::GetKEMISLearners)));
  // Importing UPIs needs edit on reports and takes the csv argument together with matchBy, while
  // creating an upload record is a separate create right.
  registry.add("ImportKEMISUPI", {"matchBy", "csv"},                            gated(app, "reports", "edit",     bound(app, api::ImportKEMISUPI)));
  // Like the KNEC export, ExportKEMISCSV needs only view, so anyone who can read KEMIS learners
  // can also export them.
  registry.add("ExportKEMISCSV", {"grade"},                                     gated(app, "reports", "view",     bound(app, api::ExportKEMISCSV)));
  // clang-format on
}

}  // namespace corvalen
