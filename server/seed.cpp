/*
 * Fills an empty database with one demo school in a single transaction, and offers the insert
 * helpers it uses so other code can create schools, roles, staff and permission overrides. demo
 * first checks that school 1 is absent, then adds classes, streams, roles and staff. Next come
 * students, the subject structure, the term calendar, exams and marks, and discipline records;
 * last, each registered area adds its own part. Every random choice comes from Dice, a generator
 * with a fixed start, so the same calls in the same order build the same school every time. Steps
 * depend on earlier ones: structure reads the classes and streams already inserted, and marks
 * reads the students and the subject structure.
 */
#include "seed.hpp"

#include "areas/areas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <cctype>
#include <fmt/format.h>

namespace corvalen::server::seed {

// A positive s.id forces that row id; otherwise the id is left empty so the database numbers the
// row. Either way lastInsertId returns the id the row ended up with.
std::int64_t addSchool(db::Connection& conn, const SchoolProfile& s) {
  db::Value id = s.id > 0 ? db::Value{s.id} : db::Value{};
  conn.run(
      "INSERT INTO schools (id, name, county, sub_county, motto, phone, email, postal_address, "
      "academic_year, current_term) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, s.name, s.county, s.subCounty, s.motto, s.phone, s.email, s.postalAddress, s.academicYear,
       std::int64_t{s.currentTerm}});
  return conn.lastInsertId();
}

// Each role made here is flagged as a system role. It gets one role_permissions row per entry,
// with each flag stored as 0 or 1. Two entries for the same module collide on the (role_id,
// module) key.
std::int64_t addRole(db::Connection& conn, std::int64_t schoolId, std::string_view name,
                     const std::vector<auth::Permission>& permissions) {
  conn.run("INSERT INTO roles (school_id, name, is_system) VALUES (?, ?, 1)", {schoolId, std::string(name)});
  std::int64_t roleId = conn.lastInsertId();
  for (const auto& p : permissions)
    conn.run(
        "INSERT INTO role_permissions (role_id, module, can_view, can_create, can_edit, can_delete) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {roleId, p.module, std::int64_t{p.view}, std::int64_t{p.create}, std::int64_t{p.edit},
         std::int64_t{p.remove}});
  return roleId;
}

// Takes the plain password and stores only its hash. A roleId of 0 or less leaves role_id empty,
// which the schema allows. An email already used in the school collides with the (school_id,
// email) key, which ignores case.
std::int64_t addStaff(db::Connection& conn, std::int64_t schoolId, std::string_view name,
                      std::string_view email, std::string_view phone, std::int64_t roleId,
                      std::string_view password) {
  conn.run(
      "INSERT INTO staff (school_id, name, email, phone, role_id, password_hash) VALUES (?, ?, ?, ?, ?, ?)",
      {schoolId, std::string(name), std::string(email), std::string(phone),
       roleId > 0 ? db::Value{roleId} : db::Value{}, auth::hashPassword(password)});
  return conn.lastInsertId();
}

// Needs the staff row first, since owner_staff_id names a staff id; demo calls it right after
// adding the owner.
void setOwner(db::Connection& conn, std::int64_t schoolId, std::int64_t staffId) {
  conn.run("UPDATE schools SET owner_staff_id = ? WHERE id = ?", {staffId, schoolId});
}

// Turns one Permission into four explicit rows, one per action. Actions it does not grant are
// written as denied, not left out.
void setOverride(db::Connection& conn, std::int64_t staffId, const auth::Permission& p) {
  for (std::string_view action : {"view", "create", "edit", "delete"})
    grantOverride(conn, staffId, p.module, action, p.grants(action));
}

// The school is taken from the staff row through INSERT ... SELECT, so an unknown staffId inserts
// nothing. Calling again for the same staff, module and action only updates allowed, thanks to the
// ON CONFLICT clause. staffId is bound twice because it fills both the inserted column and the
// WHERE.
void grantOverride(db::Connection& conn, std::int64_t staffId, std::string_view module, std::string_view action,
                   bool allowed) {
  conn.run(
      "INSERT INTO permission_overrides (school_id, staff_id, module, action, allowed) "
      "SELECT school_id, ?, ?, ?, ? FROM staff WHERE id = ? "
      "ON CONFLICT (staff_id, module, action) DO UPDATE SET allowed = excluded.allowed",
      {staffId, std::string(module), std::string(action), std::int64_t{allowed}, staffId});
}

