// The ledger side: chart of accounts, journal, statements and periods. Every
// figure is summed from the journal lines; the accounts' cached balances are
// only for the chart's list and are rebuilt by /recalculate.
#include <boost/json.hpp>
#include <fmt/format.h>
#include <map>

#include "areas/accounting/area.hpp"
#include "areas/school_helpers.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server::accounting {
namespace json = boost::json;
using ledger::Cents;
using ledger::shillings;

namespace {

// The five account types that an account may take; kAccountFields uses this list to restrict
// "type" to these values.
const std::vector<std::string> kTypes = {"asset", "liability", "equity", "income", "expense"};

// Assets and expenses grow with debits, and the other three types grow with credits. balance(),
// generalLedger and recalculate all pick their sign from this rule.
bool debitNatured(std::string_view type) { return type == "asset" || type == "expense"; }

// One account's movement over some journal lines.
struct AccountTotal {
  // The account's row fields, plus the summed debit and credit cents over the chosen lines. Both
  // sums are 0 when the account has no lines.
  std::int64_t id = 0;
  std::string code, name, type, subType;
  Cents debit = 0, credit = 0;
  // Positive on the account's natural side.
  Cents balance() const { return debitNatured(type) ? debit - credit : credit - debit; }
};

// Totals per account over every line, or over the lines dated up to `to`, in
// code order; accounts without lines included.
std::vector<AccountTotal> totals(db::Connection& conn, std::int64_t schoolId, const std::string& to = "") {
  // Both branches of the subquery mention ?2, so the single bind of `to` below works either way.
  // In the dated branch, ISO dates compare as text, and `<=` keeps lines dated on `to` itself.
  std::vector<AccountTotal> out;
  // Without a date the sums are the totals kept as lines are posted.
  const std::string lines =
      to.empty() ? "SELECT account_id AS id, debit_cents AS d, credit_cents AS c FROM account_totals "
                   "WHERE school_id = ?1 AND ?2 = ''"
                 : "SELECT l.account_id AS id, SUM(l.debit_cents) AS d, SUM(l.credit_cents) AS c FROM journal_lines l "
                   "JOIN journal_entries e ON e.id = l.entry_id WHERE l.school_id = ?1 AND e.entry_date <= ?2 "
                   "GROUP BY l.account_id";
  // The LEFT JOIN with COALESCE keeps accounts that have no lines, with zero sums. ORDER BY code
  // gives every caller the same account order.
  db::Query q(conn, "SELECT a.id, a.code, a.name, a.type, a.sub_type, COALESCE(t.d, 0), COALESCE(t.c, 0) FROM accounts a "
                    "LEFT JOIN (" + lines + ") t ON t.id = a.id WHERE a.school_id = ?1 ORDER BY a.code");
  q.bind(1, schoolId).bind(2, to);
  while (q.next())
    out.push_back({q.i64(0), q.text(1), q.text(2), q.text(3), q.text(4), q.i64(5), q.i64(6)});
  return out;
}

// The compact account shape used in the statements. The balance is signed on the natural side, so
// a cash account with 500 debited and 200 credited shows 3.00 if the amounts are cents.
json::object accountLine(const AccountTotal& a) {
  return {{"id", a.id}, {"code", a.code}, {"name", a.name}, {"type", a.type}, {"balance", shillings(a.balance())}};
}

// The end of the latest closed period: the income statement starts after it.
std::string lastClosing(db::Connection& conn, std::int64_t schoolId) {
  // Only periods with a non-empty closed_at count. MAX over no rows is NULL, and COALESCE turns
  // that into '', which callers read as "never closed".
  db::Query q(conn, "SELECT COALESCE(MAX(end_date), '') FROM accounting_periods WHERE school_id = ? AND closed_at <> ''");
  q.bind(1, schoolId);
  return q.next() ? q.text(0) : std::string{};
}

// Returns the calendar date that follows an ISO date, and returns '' for ''. That keeps "no
// closing yet" as an empty period_start.
std::string dayAfter(const std::string& date) {
  if (date.empty()) return {};
  std::tm t{};
  t.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  // Going past the month end is allowed, because mktime normalises it: "2024-12-31" becomes day 32
  // of December, which prints as "2025-01-01".
  t.tm_mday = std::stoi(date.substr(8, 2)) + 1;
  // Noon keeps the normalised day clear of any daylight-saving shift around midnight in the local
  // time zone.
  t.tm_hour = 12;
  std::mktime(&t);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &t);
  return text;
}

// The two arrays list the accounts with movement, and the two sums are natural-side totals in
// cents.
struct Income {
  json::array incomeAccounts, expenseAccounts;
  Cents income = 0, expenses = 0;
};

// Income and expenses not yet closed into the fund: a closing entry empties
// both up to its period's end, so every line counted, closings included,
// leaves what came after the last closing.
Income unclosedIncome(db::Connection& conn, std::int64_t schoolId) {
  // Every line is counted with no date bound. Earlier closing entries have already zeroed these
  // accounts up to their period ends, so what remains is only the unclosed part.
  Income r;
  for (const auto& a : totals(conn, schoolId)) {
    if (a.type == "income") {
      r.income += a.balance();
      // Accounts that never moved are left out of the lists. They add 0 to the sums either way.
      if (a.debit || a.credit) r.incomeAccounts.push_back(accountLine(a));
    } else if (a.type == "expense") {
      r.expenses += a.balance();
      if (a.debit || a.credit) r.expenseAccounts.push_back(accountLine(a));
    }
  }
  return r;
}

