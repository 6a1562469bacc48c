// The Curriculum screen's routes: the CBC catalogue, and applying the school's
// choices, which creates only the grade classes, subjects and class–subject
// links that are missing and counts what it created.
#include <boost/json.hpp>
#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "areas/returns/catalogue.hpp"
#include "areas/returns/returns.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server::returns {
namespace {
namespace json = boost::json;

// Builds the catalogue reply straight from cbc::stages() and cbc::pathways(), so the screen shows
// exactly the stage keys and pathway names that apply later accepts.
json::value overview(Call&) {
  json::array stages;
  for (const auto& stage : cbc::stages()) {
    json::array grades, areas;
    // Grades run from firstGrade to lastGrade inclusive. A stage with firstGrade 4 and lastGrade 6
    // lists three grades, named by gradeName(4), gradeName(5) and gradeName(6).
    for (int g = stage.firstGrade; g <= stage.lastGrade; ++g) grades.push_back(json::object{{"name", gradeName(g)}});
    // Both Optional and Indigenous areas are flagged optional, because applyCurriculum adds them
    // only when include_optionals or include_indigenous is set. Religion and Language slots show
    // as required; at apply time they are filled by the chosen religion or language.
    for (const auto& a : stage.areas)
      areas.push_back(json::object{{"name", a.name}, {"code", a.code}, {"lessons_per_week", a.lessons},
                       {"optional", a.kind == cbc::Kind::Optional || a.kind == cbc::Kind::Indigenous}});
    stages.push_back(json::object{{"key", stage.key}, {"name", stage.name}, {"grades", std::move(grades)},
                      {"learning_areas", std::move(areas)}});
  }
  json::array pathways;
  // Pathways are sent as bare names, the same strings the "pathways" list of the apply body is
  // checked against.
  for (const auto& p : cbc::pathways()) pathways.push_back(json::value(p.name));
  return {{"version", cbc::kVersion}, {"stages", std::move(stages)}, {"pathways", std::move(pathways)}};
}

// A list of texts from the body, each one of `allowed`; problems go to `errors`.
std::vector<std::string> chosen(const json::object& body, std::string_view key,
                                const std::vector<std::string_view>& allowed, FieldErrors& errors) {
  std::vector<std::string> out;
  const json::value* v = body.if_contains(key);
  // A missing or null key means nothing was chosen and is not an error. The caller decides whether
  // an empty list is acceptable.
  if (!v || v->is_null()) return out;
  // Any non-list value, such as a single string, is refused instead of being wrapped into a list.
  if (!v->is_array()) {
    errors[std::string(key)] = "must be a list";
    return out;
  }
  for (const auto& item : v->get_array()) {
    // The match is an exact, case-sensitive comparison. The first bad item stops the scan with one
    // message, such as `5 is not offered` for a number or `"x" is not offered` for a string,
    // because json::serialize keeps the quotes. The items accepted so far are still returned, but
    // callers stop once `errors` is filled.
    if (!item.is_string() || std::find(allowed.begin(), allowed.end(), std::string_view(item.get_string())) == allowed.end()) {
      errors[std::string(key)] = fmt::format("{} is not offered", json::serialize(item));
      return out;
    }
    // Duplicates are kept. This does no harm, because applyCurriculum only asks whether a key is
    // present.
    out.emplace_back(item.get_string());
  }
  return out;
}

// Returns the first choice whose key matches exactly, or nullptr, which apply turns into a field
// error.
const cbc::Choice* choiceOf(std::span<const cbc::Choice> choices, std::string_view key) {
  for (const auto& c : choices)
    if (c.key == key) return &c;
  return nullptr;
}

// Finds the class by its exact grade name and reuses it without checking its stored level. Only a
// class inserted here is counted, so rerunning with the same choices adds 0 to counts.classes.
std::int64_t ensureClass(db::Connection& conn, std::int64_t school, int level, CurriculumCounts& counts) {
  const std::string name = gradeName(level);
  if (auto id = conn.scalar("SELECT id FROM classes WHERE school_id = ? AND name = ?", {school, name})) return *id;
  conn.run("INSERT INTO classes (school_id, name, level) VALUES (?, ?, ?)", {school, name, std::int64_t{level}});
  ++counts.classes;
  return conn.lastInsertId();
}

std::int64_t ensureSubject(db::Connection& conn, std::int64_t school, std::string_view name, std::string_view code,
                           bool optional, CurriculumCounts& counts) {
  // The name lookup ignores case, so an existing "mathematics" is reused for "Mathematics". An
  // existing subject keeps its own code and is_optional. The count only grows when a row is
  // inserted.
  if (auto id = conn.scalar("SELECT id FROM subjects WHERE school_id = ? AND name = ? COLLATE NOCASE",
                            {school, std::string(name)}))
    return *id;
  // The learning areas sit in a department of their own, so the subject screens can group them.
  conn.run("INSERT INTO departments (school_id, name, description) VALUES (?, 'CBC', 'Competency-based curriculum learning areas') "
           "ON CONFLICT (school_id, name) DO NOTHING", {school});
  // is_optional is stored as 0 or 1. lastInsertId is read right after this insert, before any
  // other statement, so it is the new subject's id.
  conn.run("INSERT INTO subjects (school_id, name, code, department, is_optional) VALUES (?, ?, ?, 'CBC', ?)",
           {school, std::string(name), std::string(code), std::int64_t{optional}});
  ++counts.subjects;
  return conn.lastInsertId();
}

void ensureLink(db::Connection& conn, std::int64_t school, std::int64_t classId, std::int64_t subjectId, int lessons,
                CurriculumCounts& counts) {
  // Every link uses stream 0, so in effect one link exists per class and subject. The value run
  // returns is added to the count. When the link already exists, DO NOTHING inserts no row, so
  // only new links are counted.
  counts.links += conn.run(
      "INSERT INTO class_subjects (school_id, class_id, subject_id, stream_id, lessons_per_week) VALUES (?, ?, ?, 0, ?) "
      "ON CONFLICT (class_id, stream_id, subject_id) DO NOTHING",
      {school, classId, subjectId, std::int64_t{lessons}});
}

// Every field is checked before anything is read from or written to the database. One 422-style
// reply then lists all problems together, and a bad request creates nothing.
Response apply(Call& call) {
  auto body = objectOrString(call);
  if (!body) return badBody(body.error());
  FieldErrors errors;
  std::vector<std::string_view> stageKeys, pathwayNames;
  // The allowed values are rebuilt from the catalogue on each call. The string_views point into
  // catalogue data, not into the request.
  for (const auto& s : cbc::stages()) stageKeys.push_back(s.key);
  for (const auto& p : cbc::pathways()) pathwayNames.push_back(p.name);
  const auto stages = chosen(*body, "stages", stageKeys, errors);
  const auto pathways = chosen(*body, "pathways", pathwayNames, errors);
  // The "at least one level" message is added only when the lists themselves were well formed, so
  // it never hides a more specific stages or pathways error.
  if (errors.empty() && stages.empty()) errors["stages"] = "Select at least one education level";
  // A missing or empty choice falls back to "cre", and likewise to "kiswahili" for the language.
  // Any other text must match a catalogue key exactly.
  const std::string re = textOf(*body, "re_choice").empty() ? "cre" : textOf(*body, "re_choice");
  const std::string lang = textOf(*body, "lang_choice").empty() ? "kiswahili" : textOf(*body, "lang_choice");
  const cbc::Choice* religion = choiceOf(cbc::religions(), re);
  const cbc::Choice* language = choiceOf(cbc::languages(), lang);
  if (!religion) errors["re_choice"] = "must be cre, ire or hre";
  if (!language) errors["lang_choice"] = "must be kiswahili or ksl";
  // A missing or null flag means false. Only a real JSON boolean counts, so "true" as a string is
  // an error and also yields false.
  auto flag = [&](const char* key) {
    const json::value* v = body->if_contains(key);
    if (v && !v->is_null() && !v->is_bool()) errors[key] = "must be true or false";
    return v && v->is_bool() && v->get_bool();
  };
  const bool indigenous = flag("include_indigenous"), optionals = flag("include_optionals");
  // Nothing has been touched yet, so returning here leaves the school unchanged.
  if (!errors.empty()) return invalidFields(errors);

  const std::int64_t school = call.schoolId();
  // A grade level already held by a class of another name (Form 4 beside
  // Grade 4) would put two classes' learners under one level.
  std::vector<std::string> clashes;
  // Only the chosen stages are checked. For a stage covering levels 4 to 6, a class named "Form 4"
  // at level 4 is reported as "<stage name> (gradeName(4) beside Form 4)".
  for (const auto& stage : cbc::stages()) {
    if (std::find(stages.begin(), stages.end(), stage.key) == stages.end()) continue;
    db::Query q(call.conn, "SELECT name, level FROM classes WHERE school_id = ? AND level BETWEEN ? AND ? "
                           "AND name <> 'Grade ' || level ORDER BY level, name");
    q.bind(1, school).bind(2, std::int64_t{stage.firstGrade}).bind(3, std::int64_t{stage.lastGrade});
    // Column 1 is the clashing class's level and column 0 is its name, so each message names both
    // the expected grade and the class already there.
    while (q.next())
      clashes.push_back(fmt::format("{} ({} beside {})", stage.name, gradeName(static_cast<int>(q.i64(1))), q.text(0)));
  }
  // All clashes are gathered before refusing with 409, so one attempt lists every level to rename.
  // Because this runs before applyCurriculum, no class, subject or link is created.
  if (!clashes.empty())
    return failure(409, code::conflict,
                   fmt::format("These levels clash with existing classes of the same level: {}. "
                               "Nothing was created.", fmt::join(clashes, "; ")));

  // Pathways are passed for every stage, but applyCurriculum uses them only in the senior stage.
  const CurriculumCounts counts =
      applyCurriculum(call.conn, school, {stages, *religion, *language, indigenous, optionals, pathways});
  // The counts cover only rows created by this call. A second apply with the same choices reports
  // 0 classes, 0 subjects and 0 links.
  return ok(json::object{{"message", "Curriculum applied"},
                         {"classes", counts.classes},
                         {"subjects", counts.subjects},
                         {"links", counts.links}});
}

}  // namespace