// Full rights (view, create, edit, delete) on every module in auth::kModules; the Owner and
// Principal roles get this list.
std::vector<auth::Permission> allModules() {
  std::vector<auth::Permission> list;
  for (auto m : auth::kModules) list.push_back({std::string(m), true, true, true, true});
  return list;
}

namespace {

using P = auth::Permission;

// Deterministic, so every demo database holds the same school.
class Dice {
 public:
  // A 64-bit linear congruential step. Shifting right by 33 keeps only the state's top 31 bits, so
  // results lie in [0, 2^31).
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // N comes from the array's type, so any array can be passed without giving a count.
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) { return items[next() % N]; }
  // Inclusive at both ends and needs hi >= lo: between(38, 82) takes next() % 45, giving 38
  // through 82.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }

 private:
  // Every Dice starts from this same state, so students() and marks() each replay the same
  // sequence from the top.
  std::uint64_t state_ = 0x5eed2026ULL;
};

// Given names by gender and surnames; pick draws from them by index, so changing a list or its
// order changes every generated name after that draw.
constexpr std::array<std::string_view, 30> kGirls = {
    "Wanjiku", "Achieng", "Nafula", "Chebet", "Mwende", "Kemunto", "Nkatha", "Zawadi",
    "Faith", "Mercy", "Grace", "Joy", "Esther", "Sharon", "Purity", "Naliaka",
    "Atieno", "Jepkosgei", "Wairimu", "Mumbua", "Moraa", "Kawira", "Halima", "Neema",
    "Lilian", "Cynthia", "Brenda", "Akinyi", "Njeri", "Wangari"};
constexpr std::array<std::string_view, 30> kBoys = {
    "Kamau", "Otieno", "Wafula", "Kiprono", "Mutua", "Ombati", "Mugambi", "Baraka",
    "Brian", "Kevin", "Dennis", "Collins", "Emmanuel", "Ian", "Victor", "Wekesa",
    "Ochieng", "Kipchumba", "Njoroge", "Musyoka", "Nyamweya", "Kirimi", "Hassan", "Juma",
    "Samuel", "Peter", "Felix", "Odhiambo", "Githinji", "Mwangi"};
constexpr std::array<std::string_view, 36> kSurnames = {
    "Kamau", "Otieno", "Wanjala", "Kiptoo", "Mutua", "Ongeri", "Mwiti", "Omondi", "Njoroge",
    "Chepkoech", "Musyoka", "Nyaboke", "Kariuki", "Owino", "Barasa", "Rotich", "Kilonzo", "Mogaka",
    "Gitonga", "Achieng", "Simiyu", "Korir", "Mwangi", "Onyango", "Wambua", "Nyakundi", "Kinyua",
    "Ouma", "Makokha", "Langat", "Muthoni", "Abdi", "Wekesa", "Cheruiyot", "Ndungu", "Okoth"};
// The order of the streams decides admission numbers, class-teacher pairing and which electives
// each stream takes.
constexpr std::array<std::string_view, 3> kStreams = {"East", "West", "North"};
// Four forms times three streams times 25 gives 300 students.
constexpr int kStudentsPerStream = 25;

