// Receivables: fee categories and structures, invoices, payments received
// (through the one posting routine) and their receipts.
#include <boost/json.hpp>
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

// Builds the nested student object that the invoice and payment lists attach only when their LEFT
// JOIN found a student row.
json::object studentJson(std::int64_t id, std::string name, std::string admission, std::int64_t form,
                         std::string stream) {
  return {{"id", id}, {"name", std::move(name)}, {"admission_number", std::move(admission)},
          {"form", form}, {"stream", std::move(stream)}};
}

// ---- Fee categories and structures ----

Response listFeeCategories(Call& call) {
  // One row per category of this school. The income account id appears twice, once flat and once
  // inside the nested account object, both read from column 4.
  json::array rows;
  db::Query q(call.conn,
              "SELECT c.id, c.name, c.description, c.is_active, a.id, a.code, a.name FROM fee_categories c "
              "JOIN accounts a ON a.id = c.income_account_id WHERE c.school_id = ? ORDER BY c.name");
  q.bind(1, call.schoolId());
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)},
                                {"name", q.text(1)},
                                {"description", q.text(2)},
                                {"is_active", q.i64(3) != 0},
                                {"income_account_id", q.i64(4)},
                                {"account", json::object{{"id", q.i64(4)}, {"code", q.text(5)}, {"name", q.text(6)}}}});
  return ok(std::move(rows));
}

// The income account a new category credits: the one named, else a new
// "<name> Income" account with the next free code after 4000.
std::int64_t incomeAccountFor(db::Connection& conn, std::int64_t schoolId, const std::string& name) {
  ledger::ensureChart(conn, schoolId);
  // Picks the next income code in steps of ten among this school's four-digit income codes 4000 to
  // 4899. With 4010 and 4020 present, MAX is 4020 and the new code is 4030. With none, COALESCE
  // gives 4000 + 10 = 4010, and value_or covers a scalar that returns no value.
  std::int64_t next = conn.scalar("SELECT COALESCE(MAX(CAST(code AS INTEGER)), 4000) + 10 FROM accounts "
                                  "WHERE school_id = ? AND type = 'income' AND code GLOB '4[0-8][0-9][0-9]'",
                                  {schoolId}).value_or(4010);
  // The account is created in the fees sub-type, and its name is the category name plus " Income".
  // The caller reads its id through lastInsertId on the same connection straight after.
  conn.run("INSERT INTO accounts (school_id, code, name, type, sub_type) VALUES (?, ?, ?, 'income', 'fees')",
           {schoolId, std::to_string(next), name + " Income"});
  return conn.lastInsertId();
}

Response createFeeCategory(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // The name is required, up to 80 characters. is_active defaults to 1 when absent, and
  // income_account_id must be unsigned.
  auto v = readValues({{.name = "name", .required = true, .maxLength = 80},
                       {.name = "description", .maxLength = 500},
                       {.name = "income_account_id", .type = FieldType::Unsigned},
                       {.name = "is_active", .type = FieldType::Boolean, .defaultValue = std::int64_t{1}}},
                      *body, true, errors);
  if (!v) return invalidFields(errors);
  const auto name = std::get<std::string>((*v)["name"]);
  // Names are unique per school without regard to case, so "Tuition" and "tuition" conflict. This
  // check runs before any account is created, so a rejected name adds no income account.
  if (call.conn.scalar("SELECT 1 FROM fee_categories WHERE school_id = ? AND name = ? COLLATE NOCASE",
                       {call.schoolId(), name}))
    return failure(409, code::conflict, "A fee category with this name already exists", {{"name", "is already in use"}});
  // A value of 0 is taken to mean no account was named. Any other id must be an income account of
  // this same school.
  std::int64_t account = std::get<std::int64_t>((*v)["income_account_id"]);
  if (account != 0 && !call.conn.scalar("SELECT 1 FROM accounts WHERE id = ? AND school_id = ? AND type = 'income'",
                                        {account, call.schoolId()}))
    return invalidFields({{"income_account_id", "must name an income account of this school"}});
  // A new income account is made only after every check has passed. It is inserted before the
  // category because the category row needs its id.
  if (account == 0) account = incomeAccountFor(call.conn, call.schoolId(), name);
  call.conn.run("INSERT INTO fee_categories (school_id, name, description, income_account_id, is_active) "
                "VALUES (?, ?, ?, ?, ?)",
                {call.schoolId(), name, (*v)["description"], account, (*v)["is_active"]});
  return ok(json::object{{"id", call.conn.lastInsertId()}, {"income_account_id", account}}, 201);
}

