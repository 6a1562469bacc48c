// The timetable: the school day's settings, the stored week and its views
// (whole, teacher, class, school, block), slot moves, double lessons, teacher
// availability, custom (special-day) timetables, the printable timetable and
// the dashboard's figures. Generation lives in generation.cpp.
#include <boost/json.hpp>
#include <fmt/format.h>
#include <map>
#include <set>

#include "areas/school_clock.hpp"
#include "areas/timetable/timetable.hpp"
#include "documents.hpp"
#include "envelope.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;
using namespace timetable;

// The extern declaration gives this namespace-scope const vector external linkage, which a const
// at namespace scope would otherwise lack, so other translation units can name it.
extern const std::vector<std::string> kTimetableMigrations;
const std::vector<std::string> kTimetableMigrations = {R"sql(
CREATE TABLE timetable_config (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  periods_per_day INTEGER NOT NULL,
  days_per_week INTEGER NOT NULL,
  start_minutes INTEGER NOT NULL,
  lesson_minutes INTEGER NOT NULL,
  short_break1_after_slot INTEGER NOT NULL,
  short_break2_after_slot INTEGER NOT NULL,
  lunch_after_slot INTEGER NOT NULL,
  short_break_minutes INTEGER NOT NULL,
  lunch_minutes INTEGER NOT NULL
);
-- One lesson of a class-stream in the week; a double lesson is two rows.
-- The unique keys keep a class-stream and a teacher to one lesson a period.
CREATE TABLE timetable_slots (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  day INTEGER NOT NULL,
  period INTEGER NOT NULL,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL REFERENCES streams(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  teacher_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  is_double INTEGER NOT NULL DEFAULT 0,
  UNIQUE (school_id, day, period, class_id, stream_id),
  UNIQUE (school_id, day, period, teacher_id)
);
CREATE TABLE double_lessons (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL DEFAULT 0,
  subject_id INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,
  doubles_per_week INTEGER NOT NULL,
  UNIQUE (class_id, stream_id, subject_id)
);
CREATE TABLE teacher_availability (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  teacher_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  day_of_week TEXT NOT NULL,
  period INTEGER NOT NULL,
  is_available INTEGER NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  UNIQUE (teacher_id, day_of_week, period)
);
CREATE TABLE custom_timetables (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  day_name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE custom_timetable_slots (
  id INTEGER PRIMARY KEY,
  custom_timetable_id INTEGER NOT NULL REFERENCES custom_timetables(id) ON DELETE CASCADE,
  period INTEGER NOT NULL,
  is_break INTEGER NOT NULL DEFAULT 0,
  start_time TEXT NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  subject_id INTEGER NOT NULL DEFAULT 0,
  teacher_id INTEGER NOT NULL DEFAULT 0,
  form INTEGER NOT NULL DEFAULT 0,
  stream TEXT NOT NULL DEFAULT ''
);
-- The last generation of each school; its status outlives the worker.
CREATE TABLE timetable_runs (
  school_id INTEGER PRIMARY KEY REFERENCES schools(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  placed INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  unplaced TEXT NOT NULL DEFAULT '[]',
  message TEXT NOT NULL DEFAULT '',
  started_at TEXT NOT NULL DEFAULT '',
  finished_at TEXT NOT NULL DEFAULT '',
  heartbeat INTEGER NOT NULL DEFAULT 0
);
)sql"};

namespace timetable {

// Builds the generator's grid from the settings. It copies the day and period counts and keeps
// each break position that is above 0, in field order rather than sorted. With the defaults the
// result is breakAfter {2, 4, 6}. A position of 0 means no break and adds nothing.
Week Config::week() const {
  // Aggregate initialisation follows Week's member order: days, then periodsPerDay, then an empty
  // breakAfter.
  Week w{daysPerWeek, periodsPerDay, {}};
  for (int after : {shortBreak1After, shortBreak2After, lunchAfter})
    if (after > 0) w.breakAfter.push_back(after);
  return w;
}

// The start is the day's start plus one lesson length per earlier period. Each break adds its
// minutes only to periods strictly after the one it follows. With the defaults, period 5 gives 480
// + 4·40 = 640, plus 20 + 20 for the two short breaks, so 680 (11:20). Period 7 also gets lunch:
// 720 + 40 + 60 = 820 (13:40).
int Config::periodStart(int period) const {
  // Periods are numbered from 1, so period 1 starts exactly at startMinutes.
  int minutes = startMinutes + (period - 1) * lessonMinutes;
  if (shortBreak1After > 0 && period > shortBreak1After) minutes += shortBreakMinutes;
  if (shortBreak2After > 0 && period > shortBreak2After) minutes += shortBreakMinutes;
  if (lunchAfter > 0 && period > lunchAfter) minutes += lunchMinutes;
  return minutes;
}

// Hours wrap at 24, so 1500 minutes prints as "01:00". 680 prints as "11:20"; both fields are
// zero-padded to two digits.
std::string clockText(int minutes) { return fmt::format("{:02}:{:02}", minutes / 60 % 24, minutes % 60); }

// A school with no stored row gets the default Config, so every caller can rely on getting a full
// day's settings.
Config loadConfig(db::Connection& conn, std::int64_t schoolId) {
  Config c;
  db::Query q(conn,
              "SELECT periods_per_day, days_per_week, start_minutes, lesson_minutes, short_break1_after_slot, "
              "short_break2_after_slot, lunch_after_slot, short_break_minutes, lunch_minutes "
              "FROM timetable_config WHERE school_id = ?");
  q.bind(1, schoolId);
  // No settings row yet: the member defaults (8 periods, 5 days, 08:00 start) stand.
  if (!q.next()) return c;
  // Narrows each 64-bit column to int; the stored values come from putConfig's bounded ranges or
  // the demo seed.
  auto i = [&](int col) { return static_cast<int>(q.i64(col)); };
  // Brace order must match both Config's member order and the SELECT's column order. Reordering
  // either one would silently assign one setting to another.
  return {i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8)};
}

// Builds the settings as the screens read them, plus a derived end_time and the break times
// written as "HH:MM-HH:MM".
json::object configJson(const Config& c) {
  json::array breaks;
  auto add = [&](int after, int minutes) {
    if (after <= 0) return;
    // A break starts when the lesson it follows ends. With the defaults, the break after period 2
    // starts at periodEnd(2) = 560, so it reads "09:20-09:40".
    int from = c.periodEnd(after);
    breaks.push_back(json::string(clockText(from) + "-" + clockText(from + minutes)));
  };
  // In the order of the day.
  std::vector<std::pair<int, int>> all = {{c.shortBreak1After, c.shortBreakMinutes},
                                          {c.shortBreak2After, c.shortBreakMinutes},
                                          {c.lunchAfter, c.lunchMinutes}};
  // Sorting by position lists the breaks in the order of the day even when, say, lunch follows
  // period 3 and a short break follows period 5. Unset positions (0) sort first and add() drops
  // them.
  std::sort(all.begin(), all.end());
  for (auto [after, minutes] : all) add(after, minutes);
  // lessons_per_day repeats periods_per_day; putConfig accepts either key.
  json::object o{{"periods_per_day", c.periodsPerDay},
                 {"lessons_per_day", c.periodsPerDay},
                 {"days_per_week", c.daysPerWeek},
                 {"start_time", clockText(c.startMinutes)},
                 {"end_time", clockText(c.dayEnd())},
                 {"lesson_minutes", c.lessonMinutes},
                 {"short_break1_after_slot", c.shortBreak1After},
                 {"short_break2_after_slot", c.shortBreak2After},
                 {"lunch_after_slot", c.lunchAfter},
                 {"short_break_minutes", c.shortBreakMinutes},
                 {"lunch_minutes", c.lunchMinutes}};
  // When no break is set the key is left out entirely rather than sent as an empty list.
  if (!breaks.empty()) o["break_times"] = std::move(breaks);
  return o;
}

// Returns the school's lessons as flat JSON objects, ordered by class level, stream name, day and
// period. `where` is appended after the school filter, so its "?" placeholders take `params` in
// order after the school id.
json::array slotsJson(db::Connection& conn, std::int64_t schoolId, const Config& config, const std::string& where,
                      const std::vector<db::Value>& params) {
  std::string sql =
      "SELECT s.id, s.day, s.period, c.id, c.name, c.level, st.id, st.name, sb.id, sb.name, sb.code, t.id, t.name, "
      "s.is_double FROM timetable_slots s JOIN classes c ON c.id = s.class_id JOIN streams st ON st.id = s.stream_id "
      "JOIN subjects sb ON sb.id = s.subject_id JOIN staff t ON t.id = s.teacher_id WHERE s.school_id = ?" +
      where + " ORDER BY c.level, st.name, s.day, s.period";
  db::Query q(conn, sql);
  std::vector<db::Value> all{schoolId};
  all.insert(all.end(), params.begin(), params.end());
  // The school id is always bound first; the caller's parameters follow in the order of their
  // placeholders.
  q.bindAll(all);
  json::array slots;
  while (q.next()) {
    int day = static_cast<int>(q.i64(1));
    int period = static_cast<int>(q.i64(2));
    // Only days 0 to 4 have names; a row outside them gets an empty day name rather than indexing
    // past kDayNames.
    std::string dayName = day >= 0 && day < 5 ? std::string(kDayNames[day]) : "";
    // Subject and teacher appear both as flat fields and as nested objects, and "form" is the
    // class level. is_break is always false because stored slots are lessons only.
    slots.push_back(json::object{
        {"id", q.i64(0)},
        {"day", dayName},
        {"period", period},
        {"start_time", clockText(config.periodStart(period))},
        {"end_time", clockText(config.periodEnd(period))},
        {"class_id", q.i64(3)},
        {"class_name", q.text(4)},
        {"form", q.i64(5)},
        {"stream_id", q.i64(6)},
        {"stream", q.text(7)},
        {"subject_id", q.i64(8)},
        {"subject_name", q.text(9)},
        {"subject_code", q.text(10)},
        {"subject", json::object{{"id", q.i64(8)}, {"name", q.text(9)}, {"code", q.text(10)}}},
        {"teacher_id", q.i64(11)},
        {"teacher_name", q.text(12)},
        {"teacher", json::object{{"id", q.i64(11)}, {"name", q.text(12)}}},
        {"is_double", q.i64(13) != 0},
        {"is_break", false},
    });
  }
  return slots;
}

}  // namespace timetable

namespace {

// Lists id and name, plus code when withCode is set, for a query that takes the school id as its
// only parameter.
json::array namedList(db::Connection& conn, const std::string& sql, std::int64_t schoolId, bool withCode) {
  json::array list;
  db::Query q(conn, sql);
  q.bind(1, schoolId);
  while (q.next()) {
    json::object o{{"id", q.i64(0)}, {"name", q.text(1)}};
    if (withCode) o["code"] = q.text(2);
    list.push_back(std::move(o));
  }
  return list;
}

// Callers treat an empty result as a malformed query string and answer with badQuery.
std::optional<std::map<std::string, std::string, std::less<>>> queryOf(Call& call) { return call.request.queryParams(); }

Response badQuery() { return failure(400, code::invalidQuery, "The query has a malformed %-escape"); }

// ---- settings ----

Response getConfig(Call& call) { return ok(configJson(loadConfig(call.conn, call.schoolId()))); }

// "HH:MM" as minutes since midnight.
std::optional<int> clockMinutes(std::string_view text) {
  // Exactly five characters with a colon in the middle, so "8:00" is refused and "08:00" is
  // accepted.
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (int i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  int h = (text[0] - '0') * 10 + (text[1] - '0'), m = (text[3] - '0') * 10 + (text[4] - '0');
  // Refuses hours above 23 and minutes above 59. "07:30" gives 450; "24:00" is refused.
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

// PUT timetable/config: any of the settings' keys; the rest stay. The end of
// the day follows from the others: an end_time that disagrees is refused.
// A stored timetable that the new day would not hold is kept, and the change
// refused until it is cleared or regenerated.
Response putConfig(Call& call) {
  // A body that is not a JSON object is answered before any setting is read.
  auto body = call.object();
  if (!body) return badBody(body.error());
  // Starts from the stored (or default) settings, so keys the body leaves out keep their current
  // values.
  Config c = loadConfig(call.conn, call.schoolId());
  FieldErrors errors;
  // Sets one bounded whole-number setting. An absent or null key is skipped. A bad value records
  // an error under that key and leaves the target unchanged.
  auto whole = [&](std::string_view key, int& target, int low, int high) {
    const json::value* v = body->if_contains(key);
    if (!v || v->is_null()) return;
    auto n = wholeMember(*body, key, true);
    if (!n || *n < low || *n > high) {
      errors[std::string(key)] = fmt::format("must be a whole number from {} to {}", low, high);
      return;
    }
    target = static_cast<int>(*n);
  };
  whole("periods_per_day", c.periodsPerDay, 1, 12);
  // Runs after periods_per_day and writes the same field, so when a body sends both keys,
  // lessons_per_day wins.
  whole("lessons_per_day", c.periodsPerDay, 1, 12);
  whole("days_per_week", c.daysPerWeek, 1, 5);
  whole("lesson_minutes", c.lessonMinutes, 20, 120);
  // Break positions stop at 11 because a break must come before the last lesson, and a day has at
  // most 12 lessons.
  whole("short_break1_after_slot", c.shortBreak1After, 0, 11);
  whole("short_break2_after_slot", c.shortBreak2After, 0, 11);
  whole("lunch_after_slot", c.lunchAfter, 0, 11);
  whole("short_break_minutes", c.shortBreakMinutes, 5, 60);
  whole("lunch_minutes", c.lunchMinutes, 15, 120);
  if (const json::value* v = body->if_contains("start_time"); v && !v->is_null()) {
    auto minutes = v->is_string() ? clockMinutes(v->get_string()) : std::nullopt;
    if (!minutes) errors["start_time"] = "must be a time of day written HH:MM";
    else c.startMinutes = *minutes;
  }
  // Checked against the period count as just updated. A day of 8 periods refuses lunch after 8,
  // and keys that already failed their range check are not reported twice.
  for (auto [key, after] : {std::pair{"short_break1_after_slot", c.shortBreak1After},
                            std::pair{"short_break2_after_slot", c.shortBreak2After},
                            std::pair{"lunch_after_slot", c.lunchAfter}})
    if (after >= c.periodsPerDay && !errors.contains(key))
      errors[key] = "must come before the last lesson of the day (0 for none)";
  // Two breaks after the same lesson are reported under lunch_after_slot, whichever two of the
  // three positions collide.
  std::set<int> positions;
  for (int after : {c.shortBreak1After, c.shortBreak2After, c.lunchAfter})
    if (after > 0 && !positions.insert(after).second) errors["lunch_after_slot"] = "two breaks may not follow the same lesson";
  // Only run when everything else passed, since dayEnd from invalid values means nothing. A start
  // of 20:00 with ten 60-minute lessons would end past 24:00 and is refused.
  if (errors.empty() && c.dayEnd() >= 24 * 60) errors["start_time"] = "the day would end after midnight";
  // end_time is never stored. A given value must equal the computed end as text, so "14:00" does
  // not match "14:01".
  if (const json::value* v = body->if_contains("end_time"); v && !v->is_null() && errors.empty()) {
    std::string expected = clockText(c.dayEnd());
    if (!v->is_string() || v->get_string() != expected)
      errors["end_time"] = fmt::format("follows from the start, the lessons and the breaks (here {})", expected);
  }
  if (!errors.empty()) return invalidFields(errors);
  // Refused while a generation runs. The check comes after validation, so a malformed body is
  // answered first.
  if (generating(call.conn, call.schoolId()))
    return failure(409, code::conflict, "A timetable is being generated; change the settings when it is done");

  // Lessons outside the new day, or doubles across a new break, would break the stored week.
  Week week = c.week();
  // The stored week is checked against the new settings in two passes: lessons must fall inside
  // the grid, and doubles must not cross a break. Either failure refuses the whole change and
  // nothing is written.
  bool fits = true;
  {
    db::Query q(call.conn, "SELECT day, period, is_double, class_id, stream_id, subject_id FROM timetable_slots WHERE school_id = ?");
    q.bind(1, call.schoolId());
    // The loop stops reading rows at the first lesson outside the new day count or the new period
    // count.
    while (q.next() && fits) {
      int day = static_cast<int>(q.i64(0)), period = static_cast<int>(q.i64(1));
      if (day >= c.daysPerWeek || period > c.periodsPerDay) fits = false;
    }
  }
  // Pairs each double row with the double row one period later for the same class-stream, subject
  // and day, which yields each double's first half. Only that start period is tested against the
  // new breaks.
  if (fits) {
    db::Query q(call.conn,
                "SELECT a.period FROM timetable_slots a JOIN timetable_slots b ON b.school_id = a.school_id "
                "AND b.day = a.day AND b.class_id = a.class_id AND b.stream_id = a.stream_id AND b.subject_id = a.subject_id "
                "AND b.period = a.period + 1 AND b.is_double = 1 WHERE a.school_id = ? AND a.is_double = 1");
    q.bind(1, call.schoolId());
    while (q.next() && fits)
      if (!week.doubleStartsAt(week.slotOf(0, static_cast<int>(q.i64(0))))) fits = false;
  }
  if (!fits)
    return failure(409, code::conflict,
                   "The stored timetable has lessons these settings would not hold; clear or regenerate it first");
  // An upsert keyed on school_id: the first save inserts the row and later saves replace every
  // setting.
  call.conn.run(
      "INSERT INTO timetable_config (school_id, periods_per_day, days_per_week, start_minutes, lesson_minutes, "
      "short_break1_after_slot, short_break2_after_slot, lunch_after_slot, short_break_minutes, lunch_minutes) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (school_id) DO UPDATE SET periods_per_day = excluded.periods_per_day, "
      "days_per_week = excluded.days_per_week, start_minutes = excluded.start_minutes, lesson_minutes = excluded.lesson_minutes, "
      "short_break1_after_slot = excluded.short_break1_after_slot, short_break2_after_slot = excluded.short_break2_after_slot, "
      "lunch_after_slot = excluded.lunch_after_slot, short_break_minutes = excluded.short_break_minutes, "
      "lunch_minutes = excluded.lunch_minutes",
      {call.schoolId(), std::int64_t{c.periodsPerDay}, std::int64_t{c.daysPerWeek}, std::int64_t{c.startMinutes},
       std::int64_t{c.lessonMinutes}, std::int64_t{c.shortBreak1After}, std::int64_t{c.shortBreak2After},
       std::int64_t{c.lunchAfter}, std::int64_t{c.shortBreakMinutes}, std::int64_t{c.lunchMinutes}});
  // Answers with the settings as saved, in the same shape getConfig returns.
  return ok(configJson(c));
}

// ---- views ----

Response getTimetable(Call& call) {
  // Settings are read once and shared by the slot times and the returned config, so both describe
  // the same day.
  Config config = loadConfig(call.conn, call.schoolId());
  return ok(json::object{
      {"slots", slotsJson(call.conn, call.schoolId(), config)},
      {"streams", namedList(call.conn, "SELECT id, name FROM streams WHERE school_id = ? ORDER BY name", call.schoolId(), false)},
      {"subjects", namedList(call.conn, "SELECT id, name, code FROM subjects WHERE school_id = ? ORDER BY name",
                             call.schoolId(), true)},
      {"config", configJson(config)},
  });
}

Response getTeacherTimetable(Call& call) {
  // The {id} segment of the route; it is checked against the caller's school before any lesson is
  // listed.
  std::int64_t teacher = call.ids[0];
  db::Query q(call.conn, "SELECT name FROM staff WHERE id = ? AND school_id = ?");
  q.bindAll({teacher, call.schoolId()});
  // A staff id of another school is answered as not found.
  if (!q.next()) return notFound("No such staff member");
  Config config = loadConfig(call.conn, call.schoolId());
  // Reads the name from the earlier query's current row, then narrows the lessons to this teacher.
  return ok(json::object{{"teacher", json::object{{"id", teacher}, {"name", q.text(0)}}},
                         {"slots", slotsJson(call.conn, call.schoolId(), config, " AND s.teacher_id = ?", {teacher})}});
}

// GET timetable/class?form=N[&stream=name or id]
Response getClassTimetable(Call& call) {
  // A query string with a malformed %-escape is refused here.
  auto query = queryOf(call);
  if (!query) return badQuery();
  // form is required and must parse as a whole number above 0; a missing form fails the same way.
  auto form = query->contains("form") ? parseWhole(query->at("form")) : std::nullopt;
  if (!form || *form <= 0) return invalidFields({{"form", "must be a class level (a whole number above 0)"}});
  std::string stream = query->contains("stream") ? query->at("stream") : "";
  std::string where = " AND c.level = ?";
  std::vector<db::Value> params{*form};
  if (!stream.empty()) {
    where += " AND (st.name = ? COLLATE NOCASE OR CAST(st.id AS TEXT) = ?)";
    params.push_back(stream);
    params.push_back(stream);
  }
  Config config = loadConfig(call.conn, call.schoolId());
  return ok(json::object{{"form", *form}, {"stream", stream}, {"slots", slotsJson(call.conn, call.schoolId(), config, where, params)}});
}

// Every class-stream's week: keys "level-stream" in order, each key's slots,
// and every slot.
Response getSchoolTimetable(Call& call) {
  // Groups the whole school's lessons by a "level-stream" key such as "2-East".
  Config config = loadConfig(call.conn, call.schoolId());
  json::array slots = slotsJson(call.conn, call.schoolId(), config);
  json::array keys;
  json::object grouped;
  // Slots arrive ordered by level and then stream name, so keys are appended in that order the
  // first time each one appears.
  for (const json::value& v : slots) {
    const json::object& slot = v.get_object();
    std::string key = fmt::format("{}-{}", slot.at("form").as_int64(), std::string(slot.at("stream").as_string()));
    auto it = grouped.find(key);
    if (it == grouped.end()) {
      keys.push_back(json::string(key));
      it = grouped.emplace(key, json::array{}).first;
    }
    // Each slot goes into its group and also stays in the flat slots list returned beside it.
    it->value().as_array().push_back(v);
  }
  return ok(json::object{{"class_keys", std::move(keys)}, {"grouped", std::move(grouped)}, {"slots", std::move(slots)}});
}

Response getBlockTimetable(Call& call) {
  Config config = loadConfig(call.conn, call.schoolId());
  json::array days;
  // Names only the days the school teaches; daysPerWeek is at most 5 from putConfig, so kDayNames
  // is not overrun.
  for (int d = 0; d < config.daysPerWeek; ++d) days.push_back(json::string(kDayNames[d]));
  return ok(json::object{{"days", std::move(days)},
                         {"periods_per_day", config.periodsPerDay},
                         {"slots", slotsJson(call.conn, call.schoolId(), config)}});
}

// Deletes every stored lesson of the school. Refused during a generation.
Response clearTimetable(Call& call) {
  if (generating(call.conn, call.schoolId()))
    return failure(409, code::conflict, "A timetable is being generated; clear it when it is done");
  // The count is of rows, so a double lesson counts as two.
  auto removed = call.conn.run("DELETE FROM timetable_slots WHERE school_id = ?", {call.schoolId()});
  return ok(json::object{{"removed", removed}});
}

// ---- editing one lesson ----

// Why a teacher may not teach a lesson at day/period, or "".
std::string teacherBlocked(db::Connection& conn, std::int64_t schoolId, std::int64_t teacher, int day, int period,
                           std::int64_t except1, std::int64_t except2) {
  // Two checks, in order: an availability row marking the teacher away, then any other lesson the
  // teacher has at that day and period. The first reason found is returned. day must be 0 to 4,
  // because it indexes kDayKeys.
  if (conn.scalar("SELECT 1 FROM teacher_availability WHERE teacher_id = ? AND day_of_week = ? AND period = ? AND is_available = 0",
                  {teacher, std::string(kDayKeys[day]), std::int64_t{period}}))
    return "the teacher is marked unavailable then";
  // The one or two excluded ids let a lesson, or both halves of a double, move within its own
  // periods without clashing with itself. Passing 0 excludes nothing.
  if (conn.scalar("SELECT 1 FROM timetable_slots WHERE school_id = ? AND teacher_id = ? AND day = ? AND period = ? AND id NOT IN (?, ?)",
                  {schoolId, teacher, std::int64_t{day}, std::int64_t{period}, except1, except2}))
    return "the teacher has another lesson then";
  return "";
}

// Maps a weekday text to 0 to 4, or -1. The first three letters are compared after case folding. A
// text of three letters, or one with exactly the full name's length, is accepted: "mon" and
// "MONDAY" give 0, "Mond" gives -1.
int dayIndex(std::string_view text) {
  // Shorter texts cannot hold a day key, and the next line reads three characters.
  if (text.size() < 3) return -1;
  std::string key{static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))),
                  static_cast<char>(std::tolower(static_cast<unsigned char>(text[1]))),
                  static_cast<char>(std::tolower(static_cast<unsigned char>(text[2])))};
  for (int i = 0; i < 5; ++i)
    if (kDayKeys[i] == key && (text.size() == 3 || kDayNames[i].size() == text.size())) return i;
  return -1;
}

// PUT timetable/slot {id, day, period, teacher_id?}: moves a lesson (both
// halves of a double, `period` naming the first) and may hand it to another
// teacher assigned to that subject and class. A move that would put a class
// or teacher in two places, a teacher where unavailable, a lesson outside the
// day, or a double across a break, is refused. Subject and class stay: changing
// them would change the class's lessons per week.
Response putSlot(Call& call) {
  // The lesson's current place and teacher are read first. Every field the body leaves out keeps
  // its current value.
  auto body = call.object();
  if (!body) return badBody(body.error());
  auto id = wholeMember(*body, "id", true);
  if (!id || *id <= 0) return invalidFields({{"id", "must name a lesson of the timetable"}});
  if (generating(call.conn, call.schoolId()))
    return failure(409, code::conflict, "A timetable is being generated; edit it when it is done");
  db::Query q(call.conn,
              "SELECT day, period, class_id, stream_id, subject_id, teacher_id, is_double FROM timetable_slots "
              "WHERE id = ? AND school_id = ?");
  q.bindAll({*id, call.schoolId()});
  if (!q.next()) return notFound("No such lesson in the timetable");
  int day = static_cast<int>(q.i64(0)), period = static_cast<int>(q.i64(1));
  std::int64_t classId = q.i64(2), streamId = q.i64(3), subjectId = q.i64(4), teacher = q.i64(5);
  bool isDouble = q.i64(6) != 0;
  FieldErrors errors;
  // Subject, class and stream may be sent but must match the lesson. A malformed value becomes -1,
  // which never matches, so it is refused too.
  for (std::string_view fixed : {"subject_id", "class_id", "stream_id"}) {
    std::optional<std::int64_t> given;
    if (body->contains(fixed) && !body->at(fixed).is_null()) given = wholeMember(*body, fixed, true).value_or(-1);
    // Picks the lesson's current value that matches the key being checked.
    std::int64_t now = fixed == "subject_id" ? subjectId : fixed == "class_id" ? classId : streamId;
    if (given && *given != now) errors[std::string(fixed)] = "cannot change: the class's lessons per week would change";
  }
  int newDay = day, newPeriod = period;
  if (const json::value* v = body->if_contains("day"); v && !v->is_null()) {
    newDay = v->is_string() ? dayIndex(v->get_string()) : -1;
    if (newDay < 0) errors["day"] = "must be a weekday from Monday to Friday (or Mon to Fri)";
  }
  if (body->contains("period") && !body->at("period").is_null()) {
    auto p = wholeMember(*body, "period", true);
    // Only a coarse 1 to 12 bound here; the school's real day length is checked once the settings
    // are loaded.
    if (!p || *p < 1 || *p > 12) errors["period"] = "must be a lesson number";
    else newPeriod = static_cast<int>(*p);
  }
  std::int64_t newTeacher = teacher;
  if (body->contains("teacher_id") && !body->at("teacher_id").is_null()) {
    auto t = wholeMember(*body, "teacher_id", true);
    if (!t || *t <= 0) errors["teacher_id"] = "must name a teacher";
    else newTeacher = *t;
  }
  if (!errors.empty()) return invalidFields(errors);

  // The double's other half: the lesson after or before it.
  std::int64_t partner = 0;
  // The double's first period. It stays the lesson's own period when it is a single or when no
  // partner is found.
  int first = period;
  if (isDouble) {
    // Looks first at the period after and then at the one before for the same class-stream and
    // subject marked double; the first match is the partner. A lesson at period 5 whose partner is
    // at 4 gives first = 4.
    for (int other : {period + 1, period - 1}) {
      auto p = call.conn.scalar(
          "SELECT id FROM timetable_slots WHERE school_id = ? AND day = ? AND period = ? AND class_id = ? AND stream_id = ? "
          "AND subject_id = ? AND is_double = 1",
          {call.schoolId(), std::int64_t{day}, std::int64_t{other}, classId, streamId, subjectId});
      if (p) {
        partner = *p;
        first = std::min(period, other);
        break;
      }
    }
  }
  Config config = loadConfig(call.conn, call.schoolId());
  Week week = config.week();
  std::string problem;
  // Checks, in order: the day is taught, the period (and for a double, the one after it) is within
  // the day, and the double does not start where a break follows. In an 8-period day a double
  // cannot start at period 8.
  if (newDay >= config.daysPerWeek) problem = "the school does not teach on that day";
  else if (newPeriod > config.periodsPerDay || (partner && newPeriod + 1 > config.periodsPerDay))
    problem = "the day has no such lesson";
  else if (partner && !week.doubleStartsAt(week.slotOf(newDay, newPeriod)))
    problem = "a double lesson may not run across a break";
  // The assignment check runs only when the teacher changes. The new teacher must be active and
  // assigned to this subject and class, either for this stream or for all streams (stream 0).
  if (problem.empty() && newTeacher != teacher &&
      !call.conn.scalar("SELECT 1 FROM teacher_assignments a JOIN staff s ON s.id = a.teacher_id AND s.is_active = 1 "
                        "WHERE a.school_id = ? AND a.teacher_id = ? AND a.subject_id = ? AND a.class_id = ? "
                        "AND a.stream_id IN (0, ?)",
                        {call.schoolId(), newTeacher, subjectId, classId, streamId}))
    problem = "that teacher is not assigned to this subject and class";
  // Checks one target period, or two for a double. The class must be free and the teacher free and
  // available, not counting the lesson and its partner. The loop stops at the first problem.
  for (int k = 0; problem.empty() && k < (partner ? 2 : 1); ++k) {
    if (call.conn.scalar("SELECT 1 FROM timetable_slots WHERE school_id = ? AND class_id = ? AND stream_id = ? "
                         "AND day = ? AND period = ? AND id NOT IN (?, ?)",
                         {call.schoolId(), classId, streamId, std::int64_t{newDay}, std::int64_t{newPeriod + k}, *id, partner}))
      problem = "the class has another lesson then";
    else
      problem = teacherBlocked(call.conn, call.schoolId(), newTeacher, newDay, newPeriod + k, *id, partner);
  }
  if (!problem.empty()) return failure(409, code::conflict, "The lesson cannot move there: " + problem);

  // Both halves move inside one transaction, so a double is never stored split across two places.
  db::Transaction tx(call.conn);
  // Park the lessons first, so the unique keys never see them half moved.
  call.conn.run("UPDATE timetable_slots SET period = -id WHERE id IN (?, ?)", {*id, partner});
  auto move = [&](std::int64_t slot, int to) {
    call.conn.run("UPDATE timetable_slots SET day = ?, period = ?, teacher_id = ? WHERE id = ?",
                  {std::int64_t{newDay}, std::int64_t{to}, newTeacher, slot});
  };
  // A lesson that is the second half lands on newPeriod + 1. Moving the period-5 half of a 4–5
  // double to period 2 puts it at 3 and its partner at 2.
  move(*id, partner && period != first ? newPeriod + 1 : newPeriod);
  // The partner takes whichever of the two target periods the lesson did not.
  if (partner) move(partner, period == first ? newPeriod + 1 : newPeriod);
  tx.commit();
  // Reports the double's first period, matching how the request names it.
  return ok(json::object{{"id", *id}, {"day", std::string(kDayNames[newDay])}, {"period", newPeriod}, {"teacher_id", newTeacher}});
}

// ---- double lessons ----

Response getDoubleLessons(Call& call) {
  // LEFT JOIN on streams because stream_id 0 names no stream row and stands for every stream; its
  // name comes back as "".
  json::array list;
  db::Query q(call.conn,
              "SELECT d.id, d.class_id, c.name, d.stream_id, COALESCE(st.name, ''), d.subject_id, sb.name, d.doubles_per_week "
              "FROM double_lessons d JOIN classes c ON c.id = d.class_id JOIN subjects sb ON sb.id = d.subject_id "
              "LEFT JOIN streams st ON st.id = d.stream_id WHERE d.school_id = ? ORDER BY c.level, st.name, sb.name");
  q.bind(1, call.schoolId());
  while (q.next())
    list.push_back(json::object{{"id", q.i64(0)}, {"class_id", q.i64(1)}, {"class_name", q.text(2)},
                                {"stream_id", q.i64(3)}, {"stream", q.text(4)}, {"subject_id", q.i64(5)},
                                {"subject_name", q.text(6)}, {"doubles_per_week", q.i64(7)}});
  return ok(std::move(list));
}

// PUT timetable/double-lessons {class_id, stream_id?, subject_id, doubles_per_week}
// (or {"double_lessons": [...]} of them): how many of a subject's weekly
// lessons come as doubles, from the next generation on. 0 removes the rule.
Response putDoubleLessons(Call& call) {
  // Saves one rule, or a list of rules, each validated in turn. Any invalid item answers with
  // field errors before the commit, and the full list of rules is returned on success.
  auto body = call.object();
  if (!body) return badBody(body.error());
  std::vector<json::object> items;
  // The list form is chosen by the "double_lessons" key. Any non-object element refuses the whole
  // request before anything is written.
  if (const json::value* list = body->if_contains("double_lessons")) {
    if (!list->is_array()) return invalidFields({{"double_lessons", "must be a list"}});
    for (const json::value& v : list->get_array()) {
      if (!v.is_object()) return invalidFields({{"double_lessons", "must hold objects"}});
      items.push_back(v.get_object());
    }
  } else {
    items.push_back(*body);
  }
  db::Transaction tx(call.conn);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json::object& o = items[i];
    // Errors carry the item's position ("double_lessons[2].class_id") whenever the list form is
    // used, even for a single-element list.
    std::string prefix = items.size() > 1 || body->contains("double_lessons") ? fmt::format("double_lessons[{}].", i) : "";
    FieldErrors errors;
    auto classId = wholeMember(o, "class_id", true);
    auto streamId = wholeMember(o, "stream_id", true);
    auto subjectId = wholeMember(o, "subject_id", true);
    auto doubles = wholeMember(o, "doubles_per_week", true);
    if (!classId || *classId <= 0 || !call.conn.scalar("SELECT 1 FROM classes WHERE id = ? AND school_id = ?", {*classId, call.schoolId()}))
      errors[prefix + "class_id"] = "must name a class of this school";
    if (!streamId || (*streamId > 0 && !call.conn.scalar("SELECT 1 FROM streams WHERE id = ? AND school_id = ?", {*streamId, call.schoolId()})))
      errors[prefix + "stream_id"] = "must name a stream of this school (0 for every stream)";
    if (!doubles || *doubles > 3) errors[prefix + "doubles_per_week"] = "must be a whole number from 0 to 3";
    std::optional<std::int64_t> lessons;
    // Prefers the class's row for this exact stream over one for all streams: ordering by
    // stream_id DESC puts stream 3 before stream 0.
    if (errors.empty() && subjectId)
      lessons = call.conn.scalar(
          "SELECT lessons_per_week FROM class_subjects WHERE school_id = ? AND class_id = ? AND subject_id = ? "
          "AND stream_id IN (0, ?) ORDER BY stream_id DESC LIMIT 1",
          {call.schoolId(), *classId, *subjectId, *streamId});
    if (errors.empty() && !lessons) errors[prefix + "subject_id"] = "must name a subject the class takes";
    // A double uses two lessons, so a subject with 5 lessons a week allows at most 2 doubles.
    // Asking for 3 needs 6 and is refused.
    if (errors.empty() && *doubles * 2 > *lessons)
      errors[prefix + "doubles_per_week"] = fmt::format("needs more lessons than the {} a week the subject has", *lessons);
    if (!errors.empty()) return invalidFields(errors);
    // Zero deletes the rule instead of storing a row of 0.
    if (*doubles == 0) {
      call.conn.run("DELETE FROM double_lessons WHERE class_id = ? AND stream_id = ? AND subject_id = ?", {*classId, *streamId, *subjectId});
    } else {
      call.conn.run(
          "INSERT INTO double_lessons (school_id, class_id, stream_id, subject_id, doubles_per_week) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT (class_id, stream_id, subject_id) DO UPDATE SET doubles_per_week = excluded.doubles_per_week",
          {call.schoolId(), *classId, *streamId, *subjectId, *doubles});
    }
  }
  tx.commit();
  // Answers with every double-lesson rule of the school, not only the ones just written.
  return getDoubleLessons(call);
}

// ---- teacher availability ----

json::array availabilityOf(db::Connection& conn, std::int64_t schoolId, std::int64_t teacher) {
  // Lists availability rows for one teacher, or for all teachers when teacher is 0; that is why
  // the id is bound twice. Rows are ordered by teacher name, then weekday through the CASE (the
  // text keys would not sort in week order), then period.
  json::array list;
  db::Query q(conn,
              "SELECT a.id, a.teacher_id, s.name, a.day_of_week, a.period, a.is_available, a.reason FROM teacher_availability a "
              "JOIN staff s ON s.id = a.teacher_id WHERE a.school_id = ? AND (? = 0 OR a.teacher_id = ?) "
              "ORDER BY s.name, CASE a.day_of_week WHEN 'Mon' THEN 0 WHEN 'Tue' THEN 1 WHEN 'Wed' THEN 2 "
              "WHEN 'Thu' THEN 3 ELSE 4 END, a.period");
  q.bindAll({schoolId, teacher, teacher});
  while (q.next())
    list.push_back(json::object{{"id", q.i64(0)}, {"teacher_id", q.i64(1)}, {"teacher_name", q.text(2)},
                                {"day_of_week", q.text(3)}, {"period", q.i64(4)}, {"is_available", q.i64(5) != 0},
                                {"reason", q.text(6)}});
  return list;
}

// GET timetable/restrictions/teacher-availability[?teacher_id=N]
Response getAvailability(Call& call) {
  auto query = queryOf(call);
  if (!query) return badQuery();
  std::int64_t teacher = 0;
  // An empty teacher_id counts as absent and lists every teacher.
  if (auto it = query->find("teacher_id"); it != query->end() && !it->second.empty()) {
    auto id = parseWhole(it->second);
    if (!id || *id < 0) return invalidFields({{"teacher_id", "must be a staff id"}});
    teacher = *id;
  }
  return ok(availabilityOf(call.conn, call.schoolId(), teacher));
}

// POST timetable/restrictions/teacher-availability
// {teacher_id, day_of_week: "Mon".."Fri", period, is_available, reason}, or
// {"entries": [...]} of them. Marking a teacher unavailable where the stored
// timetable has them teaching is refused: move the lesson or regenerate first.
Response postAvailability(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  std::vector<json::object> items;
  // The "entries" key chooses the list form. Its elements must all be objects, or nothing is
  // written.
  bool listed = body->contains("entries");
  if (listed) {
    const json::value& list = body->at("entries");
    if (!list.is_array()) return invalidFields({{"entries", "must be a list"}});
    for (const json::value& v : list.get_array()) {
      if (!v.is_object()) return invalidFields({{"entries", "must hold objects"}});
      items.push_back(v.get_object());
    }
  } else {
    items.push_back(*body);
  }
  // Loaded once, so every entry is bounded by the same teaching days and lesson count.
  Config config = loadConfig(call.conn, call.schoolId());
  db::Transaction tx(call.conn);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json::object& o = items[i];
    std::string prefix = listed ? fmt::format("entries[{}].", i) : "";
    FieldErrors errors;
    auto teacher = wholeMember(o, "teacher_id", true);
    if (!teacher || *teacher <= 0 || !call.conn.scalar("SELECT 1 FROM staff WHERE id = ? AND school_id = ?", {*teacher, call.schoolId()}))
      errors[prefix + "teacher_id"] = "must name a staff member of this school";
    std::string dayText = o.contains("day_of_week") && o.at("day_of_week").is_string() ? std::string(o.at("day_of_week").get_string()) : "";
    int day = dayIndex(dayText);
    // Besides being a weekday, the day must be one the school teaches: with three teaching days,
    // "Thu" is refused.
    if (day < 0 || day >= config.daysPerWeek) errors[prefix + "day_of_week"] = "must be a teaching day, Mon to Fri";
    auto period = wholeMember(o, "period", true);
    if (!period || *period < 1 || *period > config.periodsPerDay)
      errors[prefix + "period"] = fmt::format("must be a lesson from 1 to {}", config.periodsPerDay);
    const json::value* available = o.if_contains("is_available");
    if (!available || !available->is_bool()) errors[prefix + "is_available"] = "must be true or false";
    auto reason = textMember(o, "reason");
    if (!reason || reason->size() > 200) errors[prefix + "reason"] = "must be a text of at most 200 characters";
    if (!errors.empty()) return invalidFields(errors);
    // Only marking a teacher away is checked against the stored week. If the period is already
    // marked away, teacherBlocked returns that reason first, the lesson check does not run, and
    // the upsert goes ahead.
    if (!available->get_bool()) {
      std::string blocked = teacherBlocked(call.conn, call.schoolId(), *teacher, day, static_cast<int>(*period), 0, 0);
      if (blocked == "the teacher has another lesson then")
        return failure(409, code::conflict,
                       "The teacher has a lesson in that period; move it or regenerate the timetable first");
    }
    // Keyed on teacher, day and period, so posting the same period again replaces its availability
    // and reason.
    call.conn.run(
        "INSERT INTO teacher_availability (school_id, teacher_id, day_of_week, period, is_available, reason) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (teacher_id, day_of_week, period) DO UPDATE SET "
        "is_available = excluded.is_available, reason = excluded.reason",
        {call.schoolId(), *teacher, std::string(kDayKeys[day]), *period, std::int64_t{available->get_bool()}, *reason});
  }
  tx.commit();
  // A single entry answers with that teacher's rows; a list answers with every teacher's rows.
  std::int64_t teacher = items.size() == 1 ? wholeMember(items[0], "teacher_id", true).value_or(0) : 0;
  return ok(availabilityOf(call.conn, call.schoolId(), teacher));
}

