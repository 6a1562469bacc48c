// Payables: expenses (pending -> approved -> paid, or rejected) with their
// vouchers, expense categories, vendors, budgets and discounts.
#include <boost/json.hpp>
#include <cmath>
#include <fmt/format.h>

#include "areas/accounting/area.hpp"
#include "areas/school_helpers.hpp"
#include "documents.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server::accounting {
namespace json = boost::json;
using ledger::Cents;
using ledger::shillings;

namespace {

// SQL expression for the current UTC timestamp, spliced into UPDATE statements by fmt::format.
constexpr std::string_view kNow = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

// ---- Expense categories ----

Response listExpenseCategories(Call& call) {
  // Each row gives the account id twice: flat as expense_account_id and inside the nested account
  // object.
  json::array rows;
  db::Query q(call.conn, "SELECT c.id, c.name, a.id, a.code, a.name FROM expense_categories c "
                         "JOIN accounts a ON a.id = c.expense_account_id WHERE c.school_id = ? ORDER BY c.name");
  q.bind(1, call.schoolId());
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}, {"expense_account_id", q.i64(2)},
                                {"account", json::object{{"id", q.i64(2)}, {"code", q.text(3)}, {"name", q.text(4)}}}});
  return ok(std::move(rows));
}

// Body: name, expense_account_id (0 or absent: a new expense account for it).
Response createExpenseCategory(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto v = readValues({{.name = "name", .required = true, .maxLength = 80},
                       {.name = "expense_account_id", .type = FieldType::Unsigned}},
                      *body, true, errors);
  if (!v) return invalidFields(errors);
  const auto name = std::get<std::string>((*v)["name"]);
  // Names are compared without regard to case, so "Fuel" clashes with "fuel".
  if (call.conn.scalar("SELECT 1 FROM expense_categories WHERE school_id = ? AND name = ? COLLATE NOCASE",
                       {call.schoolId(), name}))
    return failure(409, code::conflict, "An expense category with this name already exists", {{"name", "is already in use"}});
  std::int64_t account = std::get<std::int64_t>((*v)["expense_account_id"]);
  // A given account must be an expense-type account of this school; 0 creates one named after the
  // category.
  if (account != 0 && !call.conn.scalar("SELECT 1 FROM accounts WHERE id = ? AND school_id = ? AND type = 'expense'",
                                        {account, call.schoolId()}))
    return invalidFields({{"expense_account_id", "must name an expense account of this school"}});
  if (account == 0) {
    // The chart is seeded before the next code is computed so the starter expense accounts are
    // already counted.
    ledger::ensureChart(call.conn, call.schoolId());
    // Picks the highest four-character expense code matching 5 followed by three digits and adds
    // 10, starting at 5010 when there is none; with 5000 and 5030 present, the new account is
    // 5040.
    std::int64_t next = call.conn.scalar("SELECT COALESCE(MAX(CAST(code AS INTEGER)), 5000) + 10 FROM accounts "
                                         "WHERE school_id = ? AND type = 'expense' AND code GLOB '5[0-9][0-9][0-9]'",
                                         {call.schoolId()}).value_or(5010);
    call.conn.run("INSERT INTO accounts (school_id, code, name, type, sub_type) VALUES (?, ?, ?, 'expense', 'operating')",
                  {call.schoolId(), std::to_string(next), name});
    account = call.conn.lastInsertId();
  }
  call.conn.run("INSERT INTO expense_categories (school_id, name, expense_account_id) VALUES (?, ?, ?)",
                {call.schoolId(), name, account});
  return ok(json::object{{"id", call.conn.lastInsertId()}, {"expense_account_id", account}}, 201);
}

// ---- Expenses ----

constexpr std::string_view kExpenseColumns =
    "e.id, e.expense_number, e.category, e.category_id, e.amount_cents, e.description, e.status, e.expense_date, "
    "e.reference, e.vendor_id, COALESCE(v.name, ''), e.payee, COALESCE(cb.name, ''), COALESCE(ab.name, ''), "
    "e.approved_at, COALESCE(pb.name, ''), e.paid_at, e.journal_entry_id, e.created_at";
// Left joins keep expenses with no vendor or no approver, the COALESCE calls turn those names into
// empty strings; column positions 0 to 18 of kExpenseColumns are the indexes expenseJson and
// voucher read.
constexpr std::string_view kExpenseJoins =
    " FROM expenses e LEFT JOIN vendors v ON v.id = e.vendor_id LEFT JOIN staff cb ON cb.id = e.created_by "
    "LEFT JOIN staff ab ON ab.id = e.approved_by LEFT JOIN staff pb ON pb.id = e.paid_by";

