// The demo Junior School beside the Forms: Grades 7 to 9 from the CBC
// catalogue, two streams of about 40 learners each, some without an
// assessment number or a UPI, SBA scores and placement results partly
// entered, and a short upload log.
#include <array>
#include <fmt/format.h>

#include "areas/returns/returns.hpp"
#include "areas/school_helpers.hpp"

namespace corvalen::server {
namespace {

// The seeded student and teacher names are drawn from these pools by index taken modulo each
// pool's size.
constexpr std::array<const char*, 16> kGirls = {"Achieng", "Wanjiru", "Chebet", "Mwikali", "Nekesa", "Atieno",
                                                "Njeri", "Jepkosgei", "Kawira", "Moraa", "Halima", "Zawadi",
                                                "Imani", "Nyokabi", "Awino", "Wairimu"};
constexpr std::array<const char*, 16> kBoys = {"Otieno", "Kiprono", "Mutua", "Wafula", "Kamau", "Omondi",
                                               "Kipchirchir", "Mwangi", "Juma", "Barasa", "Kibet", "Ochieng",
                                               "Hassan", "Njoroge", "Maina", "Kimani"};
constexpr std::array<const char*, 20> kSurnames = {"Odhiambo", "Wekesa", "Kiplagat", "Mutiso", "Gathoni",
                                                   "Onyango", "Nduta", "Chelimo", "Musyoki", "Ogola",
                                                   "Wambui", "Kemboi", "Makau", "Nyamweya", "Karanja",
                                                   "Adhiambo", "Lagat", "Mbithi", "Okello", "Githinji"};
constexpr std::array<const char*, 2> kStreams = {"East", "West"};
// Three grades, two streams and 40 learners each give 240 learners, JS0001 to JS0240.
constexpr int kPerStream = 40;

// A fixed sequence, so the demo is the same on every machine.
struct Dice {
  std::uint32_t state = 20260707;
  std::uint32_t next() {
    // A linear congruential step whose wraparound comes from unsigned 32-bit overflow. Changing
    // the number or order of next() calls shifts every later seeded value.
    state = state * 1664525u + 1013904223u;
    // Returns the upper 24 bits and drops the low 8.
    return state >> 8;
  }
  // Inclusive on both ends, so between(1, 12) yields 1 to 12; it needs hi >= lo.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
};

std::string upiOf(Dice& dice) {
  // The alphabet has 32 symbols: letters and digits without I, O, 0 and 1. sizeof minus one leaves
  // out the terminating NUL, so indices run 0 to 31.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string upi;
  for (int i = 0; i < 7; ++i) upi += kAlphabet[dice.next() % (sizeof kAlphabet - 1)];
  return upi;
}

// Two teachers per learning area, taking the Junior School's class-streams in
// turn, so that generating the timetable places the grades' lessons too.
void juniorTeachers(db::Connection& conn, std::int64_t school) {
  // Without a Teacher role no teachers are seeded.
  auto role = conn.scalar("SELECT id FROM roles WHERE school_id = ? AND name = 'Teacher'", {school});
  if (!role) return;
  std::string passwordHash;
  {
    db::Query q(conn, "SELECT password_hash FROM staff WHERE school_id = ? AND role_id = ? LIMIT 1");
    q.bind(1, school).bind(2, *role);
    // New teachers reuse an existing teacher's password hash, or an empty one if the school has no
    // teacher yet.
    if (q.next()) passwordHash = q.text(0);
  }
  // This reads class_subjects, so the curriculum must already be applied when this runs.
  db::Query areas(conn, "SELECT DISTINCT s.id, s.name FROM class_subjects cs JOIN classes c ON c.id = cs.class_id "
                        "JOIN subjects s ON s.id = cs.subject_id WHERE c.school_id = ? AND c.name IN ('Grade 7', 'Grade 8', 'Grade 9') "
                        "ORDER BY s.name");
  areas.bind(1, school);
  std::vector<std::pair<std::int64_t, std::string>> subjects;
  while (areas.next()) subjects.emplace_back(areas.i64(0), areas.text(1));
  std::vector<std::pair<std::int64_t, std::int64_t>> classStreams;
  {
    // Pairs each Grade 7 to 9 class with every stream of the school, ordered by grade and then
    // stream name. Three grades and two streams give six pairs, so the streams must exist
    // beforehand.
    db::Query q(conn, "SELECT c.id, st.id FROM classes c JOIN streams st ON st.school_id = c.school_id WHERE c.school_id = ? "
                      "AND c.name IN ('Grade 7', 'Grade 8', 'Grade 9') ORDER BY c.level, st.name");
    q.bind(1, school);
    while (q.next()) classStreams.emplace_back(q.i64(0), q.i64(1));
  }
  int n = 0;
  for (const auto& [subject, name] : subjects) {
    std::int64_t teachers[2];
    for (auto& t : teachers) {
      // The counter runs across all subjects, so each new teacher's name index and email number
      // differ from the previous ones.
      ++n;
      const std::string teacher = fmt::format("{} {}", kGirls[n % kGirls.size()], kSurnames[(n * 7) % kSurnames.size()]);
      conn.run("INSERT INTO staff (school_id, name, email, phone, role_id, password_hash) VALUES (?, ?, ?, '', ?, ?)",
               {school, teacher, fmt::format("jss.teacher{}@tumainihills.sc.ke", n), *role, passwordHash});
      t = conn.lastInsertId();
    }
    // With two streams, teachers[i % 2] gives the first teacher every East class-stream and the
    // second every West one. INSERT OR IGNORE leaves existing assignments in place.
    for (std::size_t i = 0; i < classStreams.size(); ++i)
      conn.run("INSERT OR IGNORE INTO teacher_assignments (school_id, teacher_id, subject_id, class_id, stream_id) VALUES (?, ?, ?, ?, ?)",
               {school, teachers[i % 2], subject, classStreams[i].first, classStreams[i].second});
  }
}

}  // namespace

void seedReturnsDemo(db::Connection& conn, const DemoSchool& school) {
  using namespace returns;
  const cbc::Choice& cre = cbc::religions()[0];
  const cbc::Choice& kiswahili = cbc::languages()[0];
  // Applies the Junior School stage with the first religion and language choices and no
  // indigenous, optional or pathway subjects.
  applyCurriculum(conn, school.id, {{"junior_school"}, cre, kiswahili, false, false, {}});
  for (const char* stream : kStreams)
    conn.run("INSERT INTO streams (school_id, name) VALUES (?, ?) ON CONFLICT DO NOTHING", {school.id, std::string(stream)});

  // This must follow the curriculum and streams, whose classes and streams juniorTeachers reads.
  juniorTeachers(conn, school.id);

  Dice dice;
  int admission = 1;
  for (int grade = 7; grade <= 9; ++grade) {
    // Grade 7 enrolled in the school year, Grade 9 two years earlier. Each learner graduates two
    // years after enrolling and is born twelve years before.
    const int enrolled = school.year - (grade - 7);
    for (const char* stream : kStreams) {
      for (int i = 0; i < kPerStream; ++i) {
        const bool girl = dice.next() % 2 == 0;
        const std::string name = fmt::format("{} {}", girl ? kGirls[dice.next() % kGirls.size()] : kBoys[dice.next() % kBoys.size()],
                                             kSurnames[dice.next() % kSurnames.size()]);
        // About one in twelve has no assessment number yet, one in eight no UPI.
        const std::string assessment = dice.next() % 12 == 0 ? "" : fmt::format("{:09d}", 311000000 + admission * 7);
        const std::string upi = dice.next() % 8 == 0 ? "" : upiOf(dice);
        conn.run("INSERT INTO students (school_id, admission_number, assessment_number, upi, name, form, stream, is_active, "
                 "guardian_name, guardian_phone, dob, gender, date_enrolled, enrolled_form, enrolled_year, "
                 "expected_graduation_year) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, 7, ?, ?)",
                 {school.id, fmt::format("JS{:04d}", admission), assessment, upi, name, std::int64_t{grade},
                  std::string(stream), fmt::format("Parent of {}", name),
                  fmt::format("0722{:06d}", 100000 + admission * 37 % 900000),
                  fmt::format("{}-{:02d}-{:02d}", enrolled - 12, dice.between(1, 12), dice.between(1, 28)),
                  std::string(girl ? "F" : "M"), fmt::format("{}-01-{:02d}", enrolled, dice.between(6, 20)),
                  std::int64_t{enrolled}, std::int64_t{enrolled + 2}});
        ++admission;
      }
    }
  }

  // Most of the Forms' learners have their UPI too.
  {
    // Learners whose admission number does not start with JS are the Forms' learners. Their ids
    // are read in full before any update runs.
    db::Query forms(conn, "SELECT id FROM students WHERE school_id = ? AND upi = '' AND admission_number NOT LIKE 'JS%' ORDER BY id");
    forms.bind(1, school.id);
    std::vector<std::int64_t> ids;
    while (forms.next()) ids.push_back(forms.i64(0));
    for (auto id : ids)
      if (dice.next() % 10 != 0) conn.run("UPDATE students SET upi = ? WHERE id = ?", {upiOf(dice), id});
  }

  // SBA scores of the current term: every area of Grade 9 for most learners,
  // the first three areas of Grade 8; KPSEA for most of Grade 9, KJSEA for half.
  const SchoolTerm now = currentTerm(conn, school.id);
  // Scores and the upload log record the school owner as author, or 0 when there is none.
  auto owner = conn.scalar("SELECT owner_staff_id FROM schools WHERE id = ?", {school.id}).value_or(0);
  for (int grade : {8, 9}) {
    db::Query areas(conn, "SELECT cs.subject_id FROM class_subjects cs JOIN classes c ON c.id = cs.class_id "
                          "JOIN subjects s ON s.id = cs.subject_id WHERE c.school_id = ? AND c.name = ? ORDER BY s.name");
    areas.bind(1, school.id).bind(2, gradeName(grade));
    std::vector<std::int64_t> subjects;
    while (areas.next()) subjects.push_back(areas.i64(0));
    // Grade 8 keeps only its first three learning areas by name.
    if (grade == 8) subjects.resize(std::min<std::size_t>(subjects.size(), 3));
    db::Query learners(conn, "SELECT id FROM students WHERE school_id = ? AND form = ? AND admission_number LIKE 'JS%' ORDER BY id");
    learners.bind(1, school.id).bind(2, std::int64_t{grade});
    std::vector<std::int64_t> ids;
    while (learners.next()) ids.push_back(learners.i64(0));
    for (std::size_t n = 0; n < ids.size(); ++n) {
      // Every tenth learner (positions 9, 19, …) gets no scores and no placement results. For 80
      // Grade 9 learners this leaves 72 with SBA scores.
      if (n % 10 == 9) continue;  // some learners not assessed yet
      for (auto subject : subjects)
        conn.run("INSERT INTO knec_scores (school_id, student_id, subject_id, teacher_id, grade, term, year, score) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {school.id, ids[n], subject, owner, std::int64_t{grade}, std::int64_t{now.term}, std::int64_t{now.year},
                  double(dice.between(28, 96))});
      if (grade != 9) continue;
      // KPSEA is dated three years back. Position n % 5 == 4 covers every skipped position, so 64
      // of 80 learners get a KPSEA result.
      if (n % 5 != 4)
        conn.run("INSERT INTO placement_results (school_id, student_id, assessment_type, year, score) VALUES (?, ?, 'KPSEA', ?, ?)",
                 {school.id, ids[n], std::int64_t{now.year - 3}, double(dice.between(35, 95))});
      // KJSEA is dated in the current term's year, which the ranking uses by default. Skipped
      // positions are all odd, so 40 of 80 learners get one.
      if (n % 2 == 0)
        conn.run("INSERT INTO placement_results (school_id, student_id, assessment_type, year, score) VALUES (?, ?, 'KJSEA', ?, ?)",
                 {school.id, ids[n], std::int64_t{now.year}, double(dice.between(30, 98))});
    }
  }
  // Three log rows, backdated 20, 19 and 2 days, with fixed record counts that are not counted
  // from the seeded learners.
  conn.run("INSERT INTO kemis_uploads (school_id, type, grade, record_count, file_name, status, created_by, created_at) VALUES "
           "(?, 'export', 0, 235, 'kemis_learners_all.csv', 'completed', ?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-20 days')), "
           "(?, 'import', 0, 210, 'upi_import.csv', 'completed', ?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-19 days')), "
           "(?, 'export', 9, 80, 'kemis_learners_grade9.csv', 'failed', ?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-2 days'))",
           {school.id, owner, school.id, owner, school.id, owner});
}

}  // namespace corvalen::server