// ---- custom timetables ----

json::object customJson(db::Connection& conn, const db::Query& row) {
  // `row` must be positioned on a custom_timetables row read with kCustomColumns, whose column
  // order the indexes below assume.
  std::int64_t id = row.i64(0);
  json::array slots;
  // LEFT JOINs because a slot's subject_id or teacher_id of 0 names nothing; those come back as
  // empty texts.
  db::Query q(conn,
              "SELECT c.id, c.period, c.is_break, c.start_time, c.end_time, c.subject_id, COALESCE(sb.code, ''), "
              "COALESCE(sb.name, ''), COALESCE(t.name, ''), c.form, c.stream FROM custom_timetable_slots c "
              "LEFT JOIN subjects sb ON sb.id = c.subject_id LEFT JOIN staff t ON t.id = c.teacher_id "
              "WHERE c.custom_timetable_id = ? ORDER BY c.period, c.form, c.stream");
  q.bind(1, id);
  while (q.next())
    slots.push_back(json::object{{"id", q.i64(0)}, {"period", q.i64(1)}, {"is_break", q.i64(2) != 0},
                                 {"start_time", q.text(3)}, {"end_time", q.text(4)}, {"subject_id", q.i64(5)},
                                 {"subject_code", q.text(6)}, {"subject_name", q.text(7)}, {"teacher_name", q.text(8)},
                                 {"form", q.i64(9)}, {"stream", q.text(10)}});
  return json::object{{"id", id},           {"name", row.text(1)},           {"day_name", row.text(2)},
                      {"description", row.text(3)}, {"is_active", row.i64(4) != 0}, {"slots", std::move(slots)}};
}

