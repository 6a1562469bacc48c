// The front office's routes, one part per file.
#include "areas/frontoffice/frontoffice.hpp"

namespace corvalen::server {

void addFrontOfficeArea(Router& router) {
  addQrLookupRoutes(router);
  addLetterRoutes(router);  // before the records, so ".../letter" is never read as an id
  addAdmissionRoutes(router);
  addTransferRoutes(router);
  addSearchRoutes(router);
  addDashboardRoutes(router);
}

}  // namespace corvalen::server