// The expense date appears under both "date" and "expense_date"; an empty payee falls back to the
// vendor's name.
json::object expenseJson(const db::Query& q) {
  return {{"id", q.i64(0)},          {"expense_number", q.text(1)}, {"category", q.text(2)},
          {"category_id", q.i64(3)}, {"amount", shillings(q.i64(4))}, {"description", q.text(5)},
          {"status", q.text(6)},     {"date", q.text(7)},           {"expense_date", q.text(7)},
          {"reference", q.text(8)},  {"vendor_id", q.i64(9)},       {"vendor_name", q.text(10)},
          {"payee", q.text(11).empty() ? q.text(10) : q.text(11)},
          {"prepared_by", q.text(12)}, {"approved_by", q.text(13)}, {"approved_at", q.text(14)},
          {"paid_by", q.text(15)},   {"paid_at", q.text(16)},       {"journal_entry_id", q.i64(17)},
          {"created_at", q.text(18)}};
}

Response listExpenses(Call& call) {
  auto query = call.request.queryParams();
  if (!query) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  std::string status;
  // An absent status or "all" leaves status empty, which the "? = ''" test in the query treats as
  // no filter; that is why status is bound twice.
  if (auto it = query->find("status"); it != query->end() && it->second != "all") status = it->second;
  json::array rows;
  db::Query q(call.conn, fmt::format("SELECT {}{} WHERE e.school_id = ? AND (? = '' OR e.status = ?) "
                                     "ORDER BY e.expense_date DESC, e.id DESC",
                                     kExpenseColumns, kExpenseJoins));
  q.bind(1, call.schoolId()).bind(2, status).bind(3, status);
  while (q.next()) rows.push_back(expenseJson(q));
  return ok(std::move(rows));
}

// Body: date, description, amount, reference, and optionally category_id or
// category (a category's name), vendor_id, payee.
Response createExpense(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto date = dateMember(*body, "date");
  auto amount = amountMember(*body, "amount");
  auto categoryId = whole(*body, "category_id");
  auto vendor = whole(*body, "vendor_id");
  std::string description = textOf(*body, "description"), reference = textOf(*body, "reference");
  std::string category = textOf(*body, "category"), payee = textOf(*body, "payee");
  if (!date) errors["date"] = "must be a date written YYYY-MM-DD";
  if (!amount || *amount <= 0) errors["amount"] = "must be an amount above 0 with at most two decimals";
  if (description.empty() || description.size() > 500) errors["description"] = "is required (at most 500 characters)";
  if (reference.size() > 100) errors["reference"] = "must be at most 100 characters";
  if (payee.size() > 120) errors["payee"] = "must be at most 120 characters";
  // The id may be 0 but not negative; an absent or non-whole value is refused.
  if (!categoryId || *categoryId < 0) errors["category_id"] = "must be an expense category id or 0";
  if (!vendor || *vendor < 0 ||
      (*vendor > 0 && !call.conn.scalar("SELECT 1 FROM vendors WHERE id = ? AND school_id = ?", {*vendor, call.schoolId()})))
    errors["vendor_id"] = "must name a vendor of this school, or be 0";
  // The category lookup runs only when the rest is valid and either an id or a name was given; it
  // matches a category by either, and a match replaces both with that category's stored id and
  // name.
  if (errors.empty() && (*categoryId > 0 || !category.empty())) {
    db::Query q(call.conn, "SELECT id, name FROM expense_categories WHERE school_id = ? AND (id = ? OR name = ? COLLATE NOCASE)");
    q.bind(1, call.schoolId()).bind(2, *categoryId).bind(3, category);
    if (q.next()) *categoryId = q.i64(0), category = q.text(1);
    else if (*categoryId > 0) errors["category_id"] = "names no expense category of this school";
  }
  if (!errors.empty()) return invalidFields(errors);
  // The number is one more than the school's count of expenses, so the first is EXP-000001.
  std::int64_t seq = call.conn.scalar("SELECT COUNT(*) FROM expenses WHERE school_id = ?", {call.schoolId()}).value_or(0) + 1;
  std::string number = fmt::format("EXP-{:06}", seq);
  call.conn.run("INSERT INTO expenses (school_id, expense_number, category_id, category, vendor_id, payee, description, "
                "amount_cents, expense_date, reference, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), number, *categoryId, category, *vendor, payee, description, *amount,
                 date->empty() ? ledger::today() : *date, reference, call.principal().staffId});
  return ok(json::object{{"id", call.conn.lastInsertId()}, {"expense_number", number}, {"status", "pending"}}, 201);
}