// ---- Accounts ----

json::object accountJson(const db::Query& q) {
  // Expects the column order of the two account SELECTs below. The balance comes from the stored
  // balance_cents column, not from summed lines.
  return {{"id", q.i64(0)},        {"code", q.text(1)},         {"name", q.text(2)},
          {"type", q.text(3)},     {"sub_type", q.text(4)},     {"description", q.text(5)},
          {"is_active", q.i64(6) != 0}, {"balance", shillings(q.i64(7))}};
}

Response listAccounts(Call& call) {
  // Makes sure the school has its chart before listing, so a new school sees accounts on its first
  // request.
  ledger::ensureChart(call.conn, call.schoolId());
  json::array rows;
  db::Query q(call.conn, "SELECT id, code, name, type, sub_type, description, is_active, balance_cents FROM accounts "
                         "WHERE school_id = ? ORDER BY code");
  q.bind(1, call.schoolId());
  while (q.next()) rows.push_back(accountJson(q));
  return ok(std::move(rows));
}

// Shared by create and update. On create every required field must be present, and is_active
// defaults to 1.
const std::vector<Field> kAccountFields = {
    {.name = "code", .required = true, .maxLength = 20},
    {.name = "name", .required = true, .maxLength = 120},
    {.name = "type", .required = true, .oneOf = kTypes},
    {.name = "sub_type", .maxLength = 60},
    {.name = "description", .maxLength = 500},
    {.name = "is_active", .type = FieldType::Boolean, .defaultValue = std::int64_t{1}},
};

// Re-reads the row after a write, so the reply shows what was stored. The school check makes
// another school's id look missing.
Response accountReply(Call& call, std::int64_t id, unsigned status) {
  db::Query q(call.conn, "SELECT id, code, name, type, sub_type, description, is_active, balance_cents FROM accounts "
                         "WHERE id = ? AND school_id = ?");
  q.bind(1, id).bind(2, call.schoolId());
  if (!q.next()) return notFound("No such account");
  return ok(accountJson(q), status);
}

// Refuses a code that another account of the same school already holds. exceptId lets an update
// keep its own code. Create passes 0, and a body without "code" skips the check.
std::optional<Response> codeTaken(Call& call, const Values& v, std::int64_t exceptId) {
  auto it = v.find("code");
  if (it == v.end()) return std::nullopt;
  if (call.conn.scalar("SELECT 1 FROM accounts WHERE school_id = ? AND code = ? AND id <> ?",
                       {call.schoolId(), it->second, exceptId}))
    return failure(409, code::conflict, "Another account already has this code", {{"code", "is already in use"}});
  return std::nullopt;
}

// Validation runs first and the uniqueness check second, so a 409 is only reported for an
// otherwise valid body.
Response createAccount(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto v = readValues(kAccountFields, *body, true, errors);
  if (!v) return invalidFields(errors);
  if (auto taken = codeTaken(call, *v, 0)) return *taken;
  call.conn.run("INSERT INTO accounts (school_id, code, name, type, sub_type, description, is_active) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), (*v)["code"], (*v)["name"], (*v)["type"], (*v)["sub_type"], (*v)["description"],
                 (*v)["is_active"]});
  return accountReply(call, call.conn.lastInsertId(), 201);
}

Response updateAccount(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // Read with the required flag off, so a body may carry only the fields it changes. Only those
  // fields are written below.
  auto v = readValues(kAccountFields, *body, false, errors);
  if (!v) return invalidFields(errors);
  // The account id from the route's {id} segment.
  const std::int64_t id = call.ids.at(0);
  std::string type;
  {
    // Confirms the account belongs to this school before any write, and fetches its current type
    // for the check below.
    db::Query q(call.conn, "SELECT type FROM accounts WHERE id = ? AND school_id = ?");
    q.bind(1, id).bind(2, call.schoolId());
    if (!q.next()) return notFound("No such account");
    type = q.text(0);
  }
  if (auto taken = codeTaken(call, *v, id)) return *taken;
  // A type change is refused once lines exist. The sign of every past posting is read through
  // debitNatured(type), so switching asset to liability, say, would flip its balance. Setting the
  // same type again is allowed.
  if (auto t = v->find("type"); t != v->end() && std::get<std::string>(t->second) != type &&
                                call.conn.scalar("SELECT 1 FROM journal_lines WHERE account_id = ? LIMIT 1", {id}))
    return failure(400, code::invalidField, "An account with postings keeps its type",
                   {{"type", "cannot change once the account has postings"}});
  for (const auto& [name, value] : *v)
    // Column names come from our own field list, never from the body.
    call.conn.run(fmt::format("UPDATE accounts SET {} = ? WHERE id = ?", name), {value, id});
  // Each field above is written by its own UPDATE. The reply is the re-read row.
  return accountReply(call, id, 200);
}

