// Generation: the school read into the generator's terms, the run on a
// background thread with its status (stored, and sent as "timetable_status"
// events at least every second), and the week stored in one transaction at
// the end. A failed run keeps the old timetable.
#include <boost/json.hpp>
#include <fmt/format.h>
#include <map>
#include <set>

#include "areas/timetable/timetable.hpp"
#include "common/log.hpp"
#include "envelope.hpp"

namespace corvalen::server::timetable {
namespace json = boost::json;

namespace {

// A run that has not reported for this long is taken as dead (a server that
// stopped while generating), so a new one may start.
constexpr std::int64_t kStaleSeconds = 60;
// Minimum gap between progress writes and events from the background run; progress offers that
// come sooner after the last write are dropped.
constexpr auto kEventInterval = std::chrono::milliseconds(500);

// Unix time in seconds; the heartbeat column holds this value and is compared against
// kStaleSeconds.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// UTC time as ISO 8601 text, used for started_at and finished_at; gmtime_r is the POSIX re-entrant
// form, so concurrent runs do not share a buffer.
std::string nowText() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

// Every class of the school is paired with every stream of the school, ordered by level, class
// name and stream name. A pair's position in sp.classStreams becomes the class-stream index that
// the Problem, its requirements and the solution all use.
SchoolProblem readProblem(db::Connection& conn, std::int64_t schoolId, const Config& config) {
  SchoolProblem sp;
  Problem& p = sp.problem;
  p.week = config.week();
  {
    db::Query q(conn,
                "SELECT c.id, st.id, c.level, c.name, st.name FROM classes c JOIN streams st ON st.school_id = c.school_id "
                "WHERE c.school_id = ? ORDER BY c.level, c.name, st.name");
    q.bind(1, schoolId);
    while (q.next())
      sp.classStreams.push_back({q.i64(0), q.i64(1), static_cast<int>(q.i64(2)), q.text(3), q.text(4)});
  }
  p.classStreams = static_cast<int>(sp.classStreams.size());
  // Maps (classId, streamId) back to the class-stream index, so rows keyed by database ids can be
  // spread over the pairs.
  std::map<std::pair<std::int64_t, std::int64_t>, int> indexOf;
  for (std::size_t i = 0; i < sp.classStreams.size(); ++i)
    indexOf[{sp.classStreams[i].classId, sp.classStreams[i].streamId}] = static_cast<int>(i);

  // Restricted subjects are taught only in the streams the restrictions name.
  std::map<std::pair<std::int64_t, std::int64_t>, std::set<std::int64_t>> allowed;  // (class, subject) -> streams
  {
    db::Query q(conn, "SELECT class_id, subject_id, stream_id FROM subject_restrictions WHERE school_id = ?");
    q.bind(1, schoolId);
    while (q.next()) allowed[{q.i64(0), q.i64(1)}].insert(q.i64(2));
  }
  // A (class, subject) with no restriction rows is taught in every stream, and a restriction row
  // with stream 0 also opens every stream.
  auto taught = [&](std::int64_t classId, std::int64_t subjectId, std::int64_t streamId) {
    auto it = allowed.find({classId, subjectId});
    return it == allowed.end() || it->second.contains(0) || it->second.contains(streamId);
  };

  // Each class-stream's lessons per week by subject; a stream's own figure
  // overrides the class's common one.
  std::map<std::pair<int, std::int64_t>, int> lessons;  // (class-stream, subject)
  {
    // Ordering by stream_id puts class-wide rows (stream 0) first, so a stream's own row written
    // later overwrites the common figure. For example, class 5 with maths at 4 and a stream 2 row
    // at 6 gives stream 2 six lessons and every other stream four.
    db::Query q(conn,
                "SELECT class_id, stream_id, subject_id, lessons_per_week FROM class_subjects WHERE school_id = ? "
                "ORDER BY stream_id");
    q.bind(1, schoolId);
    while (q.next()) {
      std::int64_t classId = q.i64(0), streamId = q.i64(1), subjectId = q.i64(2);
      int count = static_cast<int>(q.i64(3));
      for (const auto& [key, index] : indexOf) {
        // A stream 0 row applies to every stream of the class; a stream row applies only to its
        // own pair.
        if (key.first != classId || (streamId != 0 && key.second != streamId)) continue;
        if (!taught(classId, subjectId, key.second)) continue;
        lessons[{index, subjectId}] = count;
      }
    }
  }
  std::map<std::pair<int, std::int64_t>, int> doubles;
  {
    // Uses the same stream-0-first precedence as lessons, so a stream's own double count overrides
    // the class-wide one.
    db::Query q(conn, "SELECT class_id, stream_id, subject_id, doubles_per_week FROM double_lessons WHERE school_id = ? ORDER BY stream_id");
    q.bind(1, schoolId);
    while (q.next())
      for (const auto& [key, index] : indexOf)
        if (key.first == q.i64(0) && (q.i64(1) == 0 || key.second == q.i64(1)))
          doubles[{index, q.i64(2)}] = static_cast<int>(q.i64(3));
  }

  // Teachers come only from assignments (a stream's own before the class's),
  // the least loaded first, so the week's work is shared out.
  struct Candidate {
    std::int64_t teacher;
    bool ownStream;
  };
  // Keyed by class, stream (0 for a class-wide assignment) and subject; only active staff are
  // included, in teacher_id order.
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::vector<Candidate>> candidates;  // class, stream, subject
  {
    db::Query q(conn,
                "SELECT a.class_id, a.stream_id, a.subject_id, a.teacher_id FROM teacher_assignments a "
                "JOIN staff s ON s.id = a.teacher_id AND s.is_active = 1 WHERE a.school_id = ? ORDER BY a.teacher_id");
    q.bind(1, schoolId);
    while (q.next()) candidates[{q.i64(0), q.i64(1), q.i64(2)}].push_back({q.i64(3), q.i64(1) != 0});
  }
  std::map<std::int64_t, int> load;
  // Walks the requirements in (class-stream index, subject) order, so teacher loads build up in
  // that order and earlier requirements see lighter loads.
  for (const auto& [key, count] : lessons) {
    const auto& cs = sp.classStreams[key.first];
    std::vector<Candidate> options;
    if (auto it = candidates.find({cs.classId, cs.streamId, key.second}); it != candidates.end()) options = it->second;
    // Class-wide assignments are used only when the stream has none of its own for this subject.
    if (options.empty())
      if (auto it = candidates.find({cs.classId, 0, key.second}); it != candidates.end()) options = it->second;
    std::int64_t teacher = 0;
    // Picks the candidate with the lowest load so far, and a tie keeps the earlier one, which has
    // the lower teacher_id. For example, with loads A=10 and B=6, B takes the requirement and its
    // load grows by count.
    for (const Candidate& c : options)
      if (teacher == 0 || load[c.teacher] < load[teacher]) teacher = c.teacher;
    // Teacher 0 means no active assigned teacher. The requirement is still added so that the
    // generator reports it as unplaced.
    if (teacher != 0) load[teacher] += count;
    int d = 0;
    if (auto it = doubles.find(key); it != doubles.end()) d = it->second;
    p.requirements.push_back({key.first, key.second, teacher, count, d});
  }

  {
    // Only unavailable marks are read. A day text that matches none of the week's day keys, or a
    // period outside 1..periodsPerDay, adds nothing.
    db::Query q(conn, "SELECT teacher_id, day_of_week, period FROM teacher_availability WHERE school_id = ? AND is_available = 0");
    q.bind(1, schoolId);
    while (q.next()) {
      std::string day = q.text(1);
      int period = static_cast<int>(q.i64(2));
      for (int d = 0; d < p.week.days; ++d)
        if (kDayKeys[d] == day && period >= 1 && period <= p.week.periodsPerDay)
          p.unavailable.emplace_back(q.i64(0), p.week.slotOf(d, period));
    }
  }
  return sp;
}

namespace {

// Builds one JSON row per unplaced requirement, looking names up with one query each. A missing
// row gives an empty name, and teacher 0 gives an empty teacher.
json::array unplacedJson(db::Connection& conn, const SchoolProblem& sp, const Solution& solution) {
  auto nameOf = [&](std::string_view table, std::int64_t id) {
    db::Query q(conn, fmt::format("SELECT name FROM {} WHERE id = ?", table));
    q.bind(1, id);
    return q.next() ? q.text(0) : std::string();
  };
  json::array list;
  for (const Unplaced& u : solution.unplaced) {
    const Requirement& r = sp.problem.requirements[u.requirement];
    const auto& cs = sp.classStreams[r.classStream];
    list.push_back(json::object{{"class", cs.className},
                                {"class_id", cs.classId},
                                {"form", cs.level},
                                {"stream", cs.streamName},
                                {"subject", nameOf("subjects", r.subjectId)},
                                {"subject_id", r.subjectId},
                                {"teacher", r.teacherId ? nameOf("staff", r.teacherId) : ""},
                                {"teacher_id", r.teacherId},
                                {"lessons_missing", u.lessons},
                                {"reason", u.reason}});
  }
  return list;
}

// Replaces the school's stored week with the solution.
void store(db::Connection& conn, std::int64_t schoolId, const SchoolProblem& sp, const Solution& solution) {
  const Week& week = sp.problem.week;
  // The school's whole week is cleared before the solution is inserted, so slots from the previous
  // run never survive next to new ones.
  conn.run("DELETE FROM timetable_slots WHERE school_id = ?", {schoolId});
  for (const Placement& pl : solution.placements) {
    const Requirement& r = sp.problem.requirements[pl.requirement];
    const auto& cs = sp.classStreams[r.classStream];
    // A double writes two rows, at its start slot and the next one, both flagged is_double and
    // both with the start slot's day.
    for (int k = 0; k < (pl.isDouble ? 2 : 1); ++k)
      conn.run(
          "INSERT INTO timetable_slots (school_id, day, period, class_id, stream_id, subject_id, teacher_id, is_double) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {schoolId, std::int64_t{week.dayOf(pl.slot)}, std::int64_t{week.periodOf(pl.slot + k)}, cs.classId, cs.streamId,
           r.subjectId, r.teacherId, std::int64_t{pl.isDouble}});
  }
}

void writeStatus(db::Connection& conn, std::int64_t schoolId, std::string_view status, int placed, int total,
                 const json::array& unplaced, std::string_view message, bool finished) {
  // The heartbeat is refreshed on every write. finished_at changes only when finished is true, so
  // progress updates leave it as claim set it.
  conn.run(
      "UPDATE timetable_runs SET status = ?, placed = ?, total = ?, unplaced = ?, message = ?, heartbeat = ?, "
      "finished_at = CASE WHEN ? THEN ? ELSE finished_at END WHERE school_id = ?",
      {std::string(status), std::int64_t{placed}, std::int64_t{total}, json::serialize(unplaced), std::string(message),
       nowSeconds(), std::int64_t{finished}, nowText(), schoolId});
}

// Claims the school's run; false when one is already going.
bool claim(db::Connection& conn, std::int64_t schoolId) {
  // Makes sure the school has a run row, so the conditional UPDATE below has a row to match.
  conn.run("INSERT OR IGNORE INTO timetable_runs (school_id, status) VALUES (?, 'idle')", {schoolId});
  // Takes over a row that is not generating, or one whose heartbeat is older than kStaleSeconds;
  // for example, a heartbeat 100 s old is taken over. It returns true only when exactly one row
  // changed.
  return conn.run(
             "UPDATE timetable_runs SET status = 'generating', placed = 0, total = 0, unplaced = '[]', message = '', "
             "started_at = ?, finished_at = '', heartbeat = ? WHERE school_id = ? AND (status != 'generating' OR heartbeat < ?)",
             {nowText(), nowSeconds(), schoolId, nowSeconds() - kStaleSeconds}) == 1;
}

Solution solveAndStore(db::Connection& conn, std::int64_t schoolId, const SchoolProblem& sp, const Progress& progress,
                       const std::atomic<bool>* stopping) {
  // Works on a copy so the stop flag can be attached without touching sp.
  Problem problem = sp.problem;
  problem.stop = stopping;
  Solution solution = generate(problem, progress);
  // A stopped run throws before anything is written, so its partial week is never stored.
  if (stopping && *stopping) throw std::runtime_error("the server stopped during generation");
  // The delete, the inserts and the completed status are committed together.
  db::Transaction tx(conn);
  store(conn, schoolId, sp, solution);
  writeStatus(conn, schoolId, "completed", solution.placedLessons, solution.totalLessons, unplacedJson(conn, sp, solution),
              solution.unplaced.empty() ? "" : "Some lessons could not be placed", true);
  tx.commit();
  return solution;
}

// POST timetable/generate: answers at once; the week is worked out on a
// background thread. A second request while one runs is refused.
Response startGeneration(Call& call) {
  // Reads the problem before claiming, so a read that throws leaves the run row unchanged.
  std::int64_t schoolId = call.schoolId();
  Config config = loadConfig(call.conn, schoolId);
  SchoolProblem sp = readProblem(call.conn, schoolId, config);
  if (!claim(call.conn, schoolId))
    return failure(409, code::conflict, "A timetable is already being generated for this school");
  Services* services = &call.services;
  // The snapshot of the newly claimed row is both the first event and the body of the 202
  // response.
  auto started = statusJson(call.conn, schoolId);
  services->publish(schoolId, "timetable_status", started);
  // The worker owns sp by move and opens its own connection from services->db, since call.conn
  // serves the request.
  auto work = [services, schoolId, sp = std::move(sp)](const std::atomic<bool>& stopping) {
    auto conn = services->db->connection();
    // Starting one interval back lets the first progress call through at once.
    auto last = std::chrono::steady_clock::now() - kEventInterval;
    auto progress = [&](int placed, int total) {
      auto now = std::chrono::steady_clock::now();
      if (now - last < kEventInterval) return;
      last = now;
      writeStatus(*conn, schoolId, "generating", placed, total, {}, "", false);
      services->publish(schoolId, "timetable_status", statusJson(*conn, schoolId));
    };
    try {
      solveAndStore(*conn, schoolId, sp, progress, &stopping);
    } catch (const std::exception& e) {
      log::line(fmt::format("[server] timetable generation for school {} failed: {}", schoolId, e.what()));
      try {
        writeStatus(*conn, schoolId, "failed", 0, 0, {}, "The timetable could not be generated; the previous one is kept", true);
      } catch (const std::exception&) {
      }
    }
    // Sends the final status for both outcomes; a failure here is ignored.
    try {
      services->publish(schoolId, "timetable_status", statusJson(*conn, schoolId));
    } catch (const std::exception&) {
    }
  };
  // Without a background runner, the work runs inline with a flag that never stops it. The
  // response still carries the snapshot taken before the run.
  if (services->background) {
    services->background->run(std::move(work));
  } else {
    std::atomic<bool> never{false};
    work(never);
  }
  return ok(std::move(started), 202);
}

Response getStatus(Call& call) { return ok(statusJson(call.conn, call.schoolId())); }

}  // namespace

// With no run row, the status is idle with zero counts and an empty list.
json::object statusJson(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn,
              "SELECT status, placed, total, unplaced, message, started_at, finished_at, heartbeat FROM timetable_runs "
              "WHERE school_id = ?");
  q.bind(1, schoolId);
  if (!q.next())
    return json::object{{"status", "idle"}, {"progress", 0}, {"placed", 0}, {"total", 0}, {"unplaced", json::array{}}};
  std::string status = q.text(0);
  // A generating row whose heartbeat has gone stale is reported as failed; the stored row is not
  // changed.
  if (status == "generating" && q.i64(7) < nowSeconds() - kStaleSeconds) status = "failed";
  std::int64_t placed = q.i64(1), total = q.i64(2);
  json::error_code ec;
  json::value unplaced = json::parse(q.text(3), ec);
  // Unreadable or non-array unplaced text is treated as an empty list.
  if (ec || !unplaced.is_array()) unplaced = json::array{};
  std::int64_t missing = 0;
  // lessons_unplaced is the sum of lessons_missing over the rows.
  for (const json::value& u : unplaced.as_array()) missing += u.at("lessons_missing").as_int64();
  // Progress is an integer percent, so 37 placed of 120 gives 3700/120 = 30. When total is 0, it
  // is 100 only for a completed run.
  return json::object{{"status", status},
                      {"progress", total > 0 ? placed * 100 / total : (status == "completed" ? 100 : 0)},
                      {"placed", placed},
                      {"total", total},
                      {"lessons_unplaced", missing},
                      {"unplaced", std::move(unplaced)},
                      {"message", q.text(4)},
                      {"started_at", q.text(5)},
                      {"finished_at", q.text(6)}};
}

