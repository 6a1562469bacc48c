// The school store: items with their stock, categories, and issuing, which
// lowers the stock in the same transaction as it records the issuance.
#include <boost/json.hpp>
#include <cmath>
#include <fmt/format.h>

#include "areas/operations/body.hpp"
#include "areas/operations/operations.hpp"
#include "areas/school_helpers.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace operations {
namespace {

// The only units an item may carry, matched exactly, so "Pieces" or "kilograms" is refused; the
// message at the unit check lists them by hand, so a unit added here must be added there too.
const std::vector<std::string> kUnits = {"pieces",  "boxes",   "reams", "kg",    "litres",
                                         "packets", "bundles", "rolls", "pairs", "sets"};

// Column order is the contract with itemJson, which reads id at offset 0 through updated_at at
// offset 9; listIssuances repeats these ten columns with an "i." prefix, so a change here must be
// made in both places.
constexpr const char* kItemColumns =
    "id, school_id, name, category, unit, quantity_in_stock, reorder_level, unit_cost_cents, created_at, updated_at";

// Reads ten consecutive columns starting at `at`, so the same builder serves a bare item row (at
// 0) and the item half of an issuance row (at 11); the cents column is turned into shillings and
// published under "unit_cost", not under its column name.
json::object itemJson(const db::Query& q, int at = 0) {
  return {{"id", q.i64(at)},
          {"school_id", q.i64(at + 1)},
          {"name", q.text(at + 2)},
          {"category", q.text(at + 3)},
          {"unit", q.text(at + 4)},
          {"quantity_in_stock", q.f64(at + 5)},
          {"reorder_level", q.f64(at + 6)},
          {"unit_cost", shillings(q.i64(at + 7))},
          {"created_at", q.text(at + 8)},
          {"updated_at", q.text(at + 9)}};
}

// A quantity as people write it: "7", "2.5".
std::string quantityText(double x) { return x == std::floor(x) ? fmt::format("{:.0f}", x) : fmt::format("{:g}", x); }

Response listItems(Call& call) {
  // Orders by name regardless of case, with id breaking ties so items that share a name keep a
  // stable order; a school with no items gets an empty array.
  db::Query q(call.conn, fmt::format("SELECT {} FROM store_items WHERE school_id = ? ORDER BY name COLLATE NOCASE, id",
                                     kItemColumns));
  q.bind(1, call.schoolId());
  json::array out;
  while (q.next()) out.push_back(itemJson(q));
  return ok(std::move(out));
}

// Create and update read the same keys; the edit dialog sends the whole item
// back, so `id`, `school_id` and the dates are ignored like any unknown key.
Response saveItem(Call& call, bool creating) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  // On create the id stays 0 and is never used, because the new row's id comes from lastInsertId
  // after the insert.
  const std::int64_t id = creating ? 0 : call.ids.at(0);
  // The check includes school_id, so an id belonging to another school answers 404 instead of
  // being edited.
  if (!creating && !call.conn.scalar("SELECT 1 FROM store_items WHERE id = ? AND school_id = ?", {id, call.schoolId()}))
    return notFound("No such store item");

  // Column and value pairs in the order the SQL is built; on create every column is filled, on
  // update only keys present in the body, so a PUT with none of these keys only refreshes
  // updated_at.
  std::vector<std::pair<std::string, db::Value>> set;
  if (creating || in.has("name")) set.emplace_back("name", in.text("name", 120, true));
  if (creating || in.has("category")) {
    std::string category = in.text("category", 80);
    // An empty category counts as known (an optional holding 1), so items may have no category;
    // any other name must match one of this school's categories exactly.
    auto known = category.empty() ? std::optional<std::int64_t>{1}
                                  : call.conn.scalar("SELECT 1 FROM store_categories WHERE school_id = ? AND name = ?",
                                                     {call.schoolId(), category});
    // fail records the error and reading goes on, so every bad field is collected and returned
    // together by invalidFields below.
    if (!known) in.fail("category", "names no category of this store");
    set.emplace_back("category", category);
  }
  if (creating || in.has("unit")) {
    std::string unit = in.text("unit", 20);
    // Only a create falls back to "pieces"; an update that sends an empty unit keeps it empty and
    // fails the list check.
    if (unit.empty() && creating) unit = "pieces";
    if (std::find(kUnits.begin(), kUnits.end(), unit) == kUnits.end())
      in.fail("unit", "must be one of pieces, boxes, reams, kg, litres, packets, bundles, rolls, pairs, sets");
    set.emplace_back("unit", unit);
  }
  if (creating || in.has("quantity_in_stock")) set.emplace_back("quantity_in_stock", in.amount("quantity_in_stock", 0));
  if (creating || in.has("reorder_level")) set.emplace_back("reorder_level", in.amount("reorder_level", 10));
  // The body key is "unit_cost" while the column is unit_cost_cents, matching the shillings/cents
  // conversion in itemJson.
  if (creating || in.has("unit_cost")) set.emplace_back("unit_cost_cents", in.cents("unit_cost", 0));
  if (!in.ok()) return invalidFields(in.errors);