// The trailing space lets each caller append its WHERE clause directly.
constexpr std::string_view kCustomColumns = "SELECT id, name, day_name, description, is_active FROM custom_timetables ";

// Active timetables come first, then by name. Each one's slots are read by a nested query while
// this one stays open.
Response listCustom(Call& call) {
  json::array list;
  db::Query q(call.conn, std::string(kCustomColumns) + "WHERE school_id = ? ORDER BY is_active DESC, name");
  q.bind(1, call.schoolId());
  while (q.next()) list.push_back(customJson(call.conn, q));
  return ok(std::move(list));
}

// Scoped to the caller's school, so another school's id is answered as not found.
Response getCustom(Call& call) {
  db::Query q(call.conn, std::string(kCustomColumns) + "WHERE id = ? AND school_id = ?");
  q.bindAll({call.ids[0], call.schoolId()});
  if (!q.next()) return notFound("No such custom timetable");
  return ok(customJson(call.conn, q));
}

// ---- print ----

// The grid of one class-stream as table rows: a row per day, a column per
// lesson, with the breaks as their own columns.
void printClassStream(PdfWriter& pdf, const Config& config, const json::array& slots, const std::string& title) {
  // Titles the page for this class-stream before the grid is built.
  pdf.text(title, {14, true, false, PdfWriter::Align::Left, 6});
  std::vector<std::string> header{"Day"};
  // The code stores a break column as minus the period it follows (-2 for a break after period 2),
  // and such columns print as empty cells.
  std::vector<int> columns;  // lesson number, or 0 for a break after the previous one
  // Keyed by the period a break follows. If two breaks shared a position the later one would win,
  // but putConfig refuses that.
  std::map<int, std::string> breakAfter;
  if (config.shortBreak1After > 0) breakAfter[config.shortBreak1After] = "Break";
  if (config.shortBreak2After > 0) breakAfter[config.shortBreak2After] = "Break";
  if (config.lunchAfter > 0) breakAfter[config.lunchAfter] = "Lunch";
  for (int p = 1; p <= config.periodsPerDay; ++p) {
    // Each lesson heading carries its number and start time, such as "P3 09:40" with the defaults.
    header.push_back(fmt::format("P{} {}", p, clockText(config.periodStart(p))));
    columns.push_back(p);
    if (breakAfter.contains(p)) {
      header.push_back(breakAfter[p]);
      columns.push_back(-p);
    }
  }
  std::vector<std::vector<std::string>> rows;
  for (int d = 0; d < config.daysPerWeek; ++d) {
    std::vector<std::string> row{std::string(kDayKeys[d])};
    for (int column : columns) {
      if (column < 0) {
        row.push_back("");
        continue;
      }
      std::string cell = "-";
      // Scans every slot for each cell. When more than one slot matches, the last one fills the
      // cell, and an empty lesson stays "-".
      for (const json::value& v : slots) {
        const json::object& s = v.get_object();
        // Matches on the full day name and the period number, as slotsJson writes them.
        if (s.at("day").as_string() == kDayNames[d] && s.at("period").as_int64() == column)
          cell = fmt::format("{}\n{}", std::string(s.at("subject_code").as_string()), std::string(s.at("teacher_name").as_string()));
      }
      row.push_back(cell);
    }
    rows.push_back(std::move(row));
  }
  pdf.table(header, rows);
}

