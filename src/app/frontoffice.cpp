// The front office: admissions, transfers, the QR lookup, the global search
// and the dashboard; one row per bound method, with its gate. The two letters
// are document downloads (documents.cpp).
#include "api/admissions.hpp"
#include "api/dashboard.hpp"
#include "api/transfers.hpp"
#include "app/bound.hpp"
#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {

// Every row is gated. Admissions, transfers and the QR lookup check the students module, while
// GlobalSearch and GetDashboard check dashboard, so a user with only dashboard/view can search but
// cannot open an admission or a transfer.
void registerFrontOfficeMethods(bridge::Registry& registry, App& app) {
  // clang-format off
  registry.add("ListAdmissions", {"status"},              gated(app, "students", "view",    bound(app, api::ListAdmissions)));
  registry.add("GetAdmission", {"id"},                    gated(app, "students", "view",    bound(app, api::GetAdmission)));
  registry.add("CreateAdmission", {"body"},               gated(app, "students", "create",  bound(app, api::CreateAdmission)));
  registry.add("UpdateAdmission", {"id", "body"},         gated(app, "students", "edit",    bound(app, api::UpdateAdmission)));
  registry.add("ReviewAdmission", {"id", "body"},         gated(app, "students", "edit",    bound(app, api::ReviewAdmission)));
  // Enrolling an admission is a create action that takes the new admission number, whereas
  // reviewing or updating the same admission needs edit.
  registry.add("EnrollAdmission", {"id", "admissionNumber"}, gated(app, "students", "create", bound(app, api::EnrollAdmission)));
  registry.add("ListTransfers", {"status"},               gated(app, "students", "view",    bound(app, api::ListTransfers)));
  registry.add("GetTransfer", {"id"},                     gated(app, "students", "view",    bound(app, api::GetTransfer)));
  // Opening a transfer needs students/edit rather than create, which is the same right as
  // completing it.
  registry.add("CreateTransfer", {"body"},                gated(app, "students", "edit",    bound(app, api::CreateTransfer)));
  registry.add("CompleteTransfer", {"id"},                gated(app, "students", "edit",    bound(app, api::CompleteTransfer)));
  // QRLookup needs only students/view, the same right as reading an admission or a transfer.
  registry.add("QRLookup", {"text"},                      gated(app, "students", "view",    bound(app, api::QRLookup)));
  registry.add("GlobalSearch", {"query"},                 gated(app, "dashboard", "view",   bound(app, api::GlobalSearch)));
  registry.add("GetDashboard",                            gated(app, "dashboard", "view",   bound(app, api::GetDashboard)));
  // clang-format on
}

}  // namespace corvalen
