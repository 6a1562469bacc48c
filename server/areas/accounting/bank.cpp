// Bank statements: CSV import (all lines or none) and matching a statement
// line with a journal entry.
#include <boost/json.hpp>
#include <cctype>
#include <fmt/format.h>
#include <map>

#include "areas/accounting/area.hpp"
#include "areas/accounting/statement_csv.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server::accounting {
namespace json = boost::json;
using ledger::Cents;

namespace {

Response listBankTransactions(Call& call) {
  auto query = call.request.queryParams();
  if (!query) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  // -1 means no filter, because the query's "? < 0 OR reconciled = ?" then passes every row; true
  // or 1 sets 1, false or 0 sets 0, and anything else is refused.
  std::int64_t reconciled = -1;
  if (auto it = query->find("reconciled"); it != query->end() && !it->second.empty()) {
    if (it->second == "true" || it->second == "1") reconciled = 1;
    else if (it->second == "false" || it->second == "0") reconciled = 0;
    else return failure(400, code::invalidQuery, "Some query values are invalid", {{"reconciled", "must be true or false"}});
  }
  json::array rows;
  // Rows come newest first, at most 5000 of them; amounts are stored in cents and sent as
  // shillings.
  db::Query q(call.conn, "SELECT id, txn_date, description, reference, amount_cents, type, reconciled, "
                         "COALESCE(journal_entry_id, 0), imported_at FROM bank_transactions "
                         "WHERE school_id = ? AND (? < 0 OR reconciled = ?) ORDER BY txn_date DESC, id DESC LIMIT 5000");
  q.bind(1, call.schoolId()).bind(2, reconciled).bind(3, reconciled);
  while (q.next())
    rows.push_back(json::object{{"id", q.i64(0)},          {"date", q.text(1)},        {"description", q.text(2)},
                                {"reference", q.text(3)},   {"amount", ledger::shillings(q.i64(4))},
                                {"type", q.text(5)},        {"reconciled", q.i64(6) != 0},
                                {"journal_entry_id", q.i64(7)}, {"imported_at", q.text(8)}});
  return ok(std::move(rows));
}

// Body: csv, date_col, desc_col, ref_col, amount_col, debit_col, credit_col
// (-1: absent), has_header, format (the date layout, "DD/MM/YYYY" by default).
Response uploadStatement(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  call.audit.action = "import";
  call.audit.entityType = "bank_statement";
  StatementLayout layout;
  FieldErrors errors;
  // A key absent from the body leaves the layout's default in place; a value that is present must
  // lie from -1 to 200, and a null counts as 0 because whole reads null as 0.
  auto column = [&](const char* key, int& into) {
    auto v = whole(*body, key);
    if (!body->contains(key)) return;
    if (!v || *v < -1 || *v > 200) errors[key] = "must be a column position from 0, or -1 when absent";
    else into = static_cast<int>(*v);
  };
  column("date_col", layout.dateCol);
  column("desc_col", layout.descCol);
  column("ref_col", layout.refCol);
  column("amount_col", layout.amountCol);
  column("debit_col", layout.debitCol);
  column("credit_col", layout.creditCol);
  // has_header and format change the layout only when given as a boolean and as non-empty text.
  if (const auto* h = body->if_contains("has_header"); h && h->is_bool()) layout.hasHeader = h->get_bool();
  if (auto format = textOf(*body, "format"); !format.empty()) layout.dateFormat = format;
  const auto* csv = body->if_contains("csv");
  if (!csv || !csv->is_string() || csv->get_string().empty()) errors["csv"] = "must be the statement's text";
  if (!errors.empty()) return invalidFields(errors);

  // Parsing finishes before anything is written, so a malformed statement is refused whole, and
  // one that parses to no lines is refused as well.
  auto lines = parseStatement(std::string_view(csv->get_string()), layout);
  if (!lines) return failure(400, code::invalidField, lines.error().message, {{"csv", lines.error().message}});
  if (lines->empty()) return failure(400, code::invalidField, "The statement holds no transactions", {{"csv", "has no lines"}});

  // The reply counts lines stored and lines skipped as already present, beside the total parsed,
  // and the same object goes into the audit record.
  auto [imported, skipped] = importStatement(call.conn, call.schoolId(), *lines, call.principal().staffId);
  json::object result{{"imported", imported}, {"skipped", skipped}, {"lines", static_cast<std::int64_t>(lines->size())}};
  call.audit.details = result;
  return ok(std::move(result), 201);
}

// Body: the journal entry's id, bare (12) or as {"journal_entry_id": 12}.
Response reconcile(Call& call) {
  json::error_code ec;
  json::value body = json::parse(call.request.body, ec);
  std::optional<std::int64_t> entry;
  // From an object, entry_id is tried only when journal_entry_id is absent, null or 0. Any other
  // JSON value is wrapped under "id" so that whole judges it the same way, and text that fails to
  // parse leaves entry empty.
  if (!ec && body.is_object()) {
    entry = whole(body.get_object(), "journal_entry_id");
    if (entry && *entry == 0) entry = whole(body.get_object(), "entry_id");
  } else if (!ec) {
    entry = whole(json::object{{"id", body}}, "id");
  }
  if (!entry || *entry <= 0)
    return invalidFields({{"journal_entry_id", "must be the id of a journal entry"}});
  // ids.at(0) is the {id} segment of the path, the bank line to reconcile.
  auto matched = reconcileLine(call.conn, call.schoolId(), call.ids.at(0), *entry, call.principal().staffId);
  if (!matched) return ledger::refused(matched.error());
  const std::int64_t id = call.ids.at(0);
  call.audit.details = json::object{{"journal_entry_id", *entry}};
  return ok(json::object{{"id", id}, {"journal_entry_id", *entry}, {"reconciled", true}});
}

}  // namespace

