// The front office's routes, one part per file.
#include "areas/frontoffice/frontoffice.hpp"

namespace corvalen::server {

void addFrontOfficeArea(Router& router) {
  addQrLookupRoutes(router);
}

}  // namespace corvalen::server