// ---- Journal ----

Response listJournal(Call& call) {
  // limit accepts a whole number from 1 to 5000. A missing value, a zero or an out-of-range value
  // quietly keeps the default of 500.
  auto query = call.request.queryParams();
  std::int64_t limit = 500;
  if (query)
    if (auto it = query->find("limit"); it != query->end())
      if (auto v = parseWhole(it->second); v && *v > 0 && *v <= 5000) limit = *v;
  std::map<std::int64_t, json::array> lines;
  std::vector<json::object> entries;
  {
    // Newest entries first. EXISTS marks an entry that some later entry reverses. The staff LEFT
    // JOIN yields '' for created_by when no staff row matches.
    db::Query q(call.conn,
                "SELECT e.id, e.entry_date, e.description, e.reference, e.source, e.source_id, e.reverses_id, "
                "EXISTS (SELECT 1 FROM journal_entries r WHERE r.reverses_id = e.id), e.created_at, "
                "COALESCE(s.name, '') FROM journal_entries e LEFT JOIN staff s ON s.id = e.created_by "
                "WHERE e.school_id = ? ORDER BY e.entry_date DESC, e.id DESC LIMIT ?");
    q.bind(1, call.schoolId()).bind(2, limit);
    while (q.next())
      entries.push_back({{"id", q.i64(0)},
                         {"entry_number", fmt::format("JE-{:06}", q.i64(0))},
                         {"date", q.text(1)},
                         {"entry_date", q.text(1)},
                         {"description", q.text(2)},
                         {"reference", q.text(3)},
                         {"source_type", q.text(4)},
                         {"source_id", q.i64(5)},
                         {"reverses_id", q.isNull(6) ? 0 : q.i64(6)},
                         {"is_reversed", q.i64(7) != 0},
                         {"created_at", q.text(8)},
                         {"created_by", q.text(9)}});
  }
  if (!entries.empty()) {
    // Lines are fetched in one query over the id range spanned by the listed entries, rather than
    // one query per entry. They are grouped by entry_id into `lines`.
    db::Query q(call.conn,
                "SELECT l.entry_id, l.id, l.account_id, a.code, a.name, l.description, l.debit_cents, l.credit_cents "
                "FROM journal_lines l JOIN accounts a ON a.id = l.account_id "
                "WHERE l.entry_id BETWEEN ? AND ? AND l.school_id = ? ORDER BY l.id");
    // The limits start at the extremes, so the first entry sets both.
    std::int64_t lo = INT64_MAX, hi = 0;
    for (const auto& e : entries) {
      lo = std::min(lo, e.at("id").as_int64());
      hi = std::max(hi, e.at("id").as_int64());
    }
    q.bind(1, lo).bind(2, hi).bind(3, call.schoolId());
    while (q.next())
      lines[q.i64(0)].push_back(json::object{{"id", q.i64(1)},
                                             {"account_id", q.i64(2)},
                                             {"account_code", q.text(3)},
                                             {"account_name", q.text(4)},
                                             {"description", q.text(5)},
                                             {"debit_amount", shillings(q.i64(6))},
                                             {"credit_amount", shillings(q.i64(7))}});
  }
  json::array out;
  for (auto& e : entries) {
    // operator[] yields an empty array for an entry with no lines, so such an entry gets zero
    // totals and account_id 0.
    auto& l = lines[e.at("id").as_int64()];
    double debit = 0, credit = 0;
    for (const auto& line : l) {
      debit += line.at("debit_amount").as_double();
      credit += line.at("credit_amount").as_double();
    }
    // The entry-level account_id is that of its lowest-id line.
    e["account_id"] = l.empty() ? 0 : l.front().at("account_id").as_int64();
    e["debit"] = debit;
    e["credit"] = credit;
    e["lines"] = std::move(l);
    out.push_back(std::move(e));
  }
  return ok(std::move(out));
}