// GET timetable/print?form=N&stream=name: that class-stream's week (every
// stream of the form without a stream; the whole school without a form), one
// class-stream a page.
Response printTimetable(Call& call) {
  auto query = queryOf(call);
  if (!query) return badQuery();
  std::int64_t form = 0;
  // A missing or empty form means every form (0).
  if (auto it = query->find("form"); it != query->end() && !it->second.empty()) {
    auto parsed = parseWhole(it->second);
    if (!parsed || *parsed < 0) return invalidFields({{"form", "must be a class level (a whole number)"}});
    form = *parsed;
  }
  std::string stream = query->contains("stream") ? query->at("stream") : "";
  Config config = loadConfig(call.conn, call.schoolId());
  std::vector<std::tuple<std::int64_t, std::string, std::string>> groups;  // level, class name, stream
  {
    // Pairs every class with every stream of the school, narrowed by form and stream name when
    // given. Each pair becomes one page.
    db::Query q(call.conn,
                "SELECT c.level, c.name, st.name FROM classes c, streams st WHERE c.school_id = ? AND st.school_id = c.school_id "
                "AND (? = 0 OR c.level = ?) AND (? = '' OR st.name = ? COLLATE NOCASE) ORDER BY c.level, st.name");
    // form and stream are each bound twice so that 0 or "" switches its filter off.
    q.bindAll({call.schoolId(), form, form, stream, stream});
    while (q.next()) groups.emplace_back(q.i64(0), q.text(1), q.text(2));
  }
  // Nothing to print, for example an unknown stream name.
  if (groups.empty()) return notFound("No class or stream matches");
  std::string schoolName;
  {
    db::Query q(call.conn, "SELECT name FROM schools WHERE id = ?");
    q.bind(1, call.schoolId());
    if (q.next()) schoolName = q.text(0);
  }
  PdfWriter pdf;
  bool first = true;
  // Starts a new page before every pair but the first.
  for (const auto& [level, className, streamName] : groups) {
    if (!first) pdf.newPage();
    first = false;
    pdf.heading(schoolName);
    pdf.text(fmt::format("Lessons from {} to {}", clockText(config.startMinutes), clockText(config.dayEnd())),
             {10, false, true, PdfWriter::Align::Centre, 8});
    // Lessons are picked by class level and stream name rather than by class id.
    json::array slots = slotsJson(call.conn, call.schoolId(), config, " AND c.level = ? AND st.name = ?", {level, streamName});
    printClassStream(pdf, config, slots, fmt::format("{} {} — Timetable", className, streamName));
  }
  auto bytes = pdf.finish();
  if (!bytes) return failure(500, code::internal, "The timetable could not be printed");
  // A form and stream give a name such as "timetable-form-2-East.pdf". The name then passes
  // through safeFileName.
  std::string name = form > 0 ? fmt::format("timetable-form-{}{}.pdf", form, stream.empty() ? "" : "-" + stream) : "timetable.pdf";
  return sendDocument({"application/pdf", safeFileName(name), std::move(*bytes)});
}