// Form 4 is seeded first, so Form 4 East gets admissions 4100 to 4124 and Form 1 North ends at
// 4399. A student in form f enrolled in year - (f - 1) and graduates three years after that. Each
// student takes a fixed series of draws, so adding or moving a draw here changes every student
// after it.
void students(db::Connection& conn, std::int64_t schoolId, int year) {
  Dice dice;
  int admission = 4100;
  for (int form = 4; form >= 1; --form) {
    int enrolledYear = year - (form - 1);
    for (auto stream : kStreams) {
      for (int i = 0; i < kStudentsPerStream; ++i) {
        bool girl = dice.next() % 2 == 0;
        std::string surname(dice.pick(kSurnames));
        std::string first(girl ? dice.pick(kGirls) : dice.pick(kBoys));
        std::string middle(girl ? dice.pick(kGirls) : dice.pick(kBoys));
        // A repeated first name becomes the fixed middle name for the gender.
        if (middle == first) middle = girl ? "Mary" : "John";
        // next() % 3 != 0 holds two times in three, so most guardians are mothers.
        bool mother = dice.next() % 3 != 0;
        std::string guardianFirst(mother ? dice.pick(kGirls) : dice.pick(kBoys));
        std::string guardian = fmt::format("{} {} {}", mother ? "Mrs." : "Mr.", guardianFirst, surname);
        // "07", two digits from 10 to 99, then two zero-padded groups of three: draws of 45, 7 and
        // 123 give 0745007123.
        std::string phone = fmt::format("07{:02d}{:03d}{:03d}", dice.between(10, 99),
                                        dice.between(0, 999), dice.between(0, 999));
        // About half the guardians get an address; the rest are stored as an empty string.
        std::string email = dice.next() % 2 == 0
                                ? fmt::format("{}.{}@gmail.com", guardianFirst, surname)
                                : std::string{};
        // The names start with capitals, so the address is lower-cased here; an empty address
        // stays empty.
        for (auto& ch : email) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Birth dates use days 1 to 28, so every month gives a valid date.
        int birthYear = enrolledYear - 14;
        conn.run(
            "INSERT INTO students (school_id, admission_number, name, form, stream, is_active, "
            "guardian_name, guardian_phone, guardian_email, dob, gender, date_enrolled, "
            "enrolled_form, enrolled_year, expected_graduation_year) "
            "VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
            {schoolId, std::to_string(admission++),
             fmt::format("{} {} {}", first, middle, surname), std::int64_t{form}, std::string(stream),
             guardian, phone, email,
             fmt::format("{}-{:02d}-{:02d}", birthYear, dice.between(1, 12), dice.between(1, 28)),
             std::string(girl ? "F" : "M"), fmt::format("{}-01-{:02d}", enrolledYear, dice.between(8, 20)),
             std::int64_t{enrolledYear}, std::int64_t{enrolledYear + 3}});
      }
    }
  }
}


// ---- the school's structure, results and records ----

struct SubjectSeed {
  // optional marks a subject that Forms 3 and 4 take only as their stream's elective; Physics is
  // the one exception.
  std::string_view name, code, department;
  bool optional;
};
// Insertion order, and so subject ids, follows this list; taken() and the class_subjects rows both
// walk it in this order.
constexpr std::array<SubjectSeed, 12> kSubjects = {{
    {"Mathematics", "MAT", "Mathematics", false},
    {"English", "ENG", "Languages", false},
    {"Kiswahili", "KIS", "Languages", false},
    {"Biology", "BIO", "Sciences", false},
    {"Chemistry", "CHE", "Sciences", false},
    {"Physics", "PHY", "Sciences", true},
    {"Geography", "GEO", "Humanities", true},
    {"History & Government", "HIS", "Humanities", true},
    {"CRE", "CRE", "Humanities", true},
    {"Business Studies", "BST", "Technical & Applied", true},
    {"Agriculture", "AGR", "Technical & Applied", true},
    {"Computer Studies", "CSC", "Technical & Applied", true},
}};

// Forms 1 and 2 take every subject but Computer Studies; Forms 3 and 4 take
// the compulsory six and the electives of their stream.
std::vector<std::string_view> electivesOf(std::string_view stream) {
  // Any stream other than East or West, including a name not in kStreams, gets the third pair.
  if (stream == "East") return {"History & Government", "Business Studies"};
  if (stream == "West") return {"Geography", "Agriculture"};
  return {"CRE", "Computer Studies"};
}

// Subjects not named here get four lessons a week.
int lessonsOf(std::string_view subject) {
  if (subject == "Mathematics") return 7;
  if (subject == "English") return 6;
  if (subject == "Kiswahili" || subject == "Biology" || subject == "Chemistry" || subject == "Physics") return 5;
  return 4;
}

// A seeded record's id by name (heterogeneous lookup; map::at takes no view).
template <class Map>
std::int64_t idOf(const Map& map, std::string_view name) {
  // A missing name throws instead of inserting a bad id. The std::less<> comparator on the maps
  // lets find take a string_view.
  auto it = map.find(name);
  if (it == map.end()) throw std::runtime_error("seed: no record named " + std::string(name));
  return it->second;
}

