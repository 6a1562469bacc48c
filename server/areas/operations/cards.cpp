// The card sheets: filled in once the holders' identifiers are in place.
#include "areas/operations/idcards.hpp"

namespace corvalen::server::operations {

void addCardDocumentRoutes(Router&) {}

}  // namespace corvalen::server::operations