// ---- the demo ----

void seedTimetable(db::Connection& conn, const DemoSchool& school) {
  // Builds the demo school's timetable data in dependency order: settings, lesson counts, staff,
  // assignments, doubles, availability and special days. It generates the week last.
  const std::int64_t id = school.id;
  // Ten 40-minute lessons from 08:00, tea breaks after the 2nd and 4th, lunch after the 7th.
  conn.run("INSERT INTO timetable_config VALUES (?, 10, 5, 480, 40, 2, 4, 7, 20, 60)", {id});
  // Throws when a lookup finds nothing, so a subject, class or role missing from the core seed
  // stops the demo seed instead of storing id 0.
  auto idOf = [&](std::string_view sql, const std::vector<db::Value>& params) {
    auto v = conn.scalar(sql, params);
    if (!v) throw std::runtime_error("timetable seed: missing " + std::string(sql));
    return *v;
  };
  auto subject = [&](std::string_view name) { return idOf("SELECT id FROM subjects WHERE school_id = ? AND name = ?", {id, std::string(name)}); };
  auto classOf = [&](int level) { return idOf("SELECT id FROM classes WHERE school_id = ? AND level = ?", {id, std::int64_t{level}}); };

  // Forms 1 and 2 take eleven subjects: a lighter week keeps it inside fifty lessons.
  conn.run("UPDATE class_subjects SET lessons_per_week = 4 WHERE school_id = ? AND class_id IN (?, ?) AND lessons_per_week > 4",
           {id, classOf(1), classOf(2)});
  // Must follow the cap above. The cap lowers any count above 4 to 4, so running this first would
  // bring these two subjects back down to 4.
  conn.run("UPDATE class_subjects SET lessons_per_week = 5 WHERE school_id = ? AND class_id IN (?, ?) AND subject_id IN (?, ?)",
           {id, classOf(1), classOf(2), subject("Mathematics"), subject("English")});

  // Enough teachers that nobody carries more than a full week: each subject's
  // teachers take the class-streams in turn.
  std::int64_t teacherRole = idOf("SELECT id FROM roles WHERE school_id = ? AND name = 'Teacher'", {id});
  // A new staff member: a display name, the local part of a mail address, and a subject.
  struct NewTeacher {
    std::string_view name, email, subject;
  };
  // The local parts are joined with the school's mail domain when the rows are inserted.
  const std::array<NewTeacher, 11> extra = {{
      {"Ruth Njeri Mwangi", "r.mwangi", "Mathematics"},
      {"Daniel Kiptoo Ruto", "d.ruto", "Mathematics"},
      {"Faith Atieno Okoth", "f.okoth", "English"},
      {"Moses Wekesa Simiyu", "m.simiyu", "Kiswahili"},
      {"Beatrice Moraa Nyamweya", "b.nyamweya", "Chemistry"},
      {"Collins Mutiso Musyoka", "c.musyoka", "Physics"},
      {"Janet Wairimu Ndungu", "j.ndungu", "Biology"},
      {"Hassan Omar Said", "h.said", "Geography"},
      {"Purity Chepkoech Langat", "p.langat", "CRE"},
      {"Kevin Otieno Ochieng", "k.ochieng", "Agriculture"},
      {"Grace Mumbua Kyalo", "g.kyalo", "Business Studies"},
  }};
  // New staff reuse the password hash of an existing teacher of the school, or an empty text when
  // there is none.
  std::string passwordHash;
  {
    db::Query q(conn, "SELECT password_hash FROM staff WHERE school_id = ? AND role_id = ? LIMIT 1");
    q.bindAll({id, teacherRole});
    if (q.next()) passwordHash = q.text(0);
  }
  // Each new staff member gets the Teacher role and an empty phone.
  for (const auto& t : extra)
    conn.run("INSERT INTO staff (school_id, name, email, phone, role_id, password_hash) VALUES (?, ?, ?, '', ?, ?)",
             {id, std::string(t.name), fmt::format("{}@tumainihills.sc.ke", t.email), teacherRole, passwordHash});

  // Who teaches each subject, in turn over the class-streams.
  std::map<std::string, std::vector<std::string>, std::less<>> teachersOf = {
      {"Mathematics", {"Peter Mwiti Kirimi", "Ruth Njeri Mwangi", "Daniel Kiptoo Ruto"}},
      {"English", {"Mary Akinyi Ouma", "Faith Atieno Okoth"}},
      {"Kiswahili", {"James Kiprono Korir", "Moses Wekesa Simiyu"}},
      {"Biology", {"Halima Abdi Hassan", "Janet Wairimu Ndungu"}},
      {"Chemistry", {"Agnes Nyaboke Mogaka", "Beatrice Moraa Nyamweya"}},
      {"Physics", {"Joseph Omondi Owino", "Collins Mutiso Musyoka"}},
      {"Geography", {"David Wafula Barasa", "Hassan Omar Said"}},
      {"History & Government", {"David Wafula Barasa", "Hassan Omar Said"}},
      {"CRE", {"Purity Chepkoech Langat"}},
      {"Business Studies", {"Lucy Wambui Gitonga", "Grace Mumbua Kyalo"}},
      {"Agriculture", {"Kevin Otieno Ochieng"}},
      {"Computer Studies", {"Lucy Wambui Gitonga"}},
  };
  // Maps every staff name to its id, so the teacher lists above can name people. A repeated name
  // keeps the last id read.
  std::map<std::string, std::int64_t, std::less<>> staff;
  {
    db::Query q(conn, "SELECT id, name FROM staff WHERE school_id = ?");
    q.bind(1, id);
    while (q.next()) staff[q.text(1)] = q.i64(0);
  }
  // The whole-class assignments of the core seed give way to one teacher per class-stream.
  conn.run("DELETE FROM teacher_assignments WHERE school_id = ?", {id});
  // One counter per subject name, advanced each time that subject is assigned.
  std::map<std::string, std::size_t, std::less<>> turn;
  {
    // Every class paired with every stream of the school, and each subject the class takes for all
    // streams (0) or for that stream.
    db::Query q(conn,
                "SELECT c.id, st.id, sb.name FROM classes c JOIN streams st ON st.school_id = c.school_id "
                "JOIN class_subjects cs ON cs.class_id = c.id AND cs.stream_id IN (0, st.id) JOIN subjects sb ON sb.id = cs.subject_id "
                "WHERE c.school_id = ? ORDER BY c.level, st.name, sb.name");
    q.bind(1, id);
    // All rows are collected first, so the inserts run after the query has finished.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> rows;
    while (q.next()) rows.emplace_back(q.i64(0), q.i64(1), q.text(2));
    for (const auto& [classId, streamId, name] : rows) {
      auto it = teachersOf.find(name);
      // A subject with no listed teachers gets no assignment for any class-stream.
      if (it == teachersOf.end()) continue;
      // Round robin: with two teachers, the first, third and fifth class-streams to take the
      // subject get the first teacher and the others the second. staff.at throws if a listed name
      // has no staff row.
      const std::string& teacher = it->second[turn[name]++ % it->second.size()];
      // OR IGNORE skips a duplicate assignment instead of failing the seed.
      conn.run("INSERT OR IGNORE INTO teacher_assignments (school_id, teacher_id, subject_id, class_id, stream_id) VALUES (?, ?, ?, ?, ?)",
               {id, staff.at(teacher), subject(name), classId, streamId});
    }
  }

  // Doubles for the practical sciences in the upper forms.
  for (int level : {3, 4})
    for (std::string_view s : {"Chemistry", "Biology", "Physics"})
      conn.run("INSERT INTO double_lessons (school_id, class_id, stream_id, subject_id, doubles_per_week) VALUES (?, ?, 0, ?, 1)",
               {id, classOf(level), subject(s)});

  // Some teachers are away at times.
  struct Away {
    // The day as a kDayKeys text, stored unchanged in day_of_week.
    std::string_view teacher, day;
    // The inclusive range of periods the teacher is away.
    int from, to;
    std::string_view reason;
  };
  const std::array<Away, 4> away = {{
      {"Peter Mwiti Kirimi", "Mon", 1, 2, "Heads the Monday staff briefing"},
      {"Halima Abdi Hassan", "Fri", 8, 10, "County science congress committee"},
      {"Mary Akinyi Ouma", "Wed", 9, 10, "Drama club rehearsals"},
      {"Lucy Wambui Gitonga", "Thu", 1, 3, "Computer laboratory maintenance"},
  }};
  // Writes one row for each of periods 1 to 10. Periods inside [from, to] are unavailable and
  // carry the reason; the rest are available with an empty reason. For 8 to 10, periods 8, 9 and
  // 10 are blocked.
  for (const Away& a : away) {
    for (int p = 1; p <= 10; ++p)
      conn.run("INSERT INTO teacher_availability (school_id, teacher_id, day_of_week, period, is_available, reason) VALUES (?, ?, ?, ?, ?, ?)",
               {id, staff.at(std::string(a.teacher)), std::string(a.day), std::int64_t{p},
                std::int64_t{p < a.from || p > a.to}, p < a.from || p > a.to ? std::string() : std::string(a.reason)});
  }

  // Two special days.
  conn.run("INSERT INTO custom_timetables (school_id, name, day_name, description, is_active) VALUES (?, ?, ?, ?, 1)",
           {id, "Sports Day", "Friday", "Shortened lessons in the morning, inter-house games after break"});
  // The new timetable's id, used to attach its slots below.
  std::int64_t sports = conn.lastInsertId();
  // Each tuple holds a period, whether it is a break, the start and end texts, and a subject name
  // (empty for the break).
  const std::array<std::tuple<int, bool, std::string_view, std::string_view, std::string_view>, 5> sportsSlots = {{
      {1, false, "08:00", "08:30", "Mathematics"},
      {2, false, "08:30", "09:00", "English"},
      {3, false, "09:00", "09:30", "Kiswahili"},
      {4, true, "09:30", "10:00", ""},
      {5, false, "10:00", "13:00", "Physical Education"},
  }};
  for (const auto& [period, isBreak, from, to, subjectName] : sportsSlots) {
    // Unlike subject(), a missing or empty name yields 0 (no subject) instead of throwing.
    std::int64_t subjectId = subjectName.empty() ? 0 : conn.scalar("SELECT id FROM subjects WHERE school_id = ? AND name = ?", {id, std::string(subjectName)}).value_or(0);
    // Every slot is for form 2 stream East and names no teacher, so teacher_id keeps its default
    // of 0.
    conn.run("INSERT INTO custom_timetable_slots (custom_timetable_id, period, is_break, start_time, end_time, subject_id, form, stream) "
             "VALUES (?, ?, ?, ?, ?, ?, 2, 'East')",
             {sports, std::int64_t{period}, std::int64_t{isBreak}, std::string(from), std::string(to), subjectId});
  }
  // Stored inactive, so listCustom lists it after the active ones.
  conn.run("INSERT INTO custom_timetables (school_id, name, day_name, description, is_active) VALUES (?, ?, ?, ?, 0)",
           {id, "Prize-Giving Day", "Saturday", "Morning lessons only; parents arrive at eleven"});
  std::int64_t prize = conn.lastInsertId();
  // Three back-to-back 40-minute slots from 08:00: period 1 runs from 08:00 to 08:40, and period 3
  // from 09:20 to 10:00.
  for (int p = 1; p <= 3; ++p)
    conn.run("INSERT INTO custom_timetable_slots (custom_timetable_id, period, start_time, end_time, subject_id, teacher_id, form, stream) "
             "VALUES (?, ?, ?, ?, ?, ?, 4, 'West')",
             {prize, std::int64_t{p}, clockText(480 + (p - 1) * 40), clockText(480 + p * 40),
              subject(p == 1 ? "Mathematics" : p == 2 ? "English" : "Chemistry"),
              staff.at(p == 1 ? "Peter Mwiti Kirimi" : p == 2 ? "Mary Akinyi Ouma" : "Agnes Nyaboke Mogaka")});

  // Runs last so the generation sees the settings, assignments, doubles and availability written
  // above.
  generateNow(conn, id);
}

}  // namespace

