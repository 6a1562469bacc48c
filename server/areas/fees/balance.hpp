// A student's fee standing: what the school charged, what came in and what is
// still owed, in integer cents. The one place every area reads a balance from
// (fee screens, arrears, reminders, the dashboard, messaging's arrears groups).
//
// Charges are the global term fees of the student's form, term by term, from
// the year of enrolment to the school's current term. Payments and credits
// (disbursed bursaries) come from the payments book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.hpp"

namespace corvalen::server::fees {

struct Standing {
  std::int64_t studentId = 0;
  bool active = true;
  std::int64_t chargedCents = 0;     // every term fee to date, this term's included
  std::int64_t termChargeCents = 0;  // this term's fee alone
  std::int64_t paidCents = 0;        // money received
  std::int64_t creditCents = 0;      // bursaries, scholarships, waivers, capitation applied

  std::int64_t balanceCents() const { return chargedCents - paidCents - creditCents; }
  // What is owed from earlier terms: money settles the oldest charges first.
  std::int64_t arrearsCents() const;
  // The part of this term's fee already settled.
  std::int64_t paidThisTermCents() const;
};

// One student of the school; nothing when the student is not the school's.
std::optional<Standing> studentStanding(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId);

// Every student of the school (active or not), in id order, in a few queries.
std::vector<Standing> schoolStandings(db::Connection& conn, std::int64_t schoolId);

// Sums over the school's active students: what is owed overall and what this
// term charges.
struct SchoolTotals {
  std::int64_t outstandingCents = 0;  // sum of positive balances
  std::int64_t termChargeCents = 0;   // this term's fees of every active student
  std::int64_t defaulters = 0;        // active students with a positive balance
};
SchoolTotals schoolTotals(db::Connection& conn, std::int64_t schoolId);

}  // namespace corvalen::server::fees