// Ids of the seeded records, looked up by name or, for classes, by level (1 to 4).
struct Structure {
  std::map<std::string, std::int64_t, std::less<>> subjects;  // by name
  std::map<int, std::int64_t> classes;                        // by level
  std::map<std::string, std::int64_t, std::less<>> streams;   // by name
  // What a student of a form and stream takes.
  std::vector<std::int64_t> taken(int form, std::string_view stream) const {
    std::vector<std::int64_t> ids;
    for (const auto& s : kSubjects) {
      bool take = form <= 2 ? s.name != "Computer Studies" : !s.optional || s.name == "Physics";
      if (form > 2)
        for (auto e : electivesOf(stream)) take = take || e == s.name;
      if (take) ids.push_back(idOf(subjects, s.name));
    }
    return ids;
  }
};

// Needs the classes and streams already inserted, and a staffByName entry for every teacher named
// below; a missing teacher makes .at throw.
Structure structure(db::Connection& conn, std::int64_t school, const std::map<std::string, std::int64_t>& staffByName) {
  Structure st;
  {
    db::Query q(conn, "SELECT id, level FROM classes WHERE school_id = ?");
    q.bind(1, school);
    while (q.next()) st.classes[static_cast<int>(q.i64(1))] = q.i64(0);
  }
  {
    db::Query q(conn, "SELECT id, name FROM streams WHERE school_id = ?");
    q.bind(1, school);
    while (q.next()) st.streams[q.text(1)] = q.i64(0);
  }
  // The head of department is stored as a plain name, not as a staff id.
  const std::array<std::array<std::string_view, 3>, 5> departments = {{
      {"Mathematics", "Mathematics and its applications", "Peter Mwiti Kirimi"},
      {"Languages", "English, Kiswahili and literature", "Mary Akinyi Ouma"},
      {"Sciences", "Biology, Chemistry and Physics with their practicals", "Halima Abdi Hassan"},
      {"Humanities", "Geography, History & Government and CRE", "David Wafula Barasa"},
      {"Technical & Applied", "Business, Agriculture and Computer Studies", "Lucy Wambui Gitonga"},
  }};
  for (const auto& d : departments)
    conn.run("INSERT INTO departments (school_id, name, description, hod) VALUES (?, ?, ?, ?)",
             {school, std::string(d[0]), std::string(d[1]), std::string(d[2])});
  for (const auto& s : kSubjects) {
    conn.run("INSERT INTO subjects (school_id, name, code, department, is_optional) VALUES (?, ?, ?, ?, ?)",
             {school, std::string(s.name), std::string(s.code), std::string(s.department), std::int64_t{s.optional}});
    st.subjects[std::string(s.name)] = conn.lastInsertId();
  }
  // Every class subject gets its weekly lesson count from lessonsOf.
  auto classSubject = [&](int level, std::int64_t stream, std::string_view subject) {
    conn.run(
        "INSERT INTO class_subjects (school_id, class_id, subject_id, stream_id, lessons_per_week) VALUES (?, ?, ?, ?, ?)",
        {school, st.classes.at(level), idOf(st.subjects, subject), stream, std::int64_t{lessonsOf(subject)}});
  };
  // Rows with stream id 0 hold what every stream of the form takes.
  for (int level = 1; level <= 4; ++level) {
    for (const auto& s : kSubjects) {
      bool common = level <= 2 ? s.name != "Computer Studies" : !s.optional || s.name == "Physics";
      if (common) classSubject(level, 0, s.name);
    }
    // Electives get one row per stream, under that stream's id: Form 3 East gets History &
    // Government and Business Studies for East only.
    if (level > 2)
      for (auto stream : kStreams)
        for (auto e : electivesOf(stream)) classSubject(level, idOf(st.streams, stream), e);
  }

  // Who teaches what: each subject's teachers take the forms in turn.
  const std::map<std::string_view, std::vector<std::string_view>> teachers = {
      {"Mathematics", {"Peter Mwiti Kirimi", "Joseph Omondi Owino"}},
      {"English", {"Mary Akinyi Ouma"}},
      {"Kiswahili", {"James Kiprono Korir"}},
      {"Biology", {"Halima Abdi Hassan", "Agnes Nyaboke Mogaka"}},
      {"Chemistry", {"Agnes Nyaboke Mogaka"}},
      {"Physics", {"Joseph Omondi Owino"}},
      {"Geography", {"David Wafula Barasa"}},
      {"History & Government", {"David Wafula Barasa"}},
      {"CRE", {"James Kiprono Korir"}},
      {"Business Studies", {"Lucy Wambui Gitonga"}},
      {"Agriculture", {"Joseph Omondi Owino"}},
      {"Computer Studies", {"Lucy Wambui Gitonga"}},
  };
  // A subject with two teachers alternates by form, using names[(level - 1) % size]: the first
  // teacher takes Forms 1 and 3, the second Forms 2 and 4. Computer Studies starts at Form 3,
  // since only Forms 3 and 4 take it. Stream 0 assigns the teacher to every stream.
  for (const auto& [subject, names] : teachers)
    for (int level = subject == "Computer Studies" ? 3 : 1; level <= 4; ++level)
      conn.run("INSERT INTO teacher_assignments (school_id, teacher_id, subject_id, class_id, stream_id) VALUES (?, ?, ?, ?, 0)",
               {school, staffByName.at(std::string(names[static_cast<std::size_t>(level - 1) % names.size()])),
                idOf(st.subjects, subject), st.classes.at(level)});

  // A class teacher for every stream of every form.
  const std::array<std::string_view, 12> classTeachers = {
      "Peter Mwiti Kirimi",  "Agnes Nyaboke Mogaka", "James Kiprono Korir",  "Mary Akinyi Ouma",
      "Halima Abdi Hassan",  "David Wafula Barasa",  "Lucy Wambui Gitonga",  "Joseph Omondi Owino",
      "Peter Mwiti Kirimi",  "Agnes Nyaboke Mogaka", "James Kiprono Korir",  "Halima Abdi Hassan"};
  // next walks the twelve names form by form, stream by stream, so Form 2 East takes index 3.
  std::size_t next = 0;
  for (int level = 1; level <= 4; ++level)
    for (auto stream : kStreams)
      conn.run("INSERT INTO class_teachers (school_id, class_id, stream_id, teacher_id) VALUES (?, ?, ?, ?)",
               {school, st.classes.at(level), idOf(st.streams, stream), staffByName.at(std::string(classTeachers[next++]))});

  // The practical subjects are timetabled only where their stream takes them.
  for (int level : {3, 4}) {
    conn.run("INSERT INTO subject_restrictions (school_id, subject_id, class_id, stream_id) VALUES (?, ?, ?, ?)",
             {school, idOf(st.subjects, "Computer Studies"), st.classes.at(level), idOf(st.streams, "North")});
    conn.run("INSERT INTO subject_restrictions (school_id, subject_id, class_id, stream_id) VALUES (?, ?, ?, ?)",
             {school, idOf(st.subjects, "Agriculture"), st.classes.at(level), idOf(st.streams, "West")});
  }
  return st;
}

