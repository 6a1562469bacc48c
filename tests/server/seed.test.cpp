// The demo school and the schema migrations.
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

// A query that yields no value counts as -1, which fails every expectation here, including those
// expecting 0.
std::int64_t count(db::Connection& conn, const std::string& sql) { return conn.scalar(sql).value_or(-1); }

TEST(DemoSeed, IsABelievableSecondarySchool) {
  TestServer srv;
  auto conn = srv.server().database().connection();
  // School 1 exists and has an owner set.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schools WHERE id = 1 AND owner_staff_id IS NOT NULL"), 1);
  // The secondary school's Forms (the Junior School's grades sit beside them).
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM classes WHERE school_id = 1 AND name LIKE 'Form %'"), 4);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM streams WHERE school_id = 1"), 3);
  // 300 Form students spread over 12 form-and-stream pairs, which is every pairing of the 4 Forms
  // with the 3 streams.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM students WHERE school_id = 1 AND form BETWEEN 1 AND 4"), 300);
  EXPECT_EQ(count(*conn, "SELECT COUNT(DISTINCT form || stream) FROM students WHERE form BETWEEN 1 AND 4"), 12);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM students WHERE guardian_name = '' OR guardian_phone = ''"), 0);
  // The five core roles (areas add their own, like the fee book's accounts role).
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM roles WHERE name IN ('Owner', 'Principal', 'Bursar', 'Teacher', 'Clerk')"), 5);
  // Areas may add demo accounts with overrides of their own (the auditor reads the books).
  EXPECT_EQ(count(*conn, "SELECT COUNT(DISTINCT staff_id) FROM permission_overrides WHERE module = 'sms'"), 2)
      << "overrides to try: the class teacher sends SMS, the bursar only reads the SMS centre";
  // Every staff password is stored as an argon2id hash string.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM staff WHERE password_hash NOT LIKE '$argon2id$%'"), 0);
  // Every screen of the register and the structure has something to show.
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM subjects WHERE department NOT IN (SELECT name FROM departments)"), 0);
  // Each of the four Forms has at least one subject linked.
  EXPECT_EQ(count(*conn, "SELECT COUNT(DISTINCT class_id) FROM class_subjects WHERE class_id IN "
                         "(SELECT id FROM classes WHERE name LIKE 'Form %')"), 4);
  // All 12 class-and-stream pairs have a class teacher.
  EXPECT_EQ(count(*conn, "SELECT COUNT(DISTINCT class_id || '-' || stream_id) FROM class_teachers"), 12);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM term_dates WHERE year = 2026"), 3);
  // Each of the 300 Form students has marks.
  EXPECT_EQ(count(*conn, "SELECT COUNT(DISTINCT student_id) FROM marks"), 300);
  EXPECT_GT(count(*conn, "SELECT COUNT(*) FROM discipline_cases WHERE resolved = 0"), 0);
  EXPECT_GT(count(*conn, "SELECT COUNT(*) FROM discipline_cases WHERE category = 'merit'"), 0);
}

// Starts a server on a database, deletes rows, then starts again on the same file to see whether
// seeding runs again.
TEST(DemoSeed, StartingAgainOnTheSameDatabaseKeepsItsData) {
  auto dir = std::filesystem::temp_directory_path() / ("corvalen-reseed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ServerOptions options;
  options.port = 0;
  options.dbPath = (dir / "school.db").string();
  options.seed = "demo";
  {
    // The first server lives only in this block, so it is destroyed before the second start opens
    // the same file.
    auto first = Server::start(options);
    ASSERT_TRUE(first) << first.error().message;
    auto conn = (*first)->database().connection();
    conn->run("DELETE FROM students WHERE id <= 10");
  }
  auto second = Server::start(options);
  ASSERT_TRUE(second) << second.error().message;
  {
    auto conn = (*second)->database().connection();
    // 300 Form students plus 240 Junior School learners, less the 10 deleted: the second start
    // does not put the deleted rows back.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM students"), 300 + 240 - 10) << "the Forms and the Junior School";
    // The database version marker reads 2 after the second start.
    EXPECT_EQ(count(*conn, "PRAGMA user_version"), 2);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM schools"), 1);
  }
  // The server is destroyed before its directory is removed.
  second->reset();
  std::filesystem::remove_all(dir);
}

TEST(DemoSeed, ABadDatabasePathIsAnError) {
  ServerOptions options;
  options.port = 0;
  options.dbPath = "/nonexistent-dir/school.db";
  auto server = Server::start(options);
  ASSERT_FALSE(server);
  // Start fails on a directory that does not exist, and the message names the step that failed.
  EXPECT_NE(server.error().message.find("opening the database"), std::string::npos) << server.error().message;
}

}  // namespace
}  // namespace corvalen::server::testing