  std::string columns, marks;
  std::vector<db::Value> values;
  for (auto& [column, value] : set) {
    // Create gives "name, unit" with marks "?, ?"; update gives "name = ?, unit = ?" and the marks
    // go unused; values are pushed in the same order as the columns.
    columns += (columns.empty() ? "" : ", ") + column + (creating ? "" : " = ?");
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(std::move(value));
  }
  if (creating) {
    // school_id goes last to match the trailing "?" after the marks in VALUES.
    values.push_back(call.schoolId());
    call.conn.run(fmt::format("INSERT INTO store_items ({}, school_id) VALUES ({}, ?)", columns, marks), values);
  } else {
    values.push_back(id);
    values.push_back(call.schoolId());
    // The separator is added only when columns is non-empty, so an update with no fields becomes
    // "SET updated_at = ..." and binds just id and school_id.
    call.conn.run(fmt::format("UPDATE store_items SET {}{}updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
                              "WHERE id = ? AND school_id = ?",
                              columns, columns.empty() ? "" : ", "),
                  values);
  }
  // lastInsertId is read right after the INSERT, before any other statement on this connection can
  // replace it.
  std::int64_t itemId = creating ? call.conn.lastInsertId() : id;
  // The row is read back so the reply carries what the database stored, including the timestamps
  // it set.
  db::Query q(call.conn, fmt::format("SELECT {} FROM store_items WHERE id = ?", kItemColumns));
  q.bind(1, itemId);
  q.next();
  return ok(itemJson(q), creating ? 201 : 200);
}

Response listCategories(Call& call) {
  // Sorted by plain name, not case-insensitively as items are.
  db::Query q(call.conn, "SELECT id, name FROM store_categories WHERE school_id = ? ORDER BY name");
  q.bind(1, call.schoolId());
  json::array out;
  while (q.next()) out.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}});
  return ok(std::move(out));
}

Response createCategory(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  std::string name = in.text("name", 80, true);
  if (!in.ok()) return invalidFields(in.errors);
  // A name already used by this school is refused with 409 and a field error on "name", before any
  // insert.
  if (call.conn.scalar("SELECT 1 FROM store_categories WHERE school_id = ? AND name = ?", {call.schoolId(), name}))
    return failure(409, code::conflict, fmt::format("A category named \"{}\" already exists", name),
                   {{"name", "is already taken"}});
  call.conn.run("INSERT INTO store_categories (school_id, name) VALUES (?, ?)", {call.schoolId(), name});
  // The reply is built from the input and the new id without reading the row back.
  return ok(json::object{{"id", call.conn.lastInsertId()}, {"name", name}}, 201);
}

Response deleteCategory(Call& call) {
  // Items link to a category by its name, not its id, so the subquery counts this school's items
  // whose category text equals the category's name.
  db::Query q(call.conn,
              "SELECT c.name, (SELECT COUNT(*) FROM store_items i WHERE i.school_id = c.school_id AND i.category = c.name) "
              "FROM store_categories c WHERE c.id = ? AND c.school_id = ?");
  q.bind(1, call.ids.at(0)).bind(2, call.schoolId());
  if (!q.next()) return notFound("No such category");
  // A category in use is kept; one item gives "used by 1 item", three give "used by 3 items".
  if (std::int64_t used = q.i64(1); used > 0)
    return failure(409, code::conflict,
                   fmt::format("The category \"{}\" is used by {} item{}; move them first", q.text(0), used,
                               used == 1 ? "" : "s"));
  // Deletes by id alone; the school was already checked by the SELECT above, which returned 404
  // for another school's id.
  call.conn.run("DELETE FROM store_categories WHERE id = ?", {call.ids.at(0)});
  return ok(nullptr);
}