Response listFeeStructures(Call& call) {
  json::array rows;
  db::Query q(call.conn,
              "SELECT f.id, f.fee_category_id, f.form, f.term, f.year, f.amount_cents, f.is_mandatory, c.name "
              "FROM fee_structures f JOIN fee_categories c ON c.id = f.fee_category_id WHERE f.school_id = ? "
              "ORDER BY f.year DESC, f.form, f.term, c.name");
  q.bind(1, call.schoolId());
  // is_mandatory and is_optional both come from the one stored column, as exact opposites.
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)},
                                {"fee_category_id", q.i64(1)},
                                {"form", q.i64(2)},
                                {"term", q.i64(3)},
                                {"year", q.i64(4)},
                                {"amount", shillings(q.i64(5))},
                                {"is_mandatory", q.i64(6) != 0},
                                {"is_optional", q.i64(6) == 0},
                                {"fee_category", json::object{{"id", q.i64(1)}, {"name", q.text(7)}}}});
  return ok(std::move(rows));
}

// Body: fee_category_id, form (1-4), term (1-3), year (0: every year),
// amount, is_optional (or is_mandatory).
Response createFeeStructure(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // Every field is checked and all problems are gathered into errors, so one reply reports every
  // bad field at once.
  auto category = whole(*body, "fee_category_id");
  auto form = whole(*body, "form");
  auto term = whole(*body, "term");
  auto year = whole(*body, "year");
  auto amount = amountMember(*body, "amount");
  // The category must exist and belong to this school. A missing or non-positive id skips the
  // query through short-circuiting.
  if (!category || *category <= 0 ||
      !call.conn.scalar("SELECT 1 FROM fee_categories WHERE id = ? AND school_id = ?", {*category, call.schoolId()}))
    errors["fee_category_id"] = "must name a fee category of this school";
  if (!form || *form < 1 || *form > 6) errors["form"] = "must be a form from 1 to 6";
  if (!term || *term < 1 || *term > 3) errors["term"] = "must be a term from 1 to 3";
  // Year 0 stores an amount that applies to every year. termItems uses it only when no row for the
  // specific year exists.
  if (!year || *year < 0 || *year > 9999) errors["year"] = "must be a year, or 0 for every year";
  if (!amount || *amount <= 0) errors["amount"] = "must be an amount above 0 with at most two decimals";
  bool optional = false;
  // is_mandatory is read after is_optional, so it wins when both are sent. For example,
  // is_optional true with is_mandatory true gives optional = false. Non-boolean values are
  // ignored, and the default is mandatory.
  if (const auto* o = body->if_contains("is_optional"); o && o->is_bool()) optional = o->get_bool();
  if (const auto* m = body->if_contains("is_mandatory"); m && m->is_bool()) optional = !m->get_bool();
  if (!errors.empty()) return invalidFields(errors);
  // The uniqueness key is category, form, term and year. A year-0 row and a year-2025 row for the
  // same category can therefore coexist.
  if (call.conn.scalar("SELECT 1 FROM fee_structures WHERE school_id = ? AND fee_category_id = ? AND form = ? "
                       "AND term = ? AND year = ?", {call.schoolId(), *category, *form, *term, *year}))
    return failure(409, code::conflict, "This category already has an amount for that form, term and year");
  call.conn.run("INSERT INTO fee_structures (school_id, fee_category_id, form, term, year, amount_cents, is_mandatory) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), *category, *form, *term, *year, *amount, std::int64_t{!optional}});
  return ok(json::object{{"id", call.conn.lastInsertId()}}, 201);
}

// ---- Invoices ----

// Status from the amounts and dates; one definition for the list and its filter.
constexpr std::string_view kInvoiceRows = R"sql(
SELECT i.*, CASE WHEN i.cancelled THEN 'cancelled' WHEN i.paid >= i.total_cents THEN 'paid'
  WHEN i.due_date < ?2 THEN 'overdue' WHEN i.paid > 0 THEN 'partially_paid' ELSE 'sent' END AS status
FROM (SELECT inv.id, inv.student_id, inv.invoice_number, inv.total_cents, inv.due_date, inv.issue_date, inv.term,
        inv.year, inv.description, inv.cancelled,
        COALESCE((SELECT SUM(amount_cents) FROM payment_allocations WHERE invoice_id = inv.id), 0) AS paid
      FROM invoices inv WHERE inv.school_id = ?1) i)sql";

