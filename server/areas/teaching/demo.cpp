// The demo school's teaching records and lesson observations: schemes with
// weeks covered and still to come, records of work, lesson plans, and
// observations in every status.
#include <fmt/format.h>

#include "areas/school_clock.hpp"
#include "areas/teaching/teaching.hpp"

namespace corvalen::server {
namespace {

// Resolves names to ids within one school. It expects every name passed to it to be already seeded
// for that school.
struct Lookup {
  db::Connection& conn;
  std::int64_t school;
  // The table and column are formatted into the SQL, so only the fixed literals in this file pass
  // through here. The value is bound as a parameter.
  std::int64_t id(const char* table, const char* column, std::string_view value) const {
    return *conn.scalar(fmt::format("SELECT id FROM {} WHERE school_id = ? AND {} = ?", table, column),
                        {school, std::string(value)});
  }
  std::int64_t subject(std::string_view name) const { return id("subjects", "name", name); }
  std::int64_t cls(std::string_view name) const { return id("classes", "name", name); }
  std::int64_t staff(std::string_view email) const { return id("staff", "email", email); }
};

// A date `days` from the school's today.
std::string dayFromToday(db::Connection& conn, int days) {
  // SQLite's date() applies the modifier to the school's today. The {:+} format always writes a
  // sign: days = -3 gives "-3 days" and days = 2 gives "+2 days".
  db::Query q(conn, "SELECT date(?, ?)");
  q.bind(1, schoolToday()).bind(2, fmt::format("{:+} days", days));
  q.next();
  return q.text(0);
}

}  // namespace

// Every scheme and record is seeded for term 1 of school.year. Each scheme's entries get
// consecutive week numbers starting at 1, all with lesson 1.
void seedTeachingRecordsDemo(db::Connection& conn, const DemoSchool& school) {
  const Lookup at{conn, school.id};
  const std::int64_t mary = at.staff("teacher@tumainihills.sc.ke"), peter = at.staff("p.kirimi@tumainihills.sc.ke");
  struct Entry {
    const char *strand, *subStrand, *outcomes;
    int coveredDaysAgo;  // 0: not covered yet
  };
  struct Scheme {
    const char *subject, *cls, *stream, *title;
    std::int64_t author;
    std::vector<Entry> entries;
  };
  // The English scheme has an empty stream, so it covers the whole class. The Biology scheme has
  // no title and no entries, which seeds an empty scheme.
  const Scheme schemes[] = {
      {"Mathematics", "Form 2", "East", "Mathematics — Term 1", peter,
       {{"Algebra", "Linear equations", "Solve linear equations in one unknown", 24},
        {"Algebra", "Simultaneous equations", "Solve simultaneous equations by elimination", 17},
        {"Geometry", "Similarity and enlargement", "Identify similar figures and their scale factors", 10},
        {"Geometry", "Trigonometry", "Define sine, cosine and tangent of an angle", 0},
        {"Statistics", "Frequency tables", "Draw and interpret grouped frequency tables", 0}}},
      {"English", "Form 2", "", "English — Term 1", mary,
       {{"Listening and speaking", "Pronunciation", "Pronounce the /l/ and /r/ sounds correctly", 20},
        {"Reading", "Comprehension", "Answer inferential questions on a passage", 0},
        {"Grammar", "Tenses", "Use the present perfect tense correctly", 0}}},
      {"Biology", "Form 3", "West", "", peter, {}},
  };
  for (const auto& s : schemes) {
    conn.run("INSERT INTO teaching_schemes (school_id, subject_id, class_id, stream, term, year, title, author_id) "
             "VALUES (?, ?, ?, ?, 1, ?, ?, ?)",
             {school.id, at.subject(s.subject), at.cls(s.cls), std::string(s.stream), std::int64_t{school.year},
              std::string(s.title), s.author});
    // The scheme id must be read right after its insert, before the entry inserts change the last
    // insert id.
    const std::int64_t scheme = conn.lastInsertId();
    // The week counter restarts at 1 for each scheme.
    int week = 1;
    for (const auto& e : s.entries) {
      // covered is 1 only when coveredDaysAgo is positive, and covered_date is then that many days
      // before today. For example, 24 stores covered 1 with the date 24 days back, while 0 stores
      // covered 0 and an empty date.
      conn.run("INSERT INTO teaching_scheme_entries (scheme_id, week_no, lesson_no, strand, sub_strand, "
               "specific_outcomes, key_inquiry, resources, covered, covered_date, author_id) "
               "VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?)",
               {scheme, std::int64_t{week++}, std::string(e.strand), std::string(e.subStrand), std::string(e.outcomes),
                "How do we use this in daily life?", "Course book, chalkboard",
                std::int64_t{e.coveredDaysAgo > 0}, e.coveredDaysAgo > 0 ? dayFromToday(conn, -e.coveredDaysAgo) : "",
                s.author});
    }
  }
  struct Record {
    const char *subject, *cls, *stream;
    int daysAgo, week, lesson;
    const char *work, *remarks;
    std::int64_t author;
  };
  // The Mathematics records at 24 and 17 days ago, weeks 1 and 2, match the scheme entries covered
  // on those same days.
  const Record records[] = {
      {"Mathematics", "Form 2", "East", 24, 1, 1, "Linear equations: forming and solving", "Most learners followed", peter},
      {"Mathematics", "Form 2", "East", 17, 2, 1, "Simultaneous equations by elimination", "Give more practice", peter},
      {"English", "Form 2", "East", 20, 1, 1, "Pronunciation drills: /l/ and /r/", "", mary},
      {"English", "Form 2", "West", 19, 1, 2, "Oral narrative: the hare and the hyena", "Good participation", mary},
  };
  for (const auto& r : records)
    conn.run("INSERT INTO teaching_records (school_id, subject_id, class_id, stream, date, week_no, lesson_no, term, year, "
             "work_covered, remarks, author_id) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)",
             {school.id, at.subject(r.subject), at.cls(r.cls), std::string(r.stream), dayFromToday(conn, -r.daysAgo),
              std::int64_t{r.week}, std::int64_t{r.lesson}, std::int64_t{school.year}, std::string(r.work),
              std::string(r.remarks), r.author});
  // This plan is dated ten days ago for Geometry week 3, matching the scheme entry covered ten
  // days ago.
  conn.run("INSERT INTO lesson_plans (school_id, subject_id, class_id, stream, date, duration, week_no, lesson_no, roll, "
           "term, year, strand, sub_strand, specific_outcomes, key_inquiry, core_competencies, \"values\", pcis, "
           "resources, introduction, development, conclusion, author_id) "
           "VALUES (?, ?, ?, 'East', ?, '40 min', 3, 1, 25, 1, ?, 'Geometry', 'Similarity and enlargement', "
           "'Identify similar figures', 'How do maps use scale?', 'Critical thinking', 'Responsibility', "
           "'Environmental awareness', 'Graph paper, rulers', 'Review of ratios (5 min)', "
           "'Group work on enlargement (30 min)', 'Summary and homework (5 min)', ?)",
           {school.id, at.subject("Mathematics"), at.cls("Form 2"), dayFromToday(conn, -10), std::int64_t{school.year},
            peter});
  // This plan is whole-class (empty stream), dated two days ahead, and sets only a subset of the
  // columns.
  conn.run("INSERT INTO lesson_plans (school_id, subject_id, class_id, stream, date, duration, week_no, lesson_no, roll, "
           "term, year, strand, sub_strand, specific_outcomes, author_id) "
           "VALUES (?, ?, ?, '', ?, '80 min', 2, 1, 24, 1, ?, 'Reading', 'Comprehension', "
           "'Answer inferential questions', ?)",
           {school.id, at.subject("English"), at.cls("Form 2"), dayFromToday(conn, 2), std::int64_t{school.year}, mary});
}

// Seeds three observations by the principal, one in each status (draft, shared, acknowledged).
// Each gets one rating row per criterion.
void seedObservationDemo(db::Connection& conn, const DemoSchool& school) {
  const Lookup at{conn, school.id};
  const std::int64_t principal = at.staff("principal@tumainihills.sc.ke");
  struct Observation {
    const char *teacher, *subject, *cls, *stream;
    int daysAgo;
    const char *status, *topic, *comments, *recommendation, *response;
    // ratings[i] pairs with observationCriteria()[i]. A 0 means unrated, and the overall score
    // average skips it, so the draft's ratings 3 and 2 average to 2.5.
    std::array<int, 10> ratings;
  };
  const Observation observations[] = {
      {"teacher@tumainihills.sc.ke", "English", "Form 2", "East", 3, "draft", "Comprehension: inference", "", "", "",
       {3, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"p.kirimi@tumainihills.sc.ke", "Mathematics", "Form 2", "East", 12, "shared", "Simultaneous equations",
       "Well-paced lesson with clear worked examples.", "Commended", "", {4, 3, 4, 3, 3, 4, 4, 3, 3, 4}},
      {"h.abdi@tumainihills.sc.ke", "Biology", "Form 3", "West", 30, "acknowledged", "Cell division",
       "Good use of charts; involve more learners in questioning.", "Satisfactory",
       "Thank you; I will plan more group questions.", {3, 3, 3, 2, 4, 2, 3, 3, 2, 3}},
  };
  const auto& criteria = teaching::observationCriteria();
  for (const auto& o : observations) {
    conn.run("INSERT INTO lesson_observations (school_id, teacher_id, observer_id, subject_id, class_id, stream, date, "
             "term, year, status, lesson_topic, duration, observer_comments, recommendation, teacher_response) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, '40 min', ?, ?, ?)",
             {school.id, at.staff(o.teacher), principal, at.subject(o.subject), at.cls(o.cls), std::string(o.stream),
              dayFromToday(conn, -o.daysAgo), std::int64_t{school.year}, std::string(o.status), std::string(o.topic),
              std::string(o.comments), std::string(o.recommendation), std::string(o.response)});
    // The observation id is read before the rating inserts change the last insert id.
    const std::int64_t id = conn.lastInsertId();
    // sort_order runs from 1 to 10, following the order of the criteria list.
    for (std::size_t i = 0; i < criteria.size(); ++i)
      conn.run("INSERT INTO lesson_observation_ratings (observation_id, sort_order, criterion, rating) VALUES (?, ?, ?, ?)",
               {id, static_cast<std::int64_t>(i + 1), criteria[i], std::int64_t{o.ratings[i]}});
  }
}

}  // namespace corvalen::server