// One transition of the expense workflow; moveExpense finds it by verb and the routes are
// registered from the same table.
struct Step {
  std::string_view verb;                  // the path's last segment
  std::vector<std::string_view> from;     // states it may start from
  // The state the expense is moved to.
  std::string_view to;
};
// The workflow, as a table: anything not listed is refused.
const Step kSteps[] = {
    {"approve", {"pending"}, "approved"},
    {"reject", {"pending", "approved"}, "rejected"},
    {"pay", {"approved"}, "paid"},
};

// ids.at(0) is the {id} taken from the route path; a Refusal becomes its HTTP error through
// ledger::refused.
Response moveExpenseRoute(Call& call, const Step& step) {
  auto moved = moveExpense(call.conn, call.schoolId(), call.ids.at(0), step.verb, call.principal().staffId);
  if (!moved) return ledger::refused(moved.error());
  return ok(json::object{{"id", call.ids.at(0)}, {"status", *moved}});
}

// Prints a PDF payment voucher for a paid expense, refusing any other status with 409.
Response voucher(Call& call) {
  db::Query q(call.conn, fmt::format("SELECT {}, COALESCE(a.code, ''), COALESCE(a.name, '') {} "
                                     "LEFT JOIN expense_categories c ON c.id = e.category_id "
                                     "LEFT JOIN accounts a ON a.id = c.expense_account_id WHERE e.id = ? AND e.school_id = ?",
                                     kExpenseColumns, kExpenseJoins));
  q.bind(1, call.ids.at(0)).bind(2, call.schoolId());
  if (!q.next()) return notFound("No such expense");
  if (q.text(6) != "paid")
    return failure(409, code::conflict, fmt::format("A voucher is printed only for a paid expense; this one is {}", q.text(6)));
  // Columns 19 and 20 are the category's account code and name added after the expense columns;
  // with no category account the voucher names the school's general expenses account, or the bare
  // label when that account is not found.
  std::string account = q.text(19).empty() ? "General Expenses" : fmt::format("{} - {}", q.text(19), q.text(20));
  if (q.text(19).empty()) {
    db::Query g(call.conn, "SELECT code, name FROM accounts WHERE school_id = ? AND code = ?");
    g.bind(1, call.schoolId()).bind(2, std::string(ledger::chart::generalExpenses));
    if (g.next()) account = fmt::format("{} - {}", g.text(0), g.text(1));
  }
  const std::string number = q.text(1);
  // The payee line prefers the expense's payee, then the vendor's name, then a dash.
  const std::string payee = !q.text(11).empty() ? q.text(11) : !q.text(10).empty() ? q.text(10) : "—";
  PdfWriter pdf;
  letterhead(pdf, call.conn, call.schoolId());
  pdf.text("PAYMENT VOUCHER", {15, true, false, PdfWriter::Align::Centre, 14});
  pdf.labelled("Voucher number", number);
  pdf.labelled("Date", q.text(7));
  pdf.labelled("Payee", payee);
  pdf.labelled("Description", q.text(5));
  pdf.labelled("Amount", "KES " + moneyText(q.i64(4)));
  pdf.labelled("Amount in words", amountInWords(q.i64(4)));
  pdf.labelled("Account", account);
  pdf.labelled("Reference", q.text(8).empty() ? "—" : q.text(8));
  pdf.space(8);
  // Only the first ten characters of each timestamp are printed, its YYYY-MM-DD part.
  pdf.table({"", "Name", "Date"}, {{"Prepared by", q.text(12), q.text(18).substr(0, 10)},
                                   {"Approved by", q.text(13), q.text(14).substr(0, 10)},
                                   {"Paid by", q.text(15), q.text(16).substr(0, 10)}});
  pdf.space(20);
  pdf.signature("Prepared by (signature)");
  pdf.signature("Approved by (signature)");
  pdf.signature("Received by payee (signature and ID number)");
  auto bytes = pdf.finish();
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf", safeFileName("Voucher_" + number + ".pdf"), std::move(*bytes)});
}

// ---- Vendors: a plain collection ----

