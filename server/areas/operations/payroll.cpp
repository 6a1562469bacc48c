// Payroll: one entry per staff member and month, its statutory deductions
// computed here from dated settings, drafting a whole month from each staff
// member's pay profile, and marking entries paid.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/operations/body.hpp"
#include "areas/operations/operations.hpp"
#include "areas/ledger.hpp"
#include "areas/school_helpers.hpp"
#include "documents.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace operations {

namespace {

// x × basis points, rounded half up to the cent.
std::int64_t percentOf(std::int64_t cents, std::int64_t basisPoints) { return (cents * basisPoints + 5000) / 10000; }

// Reads the rule's "bands" array, keeping its order, as [upTo, value] pairs; a null upTo becomes
// the open top band, so [null, 3000] gives {none, 3000}. A rule without "bands", or with entries
// that are not two-element arrays, makes the Boost.JSON accessors throw rather than yield an empty
// list.
std::vector<Band> bandsOf(const json::value& rule) {
  std::vector<Band> bands;
  for (const auto& b : rule.at("bands").as_array()) {
    const auto& pair = b.as_array();
    bands.push_back({pair.at(0).is_null() ? std::nullopt : std::optional(pair.at(0).to_number<std::int64_t>()),
                     pair.at(1).to_number<std::int64_t>()});
  }
  return bands;
}

// A key the rule leaves out reads as 0, so an absent personal relief, minimum or upper limit means
// none at all; a rule that is not a JSON object throws.
std::int64_t member(const json::value& rule, std::string_view key) {
  const auto* v = rule.as_object().if_contains(key);
  return v ? v->to_number<std::int64_t>() : 0;
}

// Leap years are those divisible by 4 but not 100, or by 400: 2024 gives "2024-02-29", 1900 gives
// "1900-02-28" and 2000 gives "2000-02-29". The month must be 1 to 12 because it indexes kDays;
// the routes bound it before calling.
std::string lastDayOf(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return fmt::format("{:04}-{:02}-{:02}", year, month, kDays[month - 1] + (month == 2 && leap ? 1 : 0));
}

}  // namespace

// Each kind takes the latest row whose effective_from is on or before the month's last day,
// written as zero-padded YYYY-MM-DD text. A rate dated any day inside the month therefore governs
// the whole month.
Result<StatutoryRules> rulesInForce(db::Connection& conn, int year, int month) {
  const std::string day = lastDayOf(year, month);
  // Runs one query for each kind and yields nothing when no row qualifies; rule text that is not
  // valid JSON makes json::parse throw.
  auto rule = [&](const char* kind) -> std::optional<json::value> {
    db::Query q(conn, "SELECT rule FROM statutory_rates WHERE kind = ? AND effective_from <= ? "
                      "ORDER BY effective_from DESC LIMIT 1");
    q.bind(1, std::string(kind)).bind(2, day);
    if (!q.next()) return std::nullopt;
    return json::parse(q.text(0));
  };
  auto paye = rule("paye"), health = rule("health"), nssf = rule("nssf"), levy = rule("housing_levy");
  // PAYE, health and NSSF must all exist. The housing levy may be missing, and its rate then stays
  // 0.
  if (!paye || !health || !nssf)
    return std::unexpected(Error{fmt::format("No statutory pay rates are recorded for {:02}/{}", month, year)});
  StatutoryRules r;
  r.payeBands = bandsOf(*paye);
  r.personalRelief = member(*paye, "personal_relief");
  // Every name in "deductible" turns on the subtraction of that deduction from taxable pay, and
  // names other than these three are ignored. A PAYE rule with no "deductible" key throws.
  for (const auto& d : paye->at("deductible").as_array()) {
    r.nssfOffTaxable |= d == "nssf";
    r.healthOffTaxable |= d == "health";
    r.levyOffTaxable |= d == "housing_levy";
  }
  // When health has "bands", computePay uses the fixed amounts and ignores rate and minimum. A
  // missing or empty bands list falls back to the rate with its floor.
  if (health->as_object().contains("bands")) r.healthBands = bandsOf(*health);
  r.healthRate = member(*health, "rate");
  r.healthMinimum = member(*health, "minimum");
  r.nssfRate = member(*nssf, "rate");
  r.nssfUpperLimit = member(*nssf, "upper_limit");
  r.levyRate = levy ? member(*levy, "rate") : 0;  // no levy before it came in
  return r;
}