// Six term_dates rows, one per term for last year and this year, with the same month and day each
// year. Term 2 of 2026 runs 2026-04-27 to 2026-07-31.
void calendar(db::Connection& conn, std::int64_t school, int year) {
  const std::array<std::array<std::string_view, 2>, 3> terms = {
      {{"01-05", "04-02"}, {"04-27", "07-31"}, {"08-24", "10-30"}}};
  for (int y : {year - 1, year})
    for (int t = 0; t < 3; ++t)
      conn.run("INSERT INTO term_dates (school_id, term, year, opening_date, closing_date) VALUES (?, ?, ?, ?, ?)",
               {school, std::int64_t{t + 1}, std::int64_t{y}, fmt::format("{}-{}", y, terms[t][0]),
                fmt::format("{}-{}", y, terms[t][1])});
}

// outOf turns a percentage into a raw score when the marks are seeded.
struct Exam {
  std::int64_t id;
  double outOf;
};

// Adds four exams with sort_order 1 to 4 in list order and weights that add up to 100. Returns
// them keyed by code for marks().
std::map<std::string, Exam> exams(db::Connection& conn, std::int64_t school) {
  struct Row {
    std::string_view name, code;
    double outOf, weight;
  };
  constexpr std::array<Row, 4> rows = {{{"CAT 1", "cat1", 30, 15},
                                        {"CAT 2", "cat2", 30, 15},
                                        {"Mid Term", "midterm", 50, 20},
                                        {"End Term", "endterm", 100, 50}}};
  std::map<std::string, Exam> out;
  int order = 1;
  for (const auto& r : rows) {
    conn.run(
        "INSERT INTO exam_configs (school_id, name, code, out_of, weight, calculate_aggregate, sort_order) "
        "VALUES (?, ?, ?, ?, ?, 1, ?)",
        {school, std::string(r.name), std::string(r.code), r.outOf, r.weight, std::int64_t{order++}});
    out[std::string(r.code)] = {conn.lastInsertId(), r.outOf};
  }
  return out;
}

