// The books: chart, journal, invoices and the one payments routine.
#include "areas/ledger.hpp"

#include <boost/json.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fmt/format.h>

namespace corvalen::server::ledger {
namespace json = boost::json;

namespace {

struct ChartAccount {
  std::string_view code, name, type, subType;
};

// A Kenyan school's starting chart; areas add fee and expense accounts to it.
constexpr ChartAccount kChart[] = {
    {chart::cash, "Cash on Hand", "asset", "cash"},
    {chart::bank, "Bank Account", "asset", "bank"},
    {chart::mpesa, "M-Pesa Paybill", "asset", "bank"},
    {chart::receivable, "Fees Receivable", "asset", "receivable"},
    {chart::payable, "Accounts Payable", "liability", "payable"},
    {chart::accumulatedFund, "Accumulated Fund", "equity", "fund"},
    {chart::feeIncome, "School Fees Income", "income", "fees"},
    {chart::otherIncome, "Other Income", "income", "other"},
    {chart::generalExpenses, "General Expenses", "expense", "operating"},
};

}  // namespace

bool isDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  int day = (s[8] - '0') * 10 + (s[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

namespace {

// Formats cents as shillings with comma-grouped thousands, putting the sign before the currency,
// so -123456789 becomes whole "1234567", a comma at index 4 gives "1234,567", another at index 1
// gives "1,234,567", and the result is "-KES 1,234,567.89".
std::string money(Cents c) {
  Cents a = c < 0 ? -c : c;
  std::string whole = std::to_string(a / 100);
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), ",");
  return fmt::format("{}KES {}.{:02}", c < 0 ? "-" : "", whole, a % 100);
}

// Trims spaces, tabs, CR and LF from both ends and upper-cases the rest, so " abc12 " and "ABC12"
// give the same key; an all-whitespace or empty reference gives an empty key, which callers read
// as "no reference".
std::string referenceKey(std::string_view reference) {
  auto b = reference.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  reference = reference.substr(b, reference.find_last_not_of(" \t\r\n") - b + 1);
  std::string key(reference);
  for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return key;
}

// Expects a date already checked by isDate; the shifted day is left out of range on purpose and
// std::mktime normalises it, so "2026-01-15" plus 30 gives tm_mday 45 in January, which becomes
// 2026-02-14. The hour is set to noon so a daylight-saving shift of an hour cannot move the result
// to a neighbouring day.
std::string addDays(std::string_view date, int days) {
  std::tm t{};
  t.tm_year = std::stoi(std::string(date.substr(0, 4))) - 1900;
  t.tm_mon = std::stoi(std::string(date.substr(5, 2))) - 1;
  t.tm_mday = std::stoi(std::string(date.substr(8, 2))) + days;
  t.tm_hour = 12;
  std::mktime(&t);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &t);
  return text;
}

// Allocates the student's unallocated money (payments not yet applied, or
// freed by a voided invoice) to open invoices, oldest first.
void applyCredit(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId) {
  // A payment or invoice id with the cents still unmatched on it; only rows with a positive amount
  // left are kept.
  struct Open {
    std::int64_t id;
    Cents left;
  };
  std::vector<Open> payments, invoices;
  {
    // A payment's free money is its amount less what it gave to invoices that are not cancelled,
    // so money given to a voided invoice counts as free again here.
    db::Query q(conn,
                "SELECT p.id, p.amount_cents - COALESCE((SELECT SUM(a.amount_cents) FROM payment_allocations a "
                "JOIN invoices i ON i.id = a.invoice_id WHERE a.payment_id = p.id AND i.cancelled = 0), 0) "
                "FROM payments p WHERE p.school_id = ? AND p.student_id = ? ORDER BY p.id");
    q.bind(1, schoolId).bind(2, studentId);
    while (q.next())
      if (q.i64(1) > 0) payments.push_back({q.i64(0), q.i64(1)});
  }
  if (payments.empty()) return;
  {
    // An invoice's open amount subtracts every allocation made to it; the ordering by due date,
    // then issue date, then id decides which invoice is paid first.
    db::Query q(conn,
                "SELECT i.id, i.total_cents - COALESCE((SELECT SUM(amount_cents) FROM payment_allocations "
                "WHERE invoice_id = i.id), 0) FROM invoices i "
                "WHERE i.school_id = ? AND i.student_id = ? AND i.cancelled = 0 "
                "ORDER BY i.due_date, i.issue_date, i.id");
    q.bind(1, schoolId).bind(2, studentId);
    while (q.next())
      if (q.i64(1) > 0) invoices.push_back({q.i64(0), q.i64(1)});
  }
  // Two-pointer merge over both lists: each step moves the smaller of the two remaining amounts,
  // and whichever side reaches zero advances, so a 300 payment against invoices of 100 and 500
  // writes 100 to the first and 200 to the second.
  std::size_t p = 0, i = 0;
  while (p < payments.size() && i < invoices.size()) {
    Cents take = std::min(payments[p].left, invoices[i].left);
    // The upsert adds onto an existing allocation row for the same payment and invoice, so a
    // payment that is re-spread after a void adds to its row rather than failing on the unique
    // pair.
    conn.run("INSERT INTO payment_allocations (payment_id, invoice_id, amount_cents) VALUES (?, ?, ?) "
             "ON CONFLICT (payment_id, invoice_id) DO UPDATE SET amount_cents = amount_cents + excluded.amount_cents",
             {payments[p].id, invoices[i].id, take});
    payments[p].left -= take;
    invoices[i].left -= take;
    if (payments[p].left == 0) ++p;
    if (invoices[i].left == 0) ++i;
  }
}

// Total this payment has handed to invoices, across all allocation rows, or 0 when there are none.
Cents allocatedFrom(db::Connection& conn, std::int64_t paymentId) {
  return conn.scalar("SELECT COALESCE(SUM(amount_cents), 0) FROM payment_allocations WHERE payment_id = ?",
                     {paymentId})
      .value_or(0);
}

// Looks the student up within the school only, so an id from another school yields nullopt just as
// a missing one does.
std::optional<std::string> studentName(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId) {
  db::Query q(conn, "SELECT name FROM students WHERE id = ? AND school_id = ?");
  q.bind(1, studentId).bind(2, schoolId);
  if (!q.next()) return std::nullopt;
  return q.text(0);
}

}  // namespace