Response listIssuances(Call& call) {
  // Newest first and capped at 500 rows; the inner join drops issuances whose item row no longer
  // exists.
  db::Query q(call.conn,
              fmt::format("SELECT s.id, s.school_id, s.item_id, s.quantity, s.issued_to, s.issued_to_id, "
                          "s.issued_to_type, s.issued_by_id, s.notes, s.created_at, s.updated_at, {} "
                          "FROM store_issuances s JOIN store_items i ON i.id = s.item_id "
                          "WHERE s.school_id = ? ORDER BY s.id DESC LIMIT 500",
                          "i.id, i.school_id, i.name, i.category, i.unit, i.quantity_in_stock, i.reorder_level, "
                          "i.unit_cost_cents, i.created_at, i.updated_at"));
  q.bind(1, call.schoolId());
  json::array out;
  while (q.next())
    out.push_back(json::object{{"id", q.i64(0)},
                               {"school_id", q.i64(1)},
                               {"item_id", q.i64(2)},
                               {"quantity", q.f64(3)},
                               {"issued_to", q.text(4)},
                               {"issued_to_id", q.i64(5)},
                               {"issued_to_type", q.text(6)},
                               {"issued_by_id", q.i64(7)},
                               {"notes", q.text(8)},
                               {"created_at", q.text(9)},
                               {"updated_at", q.text(10)},
                               {"item", itemJson(q, 11)}});
  return ok(std::move(out));
}

// POST stores/issue: one transaction checks the stock and lowers it, so two
// issues of the last units cannot both succeed.
Response issue(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  // Both ids accept 0 to INT64_MAX, and 0 stands for "not sent": item_id is then refused below,
  // and issued_to_id fails the recipient lookup.
  const std::int64_t itemId = in.whole("item_id", 0, 0, INT64_MAX);
  const double quantity = in.amount("quantity", 0);
  const std::string type = in.text("issued_to_type", 20, true);
  const std::int64_t recipientId = in.whole("issued_to_id", 0, 0, INT64_MAX);
  std::string recipient = in.text("issued_to", 120);
  const std::string notes = in.text("notes", 1000);
  // These checks run only while reading succeeded, so errors from reading the body are reported
  // instead; !(quantity > 0) refuses 0, negatives and NaN alike.
  if (in.ok() && itemId == 0) in.fail("item_id", "is required");
  if (in.ok() && !(quantity > 0)) in.fail("quantity", "must be more than 0");
  if (in.ok() && type != "student" && type != "teacher" && type != "other")
    in.fail("issued_to_type", "must be student, teacher or other");
  if (!in.ok()) return invalidFields(in.errors);

  // Everything from the recipient lookup to the insert runs inside this transaction; the early
  // returns below leave before commit is reached.
  db::Transaction tx(call.conn);
  if (type == "other") {
    if (recipient.empty()) return invalidFields({{"issued_to", "is required for another recipient"}});
  } else {
    // A student or teacher needs a positive id that personName finds in this school, and the
    // stored issued_to is that name, replacing any issued_to the body sent.
    auto name = recipientId > 0 ? personName(call.conn, call.schoolId(), type, recipientId) : std::nullopt;
    if (!name)
      return invalidFields({{"issued_to_id", type == "student" ? "names no student of this school"
                                                               : "names no staff member of this school"}});
    recipient = *name;
  }
  db::Query item(call.conn, "SELECT name, unit, quantity_in_stock FROM store_items WHERE id = ? AND school_id = ?");
  item.bind(1, itemId).bind(2, call.schoolId());
  if (!item.next()) return notFound("No such store item");
  const std::string itemName = item.text(0), unit = item.text(1);
  const double stock = item.f64(2);
  // The 1e-9 slack lets a stock that floating point left just short, such as 0.1 + 0.2 against a
  // request of 0.3, be issued in full; asking for 3 boxes with 2 in stock gives "Cannot issue 3
  // boxes: only 2 boxes in stock".
  if (quantity > stock + 1e-9)
    return failure(409, code::conflict,
                   fmt::format("Cannot issue {} {}: only {} {} in stock", quantityText(quantity), unit,
                               quantityText(stock), unit),
                   {{"quantity", fmt::format("must be at most {}", quantityText(stock))}});
  // max(0, ...) keeps the slack above from leaving a tiny negative stock; the UPDATE matches by id
  // alone, since the SELECT above already tied the item to this school.
  call.conn.run("UPDATE store_items SET quantity_in_stock = max(0, quantity_in_stock - ?), "
                "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?",
                {quantity, itemId});
  call.conn.run(
      "INSERT INTO store_issuances (school_id, item_id, quantity, issued_to, issued_to_id, issued_to_type, "
      "issued_by_id, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {call.schoolId(), itemId, quantity, recipient, type == "other" ? std::int64_t{0} : recipientId, type,
       call.principal().staffId, notes});
  std::int64_t issuanceId = call.conn.lastInsertId();
  tx.commit();
  // The remaining stock is worked out from the value read in this transaction, clamped the same
  // way as the UPDATE, rather than read back.
  return ok(json::object{{"id", issuanceId}, {"item_id", itemId}, {"item_name", itemName}, {"quantity", quantity},
                         {"issued_to", recipient}, {"quantity_in_stock", std::max(0.0, stock - quantity)}},
            201);
}

}  // namespace

