// Generation figures, printed: the demo school as the server reads it, and a
// generated school of 40 class-streams and 80 teachers.
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>

#include "areas/timetable/timetable.hpp"
#include "database.hpp"
#include "seed.hpp"
#include "timetable_check.hpp"

using namespace corvalen::server;
using namespace corvalen::server::timetable;

namespace {

// Times one call to generate on a steady clock, which ignores wall-clock changes, then checks the
// result with violations so that speed and correctness print together on one line.
void run(const std::string& name, const Problem& problem) {
  auto start = std::chrono::steady_clock::now();
  Solution s = generate(problem);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto broken = violations(problem, s);
  fmt::print("{}: {:.3f} s, {} of {} lessons placed, {} unplaced, {} violations, {} steps\n", name, seconds,
             s.placedLessons, s.totalLessons, s.totalLessons - s.placedLessons, broken.size(), s.steps);
}

}  // namespace

int main() {
  // The process id in the directory name keeps two runs started at once from sharing one database
  // file.
  auto dir = std::filesystem::temp_directory_path() / fmt::format("corvalen-timetable-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  {
    auto db = db::Database::open((dir / "demo.db").string());
    if (!db) {
      fmt::print("cannot open a database: {}\n", db.error().message);
      return 1;
    }
    auto conn = (*db)->connection();
    seed::demo(*conn, "bench-password");
    // Reads school 1 from the freshly seeded database, together with that school's own stored
    // configuration.
    SchoolProblem demo = readProblem(*conn, 1, loadConfig(*conn, 1));
    fmt::print("demo school: {} class-streams, {} subjects to place\n", demo.classStreams.size(), demo.problem.requirements.size());
    run("demo school", demo.problem);
  }
  // The block above has ended, so the demo database is out of scope before the directory holding
  // it is removed below; the generated school needs no database.
  Problem big = randomSchool(2026, 40, 80, 40);
  run("40 class-streams, 80 teachers", big);
  std::filesystem::remove_all(dir);
  return 0;
}