// Body: date, description, reference, lines [{account_id, description,
// debit_amount, credit_amount}] ("debit"/"credit" are read too).
Response createJournalEntry(Call& call) {
  // Every problem is gathered into `errors` before returning, so one reply reports all bad fields.
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // The posting staff member comes from the caller's principal, not from the body.
  ledger::Entry entry{.schoolId = call.schoolId(), .staffId = call.principal().staffId};
  auto date = dateMember(*body, "date");
  if (!date) errors["date"] = "must be a date written YYYY-MM-DD";
  else entry.date = *date;
  entry.description = textOf(*body, "description");
  entry.reference = textOf(*body, "reference");
  if (entry.description.empty()) errors["description"] = "is required";
  if (entry.description.size() > 500) errors["description"] = "must be at most 500 characters";
  const auto* lines = body->if_contains("lines");
  // A missing lines member, one that is not an array, or one with more than 200 items is rejected
  // before any item is read.
  if (!lines || !lines->is_array() || lines->get_array().size() > 200) {
    errors["lines"] = "must be a list of at most 200 lines";
  } else {
    for (const auto& item : lines->get_array()) {
      if (!item.is_object()) {
        errors["lines"] = "each line must be an object";
        break;
      }
      const auto& o = item.get_object();
      auto account = whole(o, "account_id");
      // Reads the long key first and then the short one. A missing or null amount counts as 0. A
      // value that centsFrom cannot turn into cents yields nullopt, which rejects the line.
      auto amount = [&](const char* key, const char* alt) -> std::optional<Cents> {
        const auto* v = o.if_contains(key);
        if (!v) v = o.if_contains(alt);
        if (!v || v->is_null()) return Cents{0};
        return ledger::centsFrom(*v);
      };
      auto debit = amount("debit_amount", "debit");
      auto credit = amount("credit_amount", "credit");
      // All line errors share the "lines" key, so only the last failing line's message is kept.
      if (!account || *account <= 0) errors["lines"] = "each line must name an account";
      else if (!debit || !credit) errors["lines"] = "amounts must be shillings with at most two decimals";
      else entry.lines.push_back({*account, *debit, *credit, textOf(o, "description")});
    }
  }
  if (!errors.empty()) return invalidFields(errors);
  // Rules about the entry as a whole, such as the balance of debits and credits, are left to
  // ledger::postEntry. Its refusal is passed through.
  auto posted = ledger::postEntry(call.conn, entry);
  if (!posted) return ledger::refused(posted.error());
  return ok(json::object{{"id", *posted}, {"entry_number", fmt::format("JE-{:06}", *posted)}}, 201);
}

Response reverseJournalEntry(Call& call) {
  const std::int64_t id = call.ids.at(0);
  // The CASE turns the source into 1, 2 or 0, so scalar can return it. An empty result means the
  // entry is missing or belongs to another school.
  auto source = call.conn.scalar(
      "SELECT CASE source WHEN 'invoice' THEN 1 WHEN 'payment' THEN 2 ELSE 0 END FROM journal_entries "
      "WHERE id = ? AND school_id = ?", {id, call.schoolId()});
  if (!source) return notFound("No such journal entry");
  // These entries mirror rows of their own; reversing only the entry would
  // leave the invoice or payment claiming money the books no longer hold.
  if (*source == 1)
    return failure(409, code::conflict, "An invoice's entry is reversed by voiding the invoice");
  if (*source == 2) return failure(409, code::conflict, "A payment's entry cannot be reversed on its own");
  // Any other source, manual entries included, is reversed by ledger::reverseEntry. The reply
  // carries the new entry's id.
  auto reversal = ledger::reverseEntry(call.conn, call.schoolId(), id, call.principal().staffId);
  if (!reversal) return ledger::refused(reversal.error());
  return ok(json::object{{"id", *reversal}, {"reverses_id", id}});
}

// ---- Statements ----

Response trialBalance(Call& call) {
  // The same rows are sent in two shapes, "accounts" and "rows", with different field sets.
  json::array accounts, rows;
  Cents debit = 0, credit = 0;
  for (const auto& a : totals(call.conn, call.schoolId())) {
    // The net is taken debit-minus-credit whatever the type, so each account lands in exactly one
    // column. For example, 500 debited and 200 credited puts 300 in debit, while 100 debited and
    // 400 credited puts 300 in credit.
    Cents net = a.debit - a.credit;
    // Accounts that net to zero, including untouched ones, are left out.
    if (net == 0) continue;
    Cents dr = net > 0 ? net : 0, cr = net < 0 ? -net : 0;
    debit += dr;
    credit += cr;
    accounts.push_back(json::object{{"account_id", a.id}, {"account_name", a.name},
                                    {"debit", shillings(dr)}, {"credit", shillings(cr)}});
    rows.push_back(json::object{{"account_id", a.id}, {"code", a.code}, {"name", a.name}, {"type", a.type},
                                {"debit", shillings(dr)}, {"credit", shillings(cr)}});
  }
  // balanced compares the two column totals in cents, so there is no rounding.
  return ok(json::object{{"accounts", std::move(accounts)}, {"rows", std::move(rows)},
                         {"total_debit", shillings(debit)}, {"total_credit", shillings(credit)},
                         {"balanced", debit == credit}});
}

Response incomeStatement(Call& call) {
  // period_start is the day after the last closed period ends, or '' when nothing has ever been
  // closed. The figures themselves come from the unclosed lines, not from a date filter.
  std::string from = dayAfter(lastClosing(call.conn, call.schoolId()));
  Income r = unclosedIncome(call.conn, call.schoolId());
  // total_revenue and total_income carry the same value.
  return ok(json::object{{"total_revenue", shillings(r.income)},     {"total_income", shillings(r.income)},
                         {"total_expenses", shillings(r.expenses)},  {"net_income", shillings(r.income - r.expenses)},
                         {"income_accounts", std::move(r.incomeAccounts)},
                         {"expense_accounts", std::move(r.expenseAccounts)}, {"period_start", from}});
}

// The balance-sheet sections, with natural-side totals in cents.
struct Position {
  json::array assets, liabilities, equity;
  Cents totalAssets = 0, totalLiabilities = 0, totalEquity = 0;
};

