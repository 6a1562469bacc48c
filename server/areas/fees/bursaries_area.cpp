// Bursaries, scholarships, fee waivers and capitation: awards recorded against
// a student and credited to the student's fees once, when disbursed.
#include <boost/json.hpp>
#include <cmath>
#include <fmt/format.h>

#include "areas/fees/balance.hpp"
#include "areas/fees/fees.hpp"
#include "areas/fees/money.hpp"
#include "areas/fees/posting.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using fees::shillings;

// The labels are the same four that isCredit recognises, so a disbursed award counts as a credit,
// not as money.
struct AwardType {
  std::string_view type;
  std::string_view label;  // the payment method the credit is recorded under
};
constexpr AwardType kAwardTypes[] = {
    {"bursary", "Bursary"}, {"scholarship", "Scholarship"}, {"waiver", "Fee Waiver"}, {"capitation", "Capitation"}};

// Returns nullptr for any type not in the table; createAward rejects such types.
const AwardType* awardType(std::string_view type) {
  for (const auto& t : kAwardTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// The column order is the one awardJson reads by index, so changing one means changing the other.
constexpr const char* kColumns =
    "b.id, b.student_id, s.name, b.type, b.amount_cents, b.percentage, b.reason, b.approved_by, b.disbursed_at, "
    "b.created_at";

// The amount is converted from cents by shillings. disbursed_at is left out while it is null,
// which shows the award has not been disbursed yet.
json::object awardJson(const db::Query& q) {
  json::object o{{"id", q.i64(0)},         {"student_id", q.i64(1)}, {"student_name", q.text(2)},
                 {"type", q.text(3)},      {"amount", shillings(q.i64(4))}, {"percentage", q.f64(5)},
                 {"reason", q.text(6)},    {"approved_by", q.i64(7)}, {"created_at", q.text(9)}};
  if (!q.isNull(8)) o["disbursed_at"] = q.text(8);
  return o;
}

std::optional<json::object> fetchAward(db::Connection& conn, std::int64_t schoolId, std::int64_t id) {
  db::Query q(conn, fmt::format("SELECT {} FROM bursaries b JOIN students s ON s.id = b.student_id "
                                "WHERE b.id = ? AND b.school_id = ?",
                                kColumns));
  q.bind(1, id).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return awardJson(q);
}

Response listAwards(Call& call) {
  auto p = call.request.queryParams();
  // queryParams fails on a malformed %-escape, and the listing is refused before any query runs.
  if (!p) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  std::string type;
  // A missing type or "all" leaves type empty, which the SQL treats as matching every award.
  if (auto it = p->find("type"); it != p->end() && it->second != "all") type = it->second;

  json::array rows;
  {
    db::Query q(call.conn, fmt::format("SELECT {} FROM bursaries b JOIN students s ON s.id = b.student_id "
                                       "WHERE b.school_id = ? AND (? = '' OR b.type = ?) ORDER BY b.id DESC",
                                       kColumns));
    q.bindAll({call.schoolId(), type, type});
    while (q.next()) rows.push_back(awardJson(q));
  }
  // The figures cover every award of the school, whatever the filter shows.
  json::object summary{{"total_bursary", 0.0},    {"total_scholarship", 0.0}, {"total_waiver", 0.0},
                       {"total_capitation", 0.0}, {"total_disbursed", 0.0},   {"beneficiary_count", 0}};
  {
    db::Query q(call.conn,
                "SELECT type, SUM(amount_cents), SUM(CASE WHEN disbursed_at IS NULL THEN 0 ELSE amount_cents END) "
                "FROM bursaries WHERE school_id = ? GROUP BY type");
    q.bind(1, call.schoolId());
    std::int64_t disbursed = 0;
    while (q.next()) {
      // Only known types write a total, and types without awards stay at 0.0. Every disbursed
      // amount adds to total_disbursed, whatever its type.
      if (awardType(q.text(0))) summary["total_" + q.text(0)] = shillings(q.i64(1));
      disbursed += q.i64(2);
    }
    summary["total_disbursed"] = shillings(disbursed);
  }
  // A student with several awards is counted once.
  summary["beneficiary_count"] =
      call.conn.scalar("SELECT COUNT(DISTINCT student_id) FROM bursaries WHERE school_id = ?", {call.schoolId()})
          .value_or(0);
  return ok(json::object{{"bursaries", std::move(rows)}, {"summary", std::move(summary)}});
}

// An award is a fixed amount, or (amount 0) a percentage of the student's
// fee for the current term.
Response createAward(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  std::int64_t studentId = 0;
  // student_id is accepted as a positive int64 or as a uint64 that fits in int64. Zero, negative
  // numbers, strings and a missing value are all reported as required.
  if (auto* v = body->if_contains("student_id"); v && v->is_int64() && v->get_int64() > 0) studentId = v->get_int64();
  else if (v && v->is_uint64() && v->get_uint64() <= INT64_MAX) studentId = static_cast<std::int64_t>(v->get_uint64());
  else errors["student_id"] = "is required";
  const std::string type = textOf(*body, "type");
  if (!awardType(type)) errors["type"] = "must be one of bursary, scholarship, waiver, capitation";
  std::string problem;
  auto cents = fees::centsOf(body->if_contains("amount"), problem, true);
  if (!cents) errors["amount"] = problem;
  double percentage = 0;
  if (auto* v = body->if_contains("percentage"); v && !v->is_null()) {
    if (!v->is_number()) errors["percentage"] = "must be a number";
    else {
      percentage = v->to_number<double>();
      if (!std::isfinite(percentage) || percentage < 0 || percentage > 100) errors["percentage"] = "must be from 0 to 100";
    }
  }
  const std::string reason = textOf(*body, "reason");
  if (reason.size() > 1000) errors["reason"] = "must be at most 1000 characters";
  // Every field problem is reported at once, before any database read.
  if (!errors.empty()) return invalidFields(errors);

  // The standing both confirms that the student belongs to the school and supplies the current
  // term's fee for percentage awards.
  auto standing = fees::studentStanding(call.conn, call.schoolId(), studentId);
  if (!standing) return invalidFields({{"student_id", "does not name a student of this school"}});
  std::int64_t awardCents = *cents;
  if (awardCents == 0) {
    if (percentage <= 0) return invalidFields({{"amount", "must be more than 0 when no percentage is given"}});
    if (standing->termChargeCents == 0)
      return invalidFields({{"percentage", "has no term fee to apply to: set the term fee of the student's form first"}});
    // Example: a term fee of 12000 cents at 25% gives 3000 cents. llround rounds halves away from
    // zero. When a nonzero amount is given, the percentage is stored but not applied.
    awardCents = std::llround(static_cast<double>(standing->termChargeCents) * percentage / 100.0);
  }
  // approved_by records the staff member making the request, and disbursed_at stays null until
  // disburse runs.
  call.conn.run(
      "INSERT INTO bursaries (school_id, student_id, type, amount_cents, percentage, reason, approved_by) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {call.schoolId(), studentId, type, awardCents, percentage, reason, call.principal().staffId});
  return ok(*fetchAward(call.conn, call.schoolId(), call.conn.lastInsertId()), 201);
}

// Credits the student once, through the payments book, in one transaction.
Response disburse(Call& call) {
  // The transaction spans the disbursed check, the posted credit and the stamp, so they commit
  // together or not at all.
  const std::int64_t id = call.ids.at(0);
  db::Transaction tx(call.conn);
  fees::PaymentIn payment;
  {
    db::Query q(call.conn,
                "SELECT student_id, type, amount_cents, disbursed_at FROM bursaries WHERE id = ? AND school_id = ?");
    q.bind(1, id).bind(2, call.schoolId());
    if (!q.next()) return notFound("No such bursary");
    // A second disbursement is refused with 409, so the award is credited only once.
    if (!q.isNull(3)) return failure(409, code::conflict, "This award has already been disbursed");
    const SchoolTerm now = currentTerm(call.conn, call.schoolId());
    // The reference BUR-<id> ties the book entry to the award, and the credit falls in the current
    // term. An unknown stored type falls back to the Bursary label, so it still posts as a credit.
    payment = {.studentId = q.i64(0),
               .cents = q.i64(2),
               .method = std::string(awardType(q.text(1)) ? awardType(q.text(1))->label : "Bursary"),
               .reference = fmt::format("BUR-{}", id),
               .term = now.term,
               .year = now.year,
               .staffId = call.principal().staffId};
  }
  auto posted = fees::postPayment(call.conn, call.schoolId(), payment);
  // A posting failure is passed on as a 409 with its message, and the transaction is not
  // committed.
  if (!posted) return failure(409, code::conflict, posted.error().message);
  // disburse_at is stamped in UTC by SQLite, and payment_id links the award to its entry in the
  // payments book.
  call.conn.run(
      "UPDATE bursaries SET disbursed_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), payment_id = ? WHERE id = ?",
      {posted->paymentId, id});
  tx.commit();
  return ok(*fetchAward(call.conn, call.schoolId(), id));
}

}  // namespace

// Listing needs fees view, creating needs fees create and disbursing needs fees edit.
void addBursaryRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/bursaries", Gate::perm("fees", "view"), listAwards);
  router.add("POST", "/edu/api/v1/bursaries", Gate::perm("fees", "create"), createAward);
  router.add("POST", "/edu/api/v1/bursaries/{id}/disburse", Gate::perm("fees", "edit"), disburse);
}

}  // namespace corvalen::server
