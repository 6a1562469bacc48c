// The identity-card template and the card documents.
#pragma once

#include <cstdint>
#include <string>

#include "database.hpp"
#include "router.hpp"

namespace corvalen::server::operations {

struct CardTemplate {
  std::string headerBg, headerText, accent, cardBg, cardText;
  bool showPhoto = true, showQr = true, showFooter = true;
  std::string fontSize;
  bool showSchoolName = true;
  int photoX = 0, photoY = 0, photoW = 0, photoH = 0;  // millimetres on the card
};

// The school's template (its defaults until it saves one).
CardTemplate cardTemplate(db::Connection& conn, std::int64_t schoolId);

// The two card documents (student and staff sheets).
void addCardDocumentRoutes(Router& router);

}  // namespace corvalen::server::operations