// The order is fixed: gross, then NSSF, health and levy, all taken from gross; then taxable pay,
// which subtracts only the flagged deductions; then banded PAYE less relief; then net. Each
// percentage goes through percentOf, which rounds half up: 2 cents at 2500 bp gives 1, and 12345
// at 250 bp gives 309.
Payslip computePay(const StatutoryRules& r, const Earnings& e) {
  Payslip p;
  // SACCO and other deductions never enter gross or taxable pay; they reduce only net.
  p.gross = e.basic + e.house + e.commuter + e.classTeacher + e.extraDuties + e.remedial;
  // Tiers I and II at one rate: the rate on pay up to the upper limit.
  p.nssf = percentOf(std::min(p.gross, r.nssfUpperLimit), r.nssfRate);
  // The first band whose upTo covers gross wins, so the bands must rise with an open top band
  // last. With [[1000000, 15000], [null, 30000]], gross 1200000 pays 30000. If every band is
  // bounded and gross exceeds them all, health stays 0.
  if (!r.healthBands.empty()) {
    for (const auto& band : r.healthBands)
      if (!band.upTo || p.gross <= *band.upTo) {
        p.health = band.value;
        break;
      }
  } else {
    // A rate with a floor: a gross of 100000 at 275 bp is 2750, which a minimum of 30000 lifts to
    // 30000.
    p.health = std::max(percentOf(p.gross, r.healthRate), r.healthMinimum);
  }
  p.housingLevy = percentOf(p.gross, r.levyRate);
  // Only the deductions that the PAYE rule lists as deductible are taken off here; the rest are
  // still taxed.
  std::int64_t taxable = p.gross - (r.nssfOffTaxable ? p.nssf : 0) - (r.healthOffTaxable ? p.health : 0) -
                         (r.levyOffTaxable ? p.housingLevy : 0);
  std::int64_t tax = 0, lower = 0;
  // The tax is marginal. Each band taxes the slice from the previous upTo up to the lesser of
  // taxable and its own upTo. With bands [[2400000, 1000], [null, 2500]] and taxable 3000000, the
  // slices are 2400000 at 10%, giving 240000, and 600000 at 25%, giving 150000, for 390000 in all.
  for (const auto& band : r.payeBands) {
    // The loop stops once the slices reach taxable pay, so taxable pay at or below zero yields no
    // tax.
    if (taxable <= lower) break;
    std::int64_t top = band.upTo ? std::min(taxable, *band.upTo) : taxable;
    tax += percentOf(top - lower, band.value);
    if (!band.upTo) break;
    lower = *band.upTo;
  }
  // Personal relief lowers tax only down to zero. Continuing the example, 390000 less a relief of
  // 240000 leaves a PAYE of 150000.
  p.paye = std::max<std::int64_t>(0, tax - r.personalRelief);
  p.net = p.gross - p.paye - p.health - p.nssf - p.housingLevy - e.sacco - e.other;
  return p;
}

