// Marks, performance, report forms and analyses: one row per bound method,
// with its gate. Reading performance takes classes/view; only saving marks
// takes an academic right.
#include "api/marks.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Most rows are gated on classes/view or reports/view. SaveMarks alone asks for academic/edit, and
// the three report-form writers below have no local gate at all.
void registerMarksMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("GetClassPerformance", {"className", "stream", "subjectId", "term", "examType"}, gated(app, "classes", "view", bound(app, api::GetClassPerformance)));
  registry.add("GetClassesPerformanceSummary", {"term", "examType"},                            gated(app, "classes", "view", bound(app, api::GetClassesPerformanceSummary)));
  registry.add("GetAtRiskStudents", {"term", "examType"},                                       gated(app, "classes", "view", bound(app, api::GetAtRiskStudents)));
  registry.add("GetClassRankings", {"className", "stream", "term", "examType"},                 gated(app, "classes", "view", bound(app, api::GetClassRankings)));
  registry.add("GetClassMatrix", {"className", "stream", "term", "examType"},                   gated(app, "classes", "view", bound(app, api::GetClassMatrix)));
  // CheckMarksPermission and GetAuthorisedSubjects take the staff id and role as arguments from
  // the page, and the local gate asks only for classes/view. Which subjects a teacher may mark
  // comes from the api call's answer.
  registry.add("CheckMarksPermission", {"staffId", "role", "classId", "streamId", "subjectId"}, gated(app, "classes", "view", bound(app, api::CheckMarksPermission)));
  // A user who can read every performance view still cannot save marks without academic/edit; the
  // gate's error is returned and the entries are never sent.
  registry.add("SaveMarks", {"entries"},                                                        gated(app, "academic", "edit", bound(app, api::SaveMarks)));
  registry.add("GetAuthorisedSubjects", {"staffId", "role", "classId", "streamId"},             gated(app, "classes", "view", bound(app, api::GetAuthorisedSubjects)));
  // The per-student report needs a reports right, not a classes right, unlike the class views
  // above.
  registry.add("GetStudentReport", {"studentId", "term", "year", "examType"},                   gated(app, "reports", "view", bound(app, api::GetStudentReport)));

  registry.add("GetReportFormsOverview", {"filters"},  gated(app, "reports", "view", bound(app, api::GetReportFormsOverview)));
  // These three carry no gate of their own; the server applies its rules.
  registry.add("SaveReportRemarks", {"body"},                                    bound(app, api::SaveReportRemarks));
  registry.add("GenerateReportForms", {"body"},                                  bound(app, api::GenerateReportForms));
  registry.add("GenerateBulkReportForms", {"body"},                              bound(app, api::GenerateBulkReportForms));

  // Each of the four analyses takes one filters value, and they all share reports/view, so one
  // grant opens all of them, including the financial summary.
  registry.add("GetPerformanceTrends", {"filters"},    gated(app, "reports", "view", bound(app, api::GetPerformanceTrends)));
  registry.add("GetFinancialSummary", {"filters"},     gated(app, "reports", "view", bound(app, api::GetFinancialSummary)));
  registry.add("GetStaffActivity", {"filters"},        gated(app, "reports", "view", bound(app, api::GetStaffActivity)));
  registry.add("GetEnrollment", {"filters"},           gated(app, "reports", "view", bound(app, api::GetEnrollment)));
  // clang-format on
}

}  // namespace corvalen