Response listInvoices(Call& call) {
  // queryParams fails only on a malformed percent-escape. That case is reported as 400 before any
  // database work.
  auto query = call.request.queryParams();
  if (!query) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  std::string status, search;
  std::int64_t student = 0;
  // status=all and a missing status both leave the filter empty, which matches every status.
  if (auto it = query->find("status"); it != query->end() && it->second != "all") status = it->second;
  // A student_id that does not parse becomes -1. No invoice has that student, so the list comes
  // back empty rather than unfiltered.
  if (auto it = query->find("student_id"); it != query->end() && !it->second.empty()) student = parseWhole(it->second).value_or(-1);
  json::array rows;
  // The shared invoice subquery is inserted as text. Its numbered parameters ?1 (school) and ?2
  // (today) are bound together with the outer ?3 (status) and ?4 (student), which are each used
  // twice.
  db::Query q(call.conn,
              fmt::format("SELECT r.id, r.student_id, r.invoice_number, r.total_cents, r.paid, r.status, r.due_date, "
                          "r.issue_date, r.term, r.year, r.description, COALESCE(s.name, ''), "
                          "COALESCE(s.admission_number, ''), COALESCE(s.form, 0), COALESCE(s.stream, ''), s.id IS NOT NULL "
                          "FROM ({}) r LEFT JOIN students s ON s.id = r.student_id "
                          "WHERE (?3 = '' OR r.status = ?3) AND (?4 = 0 OR r.student_id = ?4) "
                          "ORDER BY r.issue_date DESC, r.id DESC",
                          kInvoiceRows));
  // Today's date feeds the overdue test in kInvoiceRows. Because the CASE checks cancelled, then
  // paid, then overdue, an invoice of 5000 with 2000 paid and a past due date is overdue, not
  // partially_paid.
  q.bind(1, call.schoolId()).bind(2, ledger::today()).bind(3, status).bind(4, student);
  while (q.next()) {
    Cents total = q.i64(3), paid = q.i64(4);
    json::object row{{"id", q.i64(0)},
                     {"student_id", q.i64(1)},
                     {"invoice_number", q.text(2)},
                     {"total_amount", shillings(total)},
                     {"paid_amount", shillings(paid)},
                     {"balance", shillings(q.text(5) == "cancelled" ? 0 : std::max<Cents>(total - paid, 0))},
                     {"status", q.text(5)},
                     {"due_date", q.text(6)},
                     {"issue_date", q.text(7)},
                     {"term", q.i64(8)},
                     {"year", q.i64(9)},
                     {"description", q.text(10)}};
    // Column 15 is 1 only when the student row exists, so invoices whose student has gone carry no
    // student object.
    if (q.i64(15)) row["student"] = studentJson(q.i64(1), q.text(11), q.text(12), q.i64(13), q.text(14));
    rows.push_back(std::move(row));
  }
  return ok(std::move(rows));
}