void addTimetableArea(Router& router) {
  // Reading views needs the view permission, and changes need edit. Clearing the week alone needs
  // the delete permission.
  auto view = Gate::perm("timetable", "view");
  auto edit = Gate::perm("timetable", "edit");
  router.add("GET", "/edu/api/v1/timetable", view, getTimetable);
  router.add("GET", "/edu/api/v1/timetable/config", view, getConfig);
  router.add("PUT", "/edu/api/v1/timetable/config", edit, putConfig);
  router.add("DELETE", "/edu/api/v1/timetable/clear", Gate::perm("timetable", "delete"), clearTimetable);
  router.add("GET", "/edu/api/v1/timetable/block", view, getBlockTimetable);
  router.add("PUT", "/edu/api/v1/timetable/slot", edit, putSlot);
  router.add("GET", "/edu/api/v1/timetable/double-lessons", view, getDoubleLessons);
  router.add("PUT", "/edu/api/v1/timetable/double-lessons", edit, putDoubleLessons);
  router.add("GET", "/edu/api/v1/timetable/teacher/{id}", view, getTeacherTimetable);
  router.add("GET", "/edu/api/v1/timetable/class", view, getClassTimetable);
  router.add("GET", "/edu/api/v1/timetable/school", view, getSchoolTimetable);
  router.add("GET", "/edu/api/v1/timetable/custom", view, listCustom);
  router.add("GET", "/edu/api/v1/timetable/custom/{id}", view, getCustom);
  router.add("GET", "/edu/api/v1/timetable/restrictions/teacher-availability", view, getAvailability);
  router.add("POST", "/edu/api/v1/timetable/restrictions/teacher-availability", edit, postAvailability);
  router.add("GET", "/edu/api/v1/timetable/print", view, printTimetable);
  // The generation endpoints are registered after these, under the same router.
  addGenerationRoutes(router);
}