std::pair<std::int64_t, std::int64_t> importStatement(db::Connection& conn, std::int64_t school,
                                                      const std::vector<StatementLine>& lines, std::int64_t staffId) {
  std::int64_t imported = 0, skipped = 0;
  // Each key joins date, amount, type, reference and description with the number of identical
  // lines seen so far in this file. Two identical lines get #0 and #1 and both are stored, while
  // importing the same file again rebuilds the same keys, so every line meets ON CONFLICT and is
  // skipped.
  std::map<std::string, int> seen;  // identical lines within one file stay distinct
  // One transaction holds every insert and is committed after the loop.
  db::Transaction tx(conn);
  for (const auto& l : lines) {
    std::string base = fmt::format("{}|{}|{}|{}|{}", l.date, l.amount, l.type, l.reference, l.description);
    std::string key = fmt::format("{}#{}", base, seen[base]++);
    // Whether a line counts as imported or skipped follows from the truth of what conn.run
    // returns.
    auto added = conn.run(
        "INSERT INTO bank_transactions (school_id, txn_date, description, reference, amount_cents, type, line_key, "
        "imported_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (school_id, line_key) DO NOTHING",
        {school, l.date, l.description, l.reference, l.amount, l.type, key, staffId});
    (added ? imported : skipped) += 1;
  }
  tx.commit();
  return {imported, skipped};
}

ledger::Posted<std::int64_t> reconcileLine(db::Connection& conn, std::int64_t school, std::int64_t id,
                                           std::int64_t entry, std::int64_t staffId) {
  using ledger::Refusal;
  Cents amount = 0;
  std::string type;
  {
    // The line must belong to the school (404 otherwise) and must not be reconciled already (409)
    // before the entry is examined.
    db::Query q(conn, "SELECT amount_cents, type, reconciled FROM bank_transactions WHERE id = ? AND school_id = ?");
    q.bind(1, id).bind(2, school);
    if (!q.next()) return std::unexpected(Refusal{"No such bank transaction", "", 404});
    if (q.i64(2)) return std::unexpected(Refusal{"This bank line is already reconciled", "", 409});
    amount = q.i64(0);
    type = q.text(1);
  }
  // The entry must belong to this school and must not already be matched to any bank line, so each
  // entry backs at most one line.
  if (!conn.scalar("SELECT 1 FROM journal_entries WHERE id = ? AND school_id = ?", {entry, school}))
    return std::unexpected(Refusal{"names no journal entry of this school", "journal_entry_id"});
  if (conn.scalar("SELECT 1 FROM bank_transactions WHERE journal_entry_id = ?", {entry}))
    return std::unexpected(Refusal{"This journal entry is already matched to another bank line", "journal_entry_id", 409});
  // Money in must be a debit to a bank or cash account, money out a credit.
  if (!conn.scalar(fmt::format("SELECT 1 FROM journal_lines l JOIN accounts a ON a.id = l.account_id "
                               "WHERE l.entry_id = ? AND a.sub_type IN ('bank', 'cash') AND l.{} = ?",
                               type == "credit" ? "debit_cents" : "credit_cents"),
                   {entry, amount}))
    return std::unexpected(Refusal{fmt::format("The entry has no {} of KES {} on a bank or cash account",
                                               type == "credit" ? "debit" : "credit", moneyText(amount)),
                                   "journal_entry_id"});
  // Reaching here means the sides matched exactly. A statement credit of 500000 cents needs some
  // line of the entry with debit_cents of 500000 on a bank or cash account, and any other type
  // needs credit_cents of that amount. The line is then marked with the entry, the staff member
  // and a UTC time.
  conn.run("UPDATE bank_transactions SET reconciled = 1, journal_entry_id = ?, reconciled_by = ?, "
           "reconciled_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
           {entry, staffId, id});
  return id;
}

void addBankRoutes(Router& router) {
  // Listing needs the fees view permission, while import and reconcile need fees edit.
  router.add("GET", path("/bank-transactions"), Gate::perm("fees", "view"), listBankTransactions);
  router.add("POST", path("/bank-statement/upload"), Gate::perm("fees", "edit"), uploadStatement);
  router.add("POST", path("/bank-transactions/{id}/reconcile"), Gate::perm("fees", "edit"), reconcile);
}

}  // namespace corvalen::server::accounting