// Two bodies: the item form {student_id, due_date, items: [{description,
// amount, fee_category_id}], term, year} and the single form {student_id,
// term, year, description, total_amount, fee_category_id (0: none)}.
Response createInvoice(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  // The current term and year are the fallback when the body gives 0 for term or year.
  auto school = currentTerm(call.conn, call.schoolId());
  ledger::InvoiceDraft draft{.schoolId = call.schoolId(), .staffId = call.principal().staffId};
  auto student = whole(*body, "student_id");
  auto term = whole(*body, "term");
  auto year = whole(*body, "year");
  auto due = dateMember(*body, "due_date");
  if (!student || *student <= 0) errors["student_id"] = "must name a student";
  // 0 is accepted here, unlike in generateInvoices, because 0 means the school's current term.
  if (!term || *term < 0 || *term > 3) errors["term"] = "must be a term from 1 to 3";
  if (!year || *year < 0 || *year > 9999) errors["year"] = "must be a year";
  if (!due) errors["due_date"] = "must be a date written YYYY-MM-DD";
  draft.description = textOf(*body, "description");
  if (draft.description.size() > 300) errors["description"] = "must be at most 300 characters";

  // addItem shares errors and draft with the outer scope. A negative amount or a bad category
  // records an error. An amount of exactly 0 passes validation but is dropped, so it adds no line.
  auto addItem = [&](const json::value& amountValue, std::string description, const json::object& from) {
    auto amount = ledger::centsFrom(amountValue);
    auto category = whole(from, "fee_category_id");
    if (!amount || *amount < 0) errors["items"] = "every amount must be 0 or more shillings with at most two decimals";
    else if (!category || *category < 0) errors["fee_category_id"] = "must be a fee category id or 0";
    else if (*amount > 0) draft.items.push_back({*category, std::move(description), *amount});
  };
  // The items list takes precedence. total_amount is looked at only when items is absent, and then
  // the body itself supplies fee_category_id and the description.
  if (const auto* items = body->if_contains("items")) {
    if (!items->is_array() || items->get_array().size() > 100) errors["items"] = "must be a list of at most 100 items";
    else
      for (const auto& item : items->get_array()) {
        // The first malformed item stops the loop, so later items are not examined and
        // errors["items"] keeps this message.
        if (!item.is_object() || !item.get_object().contains("amount")) {
          errors["items"] = "each item needs a description and an amount";
          break;
        }
        addItem(item.get_object().at("amount"), textOf(item.get_object(), "description"), item.get_object());
      }
  } else if (const auto* total = body->if_contains("total_amount")) {
    addItem(*total, draft.description, *body);
  }
  // Set only when nothing else failed, so a body whose items were all zero or missing gets this
  // message.
  if (errors.empty() && draft.items.empty()) errors["items"] = "an invoice needs at least one item above 0";
  if (!errors.empty()) return invalidFields(errors);

  draft.studentId = *student;
  // Term 2 stays 2, while term 0 becomes school.term.
  draft.term = static_cast<int>(*term ? *term : school.term);
  draft.year = static_cast<int>(*year ? *year : school.year);
  draft.dueDate = *due;
  // An empty description takes the first kept item's text. The draft has at least one item here
  // because of the check above.
  if (draft.description.empty()) draft.description = draft.items.front().description;
  auto raised = ledger::raiseInvoice(call.conn, draft);
  if (!raised) return ledger::refused(raised.error());
  // paid_amount reports raised->paidFromCredit, the part of the new invoice that raiseInvoice
  // settled on creation.
  return ok(json::object{{"id", raised->id}, {"invoice_number", raised->invoiceNumber},
                         {"total_amount", shillings(raised->total)}, {"paid_amount", shillings(raised->paidFromCredit)}},
            201);
}

// The term's lines for a form: each mandatory fee structure of the term (of
// that year, or of every year), else the school's global term fee.
std::vector<ledger::InvoiceItem> termItems(db::Connection& conn, std::int64_t school, std::int64_t form,
                                           std::int64_t term, std::int64_t year) {
  std::vector<ledger::InvoiceItem> items;
  {
    // The extra scope finishes this query before the later scalar calls on the same connection.
    db::Query q(conn,
                "SELECT f.fee_category_id, c.name, f.amount_cents FROM fee_structures f "
                "JOIN fee_categories c ON c.id = f.fee_category_id "
                "WHERE f.school_id = ? AND f.form = ? AND f.term = ? AND f.is_mandatory = 1 AND c.is_active = 1 "
                "AND (f.year = ? OR (f.year = 0 AND NOT EXISTS (SELECT 1 FROM fee_structures g "
                "  WHERE g.school_id = f.school_id AND g.fee_category_id = f.fee_category_id AND g.form = f.form "
                "  AND g.term = f.term AND g.year = ?))) ORDER BY c.name");
    q.bind(1, school).bind(2, form).bind(3, term).bind(4, year).bind(5, year);
    while (q.next()) items.push_back({q.i64(0), q.text(1), q.i64(2)});
  }
  // Fee structures, when any match, are used alone, and the global term fee is not added to them.
  if (!items.empty()) return items;
  // The fee screen's global term fee, when the fees area keeps one.
  if (conn.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'term_fees'")) {
    try {
      auto fee = conn.scalar("SELECT amount_cents FROM term_fees WHERE school_id = ? AND form = ? AND term = ? AND year = ?",
                             {school, form, term, year});
      // The global fee has category id 0 and a generated description such as "Term 2 fees". It is
      // used only when its amount is positive.
      if (fee && *fee > 0) items.push_back({0, fmt::format("Term {} fees", term), *fee});
    } catch (const db::Failure&) {
      // A term-fee table of another shape: no global fee to use.
    }
  }
  return items;
}