// True only for a generating row whose heartbeat is fresh; a stale run counts as not generating.
bool generating(db::Connection& conn, std::int64_t schoolId) {
  return conn.scalar("SELECT 1 FROM timetable_runs WHERE school_id = ? AND status = 'generating' AND heartbeat >= ?",
                     {schoolId, nowSeconds() - kStaleSeconds})
      .has_value();
}

// Runs the whole generation on the caller's thread and connection, with no transaction, no
// progress events and no stop flag.
void generateNow(db::Connection& conn, std::int64_t schoolId) {
  SchoolProblem sp = readProblem(conn, schoolId, loadConfig(conn, schoolId));
  claim(conn, schoolId);
  Problem problem = sp.problem;
  Solution solution = generate(problem);
  store(conn, schoolId, sp, solution);
  writeStatus(conn, schoolId, "completed", solution.placedLessons, solution.totalLessons, unplacedJson(conn, sp, solution),
              solution.unplaced.empty() ? "" : "Some lessons could not be placed", true);
}

// Starting a run needs timetable edit permission; reading its status needs view.
void addGenerationRoutes(Router& router) {
  router.add("POST", "/edu/api/v1/timetable/generate", Gate::perm("timetable", "edit"), startGeneration);
  router.add("GET", "/edu/api/v1/timetable/generate/status", Gate::perm("timetable", "view"), getStatus);
}

}  // namespace corvalen::server::timetable
