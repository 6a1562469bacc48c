// The fee book: global term fees, a student's standing, arrears, the summary
// cards, the student search of the payment dialog and the statement export.
#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <ctime>
#include <fmt/format.h>
#include <unordered_map>
#include <variant>

#include "areas/fees/balance.hpp"
#include "areas/fees/book.hpp"
#include "areas/fees/posting.hpp"
#include "areas/fees/fees.hpp"
#include "areas/fees/money.hpp"
#include "areas/ledger.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using fees::shillings;

// The query parameters, or the answer to a malformed one.
using Params = std::map<std::string, std::string, std::less<>>;
// Gives nullopt when the query string cannot be decoded, and every caller answers that with a 400
// about a malformed %-escape.
std::optional<Params> params(const Call& call) { return call.request.queryParams(); }
Response badQuery(const FieldErrors& errors) {
  return failure(400, code::invalidQuery, "Some query values are invalid", errors);
}
// A missing key and an empty value both come back as an empty string, so callers treat them alike.
std::string param(const Params& p, std::string_view key) {
  auto it = p.find(key);
  return it == p.end() ? std::string{} : it->second;
}

// Amounts are stored in cents and sent as shillings; rows come newest year first, then by term and
// form.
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
  // Missing, non-numeric and fractional values record "must be a whole number" and return 0.
  if (!v || !v->is_number() || v->is_double()) {
    errors[std::string(key)] = "must be a whole number";
    return 0;
  }
  // A uint64 above INT64_MAX is clamped to INT64_MAX and then fails the range check. An
  // out-of-range value is still returned with its error recorded, so callers must check errors
  // before using it; form 13 with the bounds 1 and 12 records "must be from 1 to 12".
  std::int64_t n = v->is_int64() ? v->get_int64() : static_cast<std::int64_t>(std::min<std::uint64_t>(v->get_uint64(), INT64_MAX));
  if (n < lo || n > hi) errors[std::string(key)] = fmt::format("must be from {} to {}", lo, hi);
  return n;
}

// Sets (or replaces) the fee of one form, term and year.
Response setTermFee(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // Every field is checked before answering, so one 400 lists all the problems at once.
  auto form = wholeIn(*body, "form", 1, 12, errors);
  auto term = wholeIn(*body, "term", 1, 3, errors);
  auto year = wholeIn(*body, "year", 2000, 2100, errors);
  std::string problem;
  auto cents = fees::centsOf(body->if_contains("amount"), problem);
  if (!cents) errors["amount"] = problem;
  if (!errors.empty()) return invalidFields(errors);
  // The upsert keys on school, form, term and year, so posting the same four again replaces the
  // amount instead of adding a row.
  call.conn.run(
      "INSERT INTO term_fees (school_id, form, term, year, amount_cents) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (school_id, form, term, year) DO UPDATE SET amount_cents = excluded.amount_cents",
      {call.schoolId(), form, term, year, *cents});
  return ok(json::object{{"form", form}, {"term", term}, {"year", year}, {"amount", shillings(*cents)}});
}

