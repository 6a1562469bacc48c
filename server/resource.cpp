/*
 * Implements the generic collection handlers (list, get, create, update and delete), each scoped
 * to the caller's school through school_id in every query. A body first goes through readValues
 * for per-field typing, trimming and checks. It then goes through readBody for the collection-wide
 * validate rule and the existence of referenced records. After that, the collection's optional
 * hooks (prepare, store, beforeUpdate, refuseDelete, expand, expandOne) run at fixed points. SQL
 * is assembled from the declared table, column and field names, and request values are always
 * bound as parameters. addCollection wires the five handlers to routes with their permission
 * gates.
 */
#include "resource.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <cstdint>
#include <fmt/format.h>

#include "envelope.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Linear scan that returns the first field with that name, or null.
const Field* Collection::field(std::string_view name) const {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// The order must match rowToJson's column indexes: id is column 0 and fields[i] is column i+1.
std::string Collection::columnList() const {
  std::string cols = "id";
  for (const auto& f : fields) cols += ", " + f.name;
  return cols;
}

// Reads columns in columnList's layout; the object is sized up front for id plus every field.
json::object rowToJson(const db::Query& row, const Collection& c) {
  json::object obj(c.fields.size() + 1);
  obj["id"] = static_cast<std::uint64_t>(row.i64(0));
  for (std::size_t i = 0; i < c.fields.size(); ++i)
    obj[c.fields[i].name] = toJson(row, static_cast<int>(i + 1), c.fields[i].type);
  return obj;
}

std::optional<json::object> fetchRecord(db::Connection& conn, const Collection& c,
                                        std::int64_t schoolId, std::int64_t id) {
  std::optional<json::object> record;
  {
    // The query lives in its own block, so it is destroyed before expand uses the same connection.
    db::Query q(conn, fmt::format("SELECT {} FROM {} WHERE id = ? AND school_id = ?", c.columnList(), c.table));
    q.bind(1, id).bind(2, schoolId);
    if (q.next()) record = rowToJson(q, c);
  }
  if (record && c.expand) c.expand(conn, *record);
  return record;
}

namespace {

// Null and empty text count as empty; 0 or false do not, so zero satisfies a required number
// field.
bool isEmpty(const db::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return true;
  if (auto* s = std::get_if<std::string>(&v)) return s->empty();
  return false;
}

// Checks one field's value against its declaration; answers the problem, if any.
std::optional<std::string> check(const Field& f, const db::Value& v) {
  // oneOf and date both let the empty string through; a required field that is empty is caught
  // later by readValues.
  if (auto* s = std::get_if<std::string>(&v)) {
    if (s->size() > f.maxLength) return fmt::format("must be at most {} characters", f.maxLength);
    if (!f.oneOf.empty() && !s->empty() &&
        std::find(f.oneOf.begin(), f.oneOf.end(), *s) == f.oneOf.end())
      return fmt::format("must be one of: {}", fmt::join(f.oneOf, ", "));
    if (f.date && !s->empty() && !isCalendarDate(*s)) return "must be a date written YYYY-MM-DD";
  }
  // Booleans arrive as integers too, but range is never applied to them.
  if (auto* n = std::get_if<std::int64_t>(&v); n && f.range && f.type != FieldType::Boolean) {
    if (*n < f.range->first || *n > f.range->second)
      return fmt::format("must be between {} and {}", f.range->first, f.range->second);
  }
  return std::nullopt;
}

// A declared default wins; otherwise Text gets "", Number gets 0.0 and every other type gets
// integer 0.
db::Value zeroValue(const Field& f) {
  if (!std::holds_alternative<std::monostate>(f.defaultValue)) return f.defaultValue;
  switch (f.type) {
    case FieldType::Text: return std::string{};
    case FieldType::Number: return 0.0;
    default: return std::int64_t{0};
  }
}

}  // namespace

Response invalidFields(const FieldErrors& errors) {
  return failure(400, code::invalidField, "Some fields are missing or have the wrong type", errors);
}

// The whole text must parse. "12" gives 12, while "12a", "", "+3" and values beyond int64 give
// nothing. from_chars accepts a leading '-', so "-5" gives -5.
std::optional<std::int64_t> parseWhole(std::string_view text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<Values> readValues(const std::vector<Field>& fields, const json::object& body, bool creating,
                                 FieldErrors& errors) {
  Values values;
  for (const auto& f : fields) {
    if (!f.writable) continue;
    auto it = body.find(f.name);
    // An absent key gets its default when creating; when updating, the column is left untouched.
    if (it == body.end()) {
      if (creating) values[f.name] = zeroValue(f);
      continue;
    }
    // An explicit null means "default" only when creating; on update it goes to fromJson, which
    // judges it by the field's type.
    if (it->value().is_null() && creating) {
      values[f.name] = zeroValue(f);
      continue;
    }
    auto v = fromJson(it->value(), f.type);
    if (!v) {
      errors[f.name] = v.error().message;
      continue;
    }
    if (f.type == FieldType::Text) {
      // Names and numbers typed with stray spaces are stored trimmed.
      auto& s = std::get<std::string>(*v);
      auto b = s.find_first_not_of(" \t\r\n");
      // Example: "  Ana \n" becomes "Ana", and text made only of whitespace becomes "".
      s = b == std::string::npos ? std::string{} : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    }
    if (auto problem = check(f, *v)) {
      errors[f.name] = *problem;
      continue;
    }
    values[f.name] = std::move(*v);
  }
  // Second pass, after every value is known. On update, a required key that is left out is
  // accepted, but one sent empty is refused. A field that already has an error keeps that message.
  for (const auto& f : fields) {
    if (!f.required || !f.writable) continue;
    auto it = values.find(f.name);
    bool missing = it == values.end() ? creating : isEmpty(it->second);
    if (missing && !errors.contains(f.name)) errors[f.name] = "is required";
  }
  // Any error discards all values.
  if (!errors.empty()) return std::nullopt;
  return values;
}

namespace {

// The collection's fields, its rules across fields and its references.
std::optional<Values> readBody(Call& call, const Collection& c, const json::object& body, bool creating,
                               FieldErrors& errors) {
  auto values = readValues(c.fields, body, creating, errors);
  if (!values) return std::nullopt;
  // errors is empty here, because readValues fails on any entry, so the validator's answer simply
  // becomes the error set.
  if (c.validate) errors = c.validate(*values, creating);
  for (const auto& ref : c.references) {
    auto it = values->find(ref.field);
    // Skips references absent from the values (not sent on update) and those validate already
    // refused.
    if (it == values->end() || errors.contains(ref.field)) continue;
    auto id = std::get_if<std::int64_t>(&it->second);
    // Non-integer values are not looked up; for an optional reference, 0 means none.
    if (!id || (ref.optional && *id == 0)) continue;
    if (!call.conn.scalar(fmt::format("SELECT 1 FROM {} WHERE id = ? AND school_id = ?", ref.table),
                          {*id, call.schoolId()}))
      errors[ref.field] = "names no record of this school";
  }
  if (!errors.empty()) return std::nullopt;
  return values;
}

std::string likePattern(std::string_view term) {
  std::string p = "%";
  for (char ch : term) {
    if (ch == '%' || ch == '_' || ch == '\\') p.push_back('\\');
    p.push_back(ch);
  }
  p.push_back('%');
  return p;
}

// Only collections with an eventType publish; the payload carries just the action and the id.
void announce(Call& call, const Collection& c, std::string_view action, std::int64_t id) {
  if (c.eventType.empty()) return;
  call.services.publish(call.schoolId(), c.eventType, json::object{{"action", action}, {"id", id}});
}

Response list(Call& call, const Collection& c) {
  auto query = call.request.queryParams();
  if (!query) return failure(400, code::invalidQuery, "The query has a malformed %-escape");
  const auto& params = *query;
  FieldErrors errors;
  std::int64_t page = 1, perPage = c.perPage;
  // A parameter given empty is treated as absent; the same holds for per_page, the filters and
  // search.
  if (auto it = params.find("page"); it != params.end() && !it->second.empty()) {
    auto v = parseWhole(it->second);
    // Paging figures travel as 32-bit integers.
    if (!v || *v < 1 || *v > INT32_MAX) errors["page"] = "must be a whole number from 1";
    else page = *v;
  }
  if (auto it = params.find("per_page"); it != params.end() && !it->second.empty()) {
    auto v = parseWhole(it->second);
    if (!v || *v < 1 || *v > c.maxPerPage) errors["per_page"] = fmt::format("must be from 1 to {}", c.maxPerPage);
    else perPage = *v;
  }

  // args mirror the ? marks in order, and school_id is always the first.
  std::string where = " WHERE school_id = ?";
  std::vector<db::Value> args{call.schoolId()};
  for (const auto& f : c.filters) {
    auto it = params.find(f.queryKey);
    if (it == params.end() || it->second.empty()) continue;
    if (f.type == FieldType::Text) {
      args.emplace_back(it->second);
    } else if (auto v = parseWhole(it->second)) {
      args.emplace_back(*v);
    } else {
      errors[f.queryKey] = "must be a whole number";
      continue;
    }
    where += " AND " + f.column + " = ?";
  }
  if (auto it = params.find("search"); it != params.end() && !it->second.empty() && !c.search.empty()) {
    if (it->second.size() > 200) {
      errors["search"] = "must be at most 200 characters";
    } else {
      std::string any;
      for (const auto& col : c.search) {
        if (!any.empty()) any += " OR ";
        // Every search column reuses one numbered parameter ?N, where N is the position the
        // pattern takes in args, so the pattern is bound once. With school_id and one filter, N is
        // 3.
        any += fmt::format("{} LIKE ?{} ESCAPE '\\'", col, args.size() + 1);
      }
      where += " AND (" + any + ")";
      args.emplace_back(likePattern(it->second));
    }
  }
  if (!errors.empty()) return failure(400, code::invalidQuery, "Some query values are invalid", errors);

  PageMeta meta{page, perPage, 0};
  // A count that yields nothing is taken as 0.
  meta.total = call.conn.scalar("SELECT COUNT(*) FROM " + c.table + where, args).value_or(0);

  json::array rows;
  // A page past the end answers no rows (and keeps the offset from overflowing).
  if (page - 1 <= meta.total / perPage) {
    db::Query q(call.conn, fmt::format("SELECT {} FROM {}{} ORDER BY {} LIMIT ? OFFSET ?",
                                       c.columnList(), c.table, where, c.orderBy));
    q.bindAll(args);
    // LIMIT and OFFSET take the two positions after the filter and search arguments.
    q.bind(static_cast<int>(args.size() + 1), perPage);
    q.bind(static_cast<int>(args.size() + 2), (page - 1) * perPage);
    while (q.next()) rows.push_back(rowToJson(q, c));
  }
  // expand runs per row only after the page's statement has finished.
  if (c.expand)
    for (auto& row : rows) c.expand(call.conn, row.as_object());
  return okPage(std::move(rows), meta);
}

Response get(Call& call, const Collection& c) {
  // ids.at(0) is the {id} path segment.
  auto record = fetchRecord(call.conn, c, call.schoolId(), call.ids.at(0));
  if (!record) return notFound("No such record");
  if (c.expandOne) c.expandOne(call.conn, *record);
  return ok(std::move(*record));
}

Response update(Call& call, const Collection& c);

Response create(Call& call, const Collection& c) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  // A POST with an id above 0 becomes an update, after also checking the edit right on top of the
  // route's create gate. Any other id falls through to a normal create.
  if (c.postWithIdUpdates && body->contains("id") && !body->at("id").is_null()) {
    auto id = wholeMember(*body, "id", true);
    if (!id) return invalidFields({{"id", id.error().message}});
    if (*id > 0) {
      if (!call.principal().allows(c.module, "edit")) return forbidden(c.module, "edit");
      call.ids = {*id};
      return update(call, c);
    }
  }
  FieldErrors errors;
  auto values = readBody(call, c, *body, true, errors);
  if (!values) return invalidFields(errors);
  if (c.prepare) c.prepare(*values, true, call.principal());
  // store sees id 0 for a create and may refuse it with per-field problems.
  if (c.store)
    if (auto problems = c.store(call, *values, 0); !problems.empty()) return invalidFields(problems);

  // school_id comes first, then the values in map order (sorted by name), so cols, marks and args
  // line up.
  std::string cols = "school_id", marks = "?";
  std::vector<db::Value> args{call.schoolId()};
  for (auto& [name, value] : *values) {
    cols += ", " + name;
    marks += ", ?";
    args.push_back(value);
  }
  call.conn.run(fmt::format("INSERT INTO {} ({}) VALUES ({})", c.table, cols, marks), args);
  // The new row is read back so the reply shows the stored form, with expand and expandOne
  // applied.
  std::int64_t id = call.conn.lastInsertId();
  announce(call, c, "created", id);
  auto record = fetchRecord(call.conn, c, call.schoolId(), id);
  if (c.expandOne) c.expandOne(call.conn, *record);
  return ok(std::move(*record), 201);
}

Response update(Call& call, const Collection& c) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  FieldErrors errors;
  auto values = readBody(call, c, *body, false, errors);
  if (!values) return invalidFields(errors);
  if (c.prepare) c.prepare(*values, false, call.principal());
  std::int64_t id = call.ids.at(0);
  if (c.store)
    if (auto problems = c.store(call, *values, id); !problems.empty()) return invalidFields(problems);

  // The existence check, beforeUpdate, the UPDATE and the reread share this transaction, which is
  // committed only after the reread.
  db::Transaction tx(call.conn);
  if (!fetchRecord(call.conn, c, call.schoolId(), id)) return notFound("No such record");
  if (c.beforeUpdate) c.beforeUpdate(call, id, *values);
  // A body with no writable keys changes nothing but still answers the current record.
  if (!values->empty()) {
    std::string sets;
    std::vector<db::Value> args;
    for (auto& [name, value] : *values) {
      if (!sets.empty()) sets += ", ";
      sets += name + " = ?";
      args.push_back(value);
    }
    args.emplace_back(id);
    args.emplace_back(call.schoolId());
    call.conn.run(fmt::format("UPDATE {} SET {} WHERE id = ? AND school_id = ?", c.table, sets), args);
  }
  auto record = fetchRecord(call.conn, c, call.schoolId(), id);
  if (c.expandOne) c.expandOne(call.conn, *record);
  tx.commit();
  // The event is published only after the commit.
  announce(call, c, "updated", id);
  return ok(std::move(*record));
}

Response remove(Call& call, const Collection& c) {
  std::int64_t id = call.ids.at(0);
  db::Transaction tx(call.conn);
  // refuseDelete is consulted only when the record exists in this school; otherwise the DELETE
  // changes no row and the answer is 404.
  if (c.refuseDelete && fetchRecord(call.conn, c, call.schoolId(), id))
    if (auto reason = c.refuseDelete(call, id)) return failure(409, code::conflict, *reason);
  auto changed = call.conn.run(fmt::format("DELETE FROM {} WHERE id = ? AND school_id = ?", c.table),
                               {id, call.schoolId()});
  // Zero changed rows means there is no record with that id in this school.
  if (changed == 0) return notFound("No such record");
  tx.commit();
  announce(call, c, "deleted", id);
  return ok(json::object{{"id", id}});
}

}  // namespace

CollectionRef addCollection(Router& router, Collection collection) {
  // The five handler lambdas share this one Collection, and the returned reference keeps it
  // available for special routes.
  auto c = std::make_shared<const Collection>(std::move(collection));
  const std::string& base = c->path;
  const std::string item = base + "/{id}";
  const std::string& m = c->module;
  // listForAnyStaff opens only the list to any signed-in caller; the single-record GET still needs
  // the view right.
  router.add("GET", base, c->listForAnyStaff ? Gate::signedIn() : Gate::perm(m, "view"),
             [c](Call& call) { return list(call, *c); });
  router.add("POST", base, Gate::perm(m, "create"), [c](Call& call) { return create(call, *c); });
  router.add("GET", item, Gate::perm(m, "view"), [c](Call& call) { return get(call, *c); });
  router.add("PUT", item, Gate::perm(m, "edit"), [c](Call& call) { return update(call, *c); });
  router.add("DELETE", item, Gate::perm(m, "delete"), [c](Call& call) { return remove(call, *c); });
  return c;
}

}  // namespace corvalen::server