// Walks the catalogue's stages in catalogue order, not request order, and skips those not chosen.
// Subjects are looked up by name across the whole school, so one created for the first grade is
// reused by later grades and counted once. Links are counted per class. For example, two new
// grades sharing three distinct core areas give 2 classes, 3 subjects and 6 links.
CurriculumCounts applyCurriculum(db::Connection& conn, std::int64_t school, const CurriculumChoices& choice) {
  CurriculumCounts counts;
  for (const auto& stage : cbc::stages()) {
    if (std::find(choice.stages.begin(), choice.stages.end(), stage.key) == choice.stages.end()) continue;
    for (int level = stage.firstGrade; level <= stage.lastGrade; ++level) {
      const std::int64_t classId = ensureClass(conn, school, level, counts);
      auto add = [&](std::string_view name, std::string_view code, int lessons, bool optional) {
        // ensureSubject runs first because the link needs the subject's id. classId is captured
        // per level, so each grade gets its own links.
        ensureLink(conn, school, classId, ensureSubject(conn, school, name, code, optional, counts), lessons, counts);
      };
      for (const auto& area : stage.areas) {
        switch (area.kind) {
          case cbc::Kind::Core: add(area.name, area.code, area.lessons, false); break;
          // The Religion and Language slots take their name and code from the school's choice but
          // keep the slot's own lessons per week.
          case cbc::Kind::Religion: add(choice.religion.name, choice.religion.code, area.lessons, false); break;
          case cbc::Kind::Language: add(choice.language.name, choice.language.code, area.lessons, false); break;
          // Indigenous and optional areas are added only when their flag is set, and are stored as
          // optional subjects.
          case cbc::Kind::Indigenous: if (choice.indigenous) add(area.name, area.code, area.lessons, true); break;
          case cbc::Kind::Optional: if (choice.optionals) add(area.name, area.code, area.lessons, true); break;
        }
      }
      // Pathway areas are added only to grades of the senior stage, in catalogue order. Only
      // pathways named in the choice are used, and each area is marked optional.
      if (stage.key == cbc::kSeniorStage)
        for (const auto& p : cbc::pathways())
          if (std::find(choice.pathways.begin(), choice.pathways.end(), p.name) != choice.pathways.end())
            for (const auto& area : p.areas) add(area.name, area.code, area.lessons, true);
    }
  }
  return counts;
}

// Reading the catalogue needs the classes view permission. Applying it needs classes create, since
// it can insert classes, subjects and links.
void addCurriculumRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/curriculum", Gate::perm("classes", "view"),
             [](Call& call) { return ok(overview(call)); });
  router.add("POST", "/edu/api/v1/curriculum/apply", Gate::perm("classes", "create"), apply);
}

}  // namespace corvalen::server::returns
