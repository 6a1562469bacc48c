// Notifications: to one user or to everybody (user 0). Reading and deleting
// are kept per user, so one user clearing a broadcast leaves it for the rest.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "areas/notifications/notify.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Declared in area_list.cpp; external so that the list can name it.
extern const std::vector<std::string> kNotificationMigrations;
// The schema for notifications: a broadcast is stored once with user_id 0, and each user's read or
// deleted mark lives in notification_states under (notification_id, staff_id), so marks never
// change the shared row. Deleting a school removes its notifications, and deleting a notification
// removes its states.
const std::vector<std::string> kNotificationMigrations = {
    R"sql(
CREATE TABLE notifications (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL,
  message TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT 'info',
  link TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX notifications_school ON notifications(school_id, user_id);
-- What each user has done with a notification.
CREATE TABLE notification_states (
  notification_id INTEGER NOT NULL REFERENCES notifications(id) ON DELETE CASCADE,
  staff_id INTEGER NOT NULL,
  is_read INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (notification_id, staff_id)
);
)sql",
};

// Every notification row is created here. The creator is left at its default of 0 and the time at
// the database's current UTC time. Runs on the caller's connection, so it joins any transaction
// the caller has open.
std::int64_t notify(db::Connection& conn, std::int64_t schoolId, std::int64_t userId, std::string_view title,
                    std::string_view message, std::string_view type, std::string_view link) {
  // Inserts a single row even for a broadcast; who has read it is kept apart, in
  // notification_states.
  conn.run("INSERT INTO notifications (school_id, user_id, title, message, type, link) VALUES (?, ?, ?, ?, ?, ?)",
           {schoolId, userId, std::string(title), std::string(message), std::string(type), std::string(link)});
  // Read right after the insert on the same connection, so it names the row just written.
  return conn.lastInsertId();
}

namespace {

using T = FieldType;

// The user's notifications: their own and the broadcasts, less what they deleted.
constexpr const char* kVisible =
    "FROM notifications n LEFT JOIN notification_states s ON s.notification_id = n.id AND s.staff_id = :me "
    "WHERE n.school_id = :school AND n.user_id IN (0, :me) AND COALESCE(s.deleted, 0) = 0";

// Reads columns by position, so the order must match the select list built in selectVisible.
// Column 6 is the viewer's own read mark, shown as a boolean.
json::object rowJson(const db::Query& q) {
  return {{"id", q.i64(0)},      {"school_id", q.i64(1)}, {"user_id", q.i64(2)},   {"title", q.text(3)},
          {"message", q.text(4)}, {"type", q.text(5)},    {"is_read", q.i64(6) != 0}, {"link", q.text(7)},
          {"created_at", q.text(8)}};
}

// Appends `extra` after kVisible's WHERE, so it must begin with AND, ORDER BY or be empty. The
// named parameters take numbers by first appearance: :me is 1 (both uses), :school is 2, :id is 3.
std::string selectVisible(std::string_view extra) {
  return fmt::format("SELECT n.id, n.school_id, n.user_id, n.title, n.message, n.type, COALESCE(s.is_read, 0), n.link, "
                     "n.created_at {} {}",
                     kVisible, extra);
}

// Newest first, and at most 500 rows for the signed-in user in the current school.
Response list(Call& call) {
  db::Query q(call.conn, selectVisible("ORDER BY n.id DESC LIMIT 500"));
  // Parameter 1 fills both :me places (the state join and the recipient test); parameter 2 is the
  // school.
  q.bind(1, call.principal().staffId).bind(2, call.schoolId());
  json::array out;
  while (q.next()) out.push_back(rowJson(q));
  return ok(std::move(out));
}

// Answers the row only if the caller may see it: it belongs to their school, is addressed to them
// or to everybody, and they have not deleted it. Otherwise it answers nullopt, which the handlers
// turn into not found.
std::optional<json::object> visible(Call& call, std::int64_t id) {
  db::Query q(call.conn, selectVisible("AND n.id = :id"));
  q.bind(1, call.principal().staffId).bind(2, call.schoolId()).bind(3, id);
  if (!q.next()) return std::nullopt;
  return rowJson(q);
}

// A link the screen may follow: a path of the app, or a web address.
bool safeLink(std::string_view link) {
  return link.empty() || (link.front() == '/' && link.rfind("//", 0) != 0) || link.rfind("#/", 0) == 0 ||
         link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0;
}

// Checks the body, sends the notification, then answers it as the caller sees it, with status 201.
Response create(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {
      {.name = "title", .required = true, .maxLength = 200},
      {.name = "message", .maxLength = 2000},
      {.name = "type", .oneOf = {"info", "warning", "success", "expense_approval"}},
      {.name = "link", .maxLength = 500},
      {.name = "user_id", .type = T::Unsigned},
  };
  FieldErrors errors;
  auto values = readValues(fields, *body, true, errors);
  // Only checked once readValues has answered values; without them the field errors alone are
  // reported.
  if (values && !safeLink(std::get<std::string>((*values)["link"]))) errors["link"] = "must be a path of the app or an http(s) address";
  if (!values || !errors.empty()) return invalidFields(errors);
  auto& v = *values;
  const std::int64_t user = std::get<std::int64_t>(v["user_id"]);
  // Writing to everybody needs the notification/create permission; a note to one user only needs a
  // signed-in caller.
  if (user == 0 && !call.principal().allows("notification", "create")) return forbidden("notification", "create");
  // The recipient must be a staff member of the caller's own school, so a note cannot be sent
  // across schools.
  if (user != 0 && !call.conn.scalar("SELECT 1 FROM staff WHERE id = ? AND school_id = ?", {user, call.schoolId()}))
    return failure(400, code::invalidField, "No such user in this school", {{"user_id", "must name a user of the school"}});
  // An empty type is stored as "info".
  std::string type = std::get<std::string>(v["type"]);
  std::int64_t id = notify(call.conn, call.schoolId(), user, std::get<std::string>(v["title"]),
                           std::get<std::string>(v["message"]), type.empty() ? "info" : type, std::get<std::string>(v["link"]));
  // Set in a second statement because notify has no creator parameter.
  call.conn.run("UPDATE notifications SET created_by = ? WHERE id = ?", {call.principal().staffId, id});
  return ok(*visible(call, id), 201);
}

// An upsert: the first mark inserts the state row with the named column set to 1, and later marks
// set only that column. Reading and then deleting therefore leaves is_read=1 and deleted=1
// together. The column name is put into the SQL as text, so only the literal names passed below
// may reach it.
void setState(Call& call, std::int64_t id, std::string_view column) {
  // Column names are ours, never the request's.
  call.conn.run(fmt::format("INSERT INTO notification_states (notification_id, staff_id, {0}) VALUES (?, ?, 1) "
                            "ON CONFLICT (notification_id, staff_id) DO UPDATE SET {0} = 1",
                            column),
                {id, call.principal().staffId});
}

// Marking something the caller cannot see is answered as not found. Marking it again is harmless,
// because setState only sets a 1.
Response markRead(Call& call) {
  if (!visible(call, call.ids.at(0))) return notFound("No such notification");
  setState(call, call.ids.at(0), "is_read");
  return ok(nullptr);
}

// Collects every id the caller can see, then marks each one read. The count answered includes ones
// that were already read.
Response markAllRead(Call& call) {
  std::vector<std::int64_t> ids;
  {
    // The scope closes this query before the transaction opens, so every id is read before any
    // state is written.
    db::Query q(call.conn, selectVisible(""));
    q.bind(1, call.principal().staffId).bind(2, call.schoolId());
    while (q.next()) ids.push_back(q.i64(0));
  }
  // All marks commit together, or none do if an error interrupts the loop.
  db::Transaction tx(call.conn);
  for (auto id : ids) setState(call, id, "is_read");
  tx.commit();
  return ok(json::object{{"marked", ids.size()}});
}

// Hides the notification only from the caller; a broadcast stays for everyone else.
Response remove(Call& call) {
  if (!visible(call, call.ids.at(0))) return notFound("No such notification");
  setState(call, call.ids.at(0), "deleted");
  return ok(nullptr);
}

// "Clear read": only the user's read ones go; unread ones stay.
Response removeRead(Call& call) {
  // Rows the caller has not read, and rows they already deleted, are left out by the query, so
  // only visible read ones are collected.
  std::vector<std::int64_t> ids;
  {
    db::Query q(call.conn, selectVisible("AND COALESCE(s.is_read, 0) = 1"));
    q.bind(1, call.principal().staffId).bind(2, call.schoolId());
    while (q.next()) ids.push_back(q.i64(0));
  }
  db::Transaction tx(call.conn);
  for (auto id : ids) setState(call, id, "deleted");
  tx.commit();
  return ok(json::object{{"deleted", ids.size()}});
}

}  // namespace

