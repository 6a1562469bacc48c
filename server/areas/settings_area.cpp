// The school's own settings: the school record and the organisation
// configuration, read and written together at one path.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

namespace {

using T = FieldType;

// A key of the school record and the column that holds it.
struct SchoolKey {
  // Rules readValues checks for this key; its name is also the key in request bodies and in the
  // JSON answered.
  Field field;
  // The column written, which differs from the key only for address, stored as postal_address.
  std::string column;
};

const std::vector<SchoolKey>& schoolKeys() {
  static const std::vector<SchoolKey> keys = {
      {{.name = "name", .required = true, .maxLength = 120}, "name"},
      {{.name = "academic_year", .maxLength = 20}, "academic_year"},
      {{.name = "current_term", .type = T::Integer, .range = {{1, 3}}}, "current_term"},
      {{.name = "motto", .maxLength = 200}, "motto"},
      {{.name = "phone", .maxLength = 40}, "phone"},
      {{.name = "county", .maxLength = 60}, "county"},
      {{.name = "sub_county", .maxLength = 60}, "sub_county"},
      {{.name = "kneec_center_code", .maxLength = 20}, "kneec_center_code"},
      {{.name = "address", .maxLength = 300}, "postal_address"},
      {{.name = "email", .maxLength = 120}, "email"},
  };
  return keys;
}

const std::vector<Field>& configFields() {
  // These names double as org_config column names when writeConfig builds its updates.
  static const std::vector<Field> fields = {{.name = "paybill_number", .maxLength = 20},
                                            {.name = "enable_sms", .type = T::Boolean},
                                            {.name = "auto_invoicing", .type = T::Boolean},
                                            {.name = "require_daily_attendance", .type = T::Boolean},
                                            {.name = "use_assessment_numbers", .type = T::Boolean}};
  return fields;
}

// Keys the server answers but never takes from a body.
bool readOnly(std::string_view key) { return key == "id" || key == "logo_url" || key == "school_id"; }

// A 16 KiB (16384 bytes) cap on the serialized extras of one record.
constexpr std::size_t kMaxExtra = 16u << 10;

json::object parsedObject(const std::string& text) {
  json::error_code ec;
  auto v = json::parse(text, ec);
  // Invalid text or a non-object gives an empty object, so missing or damaged extras read as none.
  return !ec && v.is_object() ? std::move(v.get_object()) : json::object{};
}

json::object schoolJson(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn,
              "SELECT id, name, academic_year, current_term, motto, phone, county, sub_county, kneec_center_code, "
              "postal_address, email, logo_url, extra FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  if (!q.next()) return {};
  // Extras go in first so the named columns below overwrite any stored extra key of the same name;
  // a missing school gives an empty object.
  json::object school = parsedObject(q.text(12));
  school["id"] = q.i64(0);
  school["name"] = q.text(1);
  school["academic_year"] = q.text(2);
  school["current_term"] = q.i64(3);
  school["motto"] = q.text(4);
  school["phone"] = q.text(5);
  school["county"] = q.text(6);
  school["sub_county"] = q.text(7);
  school["kneec_center_code"] = q.text(8);
  school["address"] = q.text(9);
  school["email"] = q.text(10);
  school["logo_url"] = q.text(11);
  return school;
}

json::object configJson(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn,
              "SELECT paybill_number, enable_sms, auto_invoicing, require_daily_attendance, use_assessment_numbers, "
              "extra FROM org_config WHERE school_id = ?");
  q.bind(1, schoolId);
  json::object config;
  // Without an org_config row the object starts empty and every setting below falls back to an
  // empty paybill and false flags.
  if (q.next()) config = parsedObject(q.text(5));
  bool any = !q.isNull(0);
  config["paybill_number"] = any ? q.text(0) : "";
  config["enable_sms"] = any && q.i64(1) != 0;
  config["auto_invoicing"] = any && q.i64(2) != 0;
  config["require_daily_attendance"] = any && q.i64(3) != 0;
  config["use_assessment_numbers"] = any && q.i64(4) != 0;
  return config;
}

json::object settingsJson(db::Connection& conn, std::int64_t schoolId) {
  return {{"school", schoolJson(conn, schoolId)}, {"org_config", configJson(conn, schoolId)}};
}

// The keys of `body` that no field declares, merged into the stored extras.
std::optional<std::string> mergedExtra(const std::string& stored, const json::object& body,
                                       const std::vector<std::string>& known, FieldErrors& errors) {
  json::object extra = parsedObject(stored);
  for (const auto& [key, value] : body) {
    // Keys the server owns and declared fields are not copied; every other key replaces the stored
    // value of that name.
    if (readOnly(key) || std::find(known.begin(), known.end(), key) != known.end()) continue;
    extra[key] = value;
  }
  std::string text = json::serialize(extra);
  // The cap applies to the merged result, so stored and new extras together must fit.
  if (text.size() > kMaxExtra) {
    errors["extra"] = "holds too much besides the known settings";
    return std::nullopt;
  }
  return text;
}

