// The resource core: an area declares a collection (path, table, typed fields,
// filters, search, paging, permission module) and gets list / get / create /
// update / delete with the envelope, school scoping and paging meta.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fields.hpp"
#include "router.hpp"

namespace corvalen::server {

struct Field {
  std::string name;  // JSON key and column name
  FieldType type = FieldType::Text;
  bool required = false;       // must be given and not empty when creating
  bool writable = true;        // false: shown, never taken from a body
  std::size_t maxLength = 500;  // for text
  std::optional<std::pair<std::int64_t, std::int64_t>> range;  // for numbers
  std::vector<std::string> oneOf;  // allowed texts ("" is always allowed unless required)
  bool date = false;               // text that is empty or a calendar date "YYYY-MM-DD"
  db::Value defaultValue{};        // used when creating without the key
};

struct Filter {
  std::string queryKey;  // e.g. "class"
  std::string column;    // e.g. "form"
  FieldType type = FieldType::Text;
};

using Values = std::map<std::string, db::Value>;

// A field that names a record of another table of the same school.
struct Reference {
  std::string field;  // e.g. "student_id"
  std::string table;  // e.g. "students"
  bool optional = false;  // 0 means "none" and is not checked
};

struct Collection {
  std::string path;    // "/edu/api/v1/students"
  std::string table;   // every table has id and school_id
  std::string module;  // permission module for view/create/edit/delete
  std::vector<Field> fields;
  std::vector<Filter> filters;
  std::vector<std::string> search;  // columns that ?search= matches (substring, any case)
  std::string orderBy = "id";
  std::int64_t perPage = 50;
  std::int64_t maxPerPage = 200;
  bool listForAnyStaff = false;  // the list is open to every signed-in staff member
  std::string eventType;         // when set, changes are published on the event stream
  // Rules across fields, run after each field's own checks pass; answers the
  // problems per field (empty when the values may be written).
  std::function<FieldErrors(const Values&, bool creating)> validate;
  // Ids that must name records of the school (checked on every write).
  std::vector<Reference> references;
  // Fills in derived values before a write (creating: all fields are present).
  std::function<void(Values&, bool creating, const auth::Principal& who)> prepare;
  // Runs inside an update's transaction before the row changes (for values
  // copied elsewhere, such as a stream's name on its students).
  std::function<void(Call&, std::int64_t id, const Values& values)> beforeUpdate;
  // Why the record may not be deleted now (a conflict naming what still uses
  // it), or nothing when it may.
  std::function<std::optional<std::string>(Call&, std::int64_t id)> refuseDelete;
  // POST with an "id" above 0 updates that record (needs the edit right too).
  bool postWithIdUpdates = false;
  // Adds what other tables know to a record before it is answered.
  std::function<void(db::Connection&, boost::json::object& record)> expand;
  // Adds what lists leave out to a record fetched alone (a full photo).
  std::function<void(db::Connection&, boost::json::object& record)> expandOne;
  // Turns checked values into what is stored, with the database at hand (a
  // photo split into its thumbnail and its full image, kept in columns the
  // fields do not name); `id` is 0 when creating. Answers per-field problems
  // to refuse the write.
  std::function<FieldErrors(Call&, Values&, std::int64_t id)> store;

  const Field* field(std::string_view name) const;
  std::string columnList() const;  // "id, f1, f2, ..."
};

using CollectionRef = std::shared_ptr<const Collection>;

// Registers the five routes of a collection and answers it for special routes.
CollectionRef addCollection(Router& router, Collection collection);

// Reads the writable fields of a body by their declarations. Creating: every
// field gets a value (its default when left out); updating: only the keys the
// body carries. Problems are added to `errors` per field.
std::optional<Values> readValues(const std::vector<Field>& fields, const boost::json::object& body,
                                 bool creating, FieldErrors& errors);
// The answer for per-field problems.
Response invalidFields(const FieldErrors& errors);
// A whole number from a query or path text.
std::optional<std::int64_t> parseWhole(std::string_view text);

// One record of the school as JSON, or nothing.
std::optional<boost::json::object> fetchRecord(db::Connection& conn, const Collection& c,
                                               std::int64_t schoolId, std::int64_t id);
// A row selected with columnList() as JSON.
boost::json::object rowToJson(const db::Query& row, const Collection& c);

}  // namespace corvalen::server
