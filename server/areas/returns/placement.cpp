// Senior School placement: KJSEA and KPSEA results imported from CSV files,
// and the Grade 9 cohort ranked by a weighted composite of KJSEA, KPSEA and
// the learner's mean SBA score (a missing part counts 0).
#include <boost/json.hpp>
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>

#include "areas/returns/csv.hpp"
#include "areas/returns/returns.hpp"
#include "areas/school_helpers.hpp"
#include "resource.hpp"

namespace corvalen::server::returns {
namespace {
namespace json = boost::json;

// The only grade that is ranked or given template rows. Both queries filter students on a form
// equal to this, and each runs only after hasGrade finds a class of this level.
constexpr int kCohortGrade = 9;

struct Weights {
  // Percent weights used when the school has no placement_weights row; they equal that table's
  // column defaults.
  double kjsea = 60, kpsea = 20, sba = 20;
};

// Keeps the defaults unless a row exists for the school. The stored weights are not checked to sum
// to 100, yet the composite always divides by 100.
Weights weightsOf(db::Connection& conn, std::int64_t school) {
  Weights w;
  db::Query q(conn, "SELECT w_kjsea, w_kpsea, w_sba FROM placement_weights WHERE school_id = ?");
  q.bind(1, school);
  if (q.next()) w = {q.f64(0), q.f64(1), q.f64(2)};
  return w;
}

// Without a grade class of this level, overview and templateFile return no learners, even when
// students carry that form.
bool hasGrade(db::Connection& conn, std::int64_t school, int level) {
  for (const auto& g : gradeClasses(conn, school))
    if (g.level == level) return true;
  return false;
}

// Rounds half away from zero to a number of decimals: rounded(72.456, 1) scales to 724.56, rounds
// to 725 and gives 72.5.
double rounded(double v, int places) {
  const double f = std::pow(10.0, places);
  return std::round(v * f) / f;
}

// An empty optional means no result of that kind was found. The reply prints it as 0 and sets the
// matching has_ flag to false.
struct Ranked {
  std::string name, admission, stream;
  std::optional<double> kjsea, kpsea, sba;
  double composite = 0;
};

Response overview(Call& call) {
  const std::int64_t school = call.schoolId();
  // The year defaults to the current term's year. A value that is not a whole number, or is
  // outside 1 to 9999, is refused before any ranking.
  auto year = queryWhole(call, "year", currentTerm(call.conn, school).year);
  if (!year || *year < 1 || *year > 9999) return failure(400, code::invalidQuery, "year must be a whole number");
  const Weights w = weightsOf(call.conn, school);
  std::vector<Ranked> rows;
  // Without a Grade 9 class the reply is still sent, with an empty cohort and zero counts.
  if (hasGrade(call.conn, school, kCohortGrade)) {
    // KJSEA of the chosen year, the latest KPSEA, the mean of all SBA scores.
    db::Query q(call.conn, R"sql(
SELECT s.name, s.admission_number, s.stream,
  (SELECT score FROM placement_results p WHERE p.student_id = s.id AND p.assessment_type = 'KJSEA' AND p.year = ?),
  (SELECT score FROM placement_results p WHERE p.student_id = s.id AND p.assessment_type = 'KPSEA' ORDER BY p.year DESC LIMIT 1),
  (SELECT AVG(score) FROM knec_scores k WHERE k.student_id = s.id)
FROM students s WHERE s.school_id = ? AND s.is_active = 1 AND s.form = ?)sql");
    // The binds follow the placeholders: first the KJSEA subquery's year, then the school, then
    // the form.
    q.bind(1, *year).bind(2, school).bind(3, std::int64_t{kCohortGrade});
    // Turns a NULL subquery column (no result) into an empty optional, so a missing part is not
    // confused with a stored score of 0.
    auto opt = [&](int col) { return q.isNull(col) ? std::nullopt : std::optional<double>(q.f64(col)); };
    while (q.next()) {
      Ranked r{q.text(0), q.text(1), q.text(2), opt(3), opt(4), opt(5)};
      // A missing part counts 0. KJSEA 70, KPSEA 80 and SBA 65 at 60/20/20 give (4200 + 1600 +
      // 1300) / 100 = 71.00; without the SBA mean the result is 58.00.
      r.composite = rounded((r.kjsea.value_or(0) * w.kjsea + r.kpsea.value_or(0) * w.kpsea + r.sba.value_or(0) * w.sba) / 100, 2);
      rows.push_back(std::move(r));
    }
  }
  // Sorts by composite, highest first. Ties go to the higher KJSEA, where a missing KJSEA counts
  // -1 so it sorts below any stored score from 0 to 100. Remaining ties go by name. Learners with
  // equal keys still get consecutive, distinct ranks.
  std::sort(rows.begin(), rows.end(), [](const Ranked& a, const Ranked& b) {
    if (a.composite != b.composite) return a.composite > b.composite;
    if (a.kjsea.value_or(-1) != b.kjsea.value_or(-1)) return a.kjsea.value_or(-1) > b.kjsea.value_or(-1);
    return a.name < b.name;
  });
  json::array out;
  // Count the learners who have each part, for the reply's n_ fields.
  int nKjsea = 0, nKpsea = 0, nSba = 0, rank = 0;
  for (const auto& r : rows) {
    nKjsea += r.kjsea.has_value();
    nKpsea += r.kpsea.has_value();
    nSba += r.sba.has_value();
    out.push_back(json::object{{"rank", ++rank},
                   {"name", r.name},
                   {"admission_no", r.admission},
                   {"stream", r.stream},
                   {"kpsea", rounded(r.kpsea.value_or(0), 1)},
                   {"has_kpsea", r.kpsea.has_value()},
                   {"sba", rounded(r.sba.value_or(0), 1)},
                   {"has_sba", r.sba.has_value()},
                   {"kjsea", rounded(r.kjsea.value_or(0), 1)},
                   {"has_kjsea", r.kjsea.has_value()},
                   {"composite", r.composite},
                   {"complete", r.kjsea && r.kpsea && r.sba}});
  }
  return ok(json::object{{"year", *year},
                         {"grade", kCohortGrade},
                         {"grade_name", gradeName(kCohortGrade)},
                         {"w_kjsea", w.kjsea},
                         {"w_kpsea", w.kpsea},
                         {"w_sba", w.sba},
                         {"cohort", rows.size()},
                         {"n_kjsea", nKjsea},
                         {"n_kpsea", nKpsea},
                         {"n_sba", nSba},
                         {"rows", std::move(out)}});
}

// The learners of the school by the identifier a file uses.
std::map<std::string, std::int64_t, std::less<>> learnersBy(db::Connection& conn, std::int64_t school,
                                                            std::string_view matchBy) {
  // The transparent std::less<> lets find look up a key without first building a std::string from
  // it.
  std::map<std::string, std::int64_t, std::less<>> ids;
  // Matching by assessment number leaves out learners whose number is empty, so a blank identifier
  // never matches. When two learners share an identifier, emplace keeps the first one read.
  db::Query q(conn, matchBy == "assessment"
                        ? "SELECT assessment_number, id FROM students WHERE school_id = ? AND is_active = 1 AND assessment_number <> ''"
                        : "SELECT admission_number, id FROM students WHERE school_id = ? AND is_active = 1");
  q.bind(1, school);
  while (q.next()) ids.emplace(q.text(0), q.i64(1));
  return ids;
}

// All field errors are gathered and returned together. The whole file is then checked before
// anything is written, so a shape error stores nothing, while a bad line only drops that line.
Response import(Call& call) {
  auto body = objectOrString(call);
  if (!body) return badBody(body.error());
  FieldErrors errors;
  const std::string type = textOf(*body, "assessment_type");
  // An empty or absent match_by means matching by admission number.
  const std::string matchBy = textOf(*body, "match_by").empty() ? "admission" : textOf(*body, "match_by");
  const std::string file = textOf(*body, "csv");
  auto year = wholeMember(*body, "year", true);
  if (type != "KJSEA" && type != "KPSEA") errors["assessment_type"] = "must be KJSEA or KPSEA";
  if (matchBy != "admission" && matchBy != "assessment") errors["match_by"] = "must be admission or assessment";
  if (!year || *year < 2000 || *year > 2100) errors["year"] = "must be a year between 2000 and 2100";
  // A file of only spaces, tabs and line breaks counts as empty.
  if (file.find_first_not_of(" \t\r\n") == std::string::npos) errors["csv"] = "the file is empty";
  if (!errors.empty()) return invalidFields(errors);

  // The result holds either a ShapeError, which rejects the whole file, or the file's lines.
  auto read = csv::readTwoColumns(file);
  if (auto* bad = std::get_if<csv::ShapeError>(&read))
    return failure(400, code::invalidField, fmt::format("The file was not imported: {}", bad->message()),
                   {});
  const auto learners = learnersBy(call.conn, call.schoolId(), matchBy);
  std::vector<std::string> refused;
  std::vector<std::pair<std::int64_t, double>> results;
  std::map<std::int64_t, int> seenAt;
  int unmatched = 0;
  for (const auto& line : std::get<std::vector<csv::Line>>(read)) {
    // A blank score is skipped silently: it is not refused and not counted as unmatched.
    if (line.value.empty()) continue;  // a template row left blank
    std::size_t used = 0;
    double score = -1;
    try {
      // The whole text must be consumed. "72.5" passes with used 4, "72abc" stops at 2 and is
      // refused, and text with no number throws, which leaves used at 0.
      score = std::stod(line.value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // stod fully parses "inf" and "nan", so the isfinite check is needed as well as the 0 to 100
    // range.
    if (used != line.value.size() || !std::isfinite(score) || score < 0 || score > 100) {
      refused.push_back(fmt::format("line {}: score \"{}\" is not a number from 0 to 100", line.number, line.value));
      continue;
    }
    auto it = learners.find(line.identifier);
    // Identifiers that match no active learner are only counted; they are not listed among the
    // refusals.
    if (it == learners.end()) {
      ++unmatched;
      continue;
    }
    // Duplicates are checked per learner id. The first line for a learner is kept, and every later
    // line for that learner is refused with the first line's number.
    if (auto [at, fresh] = seenAt.emplace(it->second, line.number); !fresh) {
      refused.push_back(fmt::format("line {}: {} already given on line {}", line.number, line.identifier, at->second));
      continue;
    }
    results.emplace_back(it->second, score);
  }
  // The upsert makes a re-import for the same learner, type and year replace the score instead of
  // failing on the unique key.
  for (const auto& [student, score] : results)
    call.conn.run("INSERT INTO placement_results (school_id, student_id, assessment_type, year, score) VALUES (?, ?, ?, ?, ?) "
                  "ON CONFLICT (student_id, assessment_type, year) DO UPDATE SET score = excluded.score",
                  {call.schoolId(), student, type, *year, score});
  json::object reply{{"imported", results.size()}, {"unmatched", unmatched}};
  reply["refused"] = json::value_from(refused);
  // The message is added only when some line was refused; the refused list is always present, even
  // when empty.
  if (!refused.empty())
    reply["message"] = fmt::format("Imported {} result(s). Refused {} line(s): {}.", results.size(), refused.size(),
                                   fmt::join(refused, "; "));
  return ok(std::move(reply));
}

Response templateFile(Call& call) {
  auto params = call.request.queryParams();
  if (!params) return failure(400, code::invalidQuery, "The query is not well formed");
  // An absent or empty parameter falls back to its default.
  auto value = [&](const char* key, const char* fallback) {
    auto it = params->find(key);
    return it == params->end() || it->second.empty() ? std::string(fallback) : it->second;
  };
  const std::string type = value("assessment_type", "KJSEA"), matchBy = value("match_by", "admission");
  if (type != "KJSEA" && type != "KPSEA") return failure(400, code::invalidQuery, "assessment_type must be KJSEA or KPSEA");
  if (matchBy != "admission" && matchBy != "assessment")
    return failure(400, code::invalidQuery, "match_by must be admission or assessment");
  const bool byAssessment = matchBy == "assessment";
  std::string text = csv::row({byAssessment ? "assessment_no" : "admission_no", "score"});
  db::Query q(call.conn, "SELECT admission_number, assessment_number FROM students WHERE school_id = ? AND is_active = 1 "
                         "AND form = ? ORDER BY name, id");
  q.bind(1, call.schoolId()).bind(2, std::int64_t{kCohortGrade});
  const bool cohort = hasGrade(call.conn, call.schoolId(), kCohortGrade);
  // The cohort check comes first, so the query is never stepped when the school has no Grade 9
  // class.
  while (cohort && q.next()) {
    const std::string id = q.text(byAssessment ? 1 : 0);
    // Learners without the chosen identifier get no row. The score column is left blank, and
    // import skips blank scores.
    if (!id.empty()) text += csv::row({id, ""});
  }
  std::string lower = type;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For example, KPSEA matched by assessment number is named kpsea_assessment_template.csv.
  return ok(json::object{{"csv", text}, {"filename", fmt::format("{}_{}_template.csv", lower, matchBy)}});
}

}  // namespace

// Reading the ranking and the template needs academic view permission; importing needs academic
// edit.
void addPlacementRoutes(Router& router) {
  router.add("GET", "/edu/api/v1/placement", Gate::perm("academic", "view"), overview);
  router.add("POST", "/edu/api/v1/placement/import", Gate::perm("academic", "edit"), import);
  router.add("GET", "/edu/api/v1/placement/template", Gate::perm("academic", "view"), templateFile);
}

}  // namespace corvalen::server::returns