Response standing(Call& call) {
  // The {id} segment of the route.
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
  // An empty form or stream means no filter on it.
  const std::string formText = param(*p, "form"), stream = param(*p, "stream");
  std::optional<std::int64_t> form;
  if (!formText.empty()) {
    form = parseWhole(formText);
    if (!form) return badQuery({{"form", "must be a whole number"}});
  }
  std::unordered_map<std::int64_t, std::int64_t> owed;
  // Only active students with a positive balance are counted as owing; zero and credit balances
  // are left out.
  for (const auto& st : fees::schoolStandings(call.conn, call.schoolId()))
    if (st.active && st.balanceCents() > 0) owed[st.studentId] = st.balanceCents();

  json::array rows;
  std::int64_t totalCents = 0;
  db::Query q(call.conn,
              "SELECT id, name, admission_number, form, stream, guardian_name, guardian_phone FROM students "
              "WHERE school_id = ? AND is_active = 1 AND (? IS NULL OR form = ?) AND (? = '' OR stream = ?) "
              "ORDER BY form, stream, name COLLATE NOCASE, id");
  // A null binding makes "? IS NULL" true and so drops the form filter, and an empty stream makes
  // "? = ''" true in the same way. Each value is bound twice because the SQL tests each
  // placeholder pair.
  db::Value formValue = form ? db::Value{*form} : db::Value{};
  q.bindAll({call.schoolId(), formValue, formValue, stream, stream});
  while (q.next()) {
    auto it = owed.find(q.i64(0));
    // Students in the filtered list who owe nothing are skipped, so total and defaulters cover
    // only the rows shown.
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
  // An empty query returns an empty list without touching the database.
  if (text.empty()) return ok(std::move(rows));
  // instr on lowered text gives a case-insensitive substring match. Active students sort first and
  // LIMIT caps the list at 20.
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

// ---- payments ----

constexpr std::int64_t kPerPage = 50;
// The exact strings a desk payment may use as payment_method; createPayment refuses anything else.
constexpr std::string_view kDeskMethods[] = {"Bank Transfer", "Cash", "MPESA", "Cheque"};

// Gives an empty object when the id matches no student.
json::object studentJson(db::Connection& conn, std::int64_t id) {
  db::Query q(conn, "SELECT id, admission_number, name, form, stream, is_active, guardian_phone FROM students WHERE id = ?");
  q.bind(1, id);
  if (!q.next()) return {};
  return {{"id", q.i64(0)},  {"admission_number", q.text(1)}, {"name", q.text(2)},
          {"form", q.i64(3)}, {"stream", q.text(4)},          {"is_active", q.i64(5) != 0},
          {"guardian_phone", q.text(6)}};
}

Response listPayments(Call& call) {
  auto p = params(call);
  if (!p) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  std::int64_t page = 1;
  if (auto text = param(*p, "page"); !text.empty()) {
    auto n = parseWhole(text);
    // The page must run from 1 to INT32_MAX; "0", a negative number or text is refused.
    if (!n || *n < 1 || *n > INT32_MAX) return badQuery({{"page", "must be a whole number from 1"}});
    page = *n;
  }
  auto book = fees::paymentPage(call.conn, call.schoolId(), param(*p, "search"), page, kPerPage);
  std::unordered_map<std::int64_t, std::int64_t> balances;
  json::array rows;
  for (const auto& r : book.rows) {
    // The standing is looked up once per student on the page and reused for that student's other
    // rows.
    if (!balances.contains(r.studentId))
      balances[r.studentId] = fees::studentStanding(call.conn, call.schoolId(), r.studentId)->balanceCents();
    // Each row's balance is the student's current balance plus the row's laterCents. Example: a
    // current balance of 150000 cents with laterCents of 50000 shows 2000 shillings.
    json::object row{{"id", r.id},
                     {"student_id", r.studentId},
                     {"student", studentJson(call.conn, r.studentId)},
                     {"paid_amount", shillings(r.cents)},
                     {"payment_method", r.method},
                     {"balance", shillings(balances[r.studentId] + r.laterCents)},
                     {"paid_at", r.paidAt},
                     {"created_at", r.createdAt}};
    if (!r.reference.empty()) row["mpesa_ref"] = r.reference;
    rows.push_back(std::move(row));
  }
  return okPage(std::move(rows), {page, kPerPage, book.total});
}

// A payment taken at the desk, posted to the one payments book.
Response createPayment(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  std::int64_t studentId = 0;
  // Only a positive integer passes; a string, a fraction or zero gives "is required".
  if (auto* v = body->if_contains("student_id"); v && v->is_int64() && v->get_int64() > 0) studentId = v->get_int64();
  else errors["student_id"] = "is required";
  std::string problem;
  auto cents = fees::centsOf(body->if_contains("paid_amount"), problem);
  if (!cents) errors["paid_amount"] = problem;
  const std::string method = textOf(*body, "payment_method");
  if (std::find(std::begin(kDeskMethods), std::end(kDeskMethods), method) == std::end(kDeskMethods))
    errors["payment_method"] = "must be one of Bank Transfer, Cash, MPESA, Cheque";
  // Trailing, then leading whitespace is trimmed before the case rule and the checks below.
  std::string reference = textOf(*body, "mpesa_ref");
  while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.back()))) reference.pop_back();
  while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.front()))) reference.erase(0, 1);
  // M-Pesa codes are upper case wherever they come from, so one code matches across roads.
  if (method == "MPESA")
    for (auto& c : reference) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A missing reference is refused only for M-Pesa; other methods may leave it empty.
  if (method == "MPESA" && reference.empty()) errors["mpesa_ref"] = "is required for an M-Pesa payment";
  // Runs after the required check and writes the same key, so an over-long reference reports only
  // the length error.
  if (reference.size() > 60) errors["mpesa_ref"] = "must be at most 60 characters";
  // Term and year default to the school's current term and are range-checked only when the body
  // sends them.
  const SchoolTerm now = currentTerm(call.conn, call.schoolId());
  std::int64_t term = now.term, year = now.year;
  if (body->contains("term")) term = wholeIn(*body, "term", 1, 3, errors);
  if (body->contains("year")) year = wholeIn(*body, "year", 2000, 2100, errors);
  if (!errors.empty()) return invalidFields(errors);
  // Checked only after the field checks pass, so a request with field errors and an unknown
  // student reports just the field errors.
  if (!call.conn.scalar("SELECT 1 FROM students WHERE id = ? AND school_id = ?", {studentId, call.schoolId()}))
    return invalidFields({{"student_id", "does not name a student of this school"}});

  // postPayment runs inside the transaction, and commit follows only when it succeeds.
  db::Transaction tx(call.conn);
  auto posted = fees::postPayment(call.conn, call.schoolId(),
                                  {.studentId = studentId,
                                   .cents = *cents,
                                   .method = method,
                                   .reference = reference,
                                   .term = static_cast<int>(term),
                                   .year = static_cast<int>(year),
                                   .source = "fees",
                                   .staffId = call.principal().staffId});
  // A reused reference becomes a 409; any other posting error becomes a 400 carrying its message.
  if (!posted)
    return posted.error().duplicate ? failure(409, code::conflict, "This reference has already been used for another payment")
                                    : failure(400, code::invalidField, posted.error().message);
  tx.commit();
  // The balance is read after the commit, so it includes this payment.
  return ok(json::object{{"id", posted->paymentId},
                         {"receipt_number", posted->receiptNumber},
                         {"balance", shillings(fees::studentStanding(call.conn, call.schoolId(), studentId)->balanceCents())}},
            201);
}