namespace {

// The order here is the fixed order of the eight-value arrays. It matches the Earnings fields, the
// body fields saveEntry reads, and the column order in the SQL of writeEntry, saveProfile and the
// profile queries.
constexpr const char* kEarningColumns[] = {"basic_salary",  "house_allowance", "commuter_allowance",
                                           "class_teacher_allow", "extra_duties", "remedial_pay",
                                           "sacco_deduction", "other_deductions"};

// The mapping goes purely by position, so it relies on the kEarningColumns order.
Earnings earningsOf(const std::array<std::int64_t, 8>& v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

// Writes the month's entry for one staff member (replacing a pending one) and
// keeps the earnings as the staff member's pay profile.
void writeEntry(db::Connection& conn, std::int64_t schoolId, std::int64_t staffId, int year, int month,
                const std::array<std::int64_t, 8>& v, const Payslip& p) {
  // Only a pending entry is removed. A paid one stays, and saveEntry refuses such months before it
  // gets here.
  conn.run("DELETE FROM payroll_entries WHERE school_id = ? AND staff_id = ? AND year = ? AND month = ? "
           "AND status = 'pending'",
           {schoolId, staffId, std::int64_t{year}, std::int64_t{month}});
  // The column list puts month before year, and the bound values follow the same order.
  conn.run("INSERT INTO payroll_entries (school_id, staff_id, month, year, basic_salary, house_allowance, "
           "commuter_allowance, class_teacher_allow, extra_duties, remedial_pay, sacco_deduction, other_deductions, "
           "gross_pay, paye, nhif, nssf, housing_levy, net_pay) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {schoolId, staffId, std::int64_t{month}, std::int64_t{year}, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
            p.gross, p.paye, p.health, p.nssf, p.housingLevy, p.net});
}

// The upsert is keyed on staff_id alone; on a conflict only the eight amounts change.
void saveProfile(db::Connection& conn, std::int64_t schoolId, std::int64_t staffId, const std::array<std::int64_t, 8>& v) {
  conn.run("INSERT INTO pay_profiles (staff_id, school_id, basic_salary, house_allowance, commuter_allowance, "
           "class_teacher_allow, extra_duties, remedial_pay, sacco_deduction, other_deductions) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (staff_id) DO UPDATE SET "
           "basic_salary = excluded.basic_salary, house_allowance = excluded.house_allowance, "
           "commuter_allowance = excluded.commuter_allowance, class_teacher_allow = excluded.class_teacher_allow, "
           "extra_duties = excluded.extra_duties, remedial_pay = excluded.remedial_pay, "
           "sacco_deduction = excluded.sacco_deduction, other_deductions = excluded.other_deductions",
           {staffId, schoolId, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
}

// Month and year are each optional. A missing one is bound as 0, and the "? = 0 OR" guard then
// drops that filter, so ?year=2025 lists every month of 2025, newest first, capped at 5000 rows.
Response listPayroll(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return badQuery();
  auto month = parseWhole(param(*params, "month")), year = parseWhole(param(*params, "year"));
  // A parameter that is present but not a whole number in range is rejected, not silently ignored.
  if (!param(*params, "month").empty() && (!month || *month < 1 || *month > 12))
    return failure(400, code::invalidQuery, "month must be from 1 to 12");
  if (!param(*params, "year").empty() && (!year || *year < 1 || *year > 9999))
    return failure(400, code::invalidQuery, "year must be a year");
  db::Query q(call.conn,
              "SELECT p.id, p.staff_id, p.month, p.year, p.basic_salary, p.house_allowance, p.commuter_allowance, "
              "p.class_teacher_allow, p.extra_duties, p.remedial_pay, p.gross_pay, p.paye, p.nhif, p.nssf, "
              "p.housing_levy, p.sacco_deduction, p.other_deductions, p.net_pay, p.status, p.paid_at, s.name, "
              "s.employee_number "
              "FROM payroll_entries p JOIN staff s ON s.id = p.staff_id "
              "WHERE p.school_id = ? AND (? = 0 OR p.month = ?) AND (? = 0 OR p.year = ?) "
              "ORDER BY p.year DESC, p.month DESC, s.name COLLATE NOCASE LIMIT 5000");
  const std::int64_t m = month.value_or(0), y = year.value_or(0);
  q.bind(1, call.schoolId()).bind(2, m).bind(3, m).bind(4, y).bind(5, y);
  static constexpr const char* kMoney[] = {"basic_salary", "house_allowance", "commuter_allowance",
                                           "class_teacher_allow", "extra_duties", "remedial_pay", "gross_pay", "paye",
                                           "nhif", "nssf", "housing_levy", "sacco_deduction", "other_deductions",
                                           "net_pay"};
  json::array out;
  while (q.next()) {
    json::object e{{"id", q.i64(0)}, {"teacher_id", q.i64(1)}, {"month", q.i64(2)}, {"year", q.i64(3)}};
    // kMoney lists the same fourteen columns as SELECT positions 4 to 17, in the same order, and
    // each is converted from cents.
    for (int i = 0; i < 14; ++i) e[kMoney[i]] = shillings(q.i64(4 + i));
    e["status"] = q.text(18);
    // paid_at is null while an entry is pending.
    e["paid_at"] = q.isNull(19) ? json::value(nullptr) : json::value(q.text(19));
    e["teacher"] = json::object{{"id", q.i64(1)}, {"name", q.text(20)}, {"employee_id", q.text(21)}};
    out.push_back(std::move(e));
  }
  return ok(std::move(out));
}


// POST payroll: the month's entry for one staff member. Earnings the body
// leaves out come from the staff member's profile (class-teacher allowance,
// extra duties and the like the Payroll screen does not send).
Response saveEntry(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  const std::int64_t staffId = in.whole("teacher_id", 0, 0, INT64_MAX);
  const std::int64_t month = in.whole("month", 0, 1, 12), year = in.whole("year", 0, 2000, 2100);
  // A teacher_id of 0, which is the default when the field is absent, is reported as required only
  // while no earlier field has failed.
  if (in.ok() && staffId == 0) in.fail("teacher_id", "is required");
  if (!in.has("month")) in.fail("month", "is required");
  if (!in.has("year")) in.fail("year", "is required");
  // The values start at zero and are filled from the stored profile when one exists. Each body
  // field then overrides its slot, with the profile value as its default. A staff member with no
  // profile thus gets 0 for every earning the body omits.
  std::array<std::int64_t, 8> v{};
  {
    db::Query q(call.conn, "SELECT basic_salary, house_allowance, commuter_allowance, class_teacher_allow, "
                           "extra_duties, remedial_pay, sacco_deduction, other_deductions FROM pay_profiles "
                           "WHERE staff_id = ? AND school_id = ?");
    q.bind(1, staffId).bind(2, call.schoolId());
    if (q.next())
      for (int i = 0; i < 8; ++i) v[i] = q.i64(i);
  }
  for (int i = 0; i < 8; ++i) v[i] = in.cents(kEarningColumns[i], v[i]);
  if (!in.ok()) return invalidFields(in.errors);

  // The staff check, the paid-month check, the write and the profile save all run in one
  // transaction, which is committed only at the end.
  db::Transaction tx(call.conn);
  if (!call.conn.scalar("SELECT 1 FROM staff WHERE id = ? AND school_id = ?", {staffId, call.schoolId()}))
    return invalidFields({{"teacher_id", "names no staff member of this school"}});
  // Any status other than pending makes the month unchangeable and gives 409. A pending entry is
  // simply replaced by writeEntry.
  if (call.conn.scalar("SELECT 1 FROM payroll_entries WHERE school_id = ? AND staff_id = ? AND year = ? AND month = ? "
                       "AND status <> 'pending'",
                       {call.schoolId(), staffId, year, month}))
    return failure(409, code::conflict,
                   fmt::format("The pay for {:02}/{} has already been paid and cannot be changed", month, year));
  auto rules = rulesInForce(call.conn, static_cast<int>(year), static_cast<int>(month));
  // A month with no recorded rates gives 400, with the field error placed on year.
  if (!rules) return failure(400, code::invalidField, rules.error().message, {{"year", "has no statutory rates"}});
  Payslip pay = computePay(*rules, earningsOf(v));
  writeEntry(call.conn, call.schoolId(), staffId, static_cast<int>(year), static_cast<int>(month), v, pay);
  // The merged values become the profile, so a later processMonth drafts from them.
  saveProfile(call.conn, call.schoolId(), staffId, v);
  std::int64_t id = call.conn.lastInsertId();
  tx.commit();
  return ok(json::object{{"id", id}, {"gross_pay", shillings(pay.gross)}, {"net_pay", shillings(pay.net)}}, 201);
}

// POST payroll/process {month, year}: drafts the month for each active staff
// member with a pay profile and no entry yet; answers how many it drafted and
// how many it skipped (and why).
Response processMonth(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  const std::int64_t month = in.whole("month", 0, 1, 12), year = in.whole("year", 0, 2000, 2100);
  if (!in.has("month")) in.fail("month", "is required");
  if (!in.has("year")) in.fail("year", "is required");
  if (!in.ok()) return invalidFields(in.errors);

  db::Transaction tx(call.conn);
  // The rules are checked before anything is counted, so a month without rates drafts nothing and
  // reports no counts.
  auto rules = rulesInForce(call.conn, static_cast<int>(year), static_cast<int>(month));
  if (!rules) return failure(400, code::invalidField, rules.error().message, {{"year", "has no statutory rates"}});
  struct Draft {
    std::int64_t staffId;
    std::array<std::int64_t, 8> v;
  };
  std::vector<Draft> drafts;
  std::int64_t noProfile = 0, existing = 0;
  {
    // The LEFT JOIN keeps active staff who have no profile. Column 1 flags whether a profile
    // exists, and column 2 flags any entry for that month, whether paid or pending.
    db::Query q(call.conn,
                "SELECT s.id, p.staff_id IS NOT NULL, "
                "EXISTS (SELECT 1 FROM payroll_entries e WHERE e.staff_id = s.id AND e.year = ? AND e.month = ?), "
                "p.basic_salary, p.house_allowance, p.commuter_allowance, p.class_teacher_allow, p.extra_duties, "
                "p.remedial_pay, p.sacco_deduction, p.other_deductions "
                "FROM staff s LEFT JOIN pay_profiles p ON p.staff_id = s.id WHERE s.school_id = ? AND s.is_active = 1");
    q.bind(1, year).bind(2, month).bind(3, call.schoolId());
    while (q.next()) {
      // An existing entry takes precedence, so a staff member with an entry and no profile counts
      // only as existing.
      if (q.i64(2)) ++existing;
      else if (!q.i64(1)) ++noProfile;
      else {
        // Drafts are gathered here and written only after the reading query's scope ends, so no
        // insert into payroll_entries happens while the query still steps over it.
        Draft d{q.i64(0), {}};
        for (int i = 0; i < 8; ++i) d.v[i] = q.i64(3 + i);
        drafts.push_back(d);
      }
    }
  }
  for (const auto& d : drafts)
    writeEntry(call.conn, call.schoolId(), d.staffId, static_cast<int>(year), static_cast<int>(month), d.v,
               computePay(*rules, earningsOf(d.v)));
  tx.commit();
  // skipped is the sum of the two reasons. With 10 active staff, 2 without profiles and 3 already
  // entered, the reply is created 5, skipped 5.
  return ok(json::object{{"created", drafts.size()},
                         {"skipped", noProfile + existing},
                         {"skipped_no_profile", noProfile},
                         {"skipped_existing", existing}});
}

// POST payroll/process-selected {ids}: every entry must be this school's and
// pending, or none is marked.
Response markPaid(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto ids = idList(*body, "ids", errors);
  // An empty list is refused even though the ids themselves parsed without error.
  if (errors.empty() && ids.empty()) errors["ids"] = "must name at least one entry";
  if (!errors.empty()) return invalidFields(errors);
  db::Transaction tx(call.conn);
  // Every entry marked in one call shares this single timestamp.
  const std::string now = utcTimestamp(nowSeconds());
  // What the books take: the cost of pay (gross and the employer's NSSF and
  // housing levy, which match the staff member's), what is owed onwards
  // (PAYE, health, both shares of NSSF and the levy, SACCO and the rest),
  // and what leaves the bank (net pay).
  ledger::Cents cost = 0, owed = 0, net = 0;
  for (std::int64_t id : ids) {
    db::Query q(call.conn, "SELECT status, gross_pay, paye, nhif, nssf, housing_levy, sacco_deduction, other_deductions, "
                           "net_pay FROM payroll_entries WHERE id = ? AND school_id = ?");
    q.bind(1, id).bind(2, call.schoolId());
    // An unknown id, or one from another school, returns before tx.commit() is reached.
    if (!q.next()) return notFound(fmt::format("No payroll entry {}", id));
    if (q.text(0) != "pending")
      return failure(409, code::conflict, fmt::format("Payroll entry {} is already {}; nothing was marked", id, q.text(0)));
    // The employer's NSSF and levy are taken to equal the employee's, so the books balance. Take
    // gross 5000000, PAYE 500000, health 137500, NSSF 300000, levy 75000, SACCO 200000 and other
    // 0, giving net 3787500. Cost is 5375000, owed is 500000 + 137500 + 600000 + 150000 + 200000 =
    // 1587500, and owed plus net is also 5375000.
    cost += q.i64(1) + q.i64(4) + q.i64(5);
    owed += q.i64(2) + q.i64(3) + 2 * q.i64(4) + 2 * q.i64(5) + q.i64(6) + q.i64(7);
    net += q.i64(8);
    call.conn.run("UPDATE payroll_entries SET status = 'paid', paid_at = ? WHERE id = ?", {now, id});
  }
  // The description uses "entry" for one id and "entries" for several.
  ledger::Entry entry{.schoolId = call.schoolId(),
                      .description = fmt::format("Salaries paid ({} payroll entr{})", ids.size(), ids.size() == 1 ? "y" : "ies"),
                      .source = "payroll",
                      .staffId = call.principal().staffId};
  auto account = [&](std::string_view code) { return ledger::accountByCode(call.conn, call.schoolId(), code); };
  entry.lines.push_back({account(ledger::chart::generalExpenses), cost, 0, "Salaries and employer's statutory shares"});
  // Credit lines with a zero amount are left out. The cost line is always added, but posting
  // happens only when cost is positive, so an all-zero batch is marked paid with no ledger entry.
  if (owed > 0) entry.lines.push_back({account(ledger::chart::payable), 0, owed, "PAYE, health, NSSF, housing levy, SACCO"});
  if (net > 0) entry.lines.push_back({account(ledger::chart::bank), 0, net, "Net pay"});
  if (cost > 0) {
    auto posted = ledger::postEntry(call.conn, entry);
    // A refused posting returns before the commit.
    if (!posted) return ledger::refused(posted.error());
  }
  tx.commit();
  return ok(json::object{{"paid", ids.size()}, {"paid_at", now}});
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// The digits are grouped in threes from the right, and the sign comes before the currency:
// 123456789 gives "KES 1,234,567.89", and -5 gives "-KES 0.05".
std::string money(std::int64_t cents) {
  std::string whole = std::to_string(std::llabs(cents) / 100);
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<std::size_t>(at), ",");
  return fmt::format("{}KES {}.{:02}", cents < 0 ? "-" : "", whole, std::llabs(cents) % 100);
}

// One page per entry: earnings, deductions and net pay, from the stored figures.
Response payslips(Call& call, bool one) {
  // With one set, the path id picks a single entry and month and year stay 0. Otherwise month and
  // year from the query select the whole month. The SQL's "? = 0" guard switches between the two
  // cases.
  std::int64_t month = 0, year = 0;
  if (!one) {
    auto params = call.request.queryParams();
    if (!params) return badQuery();
    month = parseWhole(param(*params, "month")).value_or(0);
    year = parseWhole(param(*params, "year")).value_or(0);
    if (month < 1 || month > 12 || year < 1) return failure(400, code::invalidQuery, "month and year are required");
  }
  db::Query q(call.conn,
              "SELECT p.month, p.year, s.name, s.employee_number, COALESCE(r.name, ''), p.basic_salary, p.house_allowance, "
              "p.commuter_allowance, p.class_teacher_allow, p.extra_duties, p.remedial_pay, p.gross_pay, p.paye, p.nhif, "
              "p.nssf, p.housing_levy, p.sacco_deduction, p.other_deductions, p.net_pay, p.status, sc.name "
              "FROM payroll_entries p JOIN staff s ON s.id = p.staff_id LEFT JOIN roles r ON r.id = s.role_id "
              "JOIN schools sc ON sc.id = p.school_id "
              "WHERE p.school_id = ? AND (p.id = ? OR (? = 0 AND p.month = ? AND p.year = ?)) ORDER BY s.name COLLATE NOCASE");
  const std::int64_t id = one ? call.ids.at(0) : 0;
  q.bind(1, call.schoolId()).bind(2, id).bind(3, id).bind(4, month).bind(5, year);
  PdfWriter pdf;
  int pages = 0;
  std::string fileName;
  while (q.next()) {
    // Every entry after the first starts a new page.
    if (pages++ > 0) pdf.newPage();
    const auto m = q.i64(0), y = q.i64(1);
    pdf.heading(q.text(20));
    pdf.text(fmt::format("PAYSLIP — {} {}", kMonthNames[(m - 1) % 12], y), {13, true, false, PdfWriter::Align::Centre, 12});
    pdf.labelled("Name", q.text(2));
    pdf.labelled("Employee number", q.text(3));
    pdf.labelled("Role", q.text(4));
    pdf.labelled("Status", q.text(19));
    pdf.space(8);
    pdf.table({"Earnings", "Amount"}, {{"Basic salary", money(q.i64(5))},
                                       {"House allowance", money(q.i64(6))},
                                       {"Commuter allowance", money(q.i64(7))},
                                       {"Class teacher allowance", money(q.i64(8))},
                                       {"Extra duties", money(q.i64(9))},
                                       {"Remedial pay", money(q.i64(10))},
                                       {"Gross pay", money(q.i64(11))}});
    pdf.space(8);
    pdf.table({"Deductions", "Amount"}, {{"PAYE", money(q.i64(12))},
                                         {"Health insurance (NHIF/SHIF)", money(q.i64(13))},
                                         {"NSSF", money(q.i64(14))},
                                         {"Affordable Housing Levy", money(q.i64(15))},
                                         {"SACCO", money(q.i64(16))},
                                         {"Other deductions", money(q.i64(17))},
                                         {"Total deductions", money(q.i64(11) - q.i64(18))}});
    pdf.space(8);
    pdf.text("Net pay: " + money(q.i64(18)), {14, true, false, PdfWriter::Align::Left, 8});
    // The name is set on each row. A single payslip carries the employee number, while a month's
    // batch is named only by month and year.
    fileName = one ? fmt::format("Payslip_{}_{}_{}.pdf", q.text(3), m, y) : fmt::format("Payslips_{}_{}.pdf", m, y);
  }
  // No rows gives 404 rather than an empty PDF.
  if (pages == 0) return notFound(one ? "No such payroll entry" : "No payroll entries for that month");
  auto bytes = pdf.finish();
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf", safeFileName(fileName), std::move(*bytes)});
}

}  // namespace

// Reading needs payroll view, saving and drafting need create, and marking paid needs edit.
void addPayrollRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/payroll/payslips", Gate::perm("payroll", "view"),
             [](Call& call) { return payslips(call, false); });
  router.add("GET", "/edu/api/v1/payroll/{id}/payslip", Gate::perm("payroll", "view"),
             [](Call& call) { return payslips(call, true); });
  router.add("GET", "/edu/api/v1/payroll", Gate::perm("payroll", "view"), listPayroll);
  router.add("POST", "/edu/api/v1/payroll", Gate::perm("payroll", "create"), saveEntry);
  router.add("POST", "/edu/api/v1/payroll/process", Gate::perm("payroll", "create"), processMonth);
  router.add("POST", "/edu/api/v1/payroll/process-selected", Gate::perm("payroll", "edit"), markPaid);
}