// Turns a Refusal into an error response: status 409 maps to the conflict code, 404 to not-found
// and anything else to invalid-field, and the message is attached under the field name only when
// one is given.
Response refused(const Refusal& r) {
  FieldErrors details;
  if (!r.field.empty()) details[r.field] = r.message;
  auto kind = r.status == 409 ? code::conflict : r.status == 404 ? code::notFound : code::invalidField;
  return failure(r.status, kind, r.message, details);
}

// Reads a JSON amount in shillings into cents, refusing anything beyond 10 trillion shillings
// either way so the multiplication by 100 stays inside the 64-bit range; integers are scaled
// exactly.
std::optional<Cents> centsFrom(const json::value& amount) {
  if (amount.is_int64()) {
    auto v = amount.get_int64();
    if (v > 10'000'000'000'000 || v < -10'000'000'000'000) return std::nullopt;
    return v * 100;
  }
  if (amount.is_uint64()) {
    auto v = amount.get_uint64();
    if (v > 10'000'000'000'000) return std::nullopt;
    return static_cast<Cents>(v) * 100;
  }
  if (!amount.is_double()) return std::nullopt;
  double v = amount.get_double();
  // A double must be finite and within the same bound; 12.34 becomes 1234 cents, while 12.345
  // gives 1234.5, which is half a cent from whole and is refused.
  if (!std::isfinite(v) || std::fabs(v) > 1e13) return std::nullopt;
  double cents = v * 100.0;
  double whole = std::round(cents);
  // Binary fractions: 0.1 * 100 is 10.000000000000002, still a whole cent.
  if (std::fabs(cents - whole) > 1e-6 * std::max(1.0, std::fabs(cents))) return std::nullopt;
  return static_cast<Cents>(whole);
}

