// Lesson observation: the signed-in member observes a colleague's lesson
// against the ten seeded criteria, shares the result, and the observed teacher
// acknowledges it. Share and reopen belong to the observer, acknowledging to
// the observed teacher; the school's owner and its principal may do all three.
#include <boost/json.hpp>
#include <fmt/format.h>

#include "areas/operations/body.hpp"
#include "areas/teaching/teaching.hpp"
#include "resource.hpp"

namespace corvalen::server {
namespace json = boost::json;
using operations::BodyReader;

// Each criterion is its own rating row, deleted together with its observation. Deleting an
// observer, subject or class sets the reference to NULL, which kSelect turns into 0 and an empty
// name.
const std::vector<std::string> kObservationMigrations = {
    R"sql(
CREATE TABLE lesson_observations (
  id INTEGER PRIMARY KEY,
  school_id INTEGER NOT NULL REFERENCES schools(id) ON DELETE CASCADE,
  teacher_id INTEGER NOT NULL REFERENCES staff(id) ON DELETE CASCADE,
  observer_id INTEGER REFERENCES staff(id) ON DELETE SET NULL,
  subject_id INTEGER REFERENCES subjects(id) ON DELETE SET NULL,
  class_id INTEGER REFERENCES classes(id) ON DELETE SET NULL,
  stream TEXT NOT NULL DEFAULT '',
  date TEXT NOT NULL DEFAULT '',
  term INTEGER NOT NULL,
  year INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  lesson_topic TEXT NOT NULL DEFAULT '',
  duration TEXT NOT NULL DEFAULT '',
  observer_comments TEXT NOT NULL DEFAULT '',
  recommendation TEXT NOT NULL DEFAULT '',
  teacher_response TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX lesson_observations_school ON lesson_observations(school_id, date);
CREATE TABLE lesson_observation_ratings (
  id INTEGER PRIMARY KEY,
  observation_id INTEGER NOT NULL REFERENCES lesson_observations(id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL,
  criterion TEXT NOT NULL,
  rating INTEGER NOT NULL DEFAULT 0,
  comment TEXT NOT NULL DEFAULT ''
);
CREATE INDEX lesson_observation_ratings_observation ON lesson_observation_ratings(observation_id, sort_order);
)sql",
};

namespace {

// These are the values share accepts for a recommendation; share also accepts an empty one.
const std::vector<std::string> kRecommendations = {"Commended", "Satisfactory", "Needs Improvement",
                                                   "Follow-up Required"};

// observationJson reads these columns by position, 0 to 19, so adding a column means changing both
// places. The last column averages only ratings above 0, rounded to two places, and is 0 when
// nothing is rated. For example, ratings 4, 3 and eight zeros give 3.5.
constexpr const char* kSelect =
    "SELECT o.id, o.teacher_id, COALESCE(t.name, ''), COALESCE(o.subject_id, 0), COALESCE(su.name, ''), "
    " COALESCE(o.class_id, 0), COALESCE(c.name, ''), COALESCE(o.observer_id, 0), COALESCE(ob.name, ''), o.stream, "
    " o.date, o.term, o.year, o.status, o.lesson_topic, o.duration, o.observer_comments, o.recommendation, "
    " o.teacher_response, "
    " COALESCE((SELECT ROUND(AVG(r.rating), 2) FROM lesson_observation_ratings r "
    "  WHERE r.observation_id = o.id AND r.rating > 0), 0) "
    "FROM lesson_observations o LEFT JOIN staff t ON t.id = o.teacher_id LEFT JOIN subjects su ON su.id = o.subject_id "
    "LEFT JOIN classes c ON c.id = o.class_id LEFT JOIN staff ob ON ob.id = o.observer_id ";

// A {id, name} member, or null when the observation names none.
json::value named(std::int64_t id, const std::string& name) {
  // Id 0 comes from the COALESCE for a NULL reference, so the JSON shows null instead of an empty
  // member.
  if (id == 0) return nullptr;
  return json::object{{"id", id}, {"name", name}};
}

// Each reference appears twice: once as a plain *_id number and once as a nested {id, name} object
// or null.
json::object observationJson(const db::Query& q) {
  return {{"id", q.i64(0)},
          {"teacher_id", q.i64(1)},
          {"teacher", named(q.i64(1), q.text(2))},
          {"subject_id", q.i64(3)},
          {"subject", named(q.i64(3), q.text(4))},
          {"class_id", q.i64(5)},
          {"class", named(q.i64(5), q.text(6))},
          {"observer_id", q.i64(7)},
          {"observer", named(q.i64(7), q.text(8))},
          {"stream", q.text(9)},
          {"date", q.text(10)},
          {"term", q.i64(11)},
          {"year", q.i64(12)},
          {"status", q.text(13)},
          {"lesson_topic", q.text(14)},
          {"duration", q.text(15)},
          {"observer_comments", q.text(16)},
          {"recommendation", q.text(17)},
          {"teacher_response", q.text(18)},
          {"overall_score", q.f64(19)}};
}

// The query is scoped to the school, so an id from another school reads as not found. Rating lines
// come back in sort_order, with ties broken by id.
std::optional<json::object> fetch(db::Connection& conn, std::int64_t school, std::int64_t id) {
  db::Query q(conn, std::string(kSelect) + "WHERE o.id = ? AND o.school_id = ?");
  q.bind(1, id).bind(2, school);
  if (!q.next()) return std::nullopt;
  json::object out = observationJson(q);
  db::Query r(conn, "SELECT id, criterion, rating, comment FROM lesson_observation_ratings WHERE observation_id = ? "
                    "ORDER BY sort_order, id");
  r.bind(1, id);
  json::array ratings;
  while (r.next())
    ratings.push_back(json::object{{"id", r.i64(0)}, {"criterion", r.text(1)}, {"rating", r.i64(2)}, {"comment", r.text(3)}});
  out["ratings"] = std::move(ratings);
  return out;
}

// Reuses the shared option lists and adds the school's active staff as people who can be observed.
// The stream list is removed from the output.
Response options(Call& call) {
  json::object out = teaching::options(call.conn, call.schoolId());
  json::array staff;
  db::Query q(call.conn, "SELECT id, name FROM staff WHERE school_id = ? AND is_active = 1 ORDER BY name COLLATE NOCASE");
  q.bind(1, call.schoolId());
  while (q.next()) staff.push_back(json::object{{"id", q.i64(0)}, {"name", q.text(1)}});
  out["staff"] = std::move(staff);
  out.erase("streams");
  return ok(std::move(out));
}

Response list(Call& call) {
  // Returns newest first, capped at 1000 rows, without rating lines; only get and fetch include
  // them.
  db::Query q(call.conn, std::string(kSelect) + "WHERE o.school_id = ? ORDER BY o.date DESC, o.id DESC LIMIT 1000");
  q.bind(1, call.schoolId());
  json::array out;
  while (q.next()) out.push_back(observationJson(q));
  return ok(std::move(out));
}

Response get(Call& call) {
  auto o = fetch(call.conn, call.schoolId(), call.ids.at(0));
  if (!o) return notFound("No such observation");
  return ok(std::move(*o));
}

// Only the teacher, term and year are required; subject and class may be 0. The caller's staff id
// becomes the observer. The status takes the column default, and one unrated line is added per
// criterion.
Response create(Call& call) {
  auto body = teaching::bodyObject(call);
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  const std::int64_t teacher = in.whole("teacher_id", 0, 0, INT64_MAX);
  // The required message is given only while the reader has no errors, so a teacher_id that
  // whole() already rejected is not reported twice.
  if (in.ok() && teacher == 0) in.fail("teacher_id", "is required: choose the teacher being observed");
  else if (teacher > 0 && !call.conn.scalar("SELECT 1 FROM staff WHERE id = ? AND school_id = ?", {teacher, call.schoolId()}))
    in.fail("teacher_id", "names no staff member of this school");
  teaching::Placement p = teaching::readPlacement(call, in, false);
  const std::string date = teaching::readDate(in);
  const std::string topic = in.text("lesson_topic", 300), duration = in.text("duration", 50);
  if (!in.ok()) return invalidFields(in.errors);
  // A subject or class of 0 is stored as NULL through an empty db::Value.
  call.conn.run("INSERT INTO lesson_observations (school_id, teacher_id, observer_id, subject_id, class_id, stream, date, "
                "term, year, lesson_topic, duration) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {call.schoolId(), teacher, call.principal().staffId, p.subject > 0 ? db::Value{p.subject} : db::Value{},
                 p.cls > 0 ? db::Value{p.cls} : db::Value{}, p.stream, date, p.term, p.year, topic, duration});
  const std::int64_t id = call.conn.lastInsertId();
  const auto& criteria = teaching::observationCriteria();
  for (std::size_t i = 0; i < criteria.size(); ++i)
    call.conn.run("INSERT INTO lesson_observation_ratings (observation_id, sort_order, criterion) VALUES (?, ?, ?)",
                  {id, static_cast<std::int64_t>(i + 1), criteria[i]});
  // The new row is re-read so the reply carries names and rating lines, sent with status 201.
  return ok(*fetch(call.conn, call.schoolId(), id), 201);
}

Response rate(Call& call) {
  auto body = teaching::bodyObject(call);
  if (!body) return badBody(body.error());
  // The observation must exist in the caller's school before any field is read.
  if (!call.conn.scalar("SELECT 1 FROM lesson_observations WHERE id = ? AND school_id = ?", {call.ids.at(0), call.schoolId()}))
    return notFound("No such observation");
  BodyReader in(*body);
  // rating_id is the rating row's own id, as given in fetch's ratings[].id, not its sort order.
  const std::int64_t line = in.whole("rating_id", 0, 1, INT64_MAX);
  if (!in.has("rating_id")) in.fail("rating_id", "is required");
  // Ratings run from 0 to 4, and 0 leaves the line out of the overall score.
  const std::int64_t rating = in.whole("rating", 0, 0, 4);
  const std::string comment = in.text("comment", 2000);
  if (!in.ok()) return invalidFields(in.errors);
  // The update is also limited to this observation, so a rating id from another observation
  // matches no row and gets a not-found reply.
  if (call.conn.run("UPDATE lesson_observation_ratings SET rating = ?, comment = ? WHERE id = ? AND observation_id = ?",
                    {rating, comment, line, call.ids.at(0)}) == 0)
    return notFound("No such rating line on this observation");
  return ok(json::object{{"id", line}, {"rating", rating}, {"comment", comment}});
}

// Who may take each step: the observer shares and reopens, the observed
// teacher acknowledges; the owner and the principal may do every step.
Response setStatus(Call& call) {
  // Status moves from draft to shared to acknowledged. Reopen sends a shared or acknowledged
  // observation back to draft.
  auto body = teaching::bodyObject(call);
  if (!body) return badBody(body.error());
  auto o = fetch(call.conn, call.schoolId(), call.ids.at(0));
  if (!o) return notFound("No such observation");
  BodyReader in(*body);
  // The action is required and at most 20 characters long.
  const std::string action = in.text("action", 20, true);
  if (in.ok() && action != "share" && action != "acknowledge" && action != "reopen")
    in.fail("action", "must be one of: share, acknowledge, reopen");
  if (!in.ok()) return invalidFields(in.errors);

  // The status and ids come from the state read before this call changes anything.
  const std::string status(o->at("status").as_string());
  const std::int64_t me = call.principal().staffId;
  const bool superior = teaching::ownerOrPrincipal(call);
  const bool observer = o->at("observer_id").as_int64() == me, observed = o->at("teacher_id").as_int64() == me;
  auto nameOf = [&](const char* key) {
    const auto& v = o->at(key);
    return v.is_object() ? std::string(v.at("name").as_string()) : std::string("(none)");
  };
  // Shares only a draft, and only one whose observer still exists, since a deleted observer shows
  // as 0.
  if (action == "share") {
    if (status != "draft") return failure(409, code::conflict, "Only a draft observation can be shared");
    if (o->at("observer_id").as_int64() == 0)
      return failure(409, code::conflict, "This observation has no observer, so it cannot be shared");
    if (!observer && !superior)
      return failure(403, code::forbidden,
                     fmt::format("Only the observer ({}), the owner or the principal may share this observation",
                                 nameOf("observer")));
    // Comments and recommendation are read only for share; the other actions ignore them.
    const std::string comments = in.text("observer_comments", 5000), recommendation = in.text("recommendation", 50);
    if (!recommendation.empty() &&
        std::find(kRecommendations.begin(), kRecommendations.end(), recommendation) == kRecommendations.end())
      in.fail("recommendation", "must be one of: Commended, Satisfactory, Needs Improvement, Follow-up Required");
    if (!in.ok()) return invalidFields(in.errors);
    call.conn.run("UPDATE lesson_observations SET status = 'shared', observer_comments = ?, recommendation = ? "
                  "WHERE id = ?",
                  {comments, recommendation, call.ids.at(0)});
  } else if (action == "acknowledge") {
    // Only a shared observation can be acknowledged, so an acknowledgement cannot skip the share
    // step.
    if (status != "shared") return failure(409, code::conflict, "Only a shared observation can be acknowledged");
    if (!observed && !superior)
      return failure(403, code::forbidden,
                     fmt::format("Only the observed teacher ({}), the owner or the principal may acknowledge this "
                                 "observation",
                                 nameOf("teacher")));
    const std::string response = in.text("teacher_response", 5000);
    if (!in.ok()) return invalidFields(in.errors);
    call.conn.run("UPDATE lesson_observations SET status = 'acknowledged', teacher_response = ? WHERE id = ?",
                  {response, call.ids.at(0)});
  } else {
    // Reopening leaves the comments, recommendation and teacher response as they were.
    if (status == "draft") return failure(409, code::conflict, "The observation is already a draft");
    if (!observer && !superior)
      return failure(403, code::forbidden,
                     fmt::format("Only the observer ({}), the owner or the principal may reopen this observation",
                                 nameOf("observer")));
    call.conn.run("UPDATE lesson_observations SET status = 'draft' WHERE id = ?", {call.ids.at(0)});
  }
  // The observation is re-read so the reply shows the new status and text.
  return ok(*fetch(call.conn, call.schoolId(), call.ids.at(0)));
}

}  // namespace

// Status and rating changes need the academic edit permission, and setStatus adds its own
// per-person checks on top of that.
void addObservationArea(Router& router) {
  const std::string base = "/edu/api/v1/teaching/lesson-observation";
  router.add("GET", base + "/options", Gate::perm("academic", "view"), options);
  router.add("GET", base, Gate::perm("academic", "view"), list);
  router.add("POST", base, Gate::perm("academic", "create"), create);
  router.add("GET", base + "/{id}", Gate::perm("academic", "view"), get);
  router.add("PUT", base + "/{id}/rating", Gate::perm("academic", "edit"), rate);
  router.add("POST", base + "/{id}/status", Gate::perm("academic", "edit"), setStatus);
}

}  // namespace corvalen::server