// The entry point for the demo seed; it forwards to the file-local seedTimetable.
void seedTimetableDemo(db::Connection& conn, const DemoSchool& school) { seedTimetable(conn, school); }

// ---- the dashboard ----

json::object timetableDashboard(db::Connection& conn, std::int64_t schoolId, std::chrono::system_clock::time_point now) {
  // Builds the dashboard figures for the instant `now`, read in the school's clock.
  Config config = loadConfig(conn, schoolId);
  // Counts stored rows, so a double lesson counts as two.
  std::int64_t total = conn.scalar("SELECT COUNT(*) FROM timetable_slots WHERE school_id = ?", {schoolId}).value_or(0);
  SchoolTime t = schoolTime(now);
  int period = 0;
  // Finds the lesson running now, if any. Breaks fall between lessons, so during one period stays
  // 0. With the defaults, 09:30 (570) lies after period 2 ends at 560 and before period 3 starts
  // at 580.
  for (int p = 1; p <= config.periodsPerDay; ++p)
    if (t.minutes >= config.periodStart(p) && t.minutes < config.periodEnd(p)) period = p;
  // Outside the day when the weekday is not a taught day, or the time is before the first lesson
  // or at or after the last one's end. A break inside the day is not after hours; it just has no
  // live lessons.
  bool afterHours = t.weekday >= config.daysPerWeek || t.minutes < config.startMinutes || t.minutes >= config.dayEnd();
  json::array live;
  if (!afterHours && period > 0) {
    db::Query q(conn,
                "SELECT t.name, c.name, st.name, sb.name FROM timetable_slots s JOIN staff t ON t.id = s.teacher_id "
                "JOIN classes c ON c.id = s.class_id JOIN streams st ON st.id = s.stream_id JOIN subjects sb ON sb.id = s.subject_id "
                "WHERE s.school_id = ? AND s.day = ? AND s.period = ? ORDER BY c.level, st.name");
    // The weekday is compared directly with the stored slot day.
    q.bindAll({schoolId, std::int64_t{t.weekday}, std::int64_t{period}});
    while (q.next())
      live.push_back(json::object{{"teacher_name", q.text(0)},
                                  {"class", q.text(1) + " " + q.text(2)},
                                  {"subject", q.text(3)},
                                  {"status", "In session"}});
  }
  // live_allocs is empty after hours and during breaks.
  return json::object{{"total_slots", total}, {"is_after_hours", afterHours}, {"live_allocs", std::move(live)}};
}

}  // namespace corvalen::server