// Pay profiles for the staff, and the last two months: the earlier one paid,
// the later one drafted.
void seedPayroll(db::Connection& conn, const DemoSchool& school) {
  // The staff are read in id order so that the spread below comes out the same on every run.
  std::vector<std::pair<std::int64_t, std::string>> staff;
  {
    db::Query q(conn, "SELECT s.id, COALESCE(r.name, '') FROM staff s LEFT JOIN roles r ON r.id = s.role_id "
                      "WHERE s.school_id = ? ORDER BY s.id");
    q.bind(1, school.id);
    while (q.next()) staff.emplace_back(q.i64(0), q.text(1));
  }
  int n = 0;
  for (const auto& [id, role] : staff) {
    // Basic salary by role, with a little spread between people.
    std::int64_t basic = role == "Owner" ? 0 : role == "Principal" ? 9800000 : role == "Bursar" ? 6200000
                         : role == "Teacher" ? 4200000 + (n % 4) * 350000 : 2800000;
    ++n;
    // The owner gets no profile, and therefore no payroll entries.
    if (basic == 0) continue;  // the owner draws no salary
    // The house allowance is a fifth of basic: 4200000 gives 840000. Because n has already been
    // incremented, the class-teacher allowance goes to teachers whose position is odd, counting
    // the first staff row as 1.
    std::array<std::int64_t, 8> v{basic, basic / 5, 500000, role == "Teacher" && n % 2 ? 150000 : 0, 0, 0,
                                  role == "Teacher" ? 200000 : 0, 0};
    saveProfile(conn, school.id, id, v);
  }
  // The current month comes from the server's local time, not from the school clock. January wraps
  // back to December of the previous year.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int year = local.tm_year + 1900, month = local.tm_mon + 1;
  int prevYear = month == 1 ? year - 1 : year, prevMonth = month == 1 ? 12 : month - 1;
  // The previous month is drafted and then marked paid, and the current month is left pending. A
  // month with no recorded rates is skipped.
  for (auto [y, m, paid] : {std::tuple{prevYear, prevMonth, true}, std::tuple{year, month, false}}) {
    auto rules = rulesInForce(conn, y, m);
    if (!rules) continue;
    db::Query q(conn, "SELECT staff_id, basic_salary, house_allowance, commuter_allowance, class_teacher_allow, "
                      "extra_duties, remedial_pay, sacco_deduction, other_deductions FROM pay_profiles WHERE school_id = ?");
    q.bind(1, school.id);
    // The profiles are read in full before any entry is written, as in processMonth.
    std::vector<std::pair<std::int64_t, std::array<std::int64_t, 8>>> rows;
    while (q.next()) {
      std::array<std::int64_t, 8> v{};
      for (int i = 0; i < 8; ++i) v[i] = q.i64(1 + i);
      rows.emplace_back(q.i64(0), v);
    }
    for (const auto& [id, v] : rows) writeEntry(conn, school.id, id, y, m, v, computePay(*rules, earningsOf(v)));
    // paid_at is fixed at noon UTC on the 28th, a day every month has.
    if (paid)
      conn.run("UPDATE payroll_entries SET status = 'paid', paid_at = ? WHERE school_id = ? AND year = ? AND month = ?",
               {fmt::format("{:04}-{:02}-28T12:00:00Z", y, m), school.id, std::int64_t{y}, std::int64_t{m}});
  }
}

}  // namespace operations
}  // namespace corvalen::server