// Cents to shillings as a double, for JSON output only; 1234 becomes 12.34.
double shillings(Cents cents) { return static_cast<double>(cents) / 100.0; }

// Today's date in the server's local time zone, written YYYY-MM-DD; every "date left empty"
// default in this area comes from here.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Seeds the starter chart unless the school already has accounts and among them the receivable
// one; when seeding, rows whose code the school already has are skipped by the conflict clause, so
// a partial chart is filled in without touching what exists.
void ensureChart(db::Connection& conn, std::int64_t schoolId) {
  if (conn.scalar("SELECT COUNT(*) FROM accounts WHERE school_id = ?", {schoolId}).value_or(0) > 0 &&
      conn.scalar("SELECT 1 FROM accounts WHERE school_id = ? AND code = ?", {schoolId, std::string(chart::receivable)}))
    return;
  for (const auto& a : kChart)
    conn.run("INSERT INTO accounts (school_id, code, name, type, sub_type) VALUES (?, ?, ?, ?, ?) "
             "ON CONFLICT (school_id, code) DO NOTHING",
             {schoolId, std::string(a.code), std::string(a.name), std::string(a.type), std::string(a.subType)});
}

// Looks up an account by code, seeds the chart once if it is missing and tries again; a code
// outside the starter chart that the school lacks ends in an exception rather than a Refusal.
std::int64_t accountByCode(db::Connection& conn, std::int64_t schoolId, std::string_view code) {
  auto find = [&] {
    return conn.scalar("SELECT id FROM accounts WHERE school_id = ? AND code = ?", {schoolId, std::string(code)});
  };
  if (auto id = find()) return *id;
  ensureChart(conn, schoolId);
  if (auto id = find()) return *id;
  throw std::runtime_error(fmt::format("the chart has no account {}", code));
}

// Normalises the method by trimming, upper-casing and dropping hyphens, spaces and underscores, so
// "m-pesa" and "M Pesa" both become "MPESA"; only an exact "CASH" picks cash, anything containing
// MPESA picks the paybill and every other method falls to the bank account.
std::int64_t accountForMethod(db::Connection& conn, std::int64_t schoolId, std::string_view method) {
  std::string m = referenceKey(method);
  std::erase_if(m, [](char ch) { return ch == '-' || ch == ' ' || ch == '_'; });
  if (m == "CASH") return accountByCode(conn, schoolId, chart::cash);
  if (m.find("MPESA") != std::string::npos) return accountByCode(conn, schoolId, chart::mpesa);
  return accountByCode(conn, schoolId, chart::bank);
}

// Refuses a malformed date, or one that falls inside any closed period (a non-empty closed_at)
// whose start and end dates include it; text comparison works because both sides are YYYY-MM-DD.
std::optional<Refusal> checkOpenDate(db::Connection& conn, std::int64_t schoolId, std::string_view date) {
  if (!isDate(date)) return Refusal{"The date must be written YYYY-MM-DD", "date"};
  db::Query q(conn,
              "SELECT name FROM accounting_periods WHERE school_id = ? AND closed_at <> '' "
              "AND start_date <= ? AND end_date >= ? LIMIT 1");
  q.bind(1, schoolId).bind(2, std::string(date)).bind(3, std::string(date));
  if (q.next())
    return Refusal{fmt::format("The period {} is closed; {} cannot be posted to", q.text(0), date), "date"};
  return std::nullopt;
}

