// The meeting register: scheduling with checked dates and times, minutes that
// mark a meeting held, and cancelling while it is still scheduled.
#include <boost/json.hpp>
#include <chrono>
#include <fmt/format.h>

#include "areas/areas.hpp"
#include "areas/notifications/notify.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;

// Declared in area_list.cpp; external so that the list can name it.
extern const std::vector<std::string> kMeetingMigrations;
// Holds a single SQL step that creates the meetings table and its (school_id, date) index. The
// index matches how list filters by school and orders by date.
const std::vector<std::string> kMeetingMigrations = {
    R"sql(
CREATE TABLE meetings (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  meeting_type TEXT NOT NULL,
  date TEXT NOT NULL,
  start_time TEXT NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  venue TEXT NOT NULL DEFAULT '',
  chair TEXT NOT NULL DEFAULT '',
  agenda TEXT NOT NULL DEFAULT '',
  minutes TEXT NOT NULL DEFAULT '',
  action_points TEXT NOT NULL DEFAULT '',
  attendees TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'scheduled',
  recorded_by INTEGER NOT NULL DEFAULT 0,
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX meetings_school ON meetings(school_id, date);
)sql",
};

namespace {

// The column order here fixes the positions that meetingJson reads, so adding or moving a column
// means changing both together.
constexpr const char* kColumns =
    "id, title, meeting_type, date, start_time, end_time, venue, chair, agenda, minutes, action_points, attendees, "
    "status, recorded_by";

// Reads the row by position: 0 is id, 13 is recorded_by, following kColumns exactly.
json::object meetingJson(const db::Query& q) {
  return {{"id", q.i64(0)},           {"title", q.text(1)},    {"meeting_type", q.text(2)}, {"date", q.text(3)},
          {"start_time", q.text(4)},  {"end_time", q.text(5)}, {"venue", q.text(6)},        {"chair", q.text(7)},
          {"agenda", q.text(8)},      {"minutes", q.text(9)},  {"action_points", q.text(10)}, {"attendees", q.text(11)},
          {"status", q.text(12)},     {"recorded_by", q.i64(13)}};
}

// Always filters by school as well as id, so a meeting belonging to another school comes back as
// nullopt, just like a missing one.
std::optional<json::object> fetch(db::Connection& conn, std::int64_t school, std::int64_t id) {
  db::Query q(conn, fmt::format("SELECT {} FROM meetings WHERE id = ? AND school_id = ?", kColumns));
  q.bind(1, id).bind(2, school);
  if (!q.next()) return std::nullopt;
  return meetingJson(q);
}

// A date that exists on the calendar ("2026-02-30" does not).
bool realDate(std::string_view s) {
  // The shape and digit checks run before std::stoi, so stoi only ever sees digits. For
  // "2026-02-30" the parts are 2026, 2 and 30, and year_month_day::ok() rejects day 30 in
  // February.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  auto n = [&](std::size_t at, std::size_t len) { return std::stoi(std::string(s.substr(at, len))); };
  return std::chrono::year_month_day{std::chrono::year(n(0, 4)), std::chrono::month(n(5, 2)), std::chrono::day(n(8, 2))}.ok();
}

// "HH:MM" on a 24-hour clock (a time field may add ":SS").
bool clockTime(std::string_view s) {
  // An "HH:MM:SS" value is cut to its first five characters, so only the hour and minute are
  // checked. "23:59" passes because 23 < 24 and 5 < 6, while "24:00" and "12:60" fail.
  if (s.size() == 8 && s[5] == ':') s = s.substr(0, 5);
  if (s.size() != 5 || s[2] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4})
    if (s[i] < '0' || s[i] > '9') return false;
  return (s[0] - '0') * 10 + (s[1] - '0') < 24 && (s[3] - '0') < 6;
}

// kTypes feeds the meeting_type oneOf rule in create; kStatuses is the full set that setStatus
// accepts.
const std::vector<std::string> kTypes = {"staff", "board", "parent", "department"};
const std::vector<std::string> kStatuses = {"scheduled", "held", "cancelled"};