// total_collected counts payments since the current term's start, while expected and outstanding
// come from the school totals.
Response summary(Call& call) {
  const auto totals = fees::schoolTotals(call.conn, call.schoolId());
  return ok(json::object{
      {"total_expected", shillings(totals.termChargeCents)},
      {"total_collected", shillings(fees::collectedSince(call.conn, call.schoolId(), fees::termStart(call.conn, call.schoolId())))},
      {"outstanding", shillings(totals.outstandingCents)},
      {"today_collections", shillings(fees::collectedToday(call.conn, call.schoolId()))}});
}

// Every cell is quoted and inner quotes are doubled, so He said "hi" becomes "He said ""hi""".
std::string csvCell(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Every student's statement. As JSON with format=json; otherwise a CSV sent
// without a file name, so each export button keeps its own default name.
Response exportStatements(Call& call) {
  auto p = params(call);
  if (!p) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  std::unordered_map<std::int64_t, fees::Standing> byId;
  for (const auto& st : fees::schoolStandings(call.conn, call.schoolId())) byId[st.studentId] = st;
  const bool asJson = param(*p, "format") == "json";
  json::array rows;
  std::string csv = "Admission,Name,Form,Stream,Guardian Phone,Expected,Paid,Credits,Balance\n";
  // No is_active filter here, so inactive students appear too, unlike in the arrears list.
  db::Query q(call.conn,
              "SELECT id, admission_number, name, form, stream, guardian_phone FROM students WHERE school_id = ? "
              "ORDER BY form, stream, name COLLATE NOCASE, id");
  q.bind(1, call.schoolId());
  while (q.next()) {
    // operator[] default-constructs a Standing for any student that schoolStandings did not
    // return, so such a student still gets a row.
    const auto& st = byId[q.i64(0)];
    if (asJson) {
      rows.push_back(json::object{{"admission_number", q.text(1)}, {"name", q.text(2)}, {"form", q.i64(3)},
                                  {"stream", q.text(4)}, {"guardian_phone", q.text(5)},
                                  {"expected", shillings(st.chargedCents)}, {"paid", shillings(st.paidCents)},
                                  {"credits", shillings(st.creditCents)}, {"balance", shillings(st.balanceCents())}});
      continue;
    }
    // Text cells are quoted, form is a bare number, and amounts go through twoDecimals.
    csv += fmt::format("{},{},{},{},{},{},{},{},{}\n", csvCell(q.text(1)), csvCell(q.text(2)), q.i64(3), csvCell(q.text(4)),
                       csvCell(q.text(5)), fees::twoDecimals(st.chargedCents), fees::twoDecimals(st.paidCents),
                       fees::twoDecimals(st.creditCents), fees::twoDecimals(st.balanceCents()));
  }
  if (asJson) return ok(std::move(rows));
  // Built by hand rather than through ok(), so the body is raw CSV with its own content type.
  Response r;
  r.contentType = "text/csv; charset=utf-8";
  r.body = std::move(csv);
  return r;
}

// ---- reconciliation ----

struct Period {
  std::string from, to;
};

// Empty dates mean this month so far; a bad date or a start after the end is refused.
std::variant<Period, Response> period(const Call& call) {
  auto p = params(call);
  if (!p) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  const std::string today = ledger::today();
  Period out{param(*p, "date_from"), param(*p, "date_to")};
  // The first eight characters of a YYYY-MM-DD date are the year, the month and their dashes, so
  // appending "01" gives the first of the month.
  if (out.from.empty()) out.from = today.substr(0, 8) + "01";
  if (out.to.empty()) out.to = today;
  FieldErrors errors;
  if (!ledger::isDate(out.from)) errors["date_from"] = "must be a date YYYY-MM-DD";
  if (!ledger::isDate(out.to)) errors["date_to"] = "must be a date YYYY-MM-DD";
  // YYYY-MM-DD dates order correctly as strings, so a plain comparison finds a start after the
  // end; it runs only when both dates are valid.
  if (errors.empty() && out.from > out.to) errors["date_from"] = "must not be after date_to";
  if (!errors.empty()) return badQuery(errors);
  return out;
}

// Fixes the order of the method columns and of the breakdown. A code outside this list still
// counts in each day's total but gets no column.
constexpr std::string_view kMethodCodes[] = {"cash", "mpesa", "bank_transfer", "cheque", "other"};

// Builds one row per day from dailyCollections, the period totals, a per-method breakdown and the
// invoice figures for the range.
json::object reconciliation(db::Connection& conn, std::int64_t schoolId, const Period& range) {
  const auto days = fees::dailyCollections(conn, schoolId, range.from, range.to);
  json::array rows;
  std::unordered_map<std::string, std::int64_t> byMethod;
  std::int64_t total = 0, count = 0;
  for (const auto& d : days) {
    // A method absent from a day's map counts as zero.
    auto amount = [&](std::string_view code) {
      auto it = d.byMethod.find(std::string(code));
      return it == d.byMethod.end() ? std::int64_t{0} : it->second;
    };
    rows.push_back(json::object{{"date", d.date},
                                {"payment_count", d.count},
                                {"cash_amount", shillings(amount("cash"))},
                                {"mpesa_amount", shillings(amount("mpesa"))},
                                {"bank_amount", shillings(amount("bank_transfer"))},
                                {"cheque_amount", shillings(amount("cheque"))},
                                {"other_amount", shillings(amount("other"))},
                                {"total_collected", shillings(d.total)}});
    // Every code of the day is summed here, but only codes in kMethodCodes reach the breakdown,
    // and only those that appeared in the period.
    for (const auto& [code, cents] : d.byMethod) byMethod[code] += cents;
    total += d.total;
    count += d.count;
  }
  // Invoice figures are limited to the same range, while total_outstanding below comes from the
  // school-wide totals and is not.
  const auto invoices = fees::periodInvoices(conn, schoolId, range.from, range.to);
  json::array breakdown;
  for (auto code : kMethodCodes)
    if (auto it = byMethod.find(std::string(code)); it != byMethod.end())
      breakdown.push_back(json::object{{"payment_method", code}, {"total", shillings(it->second)}});
  return {{"daily_rows", std::move(rows)},
          {"date_from", range.from},
          {"date_to", range.to},
          {"period_total_collected", shillings(total)},
          {"period_payment_count", count},
          {"inv_count", invoices.count},
          {"inv_total_invoiced", shillings(invoices.totalCents)},
          {"inv_total_balance", shillings(invoices.owedCents)},
          {"total_outstanding", shillings(fees::schoolTotals(conn, schoolId).outstandingCents)},
          {"method_breakdown", std::move(breakdown)}};
}

Response listReconciliation(Call& call) {
  auto range = period(call);
  // period() returns either the range or the 400 to send back unchanged.
  if (auto* refused = std::get_if<Response>(&range)) return std::move(*refused);
  return ok(reconciliation(call.conn, call.schoolId(), std::get<Period>(range)));
}

// The screen's columns with a TOTAL row, two decimals.
Response exportReconciliation(Call& call) {
  auto range = period(call);
  if (auto* refused = std::get_if<Response>(&range)) return std::move(*refused);
  const Period& p = std::get<Period>(range);
  const auto days = fees::dailyCollections(call.conn, call.schoolId(), p.from, p.to);
  std::string csv = "Date,Transactions,Cash,M-Pesa,Bank Transfer,Cheque,Other,Total (KES)\n";
  std::unordered_map<std::string, std::int64_t> sums;
  std::int64_t count = 0, total = 0;
  for (const auto& d : days) {
    csv += fmt::format("{},{}", d.date, d.count);
    // Each day's cells follow kMethodCodes order, and sums keeps the column totals for the TOTAL
    // row.
    for (auto code : kMethodCodes) {
      auto it = d.byMethod.find(std::string(code));
      const std::int64_t cents = it == d.byMethod.end() ? 0 : it->second;
      sums[std::string(code)] += cents;
      csv += "," + fees::twoDecimals(cents);
    }
    csv += "," + fees::twoDecimals(d.total) + "\n";
    count += d.count;
    total += d.total;
  }
  // The TOTAL row adds up the transaction counts, each method column and the day totals.
  csv += fmt::format("TOTAL,{}", count);
  for (auto code : kMethodCodes) csv += "," + fees::twoDecimals(sums[std::string(code)]);
  csv += "," + fees::twoDecimals(total) + "\n";
  // Unlike the statements export, the CSV goes back inside a JSON object together with a file name
  // built from the two dates.
  return ok(json::object{{"csv", std::move(csv)}, {"filename", fmt::format("fee_reconciliation_{}_{}.csv", p.from, p.to)}});
}

}  // namespace