Collection vendors() {
  // Vendors are served by the generic collection routes; these fields drive validation, with
  // is_active defaulting to 1.
  Collection c;
  c.path = path("/vendors");
  c.table = "vendors";
  c.module = "fees";
  c.fields = {
      {.name = "name", .required = true, .maxLength = 120},
      {.name = "contact", .maxLength = 120},
      {.name = "phone", .maxLength = 40},
      {.name = "email", .maxLength = 120},
      {.name = "address", .maxLength = 300},
      {.name = "kra_pin", .maxLength = 20},
      {.name = "is_active", .type = FieldType::Boolean, .defaultValue = std::int64_t{1}},
  };
  c.search = {"name", "contact", "email"};
  c.orderBy = "name";
  c.perPage = 500;
  c.maxPerPage = 1000;
  return c;
}

// ---- Budgets ----

struct Span {
  // Inclusive start and end dates, both YYYY-MM-DD.
  std::string start, end;
};

// A budget's period: "2026" is the calendar year, "Term 2 2026" the term's
// dates from the school calendar.
std::optional<Span> budgetSpan(db::Connection& conn, std::int64_t school, const std::string& period) {
  // Exactly four digits are taken as a calendar year, so "2026" spans 2026-01-01 to 2026-12-31.
  if (period.size() == 4 && std::all_of(period.begin(), period.end(), ::isdigit))
    return Span{period + "-01-01", period + "-12-31"};
  int term = 0, year = 0;
  // "Term 2 2026" parses to term 2 of 2026 and takes that term's opening and closing dates from
  // term_dates; a term with no dates, or any other text, gives nullopt.
  if (std::sscanf(period.c_str(), "Term %d %d", &term, &year) == 2) {
    db::Query q(conn, "SELECT opening_date, closing_date FROM term_dates WHERE school_id = ? AND year = ? AND term = ?");
    q.bind(1, school).bind(2, std::int64_t{year}).bind(3, std::int64_t{term});
    if (q.next()) return Span{q.text(0), q.text(1)};
  }
  return std::nullopt;
}

// Spent sums paid expenses whose category text matches the budget's without regard to case and
// whose date lies within the budget's inclusive span; remaining is allocated minus spent and goes
// negative on overspending.
Response listBudgets(Call& call) {
  json::array rows;
  db::Query q(call.conn,
              "SELECT b.id, b.category, b.allocated_cents, b.period, b.start_date, b.end_date, b.status, "
              "COALESCE((SELECT SUM(e.amount_cents) FROM expenses e WHERE e.school_id = b.school_id "
              "  AND e.status = 'paid' AND e.category = b.category COLLATE NOCASE "
              "  AND e.expense_date BETWEEN b.start_date AND b.end_date), 0) "
              "FROM budgets b WHERE b.school_id = ? ORDER BY b.start_date DESC, b.category");
  q.bind(1, call.schoolId());
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)},
                                {"category", q.text(1)},
                                {"allocated", shillings(q.i64(2))},
                                {"spent", shillings(q.i64(7))},
                                {"remaining", shillings(q.i64(2) - q.i64(7))},
                                {"period", q.text(3)},
                                {"start_date", q.text(4)},
                                {"end_date", q.text(5)},
                                {"status", q.text(6)}});
  return ok(std::move(rows));
}

// Body: category, allocated (or amount), period ("2026" or "Term 2 2026"),
// or start_date and end_date for any other span.
Response createBudget(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  std::string category = textOf(*body, "category"), period = textOf(*body, "period");
  // "allocated" is read when present, otherwise "amount".
  auto allocated = amountMember(*body, body->contains("allocated") ? "allocated" : "amount");
  auto start = dateMember(*body, "start_date"), end = dateMember(*body, "end_date");
  if (category.empty() || category.size() > 80) errors["category"] = "is required (at most 80 characters)";
  if (!allocated || *allocated <= 0) errors["allocated"] = "must be an amount above 0 with at most two decimals";
  if (period.empty() || period.size() > 40) errors["period"] = "is required (at most 40 characters)";
  if (!start) errors["start_date"] = "must be a date written YYYY-MM-DD";
  if (!end) errors["end_date"] = "must be a date written YYYY-MM-DD";
  if (!errors.empty()) return invalidFields(errors);
  // Explicit start and end dates are used only when both are given; otherwise the span comes from
  // the period text.
  Span span{*start, *end};
  if (span.start.empty() || span.end.empty()) {
    auto known = budgetSpan(call.conn, call.schoolId(), period);
    if (!known)
      return invalidFields({{"period", "must be a year (2026), a term of the calendar (Term 2 2026), or come with start_date and end_date"}});
    span = *known;
  }
  // String comparison orders YYYY-MM-DD dates correctly, so this refuses an end before the start.
  if (span.start > span.end) return invalidFields({{"end_date", "must not be before the start date"}});
  // The duplicate check is on category, without regard to case, and the exact period text.
  if (call.conn.scalar("SELECT 1 FROM budgets WHERE school_id = ? AND category = ? COLLATE NOCASE AND period = ?",
                       {call.schoolId(), category, period}))
    return failure(409, code::conflict, "This category already has a budget for the period");
  call.conn.run("INSERT INTO budgets (school_id, category, allocated_cents, period, start_date, end_date) VALUES (?, ?, ?, ?, ?, ?)",
                {call.schoolId(), category, *allocated, period, span.start, span.end});
  return ok(json::object{{"id", call.conn.lastInsertId()}, {"status", "draft"}}, 201);
}

