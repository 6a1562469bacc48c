// The fee book: global term fees, a student's standing, arrears, the summary
// cards, the student search of the payment dialog and the statement export.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/fees/balance.hpp"
#include "areas/fees/fees.hpp"
#include "areas/fees/money.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using fees::shillings;

// The query parameters, or the answer to a malformed one.
using Params = std::map<std::string, std::string, std::less<>>;
std::optional<Params> params(const Call& call) { return call.request.queryParams(); }
Response badQuery(const FieldErrors& errors) {
  return failure(400, code::invalidQuery, "Some query values are invalid", errors);
}
std::string param(const Params& p, std::string_view key) {
  auto it = p.find(key);
  return it == p.end() ? std::string{} : it->second;
}

Response listTermFees(Call& call) {
  json::array rows;
  db::Query q(call.conn,
              "SELECT id, form, term, year, amount_cents FROM term_fees WHERE school_id = ? "
              "ORDER BY year DESC, term, form");
  q.bind(1, call.schoolId());
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)},
                                {"form", q.i64(1)},
                                {"term", q.i64(2)},
                                {"year", q.i64(3)},
                                {"amount", shillings(q.i64(4))}});
  return ok(std::move(rows));
}

// A whole number member within [lo, hi], or a problem under its key.
std::int64_t wholeIn(const json::object& body, std::string_view key, std::int64_t lo, std::int64_t hi,
                     FieldErrors& errors) {
  auto* v = body.if_contains(key);
  if (!v || !v->is_number() || v->is_double()) {
    errors[std::string(key)] = "must be a whole number";
    return 0;
  }
  std::int64_t n = v->is_int64() ? v->get_int64() : static_cast<std::int64_t>(std::min<std::uint64_t>(v->get_uint64(), INT64_MAX));
  if (n < lo || n > hi) errors[std::string(key)] = fmt::format("must be from {} to {}", lo, hi);
  return n;
}

// Sets (or replaces) the fee of one form, term and year.
Response setTermFee(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto form = wholeIn(*body, "form", 1, 12, errors);
  auto term = wholeIn(*body, "term", 1, 3, errors);
  auto year = wholeIn(*body, "year", 2000, 2100, errors);
  std::string problem;
  auto cents = fees::centsOf(body->if_contains("amount"), problem);
  if (!cents) errors["amount"] = problem;
  if (!errors.empty()) return invalidFields(errors);
  call.conn.run(
      "INSERT INTO term_fees (school_id, form, term, year, amount_cents) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (school_id, form, term, year) DO UPDATE SET amount_cents = excluded.amount_cents",
      {call.schoolId(), form, term, year, *cents});
  return ok(json::object{{"form", form}, {"term", term}, {"year", year}, {"amount", shillings(*cents)}});
}

Response standing(Call& call) {
  const std::int64_t id = call.ids.at(0);
  auto st = fees::studentStanding(call.conn, call.schoolId(), id);
  if (!st) return notFound("No such student");
  db::Query q(call.conn, "SELECT name FROM students WHERE id = ?");
  q.bind(1, id);
  q.next();
  // Expected and paid are this term's, the balance is overall: the payment
  // dialog splits arrears from this term's fee with them.
  return ok(json::object{{"student_id", id},
                         {"student_name", q.text(0)},
                         {"total_expected", shillings(st->termChargeCents)},
                         {"total_paid", shillings(st->paidThisTermCents())},
                         {"balance", shillings(st->balanceCents())}});
}

Response arrears(Call& call) {
  auto p = params(call);
  if (!p) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  const std::string formText = param(*p, "form"), stream = param(*p, "stream");
  std::optional<std::int64_t> form;
  if (!formText.empty()) {
    form = parseWhole(formText);
    if (!form) return badQuery({{"form", "must be a whole number"}});
  }
  std::unordered_map<std::int64_t, std::int64_t> owed;
  for (const auto& st : fees::schoolStandings(call.conn, call.schoolId()))
    if (st.active && st.balanceCents() > 0) owed[st.studentId] = st.balanceCents();

  json::array rows;
  std::int64_t totalCents = 0;
  db::Query q(call.conn,
              "SELECT id, name, admission_number, form, stream, guardian_name, guardian_phone FROM students "
              "WHERE school_id = ? AND is_active = 1 AND (? IS NULL OR form = ?) AND (? = '' OR stream = ?) "
              "ORDER BY form, stream, name COLLATE NOCASE, id");
  db::Value formValue = form ? db::Value{*form} : db::Value{};
  q.bindAll({call.schoolId(), formValue, formValue, stream, stream});
  while (q.next()) {
    auto it = owed.find(q.i64(0));
    if (it == owed.end()) continue;
    totalCents += it->second;
    rows.push_back(json::object{{"student_id", q.i64(0)},
                                {"name", q.text(1)},
                                {"admission_number", q.text(2)},
                                {"form", q.i64(3)},
                                {"stream", q.text(4)},
                                {"guardian_name", q.text(5)},
                                {"guardian_phone", q.text(6)},
                                {"outstanding", shillings(it->second)}});
  }
  const auto count = static_cast<std::int64_t>(rows.size());
  return ok(json::object{{"arrears", std::move(rows)}, {"total", shillings(totalCents)}, {"defaulters", count}});
}

// Name or admission number, any case; at most 20 matches for the drop-down.
Response searchStudents(Call& call) {
  auto p = params(call);
  if (!p) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  const std::string text = param(*p, "q");
  json::array rows;
  if (text.empty()) return ok(std::move(rows));
  db::Query q(call.conn,
              "SELECT id, name, admission_number, form, stream FROM students WHERE school_id = ? AND "
              "(instr(lower(name), lower(?)) > 0 OR instr(lower(admission_number), lower(?)) > 0) "
              "ORDER BY is_active DESC, name COLLATE NOCASE, id LIMIT 20");
  q.bindAll({call.schoolId(), text, text});
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)},
                                {"name", q.text(1)},
                                {"admission_number", q.text(2)},
                                {"form", q.i64(3)},
                                {"stream", q.text(4)}});
  return ok(std::move(rows));
}

}  // namespace

void addFeesArea(Router& router) {
  router.add("GET", "/edu/api/v1/fees/term-fees", Gate::perm("fees", "view"), listTermFees);
  router.add("POST", "/edu/api/v1/fees/term-fees", Gate::perm("fees", "edit"), setTermFee);
  router.add("GET", "/edu/api/v1/fees/student/{id}/standing", Gate::perm("fees", "view"), standing);
  router.add("GET", "/edu/api/v1/fees/arrears", Gate::perm("fees", "view"), arrears);
  router.add("GET", "/edu/api/v1/fees/search-students", Gate::perm("fees", "view"), searchStudents);
}

// Term fees for the four forms over the years the current students have been
// at school: a little higher each year.
void seedFeesDemo(db::Connection& conn, const DemoSchool& school) {
  static constexpr std::int64_t kBaseCents[] = {1850000, 1700000, 1700000, 1950000};  // forms 1-4
  for (int back = 3; back >= 0; --back) {
    const int year = school.year - back;
    for (int form = 1; form <= 4; ++form)
      for (int term = 1; term <= 3; ++term)
        conn.run("INSERT INTO term_fees (school_id, form, term, year, amount_cents) VALUES (?, ?, ?, ?, ?)",
                 {school.id, std::int64_t{form}, std::int64_t{term}, std::int64_t{year},
                  kBaseCents[form - 1] - back * 50000});
  }
}

}  // namespace corvalen::server
