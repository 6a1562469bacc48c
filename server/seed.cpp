#include "seed.hpp"

#include <array>
#include <cctype>
#include <fmt/format.h>

namespace corvalen::server::seed {

std::int64_t addSchool(db::Connection& conn, const SchoolProfile& s) {
  db::Value id = s.id > 0 ? db::Value{s.id} : db::Value{};
  conn.run(
      "INSERT INTO schools (id, name, county, sub_county, motto, phone, email, postal_address, "
      "academic_year, current_term) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, s.name, s.county, s.subCounty, s.motto, s.phone, s.email, s.postalAddress, s.academicYear,
       std::int64_t{s.currentTerm}});
  return conn.lastInsertId();
}

std::int64_t addRole(db::Connection& conn, std::int64_t schoolId, std::string_view name,
                     const std::vector<auth::Permission>& permissions) {
  conn.run("INSERT INTO roles (school_id, name) VALUES (?, ?)", {schoolId, std::string(name)});
  std::int64_t roleId = conn.lastInsertId();
  for (const auto& p : permissions)
    conn.run(
        "INSERT INTO role_permissions (role_id, module, can_view, can_create, can_edit, can_delete) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {roleId, p.module, std::int64_t{p.view}, std::int64_t{p.create}, std::int64_t{p.edit},
         std::int64_t{p.remove}});
  return roleId;
}

std::int64_t addStaff(db::Connection& conn, std::int64_t schoolId, std::string_view name,
                      std::string_view email, std::string_view phone, std::int64_t roleId,
                      std::string_view password) {
  conn.run(
      "INSERT INTO staff (school_id, name, email, phone, role_id, password_hash) VALUES (?, ?, ?, ?, ?, ?)",
      {schoolId, std::string(name), std::string(email), std::string(phone),
       roleId > 0 ? db::Value{roleId} : db::Value{}, auth::hashPassword(password)});
  return conn.lastInsertId();
}

void setOwner(db::Connection& conn, std::int64_t schoolId, std::int64_t staffId) {
  conn.run("UPDATE schools SET owner_staff_id = ? WHERE id = ?", {staffId, schoolId});
}

void setOverride(db::Connection& conn, std::int64_t staffId, const auth::Permission& p) {
  conn.run(
      "INSERT OR REPLACE INTO staff_permissions (staff_id, module, can_view, can_create, can_edit, "
      "can_delete) VALUES (?, ?, ?, ?, ?, ?)",
      {staffId, p.module, std::int64_t{p.view}, std::int64_t{p.create}, std::int64_t{p.edit},
       std::int64_t{p.remove}});
}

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
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) { return items[next() % N]; }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }

 private:
  std::uint64_t state_ = 0x5eed2026ULL;
};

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
constexpr std::array<std::string_view, 3> kStreams = {"East", "West", "North"};
constexpr int kStudentsPerStream = 25;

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
        if (middle == first) middle = girl ? "Mary" : "John";
        bool mother = dice.next() % 3 != 0;
        std::string guardianFirst(mother ? dice.pick(kGirls) : dice.pick(kBoys));
        std::string guardian = fmt::format("{} {} {}", mother ? "Mrs." : "Mr.", guardianFirst, surname);
        std::string phone = fmt::format("07{:02d}{:03d}{:03d}", dice.between(10, 99),
                                        dice.between(0, 999), dice.between(0, 999));
        std::string email = dice.next() % 2 == 0
                                ? fmt::format("{}.{}@gmail.com", guardianFirst, surname)
                                : std::string{};
        for (auto& ch : email) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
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

}  // namespace

bool demo(db::Connection& conn, std::string_view password) {
  if (conn.scalar("SELECT id FROM schools WHERE id = 1")) return false;
  db::Transaction tx(conn);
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
  for (int form = 1; form <= 4; ++form)
    conn.run("INSERT INTO classes (school_id, name, level) VALUES (?, ?, ?)",
             {school, fmt::format("Form {}", form), std::int64_t{form}});
  for (auto stream : kStreams)
    conn.run("INSERT INTO streams (school_id, name) VALUES (?, ?)", {school, std::string(stream)});

  std::int64_t owner = addRole(conn, school, "Owner", allModules());
  std::int64_t principal = addRole(conn, school, "Principal", allModules());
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

  students(conn, school, year);
  tx.commit();
  return true;
}

}  // namespace corvalen::server::seed