// Each filter is optional. An absent parameter becomes "", which makes the "? = ''" half of its
// condition true.
Response list(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not well formed");
  std::string type = params->count("type") ? params->at("type") : "";
  std::string status = params->count("status") ? params->at("status") : "";
  db::Query q(call.conn, fmt::format("SELECT {} FROM meetings WHERE school_id = ? AND (? = '' OR meeting_type = ?) "
                                     "AND (? = '' OR status = ?) ORDER BY date DESC, start_time DESC, id DESC LIMIT 500",
                                     kColumns));
  // Each filter value is bound twice, once for the empty test and once for the comparison. Results
  // come newest first and stop at 500 rows.
  q.bind(1, call.schoolId()).bind(2, type).bind(3, type).bind(4, status).bind(5, status);
  json::array out;
  while (q.next()) out.push_back(meetingJson(q));
  return ok(json::object{{"meetings", std::move(out)}});
}

// Handles meeting creation. Field rules catch missing, over-long or off-list values first. The
// checks after them add date and time errors into the same map, so one 422-style reply can carry
// every problem at once.
Response create(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {
      {.name = "title", .required = true, .maxLength = 200},
      {.name = "meeting_type", .required = true, .oneOf = kTypes},
      {.name = "date", .required = true, .maxLength = 10},
      {.name = "start_time", .maxLength = 8},
      {.name = "end_time", .maxLength = 8},
      {.name = "venue", .maxLength = 200},
      {.name = "chair", .maxLength = 200},
      {.name = "agenda", .maxLength = 5000},
  };
  FieldErrors errors;
  auto values = readValues(fields, *body, true, errors);
  if (!values) return invalidFields(errors);
  auto text = [&](const char* key) { return std::get<std::string>((*values)[key]); };
  // An empty date is skipped here because the required rule has already reported it.
  if (!text("date").empty() && !realDate(text("date"))) errors["date"] = "must be a real date written YYYY-MM-DD";
  for (const char* key : {"start_time", "end_time"})
    if (!text(key).empty() && !clockTime(text(key))) errors[key] = "must be a time written HH:MM";
  // A meeting may have only a start time, but an end time needs a start time to compare against.
  if (text("end_time").size() && text("start_time").empty()) errors["start_time"] = "is required with an end time";
  // This runs only when no errors exist yet, so both times are known to be valid. Plain string
  // comparison works because HH:MM is zero-padded and fixed-width. "09:30" < "10:00" holds, and an
  // end equal to the start is rejected.
  if (errors.empty() && !text("end_time").empty() && text("end_time").substr(0, 5) <= text("start_time").substr(0, 5))
    errors["end_time"] = "must be after the start time";
  if (!errors.empty()) return invalidFields(errors);
  // The insert and the notification sit in one transaction, so either both are kept or neither is.
  db::Transaction tx(call.conn);
  call.conn.run("INSERT INTO meetings (school_id, title, meeting_type, date, start_time, end_time, venue, chair, agenda, "
                "created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), text("title"), text("meeting_type"), text("date"), text("start_time"), text("end_time"),
                 text("venue"), text("chair"), text("agenda"), call.principal().staffId});
  const std::int64_t id = call.conn.lastInsertId();
  // Builds the schedule text. For example, date "2026-03-04" with start "09:00:00" gives
  // "2026-03-04 at 09:00". The notification body then reads like "staff meeting on 2026-03-04 at
  // 09:00, Staff Room".
  std::string when = text("date") + (text("start_time").empty() ? "" : " at " + text("start_time").substr(0, 5));
  notify(call.conn, call.schoolId(), 0, "Meeting scheduled: " + text("title"),
         fmt::format("{} meeting on {}{}", text("meeting_type"), when, text("venue").empty() ? "" : ", " + text("venue")),
         "info", "/meetings");
  tx.commit();
  // The row is read back after commit, so the 201 reply shows the stored values, including column
  // defaults such as status.
  return ok(*fetch(call.conn, call.schoolId(), id), 201);
}

// Minutes make the meeting held, recorded by whoever saved them.
Response minutes(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  static const std::vector<Field> fields = {{.name = "attendees", .maxLength = 5000},
                                            {.name = "minutes", .maxLength = 20000},
                                            {.name = "action_points", .maxLength = 10000}};
  FieldErrors errors;
  auto values = readValues(fields, *body, true, errors);
  if (!values) return invalidFields(errors);
  // The update never looks at the current status, so saving minutes marks any meeting of this
  // school held, cancelled ones included. A result of 0 rows means no meeting with this id exists
  // in the caller's school.
  if (call.conn.run("UPDATE meetings SET attendees = ?, minutes = ?, action_points = ?, status = 'held', recorded_by = ? "
                    "WHERE id = ? AND school_id = ?",
                    {(*values)["attendees"], (*values)["minutes"], (*values)["action_points"], call.principal().staffId,
                     call.ids.at(0), call.schoolId()}) == 0)
    return notFound("No such meeting");
  return ok(*fetch(call.conn, call.schoolId(), call.ids.at(0)));
}