Response approveBudget(Call& call) {
  // Moves a budget of any other status to approved; zero changed rows mean it is either missing or
  // already approved, which the next query tells apart.
  auto changed = call.conn.run(fmt::format("UPDATE budgets SET status = 'approved', approved_by = ?, approved_at = {} "
                                           "WHERE id = ? AND school_id = ? AND status <> 'approved'", kNow),
                               {call.principal().staffId, call.ids.at(0), call.schoolId()});
  if (changed == 0) {
    if (!call.conn.scalar("SELECT 1 FROM budgets WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}))
      return notFound("No such budget");
    return failure(409, code::conflict, "This budget is already approved");
  }
  return ok(json::object{{"id", call.ids.at(0)}, {"status", "approved"}});
}

// ---- Discounts ----

Response listDiscounts(Call& call) {
  json::array rows;
  db::Query q(call.conn, "SELECT id, name, description, percentage, amount_cents, is_active FROM discounts "
                         "WHERE school_id = ? ORDER BY name");
  q.bind(1, call.schoolId());
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}, {"description", q.text(2)},
                                {"percentage", q.f64(3)}, {"amount", shillings(q.i64(4))}, {"is_active", q.i64(5) != 0}});
  return ok(std::move(rows));
}

// Body: name, description, and either percentage (above 0, at most 100) or a
// fixed amount, never both.
Response createDiscount(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  std::string name = textOf(*body, "name"), description = textOf(*body, "description");
  if (name.empty() || name.size() > 80) errors["name"] = "is required (at most 80 characters)";
  if (description.size() > 300) errors["description"] = "must be at most 300 characters";
  double percentage = 0;
  if (const auto* p = body->if_contains("percentage"); p && !p->is_null()) {
    if (!p->is_number() || !std::isfinite(p->to_number<double>())) errors["percentage"] = "must be a number";
    else percentage = p->to_number<double>();
  }
  Cents amount = 0;
  if (const auto* a = body->if_contains("amount"); a && !a->is_null()) {
    auto cents = ledger::centsFrom(*a);
    if (!cents) errors["amount"] = "must be shillings with at most two decimals";
    else amount = *cents;
  }
  // Range checks run only once both values parsed, and only the first problem of the chain is
  // reported: percentage 10 with amount 0 is accepted, while both 0 or both above 0 are refused.
  if (errors.empty()) {
    if (percentage < 0 || percentage > 100) errors["percentage"] = "must be from 0 to 100";
    else if (amount < 0) errors["amount"] = "must not be negative";
    else if ((percentage > 0) == (amount > 0)) errors["percentage"] = "give either a percentage or an amount above 0, not both";
  }
  if (!errors.empty()) return invalidFields(errors);
  if (call.conn.scalar("SELECT 1 FROM discounts WHERE school_id = ? AND name = ? COLLATE NOCASE", {call.schoolId(), name}))
    return failure(409, code::conflict, "A discount with this name already exists", {{"name", "is already in use"}});
  call.conn.run("INSERT INTO discounts (school_id, name, description, percentage, amount_cents) VALUES (?, ?, ?, ?, ?)",
                {call.schoolId(), name, description, percentage, amount});
  return ok(json::object{{"id", call.conn.lastInsertId()}}, 201);
}

