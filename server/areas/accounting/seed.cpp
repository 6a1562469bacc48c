// The demo school's books, made through the same routines the routes use:
// the chart, fee set-up, last year's books closed, this term's invoices and
// payments, expenses in every state, and a bank statement with one line matched.
#include <fmt/format.h>

#include "areas/accounting/area.hpp"
#include "areas/accounting/statement_csv.hpp"
#include "areas/areas.hpp"
#include "seed.hpp"

namespace corvalen::server {

namespace {

using ledger::Cents;
// Amounts below are written in shillings and multiplied by this, because the tables store integer
// cents: 850 * kShilling is 85,000 cents.
constexpr Cents kShilling = 100;

// Finds the demo bursar's staff id by a fixed email, or returns 0 when no such staff row exists.
// The result is recorded as the acting staff on the seeded books and is also the fallback for the
// principal.
std::int64_t bursar(db::Connection& conn, std::int64_t school) {
  return conn.scalar("SELECT id FROM staff WHERE school_id = ? AND email = 'bursar@tumainihills.sc.ke'", {school})
      .value_or(0);
}

// Inserts one account and returns its row id. The accounts table refuses a second account with the
// same code in a school, so each code can be added only once.
std::int64_t addAccount(db::Connection& conn, std::int64_t school, std::string code, std::string name, std::string type,
                        std::string subType) {
  conn.run("INSERT INTO accounts (school_id, code, name, type, sub_type) VALUES (?, ?, ?, ?, ?)",
           {school, std::move(code), std::move(name), std::move(type), std::move(subType)});
  return conn.lastInsertId();
}

// One fee of the demo school: its category name, the income account code created for it, the Form
// 1 amount per term, and whether it goes on the term invoices.
struct FeeLine {
  const char* category;
  const char* code;
  Cents perTerm;  // Form 1; each form above adds 5%
  bool mandatory;
};
// Only the mandatory fees are billed by termInvoicesAndPayments; Lunch Programme gets an account,
// a category and structures but appears on no invoice.
constexpr FeeLine kFees[] = {
    {"Tuition", "4010", 16'500 * kShilling, true},
    {"Boarding", "4020", 13'000 * kShilling, true},
    {"Activity", "4030", 2'500 * kShilling, true},
    {"Lunch Programme", "4040", 4'200 * kShilling, false},
};

// For each fee, creates its income account and fee category, then twelve structure rows (forms 1
// to 4, terms 1 to 3) with the same amount in every term. The amount rises 5% per form above the
// first: Tuition in Form 3 is 1,650,000 * 110 / 100 = 1,815,000 cents. Running this twice for one
// school fails on the unique account code.
void feeSetUp(db::Connection& conn, std::int64_t school, int year) {
  for (const auto& fee : kFees) {
    auto income = addAccount(conn, school, fee.code, std::string(fee.category) + " Fees Income", "income", "fees");
    conn.run("INSERT INTO fee_categories (school_id, name, description, income_account_id) VALUES (?, ?, ?, ?)",
             {school, std::string(fee.category), fmt::format("{} charged every term", fee.category), income});
    auto category = conn.lastInsertId();
    for (int form = 1; form <= 4; ++form)
      for (int term = 1; term <= 3; ++term)
        conn.run("INSERT INTO fee_structures (school_id, fee_category_id, form, term, year, amount_cents, is_mandatory) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {school, category, std::int64_t{form}, std::int64_t{term}, std::int64_t{year},
                  fee.perTerm * (100 + 5 * (form - 1)) / 100, std::int64_t{fee.mandatory}});
  }
}

// Last year in two summary entries, then closed into the accumulated fund.
void lastYear(db::Connection& conn, std::int64_t school, int year, std::int64_t staff) {
  // Looks up one of this school's accounts by its chart code.
  auto id = [&](std::string_view code) { return ledger::accountByCode(conn, school, code); };
  // The salaries expense account comes from the Salaries & Wages category that payables creates,
  // so payables has to run first; without that category, the salaries entry posts to general
  // expenses.
  auto salaries = conn.scalar("SELECT expense_account_id FROM expense_categories WHERE school_id = ? AND name = 'Salaries & Wages'",
                              {school}).value_or(id(ledger::chart::generalExpenses));
  const std::string prior = std::to_string(year - 1);
  // The two debits, 1,850,000 and 2,400,000 shillings, sum to the 4,250,000 credited to the
  // accumulated fund, so the entry balances. Account 1500 must already exist, and
  // seedAccountingDemo adds it before this runs.
  ledger::postEntry(conn, {.schoolId = school, .date = prior + "-01-02", .description = "Opening balances brought forward",
                           .staffId = staff,
                           .lines = {{id(ledger::chart::bank), 1'850'000 * kShilling, 0, ""},
                                     {id("1500"), 2'400'000 * kShilling, 0, ""},
                                     {id(ledger::chart::accumulatedFund), 0, 4'250'000 * kShilling, ""}}});
  ledger::postEntry(conn, {.schoolId = school, .date = prior + "-12-15", .description = "Fees collected in " + prior,
                           .staffId = staff,
                           .lines = {{id(ledger::chart::bank), 9'640'000 * kShilling, 0, ""},
                                     {id(ledger::chart::feeIncome), 0, 9'640'000 * kShilling, ""}}});
  ledger::postEntry(conn, {.schoolId = school, .date = prior + "-12-20", .description = "Salaries paid in " + prior,
                           .staffId = staff,
                           .lines = {{salaries, 7'120'000 * kShilling, 0, ""},
                                     {id(ledger::chart::bank), 0, 7'120'000 * kShilling, ""}}});
  // Closes the prior year once its three entries are in the journal.
  accounting::closePeriod(conn, school, year - 1, 0, staff);
}

// Raises every active student's Term 1 invoice for the mandatory fees at the student's form rate,
// then posts a payment for two students in every three.
void termInvoicesAndPayments(db::Connection& conn, std::int64_t school, int year, std::int64_t staff) {
  std::vector<std::pair<std::int64_t, std::int64_t>> students;  // id, form
  {
    // Reads the ids and forms into a vector, and the query's scope ends before any invoice or
    // payment is written.
    db::Query q(conn, "SELECT id, form FROM students WHERE school_id = ? AND is_active = 1 ORDER BY id");
    q.bind(1, school);
    while (q.next()) students.emplace_back(q.i64(0), q.i64(1));
  }
  const std::string opening = fmt::format("{}-01-05", year), due = fmt::format("{}-02-13", year);
  // Indexed by n % 5, so n = 1 pays by Bank Transfer, 2 by Cash, 4 by Cheque and 5 by MPESA; MPESA
  // appears twice, so it comes up twice as often.
  const char* methods[] = {"MPESA", "Bank Transfer", "Cash", "MPESA", "Cheque"};
  int n = 0;
  for (auto [student, form] : students) {
    // generated is set, so the partial unique index on invoices allows only one such invoice per
    // student, year and term, and seeding the same term again fails.
    ledger::InvoiceDraft draft{.schoolId = school, .studentId = student, .term = 1, .year = year,
                               .description = fmt::format("Term 1 {} fees", year), .issueDate = opening,
                               .dueDate = due, .generated = true, .staffId = staff};
    for (const auto& fee : kFees)
      if (fee.mandatory) {
        auto category = conn.scalar("SELECT id FROM fee_categories WHERE school_id = ? AND name = ?",
                                    {school, std::string(fee.category)}).value_or(0);
        // Uses the same per-form rate as feeSetUp, so each item equals the structure amount for
        // the student's form.
        draft.items.push_back({category, fee.category, fee.perTerm * (100 + 5 * (form - 1)) / 100});
      }
    // Sums the invoice total here because the payment below is sized from it.
    Cents total = 0;
    for (const auto& item : draft.items) total += item.amount;
    ledger::raiseInvoice(conn, draft);

    // Two in three pay: some in full, some in part, a few a little over.
    ++n;
    // n counts students from 1; every third student pays nothing and leaves the whole invoice
    // outstanding.
    if (n % 3 == 0) continue;
    // When n % 3 is 1 the student pays the total; when it is 2, the student pays 40 plus n % 45
    // percent of the total, cut down to whole shillings. For n = 2 in Form 1, the total is
    // 3,200,000 cents (16,500 + 13,000 + 2,500 shillings), so the payment is 42% of it, 1,344,000
    // cents.
    Cents amount = n % 3 == 1 ? total : (total * (40 + n % 45) / 100) / kShilling * kShilling;
    // Every 29th student pays 1,500 shillings extra. For n = 58, n % 3 is 1, so that student pays
    // the full total plus 1,500 shillings and ends in credit.
    if (n % 29 == 0) amount += 1'500 * kShilling;
    const char* method = methods[n % 5];
    // Cash payments carry no reference, so the unique reference index on payments ignores them.
    // MPESA payments get SBK plus seven upper-case hex digits computed from n. The other two
    // methods get EFT or CHQ plus 10,000 + n (EFT-10001 for n = 1), and method[0] tells Bank
    // Transfer from Cheque.
    std::string reference = std::string(method) == "Cash" ? "" :
                            std::string(method) == "MPESA" ? fmt::format("SBK{:07X}", 0x4A2C1 * n % 0xFFFFFFF)
                                                            : fmt::format("{}-{:05}", method[0] == 'B' ? "EFT" : "CHQ", 10'000 + n);
    // The month is 1 + n % 3 and the day is 6 + n % 22. Since n % 3 is 1 or 2 here, every payment
    // falls on the 6th to 27th of February or March, all valid dates.
    ledger::postPayment(conn, {.schoolId = school, .studentId = student, .amount = amount, .method = method,
                               .reference = reference, .date = fmt::format("{}-{:02}-{:02}", year, 1 + n % 3, 6 + n % 22),
                               .term = 1, .year = year, .source = "accounting", .staffId = staff});
  }
}

// Creates five expense accounts with their categories, three vendors, seven expenses moved through
// approval steps, three approved budgets for the year and three discounts. Approvals are recorded
// against the principal and every other step against the bursar.
void payables(db::Connection& conn, std::int64_t school, int year, std::int64_t staff, std::int64_t principal) {
  struct Category {
    const char* name;
    const char* code;
  };
  for (auto [name, code] : {Category{"Salaries & Wages", "5100"}, Category{"Utilities", "5200"},
                            Category{"Food & Catering", "5300"}, Category{"Repairs & Maintenance", "5400"},
                            Category{"Stationery & Printing", "5500"}}) {
    auto account = addAccount(conn, school, code, name, "expense", "operating");
    conn.run("INSERT INTO expense_categories (school_id, name, expense_account_id) VALUES (?, ?, ?)",
             {school, std::string(name), account});
  }
  for (auto [name, contact, phone, email, address] : std::initializer_list<std::array<const char*, 5>>{
           {"Kenya Power", "Customer Care", "0703 070 707", "customercare@kplc.co.ke", "Stima Plaza, Nairobi"},
           {"Unga Millers Ltd", "Grace Njeri", "0722 555 201", "orders@ungamillers.co.ke", "Industrial Area, Nakuru"},
           {"Text Book Centre", "Peter Mwangi", "0733 410 900", "schools@tbc.co.ke", "Sarit Centre, Nairobi"}})
    conn.run("INSERT INTO vendors (school_id, name, contact, phone, email, address) VALUES (?, ?, ?, ?, ?, ?)",
             {school, std::string(name), std::string(contact), std::string(phone), std::string(email), std::string(address)});

  // One expense to seed. vendor is a 1-based position among the school's vendors in id order, with
  // 0 meaning none; date holds only month and day and is joined with the year; steps are applied
  // in order.
  struct Spend {
    const char* category;
    std::int64_t vendor;
    const char* description;
    Cents amount;
    const char* date;
    const char* reference;
    std::vector<std::string_view> steps;
  };
  // The step lists produce three paid expenses, one approved, two pending and one rejected.
  const std::vector<Spend> spends = {
      {"Salaries & Wages", 0, "January support staff salaries", 684'000 * kShilling, "01-31", "PAY-JAN", {"approve", "pay"}},
      {"Utilities", 1, "Electricity, January", 48'650 * kShilling, "02-03", "KPLC-0126", {"approve", "pay"}},
      {"Food & Catering", 2, "Maize flour and beans, 60 bags", 312'500 * kShilling, "02-10", "INV-UM-2231", {"approve", "pay"}},
      {"Stationery & Printing", 3, "Exercise books and chalk", 86'400 * kShilling, "02-18", "TBC-88412", {"approve"}},
      {"Repairs & Maintenance", 0, "Dormitory roof repairs", 145'000 * kShilling, "03-02", "", {}},
      {"Utilities", 1, "Electricity, February", 51'200 * kShilling, "03-04", "KPLC-0226", {}},
      {"Food & Catering", 0, "Staff room refreshments", 23'500 * kShilling, "03-06", "", {"reject"}},
  };
  int n = 0;
  for (const auto& s : spends) {
    auto category = conn.scalar("SELECT id FROM expense_categories WHERE school_id = ? AND name = ?",
                                {school, std::string(s.category)}).value_or(0);
    // OFFSET vendor - 1 turns the 1-based position into a vendor id, so vendor 2 is the second
    // vendor inserted above.
    auto vendor = s.vendor ? conn.scalar("SELECT id FROM vendors WHERE school_id = ? ORDER BY id LIMIT 1 OFFSET ?",
                                         {school, s.vendor - 1}).value_or(0)
                           : 0;
    // Expense numbers count up from EXP-000001 in list order.
    conn.run("INSERT INTO expenses (school_id, expense_number, category_id, category, vendor_id, description, amount_cents, "
             "expense_date, reference, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school, fmt::format("EXP-{:06}", ++n), category, std::string(s.category), vendor, std::string(s.description),
              s.amount, fmt::format("{}-{}", year, s.date), std::string(s.reference), staff});
    auto id = conn.lastInsertId();
    for (auto step : s.steps) accounting::moveExpense(conn, school, id, step, step == "approve" ? principal : staff);
  }
  // Budgets are unique per category and period, and the period is the year as text, so each
  // category gets one budget per year.
  for (auto [category, amount] : {std::pair{"Food & Catering", 1'200'000 * kShilling},
                                  std::pair{"Utilities", 300'000 * kShilling}, std::pair{"Stationery & Printing", 250'000 * kShilling}})
    conn.run("INSERT INTO budgets (school_id, category, allocated_cents, period, start_date, end_date, status, approved_by) "
             "VALUES (?, ?, ?, ?, ?, ?, 'approved', ?)",
             {school, std::string(category), amount, std::to_string(year), fmt::format("{}-01-01", year),
              fmt::format("{}-12-31", year), principal});
  // The first two discounts are percentages with no fixed amount; the early-payment discount is a
  // fixed 100,000 cents (1,000 shillings) at 0 percent. The doubled quote escapes the apostrophe
  // in SQL.
  conn.run("INSERT INTO discounts (school_id, name, description, percentage, amount_cents) VALUES "
           "(?, 'Sibling discount', 'Second and later children of one family', 10, 0), "
           "(?, 'Staff child', 'Children of the school''s staff', 50, 0), "
           "(?, 'Early payment', 'Whole term paid before opening day', 0, 100000)",
           {school, school, school});
}

// A bank statement of the term's bank transfers and the expenses paid, with
// the first transfer matched to its payment's entry.
void bankStatement(db::Connection& conn, std::int64_t school, std::int64_t staff) {
  // Collects the lines in order: up to twelve bank-transfer payments as credits, then the paid
  // expenses as debits, then one bank charge.
  std::vector<accounting::StatementLine> lines;
  std::int64_t firstTransferEntry = 0;
  {
    db::Query q(conn, "SELECT paid_on, receipt_number, reference, amount_cents, journal_entry_id FROM payments "
                      "WHERE school_id = ? AND method = 'Bank Transfer' ORDER BY id LIMIT 12");
    q.bind(1, school);
    while (q.next()) {
      lines.push_back({q.text(0), "Fees deposit " + q.text(1), q.text(2), q.i64(3), "credit"});
      // Keeps the journal entry of the first transfer by payment id, to be matched once the
      // statement is imported.
      if (!firstTransferEntry) firstTransferEntry = q.i64(4);
    }
  }
  {
    // paid_at is a timestamp, so only its first ten characters, the date, go on the statement
    // line.
    db::Query q(conn, "SELECT paid_at, description, reference, amount_cents FROM expenses WHERE school_id = ? AND status = 'paid'");
    q.bind(1, school);
    while (q.next()) lines.push_back({q.text(0).substr(0, 10), q.text(1), q.text(2), q.i64(3), "debit"});
  }
  // The charge takes the first line's date, or today's date when no payment or expense was found,
  // so the imported statement is never empty.
  lines.push_back({lines.empty() ? ledger::today() : lines.front().date, "Bank charges", "CHG-01", 850 * kShilling, "debit"});
  accounting::importStatement(conn, school, lines, staff);
  if (firstTransferEntry) {
    // Takes the school's lowest-id credit line and matches it to the first transfer's entry.
    // Nothing is reconciled when no bank-transfer payment exists.
    auto line = conn.scalar("SELECT id FROM bank_transactions WHERE school_id = ? AND type = 'credit' ORDER BY id LIMIT 1",
                            {school});
    if (line) accounting::reconcileLine(conn, school, *line, firstTransferEntry, staff);
  }
}

}  // namespace

// Seeds the demo school's accounting in a fixed order. The chart comes before anything looks an
// account up; accounts 1500 and 2100 and payables come before lastYear posts to them; fees come
// before the invoices that read their categories; and payments and paid expenses come before the
// bank statement built from them. The current year's open period is added last.
void seedAccountingDemo(db::Connection& conn, const DemoSchool& school) {
  const auto staff = bursar(conn, school.id);
  // The school's owner stands in as principal; a school without an owner falls back to the bursar.
  const auto principal = conn.scalar("SELECT owner_staff_id FROM schools WHERE id = ?", {school.id}).value_or(staff);
  ledger::ensureChart(conn, school.id);
  addAccount(conn, school.id, "1500", "Furniture & Equipment", "asset", "fixed_asset");
  addAccount(conn, school.id, "2100", "Bank Loan", "liability", "loan");
  feeSetUp(conn, school.id, school.year);
  payables(conn, school.id, school.year, staff, principal);
  lastYear(conn, school.id, school.year, staff);
  termInvoicesAndPayments(conn, school.id, school.year, staff);
  bankStatement(conn, school.id, staff);
  conn.run("INSERT INTO accounting_periods (school_id, name, start_date, end_date) VALUES (?, ?, ?, ?)",
           {school.id, fmt::format("FY {}", school.year), fmt::format("{}-01-01", school.year),
            fmt::format("{}-12-31", school.year)});
  // The board's auditor: a clerk who may also read the books, and change nothing.
  auto clerk = conn.scalar("SELECT id FROM roles WHERE school_id = ? AND name = 'Clerk'", {school.id}).value_or(0);
  auto auditor = seed::addStaff(conn, school.id, "Wilfred Ndungu Kamau", "auditor@tumainihills.sc.ke", "0722 100 013",
                                clerk, school.password);
  seed::setOverride(conn, auditor, {"fees", true});
}

}  // namespace corvalen::server