// Assets, liabilities and equity to date; what income has not yet been
// closed into the fund shows in equity as the current surplus.
Position position(db::Connection& conn, std::int64_t schoolId) {
  Position p;
  // Income adds and expenses subtract. For example, income of 800 and expenses of 300 give a
  // surplus of 500, which is shown inside equity.
  Cents surplus = 0;
  for (const auto& a : totals(conn, schoolId)) {
    if (a.type == "income") surplus += a.balance();
    else if (a.type == "expense") surplus -= a.balance();
    else if (a.debit || a.credit) {
      // Anything that is not an asset or a liability falls to equity. Only accounts with movement
      // are listed.
      auto& list = a.type == "asset" ? p.assets : a.type == "liability" ? p.liabilities : p.equity;
      (a.type == "asset" ? p.totalAssets : a.type == "liability" ? p.totalLiabilities : p.totalEquity) += a.balance();
      list.push_back(accountLine(a));
    }
  }
  if (surplus != 0) {
    // A made-up line with id 0 and an empty code carries the surplus, so equity balances against
    // assets before any closing.
    p.equity.push_back(json::object{{"id", 0}, {"code", ""}, {"name", "Current surplus (not yet closed)"},
                                    {"type", "equity"}, {"balance", shillings(surplus)}});
    p.totalEquity += surplus;
  }
  return p;
}

Response balanceSheet(Call& call) {
  Position p = position(call.conn, call.schoolId());
  return ok(json::object{{"assets", std::move(p.assets)},
                         {"liabilities", std::move(p.liabilities)},
                         {"equity", std::move(p.equity)},
                         {"total_assets", shillings(p.totalAssets)},
                         {"total_liabilities", shillings(p.totalLiabilities)},
                         {"total_equity", shillings(p.totalEquity)},
                         {"balanced", p.totalAssets == p.totalLiabilities + p.totalEquity}});
}

// Cash and bank movements since the last closing, by what was on the other
// side: equity and loans finance, other assets are investments, the rest
// (fees, expenses, payables) is operating.
Response cashFlow(Call& call) {
  std::string from = dayAfter(lastClosing(call.conn, call.schoolId()));
  Cents operating = 0, investing = 0, financing = 0;
  // One row per entry. Column 0 is that entry's net change in cash and bank accounts. Column 1 is
  // set when any other line is equity or a loan. Column 2 is set when any other line is an asset
  // other than a receivable.
  db::Query q(call.conn,
              "SELECT SUM(CASE WHEN a.sub_type IN ('cash', 'bank') THEN l.debit_cents - l.credit_cents ELSE 0 END), "
              "MAX(CASE WHEN a.sub_type NOT IN ('cash', 'bank') AND (a.type = 'equity' OR a.sub_type = 'loan') THEN 1 ELSE 0 END), "
              "MAX(CASE WHEN a.type = 'asset' AND a.sub_type NOT IN ('cash', 'bank', 'receivable') THEN 1 ELSE 0 END) "
              "FROM journal_lines l JOIN journal_entries e ON e.id = l.entry_id JOIN accounts a ON a.id = l.account_id "
              "WHERE l.school_id = ?1 AND (?2 = '' OR e.entry_date >= ?2) GROUP BY l.entry_id "
              "HAVING MAX(a.sub_type IN ('cash', 'bank')) = 1");
  // An empty `from` disables the date filter through the `?2 = ''` test, so every entry counts
  // before the first closing.
  q.bind(1, call.schoolId()).bind(2, from);
  while (q.next()) {
    Cents change = q.i64(0);
    // Financing is tested before investing. For example, an entry debiting bank 1000 and crediting
    // a loan 1000 adds 1000 to financing, even if it also touched another asset.
    if (q.i64(1)) financing += change;
    else if (q.i64(2)) investing += change;
    else operating += change;
  }
  return ok(json::object{{"operating_cash_flow", shillings(operating)}, {"investing_cash_flow", shillings(investing)},
                         {"financing_cash_flow", shillings(financing)},
                         {"net_cash_flow", shillings(operating + investing + financing)}, {"period_start", from}});
}

// Every posting line, by account then date (optionally one account's), with
// the running balance on the account's natural side.
Response generalLedger(Call& call) {
  // account_id is optional. An empty or missing value lists every account, a negative or
  // unreadable one is a 400, and 0 also means every account.
  auto query = call.request.queryParams();
  std::int64_t account = 0;
  if (query)
    if (auto it = query->find("account_id"); it != query->end() && !it->second.empty()) {
      auto v = parseWhole(it->second);
      if (!v || *v < 0) return failure(400, code::invalidQuery, "Some query values are invalid", {{"account_id", "must be an account id"}});
      account = *v;
    }
  json::array entries;
  // Ordering by code keeps each account's lines together, so a single running total can be reset
  // at each account change. Output stops at 20000 lines.
  db::Query q(call.conn,
              "SELECT l.id, l.account_id, a.code, a.name, a.type, e.entry_date, "
              "CASE WHEN l.description <> '' THEN l.description ELSE e.description END, l.debit_cents, l.credit_cents, e.id "
              "FROM journal_lines l JOIN journal_entries e ON e.id = l.entry_id JOIN accounts a ON a.id = l.account_id "
              "WHERE l.school_id = ?1 AND (?2 = 0 OR l.account_id = ?2) ORDER BY a.code, e.entry_date, l.id LIMIT 20000");
  q.bind(1, call.schoolId()).bind(2, account);
  std::int64_t current = 0;
  Cents running = 0;
  while (q.next()) {
    // A new account id starts its running balance again from zero.
    if (q.i64(1) != current) current = q.i64(1), running = 0;
    // For example, an expense account with lines of debit 100 and then credit 30 shows balances of
    // 1.00 and then 0.70, in shillings if the amounts are cents.
    running += debitNatured(q.text(4)) ? q.i64(7) - q.i64(8) : q.i64(8) - q.i64(7);
    entries.push_back(json::object{{"id", q.i64(0)},          {"account_id", q.i64(1)},  {"account_code", q.text(2)},
                                   {"account_name", q.text(3)}, {"date", q.text(5)},      {"description", q.text(6)},
                                   {"debit", shillings(q.i64(7))}, {"credit", shillings(q.i64(8))},
                                   {"balance", shillings(running)}, {"entry_id", q.i64(9)}});
  }
  return ok(json::object{{"entries", std::move(entries)}});
}