// Reads need the fees view permission, a desk payment needs fees create, and changing a term fee
// needs fees edit; the M-Pesa and bursary routes are added after these.
void addFeesArea(Router& router) {
  router.add("GET", "/edu/api/v1/fees", Gate::perm("fees", "view"), listPayments);
  router.add("POST", "/edu/api/v1/fees", Gate::perm("fees", "create"), createPayment);
  router.add("GET", "/edu/api/v1/fees/summary", Gate::perm("fees", "view"), summary);
  router.add("GET", "/edu/api/v1/fees/export", Gate::perm("fees", "view"), exportStatements);
  router.add("GET", "/edu/api/v1/fee-reconciliation", Gate::perm("fees", "view"), listReconciliation);
  router.add("GET", "/edu/api/v1/fee-reconciliation/export", Gate::perm("fees", "view"), exportReconciliation);
  router.add("GET", "/edu/api/v1/fees/term-fees", Gate::perm("fees", "view"), listTermFees);
  router.add("POST", "/edu/api/v1/fees/term-fees", Gate::perm("fees", "edit"), setTermFee);
  router.add("GET", "/edu/api/v1/fees/student/{id}/standing", Gate::perm("fees", "view"), standing);
  router.add("GET", "/edu/api/v1/fees/arrears", Gate::perm("fees", "view"), arrears);
  router.add("GET", "/edu/api/v1/fees/search-students", Gate::perm("fees", "view"), searchStudents);
  addMpesaRoutes(router);
  addBursaryRoutes(router);
}

}  // namespace corvalen::server