Response generateInvoices(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // The audit fields are set first, so they are in place on every reply, including validation
  // failures.
  call.audit.action = "generate";
  call.audit.entityType = "invoices";
  auto form = whole(*body, "form");
  auto term = whole(*body, "term");
  auto year = whole(*body, "year");
  FieldErrors errors;
  if (!form || *form < 1 || *form > 6) errors["form"] = "must be a form from 1 to 6";
  if (!term || *term < 1 || *term > 3) errors["term"] = "must be a term from 1 to 3";
  // Unlike createInvoice, form, term and year are all required here, and 0 is not allowed.
  if (!year || *year < 2000 || *year > 9999) errors["year"] = "must be a year from 2000";
  if (!errors.empty()) return invalidFields(errors);
  // The item list is computed once and reused unchanged for every student of the form.
  auto items = termItems(call.conn, call.schoolId(), *form, *term, *year);
  if (items.empty())
    return failure(400, code::invalidField,
                   fmt::format("Form {} has no fee structures or term fee for Term {} {}", *form, *term, *year),
                   {{"form", "has no fees set for this term"}});
  std::vector<std::int64_t> students;
  {
    // The student ids are gathered, and this query is finished, before the transaction begins.
    db::Query q(call.conn, "SELECT id FROM students WHERE school_id = ? AND form = ? AND is_active = 1 ORDER BY id");
    q.bind(1, call.schoolId()).bind(2, *form);
    while (q.next()) students.push_back(q.i64(0));
  }
  std::int64_t created = 0, skipped = 0;
  Cents total = 0;
  db::Transaction tx(call.conn);
  for (auto student : students) {
    // Only a generated, uncancelled invoice for the same year and term makes a student be skipped.
    // Running the request twice creates nothing new, while a hand-made or voided invoice does not
    // block generation.
    if (call.conn.scalar("SELECT 1 FROM invoices WHERE school_id = ? AND student_id = ? AND year = ? AND term = ? "
                         "AND generated = 1 AND cancelled = 0", {call.schoolId(), student, *year, *term})) {
      ++skipped;
      continue;
    }
    auto raised = ledger::raiseInvoice(
        call.conn, {.schoolId = call.schoolId(), .studentId = student, .term = static_cast<int>(*term),
                    .year = static_cast<int>(*year), .description = fmt::format("Term {} {} fees", *term, *year),
                    .generated = true, .staffId = call.principal().staffId, .items = items});
    // A refusal for any student returns before tx.commit() is reached, so the invoices raised
    // earlier in this loop are not committed.
    if (!raised) return ledger::refused(raised.error());
    ++created;
    total += raised->total;
  }
  tx.commit();
  json::object result{{"created", created}, {"skipped", skipped}, {"total_amount", shillings(total)},
                      {"form", *form}, {"term", *term}, {"year", *year}};
  // The same summary object goes to the audit record and to the reply.
  call.audit.details = result;
  return ok(std::move(result), 201);
}

Response voidInvoice(Call& call) {
  // The id comes from the {id} segment of the route. ledger::voidInvoice returns the id of the
  // reversing entry, or an error passed on through refused.
  auto reversal = ledger::voidInvoice(call.conn, call.schoolId(), call.ids.at(0), call.principal().staffId);
  if (!reversal) return ledger::refused(reversal.error());
  return ok(json::object{{"id", call.ids.at(0)}, {"status", "cancelled"}, {"reversal_entry_id", *reversal}});
}

// ---- Payments ----