// Validates and posts a double-entry journal entry, returning its id. Checks run before the
// transaction opens: at least two lines, each line strictly one of debit or credit above zero, and
// debits equal to credits.
Posted<std::int64_t> postEntry(db::Connection& conn, const Entry& entry) {
  if (entry.lines.size() < 2) return std::unexpected(Refusal{"An entry needs at least two lines", "lines"});
  Cents debits = 0, credits = 0;
  for (std::size_t i = 0; i < entry.lines.size(); ++i) {
    const Line& l = entry.lines[i];
    if (l.debit < 0 || l.credit < 0 || (l.debit > 0) == (l.credit > 0))
      return std::unexpected(Refusal{fmt::format("Line {} must be either a debit or a credit above 0", i + 1), "lines"});
    debits += l.debit;
    credits += l.credit;
  }
  if (debits != credits)
    return std::unexpected(Refusal{
        fmt::format("The entry is unbalanced: debits {} and credits {}", money(debits), money(credits)), "lines"});
  // An empty date means today; the closed-period check runs on the date that will actually be
  // stored.
  std::string date = entry.date.empty() ? today() : entry.date;
  if (auto problem = checkOpenDate(conn, entry.schoolId, date)) return std::unexpected(*problem);

  db::Transaction tx(conn);
  // Every account must belong to the entry's school, and an inactive one is refused unless the
  // caller set inactiveAllowed; refusing here returns before any insert and without committing.
  for (std::size_t i = 0; i < entry.lines.size(); ++i) {
    db::Query q(conn, "SELECT is_active FROM accounts WHERE id = ? AND school_id = ?");
    q.bind(1, entry.lines[i].accountId).bind(2, entry.schoolId);
    if (!q.next())
      return std::unexpected(Refusal{fmt::format("Line {} names no account of this school", i + 1), "lines"});
    if (q.i64(0) == 0 && !entry.inactiveAllowed)
      return std::unexpected(Refusal{fmt::format("Line {} names an inactive account", i + 1), "lines"});
  }
  conn.run("INSERT INTO journal_entries (school_id, entry_date, description, reference, source, source_id, created_by) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)",
           {entry.schoolId, date, entry.description, entry.reference, entry.source, entry.sourceId, entry.staffId});
  std::int64_t id = conn.lastInsertId();
  for (const Line& l : entry.lines) {
    conn.run("INSERT INTO journal_lines (entry_id, school_id, account_id, debit_cents, credit_cents, description) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {id, entry.schoolId, l.accountId, l.debit, l.credit, l.description});
    // Asset and expense balances rise by debit minus credit, all other types by credit minus
    // debit, so a 500 cash receipt against fee income adds 500 to both balances.
    conn.run("UPDATE accounts SET balance_cents = balance_cents + "
             "CASE WHEN type IN ('asset', 'expense') THEN ?1 - ?2 ELSE ?2 - ?1 END WHERE id = ?3",
             {l.debit, l.credit, l.accountId});
  }
  tx.commit();
  return id;
}

// Posts the mirror image of an entry: each original line comes back with its debit and credit
// swapped, dated the given day or today. It bypasses postEntry, so accounts are not checked for
// being active.
Posted<std::int64_t> reverseEntry(db::Connection& conn, std::int64_t schoolId, std::int64_t entryId,
                                  std::int64_t staffId, std::string date) {
  Entry mirror{.schoolId = schoolId, .date = date.empty() ? today() : date, .source = "reversal",
               .sourceId = entryId, .staffId = staffId};
  {
    db::Query q(conn,
                "SELECT e.description, e.reference, e.reverses_id IS NOT NULL, "
                "EXISTS (SELECT 1 FROM journal_entries r WHERE r.reverses_id = e.id) "
                "FROM journal_entries e WHERE e.id = ? AND e.school_id = ?");
    q.bind(1, entryId).bind(2, schoolId);
    // Refusals carry no field, so refused() maps them by status: 404 for a missing entry, 409 for
    // one that is reversed already or is itself a reversal.
    if (!q.next()) return std::unexpected(Refusal{"No such journal entry", "", 404});
    if (q.i64(3)) return std::unexpected(Refusal{"This entry has already been reversed", "", 409});
    if (q.i64(2)) return std::unexpected(Refusal{"A reversal cannot itself be reversed", "", 409});
    mirror.description = "Reversal of: " + q.text(0);
    mirror.reference = q.text(1);
  }
  {
    db::Query q(conn, "SELECT account_id, debit_cents, credit_cents, description FROM journal_lines WHERE entry_id = ? ORDER BY id");
    q.bind(1, entryId);
    while (q.next()) mirror.lines.push_back({q.i64(0), q.i64(2), q.i64(1), q.text(3)});
  }
  db::Transaction tx(conn);
  // An inactive account still takes the mirror of what it took before.
  auto posted = [&]() -> Posted<std::int64_t> {
    if (auto problem = checkOpenDate(conn, schoolId, mirror.date)) return std::unexpected(*problem);
    // The new entry records the original in both source_id and reverses_id; the reverses_id is
    // what the EXISTS check above uses to stop a second reversal.
    conn.run("INSERT INTO journal_entries (school_id, entry_date, description, reference, source, source_id, "
             "reverses_id, created_by) VALUES (?, ?, ?, ?, 'reversal', ?, ?, ?)",
             {schoolId, mirror.date, mirror.description, mirror.reference, entryId, entryId, staffId});
    std::int64_t id = conn.lastInsertId();
    for (const Line& l : mirror.lines) {
      conn.run("INSERT INTO journal_lines (entry_id, school_id, account_id, debit_cents, credit_cents, description) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {id, schoolId, l.accountId, l.debit, l.credit, l.description});
      conn.run("UPDATE accounts SET balance_cents = balance_cents + "
               "CASE WHEN type IN ('asset', 'expense') THEN ?1 - ?2 ELSE ?2 - ?1 END WHERE id = ?3",
               {l.debit, l.credit, l.accountId});
    }
    return id;
  }();
  // The transaction is committed only when posting succeeded; a closed-period refusal returns
  // without committing.
  if (posted) tx.commit();
  return posted;
}

// Raises an invoice: validates the draft, inserts the invoice and its items, posts receivable
// against income, links the entry and then applies any credit the student already holds. All of it
// runs in one transaction.
Posted<RaisedInvoice> raiseInvoice(db::Connection& conn, const InvoiceDraft& draft) {
  auto name = studentName(conn, draft.schoolId, draft.studentId);
  if (!name) return std::unexpected(Refusal{"names no student of this school", "student_id"});
  if (draft.items.empty()) return std::unexpected(Refusal{"An invoice needs at least one item above 0", "items"});
  Cents total = 0;
  for (const auto& item : draft.items) {
    if (item.amount <= 0) return std::unexpected(Refusal{"Every item must be above 0", "items"});
    total += item.amount;
  }
  std::string issue = draft.issueDate.empty() ? today() : draft.issueDate;
  if (!isDate(issue)) return std::unexpected(Refusal{"must be a date written YYYY-MM-DD", "issue_date"});
  // With no due date given, the invoice falls due 30 days after issue.
  std::string due = draft.dueDate.empty() ? addDays(issue, 30) : draft.dueDate;
  if (!isDate(due)) return std::unexpected(Refusal{"must be a date written YYYY-MM-DD", "due_date"});

  db::Transaction tx(conn);
  std::int64_t receivable = accountByCode(conn, draft.schoolId, chart::receivable);
  std::int64_t feeIncome = accountByCode(conn, draft.schoolId, chart::feeIncome);
  Entry entry{.schoolId = draft.schoolId, .date = issue, .source = "invoice", .staffId = draft.staffId};
  // One receivable debit for the whole total, then one income credit per item, so the entry
  // balances by construction.
  entry.lines.push_back({receivable, total, 0, *name});
  for (const auto& item : draft.items) {
    std::int64_t account = feeIncome;
    // A fee category id of 0 means the school's default fee income account; a non-zero id must
    // name a category of this school.
    if (item.feeCategoryId != 0) {
      auto income = conn.scalar("SELECT income_account_id FROM fee_categories WHERE id = ? AND school_id = ?",
                                {item.feeCategoryId, draft.schoolId});
      if (!income) return std::unexpected(Refusal{"names no fee category of this school", "fee_category_id"});
      account = *income;
    }
    entry.lines.push_back({account, 0, item.amount, item.description});
  }
  // The number is one more than the school's count of invoices, cancelled ones included, so the
  // first invoice is INV-000001.
  std::int64_t seq = conn.scalar("SELECT COUNT(*) FROM invoices WHERE school_id = ?", {draft.schoolId}).value_or(0) + 1;
  RaisedInvoice raised{.invoiceNumber = fmt::format("INV-{:06}", seq), .total = total};
  try {
    conn.run("INSERT INTO invoices (school_id, student_id, invoice_number, term, year, description, total_cents, "
             "issue_date, due_date, generated, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {draft.schoolId, draft.studentId, raised.invoiceNumber, std::int64_t{draft.term},
              std::int64_t{draft.year}, draft.description, total, issue, due, std::int64_t{draft.generated},
              draft.staffId});
  } catch (const db::Failure& e) {
    // Only a constraint violation is turned into the 409; any other database failure propagates to
    // the caller.
    if (!e.isConstraint()) throw;
    return std::unexpected(Refusal{"This student already has the term's invoice", "student_id", 409});
  }
  raised.id = conn.lastInsertId();
  for (const auto& item : draft.items)
    conn.run("INSERT INTO invoice_items (invoice_id, fee_category_id, description, amount_cents) VALUES (?, ?, ?, ?)",
             {raised.id, item.feeCategoryId, item.description, item.amount});
  entry.description = fmt::format("Invoice {} - {}", raised.invoiceNumber, *name);
  entry.reference = raised.invoiceNumber;
  entry.sourceId = raised.id;
  // A refusal from postEntry, such as a closed period on the issue date, returns before the
  // commit.
  auto posted = postEntry(conn, entry);
  if (!posted) return std::unexpected(posted.error());
  conn.run("UPDATE invoices SET journal_entry_id = ? WHERE id = ?", {*posted, raised.id});
  // Credit is applied only after the invoice and its entry exist, so unallocated payment money is
  // matched to this invoice in due-date order with the student's other open ones.
  applyCredit(conn, draft.schoolId, draft.studentId);
  raised.paidFromCredit =
      conn.scalar("SELECT COALESCE(SUM(amount_cents), 0) FROM payment_allocations WHERE invoice_id = ?", {raised.id})
          .value_or(0);
  tx.commit();
  return raised;
}

// Voids an invoice by reversing its journal entry, marking it cancelled and then re-running credit
// allocation; the steps share one transaction that is committed only after all three.
Posted<std::int64_t> voidInvoice(db::Connection& conn, std::int64_t schoolId, std::int64_t invoiceId,
                                 std::int64_t staffId) {
  db::Transaction tx(conn);
  std::int64_t entryId = 0, studentId = 0;
  {
    db::Query q(conn, "SELECT cancelled, journal_entry_id, student_id FROM invoices WHERE id = ? AND school_id = ?");
    q.bind(1, invoiceId).bind(2, schoolId);
    if (!q.next()) return std::unexpected(Refusal{"No such invoice", "", 404});
    // A non-zero cancelled flag means it was voided already, which is reported as a conflict.
    if (q.i64(0)) return std::unexpected(Refusal{"This invoice is already void", "", 409});
    entryId = q.i64(1);
    studentId = q.i64(2);
  }
  auto reversal = reverseEntry(conn, schoolId, entryId, staffId);
  if (!reversal) return reversal;
  conn.run("UPDATE invoices SET cancelled = 1, cancelled_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
           {invoiceId});
  // Once the invoice is cancelled, its allocations no longer reduce the payments' free amounts, so
  // this call moves that money onto the student's other open invoices.
  applyCredit(conn, schoolId, studentId);
  tx.commit();
  return *reversal;
}

// Records a student payment: validates input, refuses a reused reference, chooses the debit
// account, posts bank-or-cash against receivable, stores the payment and then allocates it to open
// invoices.
Posted<PostedPayment> postPayment(db::Connection& conn, const PaymentPosting& p) {
  if (p.amount <= 0) return std::unexpected(Refusal{"must be above 0", "amount"});
  if (p.method.empty() || p.method.size() > 40) return std::unexpected(Refusal{"is required (at most 40 characters)", "method"});
  if (p.reference.size() > 100) return std::unexpected(Refusal{"must be at most 100 characters", "reference"});
  std::string date = p.date.empty() ? today() : p.date;
  if (auto problem = checkOpenDate(conn, p.schoolId, date)) return std::unexpected(*problem);

  db::Transaction tx(conn);
  auto name = studentName(conn, p.schoolId, p.studentId);
  if (!name) return std::unexpected(Refusal{"names no student of this school", "student_id"});
  // References are compared by their trimmed, upper-cased key within the school, so "abc1" is
  // refused when "ABC1 " was used before; an empty reference skips the check.
  const std::string key = referenceKey(p.reference);
  if (!key.empty()) {
    db::Query q(conn, "SELECT receipt_number FROM payments WHERE school_id = ? AND reference_key = ?");
    q.bind(1, p.schoolId).bind(2, key);
    if (q.next())
      return std::unexpected(Refusal{
          fmt::format("The reference {} was already used for receipt {}", key, q.text(0)), "reference", 409});
  }
  // An account id of 0 lets the method choose the account; any other id must be an active asset
  // account of the school.
  std::int64_t debitAccount = p.accountId;
  if (debitAccount == 0) {
    debitAccount = accountForMethod(conn, p.schoolId, p.method);
  } else {
    db::Query q(conn, "SELECT type, is_active FROM accounts WHERE id = ? AND school_id = ?");
    q.bind(1, debitAccount).bind(2, p.schoolId);
    if (!q.next() || q.text(0) != "asset" || q.i64(1) == 0)
      return std::unexpected(Refusal{"must name an active asset account of this school", "account_id"});
  }

  // Receipt numbers follow the highest sequence used so far plus one, RCT-000001 when the school
  // has none.
  std::int64_t seq = conn.scalar("SELECT COALESCE(MAX(receipt_seq), 0) + 1 FROM payments WHERE school_id = ?",
                                 {p.schoolId}).value_or(1);
  PostedPayment posted{.receiptNumber = fmt::format("RCT-{:06}", seq)};
  std::int64_t receivable = accountByCode(conn, p.schoolId, chart::receivable);
  std::string label = fmt::format("Payment {} - {} ({})", posted.receiptNumber, *name, p.method);
  auto entry = postEntry(conn, {.schoolId = p.schoolId, .date = date, .description = label,
                                .reference = posted.receiptNumber, .source = "payment", .staffId = p.staffId,
                                .lines = {{debitAccount, p.amount, 0, p.reference}, {receivable, 0, p.amount, *name}}});
  if (!entry) return std::unexpected(entry.error());
  posted.journalEntryId = *entry;
  // Computed before this payment row is inserted, so the student's owed figure does not yet
  // include it and the amount is subtracted by hand.
  posted.balanceAfter = studentAccount(conn, p.schoolId, p.studentId).owed() - p.amount;
  conn.run("INSERT INTO payments (school_id, student_id, receipt_seq, receipt_number, amount_cents, method, reference, "
           "reference_key, account_id, paid_on, term, year, source, notes, journal_entry_id, balance_after_cents, "
           "received_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {p.schoolId, p.studentId, seq, posted.receiptNumber, p.amount, p.method, p.reference, key, debitAccount,
            date, std::int64_t{p.term}, std::int64_t{p.year}, p.source, p.notes, posted.journalEntryId,
            posted.balanceAfter, p.staffId});
  posted.id = conn.lastInsertId();
  // The new payment is inserted first so that applyCredit sees it among the student's payments;
  // whatever is left unallocated is reported as credit.
  applyCredit(conn, p.schoolId, p.studentId);
  posted.allocated = allocatedFrom(conn, posted.id);
  posted.credit = p.amount - posted.allocated;
  tx.commit();
  return posted;
}

// Totals across the student's whole history: invoiced leaves out cancelled invoices, paid counts
// every payment.
StudentAccount studentAccount(db::Connection& conn, std::int64_t schoolId, std::int64_t studentId) {
  StudentAccount a;
  a.invoiced = conn.scalar("SELECT COALESCE(SUM(total_cents), 0) FROM invoices "
                           "WHERE school_id = ? AND student_id = ? AND cancelled = 0",
                           {schoolId, studentId}).value_or(0);
  a.paid = conn.scalar("SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE school_id = ? AND student_id = ?",
                       {schoolId, studentId}).value_or(0);
  return a;
}

}  // namespace corvalen::server::ledger