Response summary(Call& call) {
  const auto school = call.schoolId();
  // The chart is ensured before the sums, as in listAccounts.
  ledger::ensureChart(call.conn, school);
  Income r = unclosedIncome(call.conn, school);
  Position p = position(call.conn, school);
  // Cash is the debit-minus-credit sum over asset accounts with the cash or bank sub-type.
  Cents cash = call.conn.scalar(
      "SELECT COALESCE(SUM(CASE WHEN a.type = 'asset' THEN l.debit_cents - l.credit_cents END), 0) "
      "FROM journal_lines l JOIN accounts a ON a.id = l.account_id "
      "WHERE l.school_id = ? AND a.sub_type IN ('cash', 'bank')", {school}).value_or(0);
  // Cancelled invoices are excluded from both the invoiced total and the allocations against it.
  Cents invoiced = call.conn.scalar("SELECT COALESCE(SUM(total_cents), 0) FROM invoices WHERE school_id = ? AND cancelled = 0",
                                    {school}).value_or(0);
  Cents onInvoices = call.conn.scalar(
      "SELECT COALESCE(SUM(a.amount_cents), 0) FROM payment_allocations a JOIN invoices i ON i.id = a.invoice_id "
      "WHERE i.school_id = ? AND i.cancelled = 0", {school}).value_or(0);
  // Collected counts every payment, including any part not allocated to an invoice. It can
  // therefore differ from invoiced minus invoices_balance.
  Cents collected = call.conn.scalar("SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE school_id = ?", {school})
                        .value_or(0);
  // net_balance is the unclosed surplus, so it drops to zero for the closed part after each
  // closing.
  return ok(json::object{{"total_income", shillings(r.income)},
                         {"total_expenses", shillings(r.expenses)},
                         {"net_balance", shillings(r.income - r.expenses)},
                         {"total_invoiced", shillings(invoiced)},
                         {"total_collected", shillings(collected)},
                         {"cash_position", shillings(cash)},
                         {"invoices_balance", shillings(invoiced - onInvoices)},
                         {"total_asset", shillings(p.totalAssets)},
                         {"total_liability", shillings(p.totalLiabilities)},
                         {"total_equity", shillings(p.totalEquity)}});
}

Response recalculate(Call& call) {
  // Recorded for the audit trail kept with the call.
  call.audit.action = "recalculate";
  call.audit.entityType = "accounts";
  // Rebuilds every account's stored balance from all of its lines, with the same natural-side
  // signs as debitNatured. Accounts without lines get 0 through COALESCE.
  auto changed = call.conn.run(
      "UPDATE accounts SET balance_cents = COALESCE((SELECT CASE WHEN accounts.type IN ('asset', 'expense') "
      "THEN SUM(debit_cents) - SUM(credit_cents) ELSE SUM(credit_cents) - SUM(debit_cents) END "
      "FROM journal_lines WHERE account_id = accounts.id), 0) WHERE school_id = ?", {call.schoolId()});
  // The value that run returns for the update is sent back under "accounts".
  return ok(json::object{{"accounts", changed}});
}

// ---- Periods ----

json::object periodJson(const db::Query& q) {
  // A period counts as active only while it is still open, because closing one clears is_active in
  // effect even if the column says 1.
  return {{"id", q.i64(0)},         {"name", q.text(1)},       {"start_date", q.text(2)},
          {"end_date", q.text(3)},  {"is_active", q.i64(4) != 0 && q.text(5).empty()},
          {"is_closed", !q.text(5).empty()}, {"closed_at", q.text(5)}};
}

Response listPeriods(Call& call) {
  json::array rows;
  db::Query q(call.conn, "SELECT id, name, start_date, end_date, is_active, closed_at FROM accounting_periods "
                         "WHERE school_id = ? ORDER BY start_date DESC");
  q.bind(1, call.schoolId());
  while (q.next()) rows.push_back(periodJson(q));
  return ok(std::move(rows));
}