Response listPayments(Call& call) {
  json::array rows;
  db::Query q(call.conn,
              "SELECT p.id, p.student_id, p.receipt_number, p.amount_cents, p.method, p.reference, p.paid_on, "
              "p.created_at, p.source, p.term, p.year, p.account_id, "
              "COALESCE((SELECT invoice_id FROM payment_allocations WHERE payment_id = p.id ORDER BY invoice_id LIMIT 1), 0), "
              "COALESCE(s.name, ''), COALESCE(s.admission_number, ''), COALESCE(s.form, 0), COALESCE(s.stream, ''), "
              "COALESCE(st.name, ''), p.balance_after_cents, s.id IS NOT NULL "
              "FROM payments p LEFT JOIN students s ON s.id = p.student_id "
              "LEFT JOIN staff st ON st.id = p.received_by WHERE p.school_id = ? ORDER BY p.id DESC");
  q.bind(1, call.schoolId());
  while (q.next()) {
    // method and date are each sent under two keys. status is the fixed text "confirmed" for every
    // row.
    json::object row{{"id", q.i64(0)},
                     {"student_id", q.i64(1)},
                     {"receipt_number", q.text(2)},
                     {"amount", shillings(q.i64(3))},
                     {"method", q.text(4)},
                     {"payment_method", q.text(4)},
                     {"reference", q.text(5)},
                     {"date", q.text(6)},
                     {"payment_date", q.text(6)},
                     {"created_at", q.text(7)},
                     {"source", q.text(8)},
                     {"term", q.i64(9)},
                     {"year", q.i64(10)},
                     {"account_id", q.i64(11)},
                     {"invoice_id", q.i64(12)},
                     {"status", "confirmed"},
                     {"received_by", q.text(17)},
                     {"balance_after", shillings(q.i64(18))}};
    // Column 19 marks whether the student row exists. Payments for a missing student have no
    // student object.
    if (q.i64(19)) row["student"] = studentJson(q.i64(1), q.text(13), q.text(14), q.i64(15), q.text(16));
    rows.push_back(std::move(row));
  }
  return ok(std::move(rows));
}

// Body: student_id, amount, method, reference, date, account_id (0: by method), term, year.
Response recordPayment(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto student = whole(*body, "student_id");
  if (!student || *student <= 0) errors["student_id"] = "must name a student";
  auto amount = amountMember(*body, "amount");
  // The two amount messages tell apart bad syntax and a value of 0 or below.
  if (!amount) errors["amount"] = "must be an amount in shillings with at most two decimals";
  else if (*amount <= 0) errors["amount"] = "must be above 0";
  auto date = dateMember(*body, "date");
  if (!date) errors["date"] = "must be a date written YYYY-MM-DD";
  auto account = whole(*body, "account_id");
  if (!account || *account < 0) errors["account_id"] = "must be an account id or 0";
  auto term = whole(*body, "term");
  auto year = whole(*body, "year");
  // Term and year may be 0 here, and that value is passed on to postPayment unchanged.
  if (!term || *term < 0 || *term > 3) errors["term"] = "must be from 0 to 3";
  if (!year || *year < 0 || *year > 9999) errors["year"] = "must be a year";
  const auto* method = body->if_contains("method");
  // method must be a non-empty string. It is read with get_string below only after this check has
  // passed.
  if (!method || !method->is_string() || method->get_string().empty()) errors["method"] = "is required";
  const auto* reference = body->if_contains("reference");
  // reference may be absent, null or text. Both absent and null are posted as an empty string.
  if (reference && !reference->is_string() && !reference->is_null()) errors["reference"] = "must be text";
  if (!errors.empty()) return invalidFields(errors);

  // Allocation to invoices, credit and the journal entry are all left to ledger::postPayment. This
  // handler only reports the amounts it returns.
  auto posted = ledger::postPayment(
      call.conn, {.schoolId = call.schoolId(), .studentId = *student, .amount = *amount,
                  .method = std::string(method->get_string()),
                  .reference = reference && reference->is_string() ? std::string(reference->get_string()) : "",
                  .accountId = *account, .date = *date, .term = static_cast<int>(*term),
                  .year = static_cast<int>(*year), .staffId = call.principal().staffId});
  if (!posted) return ledger::refused(posted.error());
  return ok(json::object{{"id", posted->id},
                         {"receipt_number", posted->receiptNumber},
                         {"journal_entry_id", posted->journalEntryId},
                         {"allocated", shillings(posted->allocated)},
                         {"credit", shillings(posted->credit)},
                         {"balance_after", shillings(posted->balanceAfter)}},
            201);
}