// Last year's three terms (CAT 1 and End Term) and this term's CAT 1, for
// every student who was in the school then.
void marks(db::Connection& conn, std::int64_t school, int year, const Structure& st,
           const std::map<std::string, Exam>& examByCode) {
  struct Sitting {
    int year, term;
    std::vector<std::string_view> exams;
  };
  const std::vector<Sitting> sittings = {{year - 1, 1, {"cat1", "endterm"}},
                                         {year - 1, 2, {"cat1", "endterm"}},
                                         {year - 1, 3, {"cat1", "endterm"}},
                                         {year, 1, {"cat1"}}};
  // A new Dice replays the same sequence from its start; here it sets ability and score spread.
  Dice dice;
  db::Query students(conn, "SELECT id, form, stream FROM students WHERE school_id = ? ORDER BY id");
  students.bind(1, school);
  struct Learner {
    std::int64_t id;
    int form;
    std::string stream;
  };
  std::vector<Learner> learners;
  // Every learner is read into memory before any insert, so no insert runs while this statement is
  // still being stepped.
  while (students.next())
    learners.push_back({students.i64(0), static_cast<int>(students.i64(1)), students.text(2)});
  for (const auto& l : learners) {
    // One ability per student carries across all subjects and sittings, so a student's results
    // hang together.
    int ability = dice.between(38, 82);
    for (const auto& sitting : sittings) {
      // Moves the student back to the form they were in at that sitting. A Form 1 student gives 0
      // for last year and is skipped, so gets only this term's CAT 1; a Form 4 student is marked
      // for last year on Form 3's subjects in the same stream.
      int formThen = l.form - (year - sitting.year);
      if (formThen < 1) continue;
      for (auto subject : st.taken(formThen, l.stream)) {
        // subject % 7 * 3 - 9 shifts the ability by -9 to +9 per subject. Ability 60 in subject id
        // 10 gives 10 % 7 = 3, so 60 + 9 - 9 = 60.
        int bent = ability + static_cast<int>(subject % 7) * 3 - 9;
        for (auto code : sitting.exams) {
          const Exam& exam = examByCode.at(std::string(code));
          // The percentage stays between 8 and 99.
          double percent = std::clamp(bent + dice.between(-12, 12), 8, 99);
          // Scaled to the exam's maximum and rounded to two decimals: 67 percent on a CAT out of
          // 30 gives round(2010) / 100 = 20.1.
          conn.run(
              "INSERT INTO marks (school_id, student_id, subject_id, exam_config_id, year, term, score) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)",
              {school, l.id, subject, exam.id, std::int64_t{sitting.year}, std::int64_t{sitting.term},
               std::round(percent * exam.outOf) / 100.0});
        }
      }
    }
  }
}

