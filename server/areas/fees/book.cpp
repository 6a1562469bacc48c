/*
 * Reads the payments book for the fee screens. Each payment carries a method label. The four
 * credit labels mark bursary-style credits, which receivedByStudent counts apart from money and
 * the collection totals exclude through kMoneyOnly. The other functions page through payments with
 * a search, sum money since a date or for today, group a date range by day and method code, and
 * total a period's invoices less what has been allocated to them.
 */
#include "areas/fees/book.hpp"

#include "areas/school_helpers.hpp"

#include <array>
#include <fmt/format.h>

namespace corvalen::server::fees {

namespace {

// Must list the same labels as kMoneyOnly. A label added to only one of them would make balances
// and collection totals disagree.
constexpr std::array kCreditMethods = {"Bursary", "Scholarship", "Fee Waiver", "Capitation"};

// Money only: credits are not collections. (A literal list: no outside input.)
constexpr const char* kMoneyOnly = "method NOT IN ('Bursary', 'Scholarship', 'Fee Waiver', 'Capitation')";

}  // namespace

// Exact, case-sensitive comparison: "bursary" in lower case is not treated as a credit.
bool isCredit(const std::string& method) {
  for (const char* c : kCreditMethods)
    if (method == c) return true;
  return false;
}

// Known spellings collapse to one code. Any other label, credit labels included, becomes "other".
std::string methodCode(const std::string& method) {
  if (method == "MPESA" || method == "M-Pesa" || method == "MPesa" || method == "mpesa") return "mpesa";
  if (method == "Bank Transfer" || method == "bank_transfer" || method == "Bank") return "bank_transfer";
  if (method == "Cash" || method == "cash") return "cash";
  if (method == "Cheque" || method == "cheque") return "cheque";
  return "other";
}

std::unordered_map<std::int64_t, Received> receivedByStudent(db::Connection& conn, std::int64_t schoolId,
                                                             std::int64_t studentId) {
  // A studentId of 0 means every student of the school.
  std::unordered_map<std::int64_t, Received> out;
  // Two statements, so that one student's lookup uses the index on (school, student).
  db::Query q(conn, studentId == 0 ? "SELECT student_id, method, SUM(amount_cents) FROM payments WHERE school_id = ? "
                                     "GROUP BY student_id, method"
                                   : "SELECT student_id, method, SUM(amount_cents) FROM payments WHERE school_id = ? "
                                     "AND student_id = ? GROUP BY student_id, method");
  q.bind(1, schoolId);
  if (studentId != 0) q.bind(2, studentId);
  while (q.next()) {
    // operator[] starts each student at zero, and the per-method sums are added in. Example: Cash
    // 500 and Bursary 200 give paid 500 and credit 200.
    auto& r = out[q.i64(0)];
    (isCredit(q.text(1)) ? r.credit : r.paid) += q.i64(2);
  }
  return out;
}

bool referenceRecorded(db::Connection& conn, std::int64_t schoolId, const std::string& reference) {
  // An empty reference is never reported as recorded, so blank references can repeat.
  if (reference.empty()) return false;
  // The book compares references trimmed and in upper case.
  return conn.scalar("SELECT 1 FROM payments WHERE school_id = ? AND reference_key = upper(trim(?))", {schoolId, reference})
      .has_value();
}

PaymentPage paymentPage(db::Connection& conn, std::int64_t schoolId, const std::string& search, std::int64_t page,
                        std::int64_t perPage) {
  PaymentPage out;
  // An empty search matches every payment. The same search string fills all four placeholders of
  // the clause.
  const char* where =
      "FROM payments p JOIN students s ON s.id = p.student_id WHERE p.school_id = ? AND (? = '' OR "
      "instr(lower(s.name), lower(?)) > 0 OR instr(lower(s.admission_number), lower(?)) > 0 OR "
      "instr(lower(p.reference), lower(?)) > 0)";
  // The count uses the same clause as the page query, so total covers every matching payment, not
  // just this page.
  out.total = conn.scalar(fmt::format("SELECT COUNT(*) {}", where), {schoolId, search, search, search, search}).value_or(0);
  // laterCents sums all of the student's entries with a higher id, credits included, whatever the
  // search.
  db::Query q(conn, fmt::format("SELECT p.id, p.student_id, p.amount_cents, p.method, p.reference, p.paid_on, "
                                "p.created_at, (SELECT COALESCE(SUM(l.amount_cents), 0) FROM payments l "
                                "WHERE l.school_id = p.school_id AND l.student_id = p.student_id AND l.id > p.id) "
                                "{} ORDER BY p.id DESC LIMIT ? OFFSET ?",
                                where));
  // Pages start at 1. Example: page 3 with 50 per page skips 100 rows.
  q.bindAll({schoolId, search, search, search, search, perPage, (page - 1) * perPage});
  while (q.next())
    out.rows.push_back({q.i64(0), q.i64(1), q.i64(2), q.text(3), q.text(4), q.text(5), q.text(6), q.i64(7)});
  return out;
}

// This term's opening date from the school calendar, else the first of January.
std::string termStart(db::Connection& conn, std::int64_t schoolId) {
  const SchoolTerm now = currentTerm(conn, schoolId);
  db::Query q(conn, "SELECT opening_date FROM term_dates WHERE school_id = ? AND year = ? AND term = ?");
  q.bindAll({schoolId, std::int64_t{now.year}, std::int64_t{now.term}});
  // Only the first ten characters are kept, so a stored timestamp becomes its date. A shorter or
  // missing value falls back to the first of January.
  if (q.next() && q.text(0).size() >= 10) return q.text(0).substr(0, 10);
  return fmt::format("{}-01-01", now.year);
}

// Text comparison works because YYYY-MM-DD dates sort in date order. fromDate itself and every
// later date are counted.
std::int64_t collectedSince(db::Connection& conn, std::int64_t schoolId, const std::string& fromDate) {
  return conn
      .scalar(fmt::format("SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE school_id = ? AND {} "
                          "AND paid_on >= ?",
                          kMoneyOnly),
              {schoolId, fromDate})
      .value_or(0);
}

// date('now', 'localtime') uses the database process's local time zone, not UTC.
std::int64_t collectedToday(db::Connection& conn, std::int64_t schoolId) {
  return conn
      .scalar(fmt::format("SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE school_id = ? AND {} "
                          "AND paid_on = date('now', 'localtime')",
                          kMoneyOnly),
              {schoolId})
      .value_or(0);
}

std::vector<DayRow> dailyCollections(db::Connection& conn, std::int64_t schoolId, const std::string& from,
                                     const std::string& to) {
  std::vector<DayRow> days;
  // ORDER BY day puts each date's rows together, so a new DayRow starts whenever the date changes.
  db::Query q(conn, fmt::format("SELECT paid_on AS day, method, COUNT(*), SUM(amount_cents) "
                                "FROM payments WHERE school_id = ? AND {} AND day BETWEEN ? AND ? "
                                "GROUP BY day, method ORDER BY day",
                                kMoneyOnly));
  q.bindAll({schoolId, from, to});
  while (q.next()) {
    if (days.empty() || days.back().date != q.text(0)) days.push_back({q.text(0)});
    auto& day = days.back();
    day.count += q.i64(2);
    // Labels that share a code add together; "MPESA" and "M-Pesa" both go under mpesa.
    day.byMethod[methodCode(q.text(1))] += q.i64(3);
    day.total += q.i64(3);
  }
  return days;
}

PeriodInvoices periodInvoices(db::Connection& conn, std::int64_t schoolId, const std::string& from,
                              const std::string& to) {
  // The owed amount for each invoice is its total minus its allocations, and cancelled invoices
  // are left out. Because the query is an aggregate, it returns one row even when no invoice
  // matches, so next() gives zeros.
  db::Query q(conn,
              "SELECT COUNT(*), COALESCE(SUM(i.total_cents), 0), COALESCE(SUM(i.total_cents - "
              "(SELECT COALESCE(SUM(a.amount_cents), 0) FROM payment_allocations a WHERE a.invoice_id = i.id)), 0) "
              "FROM invoices i WHERE i.school_id = ? AND i.cancelled = 0 AND i.issue_date BETWEEN ? AND ?");
  q.bindAll({schoolId, from, to});
  q.next();
  return {q.i64(0), q.i64(1), q.i64(2)};
}

}  // namespace corvalen::server::fees