// Only cancellation has a precondition. Any other listed status, including going back to
// scheduled, is written directly.
Response setStatus(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  auto status = textMember(*body, "status");
  if (!status || std::find(kStatuses.begin(), kStatuses.end(), *status) == kStatuses.end())
    return invalidFields({{"status", "must be one of: scheduled, held, cancelled"}});
  auto meeting = fetch(call.conn, call.schoolId(), call.ids.at(0));
  if (!meeting) return notFound("No such meeting");
  // Compares the stored status string, so a held or already-cancelled meeting answers 409 instead
  // of changing.
  if (*status == "cancelled" && meeting->at("status").as_string() != "scheduled")
    return failure(409, code::conflict, "Only a scheduled meeting can be cancelled");
  call.conn.run("UPDATE meetings SET status = ? WHERE id = ? AND school_id = ?", {*status, call.ids.at(0), call.schoolId()});
  return ok(*fetch(call.conn, call.schoolId(), call.ids.at(0)));
}

}  // namespace

// Saving minutes and changing status both need the meetings edit permission. Listing needs view
// and creating needs create.
void addMeetingsArea(Router& router) {
  router.add("GET", "/edu/api/v1/meetings", Gate::perm("meetings", "view"), list);
  router.add("POST", "/edu/api/v1/meetings", Gate::perm("meetings", "create"), create);
  router.add("POST", "/edu/api/v1/meetings/{id}/minutes", Gate::perm("meetings", "edit"), minutes);
  router.add("POST", "/edu/api/v1/meetings/{id}/status", Gate::perm("meetings", "edit"), setStatus);
}

// Meetings in every state: held with minutes, coming up, and one cancelled.
void seedMeetingsDemo(db::Connection& conn, const DemoSchool& school) {
  // Each demo meeting's date is an offset in days from today; negative values lie in the past.
  struct Seeded {
    const char* title;
    const char* type;
    int daysFromNow;
    const char *start, *end, *venue, *chair, *agenda, *minutes, *actions, *attendees, *status;
  };
  // Covers every status: one held meeting with minutes, one cancelled, and two scheduled ahead.
  const Seeded meetings[] = {
      {"Staff Meeting — Term Opening", "staff", -20, "08:00", "10:00", "Staff Room", "Principal",
       "1. Term calendar\n2. Duty rota\n3. Schemes of work", "The term calendar and duty rota were adopted.",
       "Heads of department to submit schemes of work by Friday.", "Principal, Deputy Principal, Bursar, Class teachers",
       "held"},
      {"Board of Management — Budget Review", "board", -6, "10:00", "13:00", "Board Room", "BOM Chair",
       "1. Fee collection\n2. Budget variance\n3. Infrastructure", "", "", "", "cancelled"},
      {"Form 4 Parents' Meeting", "parent", 5, "09:00", "12:00", "School Hall", "Principal",
       "1. KCSE preparation\n2. Fee balances\n3. Mock results", "", "", "", "scheduled"},
      {"Sciences Department Meeting", "department", 9, "14:00", "15:30", "Chemistry Lab", "HOD Sciences",
       "1. Practical schedule\n2. Reagent requisitions", "", "", "", "scheduled"},
  };
  for (const auto& m : meetings) {
    // The "{:+}" format always writes a sign, giving modifiers like "-20 days" or "+5 days" for
    // SQLite's date(). created_by and recorded_by keep their default of 0.
    conn.run("INSERT INTO meetings (school_id, title, meeting_type, date, start_time, end_time, venue, chair, agenda, "
             "minutes, action_points, attendees, status) VALUES (?, ?, ?, date('now', 'localtime', ?), ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {school.id, std::string(m.title), std::string(m.type), fmt::format("{:+} days", m.daysFromNow),
              std::string(m.start), std::string(m.end), std::string(m.venue), std::string(m.chair), std::string(m.agenda),
              std::string(m.minutes), std::string(m.actions), std::string(m.attendees), std::string(m.status)});
  }
}

}  // namespace corvalen::server
