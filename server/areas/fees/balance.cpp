/*
 * Works out each student's fee standing from the school's term fees and the sums in the payments
 * book. termFees and currentTerm supply the charges. chargesOf keeps the fees that fall between
 * enrolment and the current term, at the form the student was in each year. receivedByStudent then
 * fills in money and credits. studentStanding does this for one student, schoolStandings for the
 * whole school with one query each for fees and payments, and schoolTotals sums the active
 * students.
 */
#include "areas/fees/balance.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "areas/fees/book.hpp"
#include "areas/school_helpers.hpp"

namespace corvalen::server::fees {

namespace {

struct Student {
  std::int64_t id = 0;
  int form = 0;
  int enrolledYear = 0;
  bool active = false;
};

struct TermFee {
  int form = 0;
  int term = 0;
  int year = 0;
  std::int64_t cents = 0;
};

std::vector<TermFee> termFees(db::Connection& conn, std::int64_t schoolId) {
  std::vector<TermFee> fees;
  db::Query q(conn, "SELECT form, term, year, amount_cents FROM term_fees WHERE school_id = ?");
  q.bind(1, schoolId);
  while (q.next())
    fees.push_back({static_cast<int>(q.i64(0)), static_cast<int>(q.i64(1)), static_cast<int>(q.i64(2)), q.i64(3)});
  return fees;
}

// A student's form in an earlier year: one form lower per year back.
Standing chargesOf(const Student& s, const std::vector<TermFee>& fees, SchoolTerm now) {
  Standing st;
  st.studentId = s.id;
  st.active = s.active;
  for (const auto& f : fees) {
    // Skips terms that are still to come, including any later term of the current year.
    if (f.year > now.year || (f.year == now.year && f.term > now.term)) continue;
    // An enrolledYear of 0 sets no lower bound, so fees of every past year can apply.
    if (s.enrolledYear != 0 && f.year < s.enrolledYear) continue;
    // Example: a student now in form 3 is charged form 3 fees for this year, form 2 fees for last
    // year and form 1 fees for the year before. The form 1 fee of last year does not match, and
    // nothing matches once the derived form drops to 0 or below.
    if (f.form != s.form - (now.year - f.year)) continue;
    st.chargedCents += f.cents;
    if (f.year == now.year && f.term == now.term) st.termChargeCents += f.cents;
  }
  return st;
}

Student readStudent(db::Query& q) {
  return {q.i64(0), static_cast<int>(q.i64(1)), static_cast<int>(q.i64(2)), q.i64(3) != 0};
}

}  // namespace

// Money settles earlier terms first. Example: charged 30000, this term 10000, paid 15000, no
// credit gives earlier 20000 and arrears 5000.
std::int64_t Standing::arrearsCents() const {
  const std::int64_t earlier = chargedCents - termChargeCents;
  return std::max<std::int64_t>(0, earlier - paidCents - creditCents);
}

std::int64_t Standing::paidThisTermCents() const {
  const std::int64_t earlier = chargedCents - termChargeCents;
  // With the same figures, 15000 − 20000 is clamped up to 0. With 25000 paid, 5000 of this term is
  // settled. Any overpayment is capped at the term's fee.
  return std::clamp<std::int64_t>(paidCents + creditCents - earlier, 0, termChargeCents);
}

std::optional<Standing> studentStanding(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId) {
  db::Query q(conn, "SELECT id, form, enrolled_year, is_active FROM students WHERE id = ? AND school_id = ?");
  q.bind(1, studentId).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  const Student s = readStudent(q);
  // Reached only when the student belongs to the school; otherwise the result is nullopt.
  Standing st = chargesOf(s, termFees(conn, schoolId), currentTerm(conn, schoolId));
  auto money = receivedByStudent(conn, schoolId, studentId);
  if (auto it = money.find(studentId); it != money.end()) {
    st.paidCents = it->second.paid;
    st.creditCents = it->second.credit;
  }
  return st;
}

std::vector<Standing> schoolStandings(db::Connection& conn, std::int64_t schoolId) {
  const auto fees = termFees(conn, schoolId);
  const auto now = currentTerm(conn, schoolId);
  auto money = receivedByStudent(conn, schoolId);
  std::vector<Standing> all;
  db::Query q(conn, "SELECT id, form, enrolled_year, is_active FROM students WHERE school_id = ? ORDER BY id");
  q.bind(1, schoolId);
  while (q.next()) {
    Standing st = chargesOf(readStudent(q), fees, now);
    if (auto it = money.find(st.studentId); it != money.end()) {
      st.paidCents = it->second.paid;
      st.creditCents = it->second.credit;
    }
    all.push_back(st);
  }
  return all;
}

SchoolTotals schoolTotals(db::Connection& conn, std::int64_t schoolId) {
  SchoolTotals totals;
  for (const auto& st : schoolStandings(conn, schoolId)) {
    // Inactive students are left out of every total. Overpaid students, whose balance is negative,
    // neither reduce the outstanding sum nor count as defaulters.
    if (!st.active) continue;
    totals.termChargeCents += st.termChargeCents;
    if (st.balanceCents() > 0) {
      totals.outstandingCents += st.balanceCents();
      ++totals.defaulters;
    }
  }
  return totals;
}

}  // namespace corvalen::server::fees