Response receipt(Call& call) {
  db::Query q(call.conn,
              "SELECT p.receipt_number, p.amount_cents, p.method, p.reference, p.paid_on, p.balance_after_cents, "
              "COALESCE(s.name, ''), COALESCE(s.admission_number, ''), COALESCE(s.form, 0), COALESCE(s.stream, ''), "
              "COALESCE(st.name, ''), p.term, p.year FROM payments p LEFT JOIN students s ON s.id = p.student_id "
              "LEFT JOIN staff st ON st.id = p.received_by WHERE p.id = ? AND p.school_id = ?");
  // The school id in the WHERE clause makes a payment of another school look like one that does
  // not exist.
  q.bind(1, call.ids.at(0)).bind(2, call.schoolId());
  if (!q.next()) return notFound("No such payment");
  // The receipt number is copied now because it is needed again for the file name, after more
  // drawing and a second query.
  const std::string number = q.text(0);
  PdfWriter pdf;
  letterhead(pdf, call.conn, call.schoolId());
  pdf.text("OFFICIAL RECEIPT", {15, true, false, PdfWriter::Align::Centre, 14});
  pdf.labelled("Receipt number", number);
  pdf.labelled("Date", q.text(4));
  pdf.labelled("Received from", fmt::format("{} (Adm {})", q.text(6), q.text(7)));
  // The class line is printed only when the student row gave a form above 0.
  if (q.i64(8) > 0) pdf.labelled("Class", fmt::format("Form {} {}", q.i64(8), q.text(9)));
  pdf.labelled("Amount", fmt::format("KES {}", moneyText(q.i64(1))));
  pdf.labelled("Amount in words", amountInWords(q.i64(1)));
  pdf.labelled("Payment method", q.text(2));
  pdf.labelled("Reference", q.text(3).empty() ? "—" : q.text(3));
  // A negative balance_after means the student holds credit.
  Cents balance = q.i64(5);
  const std::string receivedBy = q.text(10);
  std::vector<std::vector<std::string>> rows;
  {
    // This query runs while q is still open, listing each invoice the payment was allocated to in
    // invoice id order.
    db::Query a(call.conn,
                "SELECT i.invoice_number, i.description, a.amount_cents FROM payment_allocations a "
                "JOIN invoices i ON i.id = a.invoice_id WHERE a.payment_id = ? ORDER BY i.id");
    a.bind(1, call.ids.at(0));
    while (a.next()) rows.push_back({a.text(0), a.text(1), "KES " + moneyText(a.i64(2))});
  }
  pdf.space(8);
  // With no allocations the whole amount stayed as credit, so a sentence replaces the table.
  if (rows.empty()) pdf.paragraph("Held as credit on the student's fee account.");
  else pdf.table({"Invoice", "Description", "Paid"}, rows);
  pdf.space(8);
  // The label follows the sign and the amount is printed without it. A balance of -1500 cents
  // prints under "Credit after payment" as the amount for 1500 cents.
  pdf.labelled(balance < 0 ? "Credit after payment" : "Balance after payment",
               fmt::format("KES {}", moneyText(balance < 0 ? -balance : balance)));
  pdf.labelled("Received by", receivedBy);
  pdf.space(24);
  pdf.signature("Signature and school stamp");
  auto bytes = pdf.finish();
  // A PDF that cannot be finished is reported as a 500 error carrying the writer's message.
  if (!bytes) return failure(500, code::internal, bytes.error().message);
  return sendDocument({"application/pdf", safeFileName("Receipt_" + number + ".pdf"), std::move(*bytes)});
}

}  // namespace

void addReceivablesRoutes(Router& router) {
  // Reading needs fees/view and creating needs fees/create. Voiding an invoice alone needs
  // fees/edit.
  const auto view = Gate::perm("fees", "view");
  const auto create = Gate::perm("fees", "create");
  router.add("GET", path("/fee-categories"), view, listFeeCategories);
  router.add("POST", path("/fee-categories"), create, createFeeCategory);
  router.add("GET", path("/fee-structures"), view, listFeeStructures);
  router.add("POST", path("/fee-structures"), create, createFeeStructure);
  router.add("GET", path("/invoices"), view, listInvoices);
  router.add("POST", path("/invoices"), create, createInvoice);
  // The fixed path /invoices/generate is registered next to the /invoices/{id}/void pattern. Both
  // are POST routes.
  router.add("POST", path("/invoices/generate"), create, generateInvoices);
  router.add("POST", path("/invoices/{id}/void"), Gate::perm("fees", "edit"), voidInvoice);
  router.add("GET", path("/payments"), view, listPayments);
  router.add("POST", path("/payments"), create, recordPayment);
  router.add("GET", path("/payments/{id}/receipt"), view, receipt);
}

}  // namespace corvalen::server::accounting