// The dates are required and must be valid dates. is_active defaults to 1.
const std::vector<Field> kPeriodFields = {
    {.name = "name", .required = true, .maxLength = 80},
    {.name = "start_date", .required = true, .date = true},
    {.name = "end_date", .required = true, .date = true},
    {.name = "is_active", .type = FieldType::Boolean, .defaultValue = std::int64_t{1}},
};

Response createPeriod(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto v = readValues(kPeriodFields, *body, true, errors);
  if (!v) return invalidFields(errors);
  // A one-day period, with start equal to end, passes this check.
  if ((*v)["start_date"] > (*v)["end_date"])
    return invalidFields({{"end_date", "must not be before the start date"}});
  // Two ranges overlap when each starts on or before the other's end. ISO dates compare correctly
  // as text. The first clashing period is named in the error.
  db::Query clash(call.conn, "SELECT name FROM accounting_periods WHERE school_id = ? AND start_date <= ? AND end_date >= ?");
  clash.bind(1, call.schoolId()).bind(2, (*v)["end_date"]).bind(3, (*v)["start_date"]);
  if (clash.next())
    return failure(409, code::conflict, fmt::format("The dates overlap the period {}", clash.text(0)),
                   {{"start_date", "overlaps another period"}});
  call.conn.run("INSERT INTO accounting_periods (school_id, name, start_date, end_date, is_active) VALUES (?, ?, ?, ?, ?)",
                {call.schoolId(), (*v)["name"], (*v)["start_date"], (*v)["end_date"], (*v)["is_active"]});
  return ok(json::object{{"id", call.conn.lastInsertId()}}, 201);
}

// A period's display name and its ISO start and end dates.
struct Span {
  std::string name, start, end;
};

// A term's dates from the school calendar, or for term 0 the financial year
// (the school's "financial_year_start" setting, "MM-DD", 1 January by default).
std::optional<Span> closingSpan(db::Connection& conn, std::int64_t schoolId, std::int64_t year, std::int64_t term) {
  // Terms take their dates from term_dates. A missing row yields nullopt, which closePeriod
  // reports as missing calendar dates.
  if (term > 0) {
    db::Query q(conn, "SELECT opening_date, closing_date FROM term_dates WHERE school_id = ? AND year = ? AND term = ?");
    q.bind(1, schoolId).bind(2, year).bind(3, term);
    if (!q.next()) return std::nullopt;
    return Span{fmt::format("Term {} {}", term, year), q.text(0), q.text(1)};
  }
  std::string start = "01-01";
  {
    db::Query q(conn, "SELECT COALESCE(json_extract(extra, '$.financial_year_start'), '') FROM schools WHERE id = ?");
    q.bind(1, schoolId);
    // The setting is accepted only if, after a year is prefixed, it forms a valid date. Otherwise
    // the default of 1 January stays.
    if (q.next() && ledger::isDate(fmt::format("2000-{}", q.text(0)))) start = q.text(0);
  }
  // For example, a year of 2024 with start "07-01" gives a start of "2024-07-01".
  Span span{fmt::format("FY {}", year), fmt::format("{:04}-{}", year, start), ""};
  if (start == "01-01") span.end = fmt::format("{:04}-12-31", year);
  else {
    // The day before the same date a year on.
    std::tm t{};
    t.tm_year = static_cast<int>(year + 1) - 1900;
    t.tm_mon = std::stoi(start.substr(0, 2)) - 1;
    // Day 0 of the start month is normalised by mktime to the last day of the month before. With
    // "07-01" and 2024, this gives "2025-06-30" and the name "FY 2024/2025".
    t.tm_mday = std::stoi(start.substr(3, 2)) - 1;
    t.tm_hour = 12;
    std::mktime(&t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    span.end = text;
    span.name = fmt::format("FY {}/{}", year, year + 1);
  }
  return span;
}

// Body: year, term (0: the financial year).
Response closeYear(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  auto year = whole(*body, "year");
  auto term = whole(*body, "term");
  FieldErrors errors;
  // A missing or non-whole year or term fails here, together with out-of-range values, and both
  // errors are reported at once.
  if (!year || *year < 2000 || *year > 9999) errors["year"] = "must be a year from 2000";
  if (!term || *term < 0 || *term > 3) errors["term"] = "must be 0 (the whole year) or a term from 1 to 3";
  if (!errors.empty()) return invalidFields(errors);
  auto closed = closePeriod(call.conn, call.schoolId(), static_cast<int>(*year), static_cast<int>(*term),
                            call.principal().staffId);
  if (!closed) return ledger::refused(closed.error());
  json::object result{{"period_id", closed->periodId}, {"name", closed->name},
                      {"closing_entry_id", closed->entryId}, {"surplus", shillings(closed->surplus)}};
  // The close is audited only after it succeeds, with the same result that is returned.
  call.audit = {"close", "period", closed->periodId, result, false};
  return ok(std::move(result));
}

}  // namespace