// The student values are used directly as students.id values. Resolved cases get a resolution time
// of 15:30 on the incident day and the given resolver; unresolved ones get an empty time and
// resolver 0. Every case is created at 10:00 on its incident date.
void disciplineCases(db::Connection& conn, std::int64_t school, int year, std::int64_t resolver) {
  struct Case {
    std::int64_t student;
    std::string_view category, type, severity, date, description, action;
    int term;
    bool resolved, notified;
  };
  const std::array<Case, 8> cases = {{
      {12, "discipline", "Warning", "low", "01-20", "Late for morning preps three days in a row.",
       "Verbal warning by the class teacher.", 1, true, false},
      {47, "discipline", "Detention", "medium", "01-27", "Did not hand in the Chemistry practical report.",
       "Two evenings of supervised study.", 1, true, false},
      {88, "discipline", "Suspension", "high", "02-03", "Fought with a classmate in the dining hall.",
       "Suspended for one week; parent to report with the student.", 1, false, true},
      {130, "discipline", "Parent Meeting", "medium", "02-10", "Repeatedly absent from Saturday classes.",
       "Parent invited to meet the deputy principal.", 1, false, false},
      {161, "discipline", "Warning", "high", "02-12", "Found with a mobile phone in the dormitory.",
       "Phone confiscated pending a parent meeting.", 1, false, false},
      {5, "merit", "Academic Excellence", "low", "01-30", "Top in Mathematics in the county mock examination.",
       "", 1, true, false},
      {203, "merit", "Sports Achievement", "low", "02-07", "Captained the volleyball team to the sub-county title.",
       "", 1, true, false},
      {256, "merit", "Community Service", "low", "02-14", "Organised the tree-planting day at Njoro market.",
       "", 1, false, false},
  }};
  for (const auto& c : cases)
    conn.run(
        "INSERT INTO discipline_cases (school_id, student_id, type, category, severity, incident_date, description, "
        "action_taken, term, year, resolved, resolved_at, resolved_by, guardian_notified, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {school, c.student, std::string(c.type), std::string(c.category), std::string(c.severity),
         fmt::format("{}-{}", year, c.date), std::string(c.description), std::string(c.action),
         std::int64_t{c.term}, std::int64_t{year}, std::int64_t{c.resolved},
         c.resolved ? fmt::format("{}-{}T15:30:00Z", year, c.date) : std::string{},
         c.resolved ? resolver : std::int64_t{0}, std::int64_t{c.notified},
         fmt::format("{}-{}T10:00:00Z", year, c.date)});
}

}  // namespace