// Debits the category's expense account (else general expenses) and credits
// the bank, dated the day it is paid.
ledger::Posted<std::int64_t> postExpense(db::Connection& conn, std::int64_t school, std::int64_t id, std::int64_t staffId) {
  db::Query q(conn, "SELECT e.expense_number, e.description, e.amount_cents, COALESCE(c.expense_account_id, 0), "
                    "e.reference FROM expenses e LEFT JOIN expense_categories c ON c.id = e.category_id WHERE e.id = ?");
  q.bind(1, id);
  q.next();
  // A category id of 0 from the COALESCE means no category account, so the general expenses
  // account is used.
  std::int64_t expenseAccount = q.i64(3) ? q.i64(3) : ledger::accountByCode(conn, school, ledger::chart::generalExpenses);
  std::int64_t bank = ledger::accountByCode(conn, school, ledger::chart::bank);
  Cents amount = q.i64(2);
  return ledger::postEntry(conn, {.schoolId = school, .description = fmt::format("Expense {}: {}", q.text(0), q.text(1)),
                                  .reference = q.text(0), .source = "expense", .sourceId = id, .staffId = staffId,
                                  .lines = {{expenseAccount, amount, 0, q.text(1)}, {bank, 0, amount, q.text(4)}}});
}

}  // namespace

// Applies one workflow step to an expense: finds the step by its verb, checks the current status
// against the step's allowed starting states and writes the new status inside a transaction.
ledger::Posted<std::string> moveExpense(db::Connection& conn, std::int64_t school, std::int64_t id, std::string_view verb,
                                        std::int64_t staffId) {
  using ledger::Refusal;
  const Step* step = nullptr;
  for (const Step& s : kSteps)
    if (s.verb == verb) step = &s;
  // An unknown verb is reported as 404, as for a missing expense.
  if (!step) return std::unexpected(Refusal{fmt::format("No such step: {}", verb), "", 404});
  std::string current;
  {
    db::Query q(conn, "SELECT status FROM expenses WHERE id = ? AND school_id = ?");
    q.bind(1, id).bind(2, school);
    if (!q.next()) return std::unexpected(Refusal{"No such expense", "", 404});
    current = q.text(0);
  }
  // The refusal names every allowed state, for example "Only a pending or approved expense can be
  // rejected; this one is paid".
  if (std::find(step->from.begin(), step->from.end(), current) == step->from.end())
    return std::unexpected(Refusal{fmt::format("Only a {} expense can be {}; this one is {}",
                                               fmt::join(step->from, " or "), step->to, current), "", 409});
  db::Transaction tx(conn);
  if (step->to == "approved")
    conn.run(fmt::format("UPDATE expenses SET status = 'approved', approved_by = ?, approved_at = {} WHERE id = ?", kNow),
             {staffId, id});
  else if (step->to == "rejected")
    conn.run(fmt::format("UPDATE expenses SET status = 'rejected', rejected_by = ?, rejected_at = {} WHERE id = ?", kNow),
             {staffId, id});
  else {
    // Paying posts the journal entry first; if it is refused, the status stays approved and the
    // transaction is not committed.
    auto entry = postExpense(conn, school, id, staffId);
    if (!entry) return std::unexpected(entry.error());
    conn.run(fmt::format("UPDATE expenses SET status = 'paid', paid_by = ?, paid_at = {}, journal_entry_id = ?, "
                         "paid_from_account_id = ? WHERE id = ?", kNow),
             {staffId, *entry, ledger::accountByCode(conn, school, ledger::chart::bank), id});
  }
  tx.commit();
  return std::string(step->to);
}

// Every route is gated on the "fees" module: view for reads and the voucher, create for new
// records, edit for workflow steps and budget approval.
void addPayablesRoutes(Router& router) {
  const auto view = Gate::perm("fees", "view");
  const auto create = Gate::perm("fees", "create");
  const auto edit = Gate::perm("fees", "edit");
  router.add("GET", path("/expense-categories"), view, listExpenseCategories);
  router.add("POST", path("/expense-categories"), create, createExpenseCategory);
  router.add("GET", path("/expenses"), view, listExpenses);
  router.add("POST", path("/expenses"), create, createExpense);
  // One POST route per workflow step, such as /expenses/{id}/approve; the lambda holds a reference
  // into kSteps, whose elements live for the whole program.
  for (const Step& step : kSteps)
    router.add("POST", path(fmt::format("/expenses/{{id}}/{}", step.verb)), edit,
               [&step](Call& call) { return moveExpenseRoute(call, step); });
  router.add("GET", path("/expenses/{id}/voucher"), view, voucher);
  addCollection(router, vendors());
  router.add("GET", path("/budgets"), view, listBudgets);
  router.add("POST", path("/budgets"), create, createBudget);
  router.add("POST", path("/budgets/{id}/approve"), edit, approveBudget);
  router.add("GET", path("/discounts"), view, listDiscounts);
  router.add("POST", path("/discounts"), create, createDiscount);
}

}  // namespace corvalen::server::accounting