std::string storedText(db::Connection& conn, std::string_view sql, std::int64_t schoolId) {
  db::Query q(conn, sql);
  q.bind(1, schoolId);
  // A missing row reads as an empty JSON object.
  return q.next() ? q.text(0) : std::string("{}");
}

// Checks and writes the school record's keys that the body carries.
void writeSchool(Call& call, const json::object& body, FieldErrors& errors) {
  // Field list and known names both come from schoolKeys, so validation and extras agree on which
  // keys are declared.
  std::vector<Field> fields;
  std::vector<std::string> known;
  for (const auto& k : schoolKeys()) {
    fields.push_back(k.field);
    known.push_back(k.field.name);
  }
  FieldErrors mine;
  // Both readValues and mergedExtra run before any early return, so one reply reports every
  // problem of the section.
  auto values = readValues(fields, body, false, mine);
  auto extra = mergedExtra(storedText(call.conn, "SELECT extra FROM schools WHERE id = ?", call.schoolId()), body,
                           known, mine);
  // Errors are prefixed with the section so school and configuration problems stay apart in the
  // reply.
  for (auto& [k, v] : mine) errors["school." + k] = v;
  if (!values || !extra) return;
  for (const auto& k : schoolKeys()) {
    auto it = values->find(k.field.name);
    if (it == values->end()) continue;
    // A current_term of 0 is skipped, leaving the stored term as it was.
    if (k.field.name == "current_term" && std::get<std::int64_t>(it->second) == 0) continue;
    // Column names come from the table above, never from the body.
    call.conn.run(fmt::format("UPDATE schools SET {} = ? WHERE id = ?", k.column), {it->second, call.schoolId()});
  }
  call.conn.run("UPDATE schools SET extra = ? WHERE id = ?", {*extra, call.schoolId()});
}

void writeConfig(Call& call, const json::object& body, FieldErrors& errors) {
  std::vector<std::string> known;
  for (const auto& f : configFields()) known.push_back(f.name);
  FieldErrors mine;
  auto values = readValues(configFields(), body, false, mine);
  // Makes sure the row exists before its extras are read, so the updates below have a row to
  // change.
  call.conn.run("INSERT OR IGNORE INTO org_config (school_id) VALUES (?)", {call.schoolId()});
  auto extra = mergedExtra(storedText(call.conn, "SELECT extra FROM org_config WHERE school_id = ?", call.schoolId()),
                           body, known, mine);
  for (auto& [k, v] : mine) errors["org_config." + k] = v;
  if (!values || !extra) return;
  // The column name is the value's key as readValues returns it for configFields, never a key
  // taken straight from the body.
  for (const auto& [name, value] : *values)
    call.conn.run(fmt::format("UPDATE org_config SET {} = ? WHERE school_id = ?", name), {value, call.schoolId()});
  call.conn.run("UPDATE org_config SET extra = ? WHERE school_id = ?", {*extra, call.schoolId()});
}

Response getSettings(Call& call) { return ok(settingsJson(call.conn, call.schoolId())); }

// PUT settings: {school, org_config} together, or either one unwrapped (the
// configuration is recognised by its keys).
Response putSettings(Call& call) {
  auto body = call.object();
  // A body that is not a JSON object is refused before anything is written.
  if (!body) return badBody(body.error());
  const json::object* school = nullptr;
  const json::object* config = nullptr;
  auto* wrappedSchool = body->if_contains("school");
  auto* wrappedConfig = body->if_contains("org_config");
  // If either wrapper is an object, only the wrapped parts are written and a non-object wrapper is
  // ignored.
  if ((wrappedSchool && wrappedSchool->is_object()) || (wrappedConfig && wrappedConfig->is_object())) {
    if (wrappedSchool && wrappedSchool->is_object()) school = &wrappedSchool->get_object();
    if (wrappedConfig && wrappedConfig->is_object()) config = &wrappedConfig->get_object();
  } else {
    bool isConfig = false;
    // Any configuration key makes the whole unwrapped body configuration, so school keys in such a
    // body end up in the configuration's extras.
    for (const auto& f : configFields()) isConfig = isConfig || body->contains(f.name);
    (isConfig ? config : school) = &*body;
  }
  FieldErrors errors;
  // Both sections write inside one transaction, so a problem in either leaves neither changed.
  db::Transaction tx(call.conn);
  if (school) writeSchool(call, *school, errors);
  if (config) writeConfig(call, *config, errors);
  if (!errors.empty()) return invalidFields(errors);  // rolled back
  tx.commit();
  // The reply is the settings as read again after the commit.
  return ok(settingsJson(call.conn, call.schoolId()));
}

}  // namespace

void addSettingsArea(Router& router) {
  // Reading needs rbac view permission and writing needs rbac edit.
  router.add("GET", "/edu/api/v1/settings", Gate::perm("rbac", "view"), getSettings);
  router.add("PUT", "/edu/api/v1/settings", Gate::perm("rbac", "edit"), putSettings);
}

}  // namespace corvalen::server