// Returns false and changes nothing if school 1 already exists, so running it a second time does
// nothing. Everything else happens in one transaction that is committed just before it returns
// true.
bool demo(db::Connection& conn, std::string_view password) {
  if (conn.scalar("SELECT id FROM schools WHERE id = 1")) return false;
  db::Transaction tx(conn);
  // The year is fixed rather than read from the clock, so every run writes the same dates.
  const int year = 2026;
  std::int64_t school = addSchool(conn, {.id = 1,
                                         .name = "Tumaini Hills Secondary School",
                                         .county = "Nakuru",
                                         .subCounty = "Njoro",
                                         .motto = "Strive to Excel",
                                         .phone = "0712 480 200",
                                         .email = "info@tumainihills.sc.ke",
                                         .postalAddress = "P.O. Box 1204-20107, Njoro",
                                         .academicYear = std::to_string(year),
                                         .currentTerm = 1});
  // Each class's level equals its form, which is the key structure() uses to find classes.
  for (int form = 1; form <= 4; ++form)
    conn.run("INSERT INTO classes (school_id, name, level) VALUES (?, ?, ?)",
             {school, fmt::format("Form {}", form), std::int64_t{form}});
  for (auto stream : kStreams)
    conn.run("INSERT INTO streams (school_id, name) VALUES (?, ?)", {school, std::string(stream)});

  std::int64_t owner = addRole(conn, school, "Owner", allModules());
  std::int64_t principal = addRole(conn, school, "Principal", allModules());
  // Each role gets only the flags written in its entries.
  std::int64_t bursar = addRole(conn, school, "Bursar",
                                {P{"dashboard", true},
                                 P{"students", true},
                                 P{"fees", true, true, true, false},
                                 P{"payroll", true, true, true, false},
                                 P{"financial_reports", true, true, true, false},
                                 P{"general_ledger", true, true, true, false},
                                 P{"reports", true}});
  std::int64_t teacher = addRole(conn, school, "Teacher",
                                 {P{"dashboard", true},
                                  P{"academic", true, true, true, false},
                                  P{"students", true},
                                  P{"classes", true},
                                  P{"departments", true},
                                  P{"attendance", true, true},
                                  P{"timetable", true},
                                  P{"reports", true}});
  std::int64_t clerk = addRole(conn, school, "Clerk", {P{"dashboard", true}, P{"students", true}});

  // The owner's staff row must exist before setOwner can point the school at it.
  std::int64_t ownerId = addStaff(conn, school, "Grace Wanjiru Kamau", "owner@tumainihills.sc.ke",
                                  "0722 100 001", owner, password);
  setOwner(conn, school, ownerId);
  addStaff(conn, school, "Samuel Otieno Odhiambo", "principal@tumainihills.sc.ke", "0722 100 002",
           principal, password);
  addStaff(conn, school, "Esther Chebet Rotich", "bursar@tumainihills.sc.ke", "0722 100 003", bursar,
           password);
  std::int64_t mary = addStaff(conn, school, "Mary Akinyi Ouma", "teacher@tumainihills.sc.ke",
                               "0722 100 004", teacher, password);
  addStaff(conn, school, "Peter Mwiti Kirimi", "p.kirimi@tumainihills.sc.ke", "0722 100 005", teacher,
           password);
  addStaff(conn, school, "Halima Abdi Hassan", "h.abdi@tumainihills.sc.ke", "0722 100 006", teacher,
           password);
  addStaff(conn, school, "John Kilonzo Mutua", "clerk@tumainihills.sc.ke", "0722 100 007", clerk,
           password);
  // The class teacher of Form 2 East also sends messages to parents.
  setOverride(conn, mary, P{"sms", true, false, true, false});
  // Filled from every staff row of the school, then extended with the five teachers below, so the
  // names used by structure() and disciplineCases() resolve.
  std::map<std::string, std::int64_t> staffByName = {{"Mary Akinyi Ouma", mary}};
  {
    db::Query q(conn, "SELECT id, name FROM staff WHERE school_id = ?");
    q.bind(1, school);
    while (q.next()) staffByName[q.text(1)] = q.i64(0);
  }
  // More of the teaching staff; they share one hash of the demo password so
  // that seeding stays quick.
  const std::string teacherHash = auth::hashPassword(password);
  // These teachers are inserted directly instead of through addStaff so they can all reuse the one
  // hash computed above.
  for (auto [name, email, phone] : std::array<std::array<std::string_view, 3>, 5>{{
           {"James Kiprono Korir", "j.korir@tumainihills.sc.ke", "0722 100 008"},
           {"Agnes Nyaboke Mogaka", "a.mogaka@tumainihills.sc.ke", "0722 100 009"},
           {"David Wafula Barasa", "d.barasa@tumainihills.sc.ke", "0722 100 010"},
           {"Lucy Wambui Gitonga", "l.gitonga@tumainihills.sc.ke", "0722 100 011"},
           {"Joseph Omondi Owino", "j.owino@tumainihills.sc.ke", "0722 100 012"}}}) {
    conn.run("INSERT INTO staff (school_id, name, email, phone, role_id, password_hash) VALUES (?, ?, ?, ?, ?, ?)",
             {school, std::string(name), std::string(email), std::string(phone), teacher, teacherHash});
    staffByName[std::string(name)] = conn.lastInsertId();
  }

  // Students come first, because marks() reads them back. structure() needs the full staffByName,
  // and exams() runs before marks() is called.
  students(conn, school, year);
  Structure st = structure(conn, school, staffByName);
  calendar(conn, school, year);
  marks(conn, school, year, st, exams(conn, school));
  // The principal's id is recorded as the resolver of resolved cases.
  disciplineCases(conn, school, year, staffByName.at("Samuel Otieno Odhiambo"));
  // Fills the centre-code column that migration 2 added.
  conn.run("UPDATE schools SET kneec_center_code = '32512101' WHERE id = ?", {school});
  conn.run(
      "INSERT INTO org_config (school_id, paybill_number, enable_sms, auto_invoicing, require_daily_attendance, "
      "use_assessment_numbers) VALUES (?, '522522', 1, 0, 1, 0)",
      {school});
  // Each area adds its own part of the school, in the same transaction.
  const DemoSchool demoSchool{school, year, password};
  // Areas write their demo data through the same connection and inside the same transaction, so it
  // lands in the same commit.
  for (const Area& area : areas()) {
    if (area.seedDemo) area.seedDemo(conn, demoSchool);
  }
  // Nothing written above is committed until this point.
  tx.commit();
  return true;
}

}  // namespace corvalen::server::seed
