// Who a campaign reaches: the recipient groups over the students who owe
// fees, and the placeholders filled per student.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"

namespace corvalen::server::sms {

struct Debtor {
  std::int64_t studentId = 0;
  std::string name, guardianName, guardianPhone;
  std::int64_t form = 0;
  std::string stream;
  std::int64_t owingCents = 0;          // above 0
  std::int64_t paidThisTermCents = 0;
};

// Active students who owe the school something.
std::vector<Debtor> debtors(db::Connection& conn, std::int64_t schoolId);

struct GroupRule {
  std::string_view name;
  bool (*member)(const Debtor&, std::int64_t criticalCents);
};
inline constexpr GroupRule kGroups[] = {
    {"all_arrears", [](const Debtor&, std::int64_t) { return true; }},
    {"critical", [](const Debtor& d, std::int64_t critical) { return d.owingCents >= critical; }},
    {"form4", [](const Debtor& d, std::int64_t) { return d.form == 4; }},
    {"partial", [](const Debtor& d, std::int64_t) { return d.paidThisTermCents > 0; }},
};
const GroupRule* findGroup(std::string_view name);

// "12,000" for whole shillings, "12,000.50" otherwise.
std::string shillings(std::int64_t cents);
// "Form 3 East"
std::string formStream(const Debtor& d);
// The template with every placeholder filled for the student.
std::string fillTemplate(std::string_view text, const Debtor& d);

}  // namespace corvalen::server::sms