void addStoreRoutes(Router& router) {
  // Fixed paths first, so that they are never read as an item's id.
  router.add("GET", "/edu/api/v1/stores/categories", Gate::perm("store", "view"), listCategories);
  router.add("POST", "/edu/api/v1/stores/categories", Gate::perm("store", "create"), createCategory);
  router.add("DELETE", "/edu/api/v1/stores/categories/{id}", Gate::perm("store", "delete"), deleteCategory);
  router.add("GET", "/edu/api/v1/stores/issuances", Gate::perm("store", "view"), listIssuances);
  // Issuing takes the "edit" permission, not "create".
  router.add("POST", "/edu/api/v1/stores/issue", Gate::perm("store", "edit"), issue);
  router.add("GET", "/edu/api/v1/stores", Gate::perm("store", "view"), listItems);
  router.add("POST", "/edu/api/v1/stores", Gate::perm("store", "create"),
             [](Call& call) { return saveItem(call, true); });
  router.add("PUT", "/edu/api/v1/stores/{id}", Gate::perm("store", "edit"),
             [](Call& call) { return saveItem(call, false); });
}

// Demo data for one school: five categories, fourteen items and six issuances, all inserted
// directly without the checks saveItem and issue apply.
void seedStore(db::Connection& conn, const DemoSchool& school) {
  for (auto name : {"Stationery", "Cleaning", "Food Stuffs", "Laboratory", "Sports"})
    conn.run("INSERT INTO store_categories (school_id, name) VALUES (?, ?)", {school.id, std::string(name)});
  struct Item {
    const char* name;
    const char* category;
    const char* unit;
    double stock, reorder;
    std::int64_t costCents;
  };
  // A few at or below their reorder level, two out of stock.
  const Item items[] = {
      {"Foolscap paper", "Stationery", "reams", 42, 20, 65000},
      {"Exercise books (200pg)", "Stationery", "boxes", 6, 10, 480000},
      {"Chalk (white)", "Stationery", "boxes", 0, 5, 35000},
      {"Marker pens", "Stationery", "packets", 14, 6, 120000},
      {"Bar soap", "Cleaning", "pieces", 60, 30, 12000},
      {"Floor detergent", "Cleaning", "litres", 8, 20, 25000},
      {"Toilet paper", "Cleaning", "bundles", 25, 10, 55000},
      {"Maize flour", "Food Stuffs", "kg", 180, 100, 7000},
      {"Rice", "Food Stuffs", "kg", 95, 100, 16000},
      {"Cooking oil", "Food Stuffs", "litres", 40, 20, 30000},
      {"Beans", "Food Stuffs", "kg", 0, 50, 14000},
      {"Test tubes", "Laboratory", "boxes", 12, 4, 150000},
      {"Footballs", "Sports", "pieces", 5, 5, 250000},
      {"Netball bibs", "Sports", "sets", 3, 1, 420000},
  };
  // Maps an item name to its new row id so the issuances can refer to items by name; ids.at throws
  // if an issuance names an item that is not in the list.
  std::map<std::string, std::int64_t> ids;
  for (const auto& i : items) {
    conn.run("INSERT INTO store_items (school_id, name, category, unit, quantity_in_stock, reorder_level, "
             "unit_cost_cents, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, std::string(i.name), std::string(i.category), std::string(i.unit), i.stock, i.reorder,
              i.costCents, fmt::format("{}-01-06T08:00:00Z", school.year), fmt::format("{}-01-06T08:00:00Z", school.year)});
    ids[i.name] = conn.lastInsertId();
  }
  auto first = [&](const char* sql) {
    db::Query q(conn, sql);
    q.bind(1, school.id);
    // The first matching row's id and name, or {0, ""} when there is none; the issuance is still
    // inserted with that id and name.
    return q.next() ? std::pair{q.i64(0), q.text(1)} : std::pair{std::int64_t{0}, std::string()};
  };
  auto student = first("SELECT id, name FROM students WHERE school_id = ? ORDER BY id LIMIT 1");
  auto teacher = first("SELECT id, name FROM staff WHERE school_id = ? AND email LIKE 'teacher@%'");
  // Staff are found by email prefix; the principal is the issuer of every seeded issuance and also
  // appears as a recipient of type "teacher".
  auto principal = first("SELECT id, name FROM staff WHERE school_id = ? AND email LIKE 'principal@%'");
  struct Issue {
    const char* item;
    double quantity;
    std::pair<std::int64_t, std::string> to;
    const char* type;
    const char* notes;
    const char* day;
  };
  const Issue issued[] = {
      {"Foolscap paper", 5, teacher, "teacher", "Form 2 end-term papers", "01-20"},
      {"Marker pens", 2, teacher, "teacher", "", "01-22"},
      {"Exercise books (200pg)", 1, student, "student", "Replacement", "02-03"},
      {"Maize flour", 90, {0, "Kitchen"}, "other", "Week 6 meals", "02-09"},
      {"Bar soap", 12, {0, "Boarding house"}, "other", "", "02-10"},
      {"Footballs", 2, principal, "teacher", "Inter-house games", "02-14"},
  };
  // These rows do not lower quantity_in_stock as issue does, so the stock figures in items are the
  // final seeded levels.
  for (const auto& i : issued)
    conn.run("INSERT INTO store_issuances (school_id, item_id, quantity, issued_to, issued_to_id, issued_to_type, "
             "issued_by_id, notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, ids.at(i.item), i.quantity, i.to.second, i.to.first, std::string(i.type), principal.first,
              std::string(i.notes), fmt::format("{}-{}T09:30:00Z", school.year, i.day),
              fmt::format("{}-{}T09:30:00Z", school.year, i.day)});
}

}  // namespace operations

json::array lowStockItems(db::Connection& conn, std::int64_t schoolId) {
  // "At or below" counts equality, so Footballs with stock 5 and reorder level 5 is listed; lowest
  // stock first, so the two seeded items at 0 come first, tied by name.
  db::Query q(conn,
              "SELECT name, category, quantity_in_stock, reorder_level FROM store_items "
              "WHERE school_id = ? AND quantity_in_stock <= reorder_level ORDER BY quantity_in_stock, name COLLATE NOCASE");
  q.bind(1, schoolId);
  json::array out;
  while (q.next())
    out.push_back(json::object{{"name", q.text(0)}, {"category", q.text(1)}, {"quantity_in_stock", q.f64(2)},
                               {"reorder_level", q.f64(3)}});
  return out;
}

}  // namespace corvalen::server