ledger::Posted<ClosedPeriod> closePeriod(db::Connection& conn, std::int64_t school, int year, int term,
                                         std::int64_t staffId) {
  using ledger::Refusal;
  // Every refusal below happens before the transaction starts, so a refused close writes nothing.
  auto span = closingSpan(conn, school, year, term);
  if (!span)
    return std::unexpected(Refusal{fmt::format("Term {} of {} has no dates in the school calendar", term, year), "term"});
  // ISO dates compare as text, so a period can be closed from the day after its end date, never on
  // that date itself.
  if (span->end >= ledger::today())
    return std::unexpected(
        Refusal{fmt::format("{} ends on {}; it can be closed only after it ends", span->name, span->end), "", 409});
  // Only a period with exactly these start and end dates counts as already closed.
  if (conn.scalar("SELECT 1 FROM accounting_periods WHERE school_id = ? AND start_date = ? AND end_date = ? "
                  "AND closed_at <> ''", {school, span->start, span->end}))
    return std::unexpected(Refusal{fmt::format("{} is already closed", span->name), "", 409});

  // The closing entry, the period row and its closed mark are committed together.
  db::Transaction tx(conn);
  ClosedPeriod closed{.name = span->name};
  // The entry is dated on the period's last day, so it falls inside the span it empties.
  // inactiveAllowed is set on the entry.
  ledger::Entry closing{.schoolId = school, .date = span->end, .description = "Closing of " + span->name,
                        .source = "closing", .staffId = staffId, .inactiveAllowed = true};
  // Sums run up to the span's end and include any earlier closing entries, so each net is only
  // what those entries left open.
  for (const auto& a : totals(conn, school, span->end)) {
    if (a.type != "income" && a.type != "expense") continue;
    Cents net = a.debit - a.credit;  // to empty the account: post the opposite
    if (net > 0) closing.lines.push_back({a.id, 0, net, ""});
    if (net < 0) closing.lines.push_back({a.id, -net, 0, ""});
    // For example, income with 900 credited and 100 debited has a net of -800: it is debited 800
    // and the surplus rises by 800. An expense with 300 debited has a net of 300: it is credited
    // 300, leaving a surplus of 500.
    closed.surplus -= net;
  }
  // When every income and expense account is already at zero, no entry is posted. The period is
  // still marked closed.
  if (!closing.lines.empty()) {
    auto fund = ledger::accountByCode(conn, school, ledger::chart::accumulatedFund);
    // The surplus is credited to the accumulated fund, or a deficit is debited to it. This makes
    // the closing entry's debits match its credits, for example 800 against 300 plus 500.
    if (closed.surplus > 0) closing.lines.push_back({fund, 0, closed.surplus, "Surplus for " + span->name});
    if (closed.surplus < 0) closing.lines.push_back({fund, -closed.surplus, 0, "Deficit for " + span->name});
    auto posted = ledger::postEntry(conn, closing);
    if (!posted) return std::unexpected(posted.error());
    closed.entryId = *posted;
  }
  // A period row with the same dates is reused. Otherwise one is created with the span's name.
  closed.periodId = conn.scalar("SELECT id FROM accounting_periods WHERE school_id = ? AND start_date = ? AND end_date = ?",
                                {school, span->start, span->end}).value_or(0);
  if (closed.periodId == 0) {
    conn.run("INSERT INTO accounting_periods (school_id, name, start_date, end_date) VALUES (?, ?, ?, ?)",
             {school, span->name, span->start, span->end});
    closed.periodId = conn.lastInsertId();
  }
  // The timestamp is UTC, and setting it is what turns is_closed on. is_active is cleared as well.
  conn.run("UPDATE accounting_periods SET closed_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), closed_by = ?, "
           "closing_entry_id = ?, is_active = 0 WHERE id = ?",
           {staffId, closed.entryId, closed.periodId});
  tx.commit();
  return closed;
}

void addBooksRoutes(Router& router) {
  // Reads need the fees view permission. Creation needs create, while edits, reversals,
  // recalculation and closing need edit.
  const auto view = Gate::perm("fees", "view");
  router.add("GET", path("/summary"), view, summary);
  router.add("GET", path("/accounts"), view, listAccounts);
  router.add("POST", path("/accounts"), Gate::perm("fees", "create"), createAccount);
  router.add("PUT", path("/accounts/{id}"), Gate::perm("fees", "edit"), updateAccount);
  router.add("GET", path("/journal"), view, listJournal);
  router.add("POST", path("/journal"), Gate::perm("fees", "create"), createJournalEntry);
  router.add("POST", path("/journal/{id}/reverse"), Gate::perm("fees", "edit"), reverseJournalEntry);
  router.add("GET", path("/reports/trial-balance"), view, trialBalance);
  router.add("GET", path("/reports/income-statement"), view, incomeStatement);
  router.add("GET", path("/reports/balance-sheet"), view, balanceSheet);
  router.add("GET", path("/reports/cash-flow"), view, cashFlow);
  router.add("GET", path("/ledger"), view, generalLedger);
  router.add("GET", path("/periods"), view, listPeriods);
  router.add("POST", path("/periods"), Gate::perm("fees", "create"), createPeriod);
  router.add("POST", path("/recalculate"), Gate::perm("fees", "edit"), recalculate);
  router.add("POST", path("/year-end-close"), Gate::perm("fees", "edit"), closeYear);
}

}  // namespace corvalen::server::accounting