// Listing needs the dashboard view permission. The other routes only need sign-in, since each one
// acts on the caller's own view, apart from the checks inside create.
void addNotificationsArea(Router& router) {
  router.add("GET", "/edu/api/v1/notifications", Gate::perm("dashboard", "view"), list);
  router.add("POST", "/edu/api/v1/notifications", Gate::signedIn(), create);
  router.add("POST", "/edu/api/v1/notifications/read-all", Gate::signedIn(), markAllRead);
  router.add("POST", "/edu/api/v1/notifications/{id}/read", Gate::signedIn(), markRead);
  router.add("DELETE", "/edu/api/v1/notifications/{id}", Gate::signedIn(), remove);
  router.add("DELETE", "/edu/api/v1/notifications", Gate::signedIn(), removeRead);
}

// A few notes for everybody and for the principal, read and unread.
void seedNotificationsDemo(db::Connection& conn, const DemoSchool& school) {
  // When the school has no matching principal this is 0, so that principal's notes are stored as
  // broadcasts instead.
  const std::int64_t principal = conn.scalar("SELECT id FROM staff WHERE school_id = ? AND email LIKE 'principal@%'",
                                             {school.id}).value_or(0);
  struct Note {
    std::int64_t user;
    const char* title;
    const char* message;
    const char* type;
    const char* link;
    bool read;
  };
  // Two broadcasts and two personal notes, one of each read, so the screen shows both states.
  const Note notes[] = {
      {0, "Term dates confirmed", "Opening and closing dates for this term are in School Settings.", "info", "/settings", true},
      {0, "Fee reminders sent", "The Form 4 fee reminders went out to guardians.", "success", "/sms", false},
      {principal, "Stores requisition awaiting approval", "Science department: laboratory reagents, KES 18,400.", "expense_approval", "", false},
      {principal, "Two discipline cases open", "Two Form 3 cases are waiting to be resolved.", "warning", "/discipline", true},
  };
  for (const auto& n : notes) {
    std::int64_t id = notify(conn, school.id, n.user, n.title, n.message, n.type, n.link);
    // Only the principal's read marks are stored. With no principal, nothing is marked read.
    if (n.read && principal)
      conn.run("INSERT INTO notification_states (notification_id, staff_id, is_read) VALUES (?, ?, 1)", {id, principal});
  }
}

}  // namespace corvalen::server
