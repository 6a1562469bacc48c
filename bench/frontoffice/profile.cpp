// Where the front office's time goes on the server, without HTTP: each part
// of the dashboard and the whole reply, and the search for the load script's
// texts, timed in process on a database the load script filled. The gap
// between these and wrk's figures is HTTP, sign-in checks and waiting for a core.
//
//   frontoffice_profile <database> [runs]
#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <fmt/format.h>
#include <functional>
#include <string>
#include <vector>

#include "areas/frontoffice/frontoffice.hpp"
#include "database.hpp"

using namespace corvalen::server;

namespace {

// p50 and p99 of `runs` calls, in milliseconds.
void time(const std::string& name, int runs, const std::function<void()>& call) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  fmt::print("{:<34} {:>9.3f} {:>9.3f}\n", name, at(0.50), at(0.99));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: {} <database> [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  auto db = db::Database::open(argv[1]);
  if (!db) {
    fmt::print(stderr, "cannot open {}: {}\n", argv[1], db.error().message);
    return 1;
  }
  auto conn = (*db)->connection();
  const std::int64_t school = 1;
  fmt::print("{:<34} {:>9} {:>9}   ({} runs, in process)\n", "part", "p50 ms", "p99 ms", runs);
  for (const auto& part : dashboardParts()) {
    time("dashboard: " + std::string(part.name), runs, [&] {
      boost::json::object reply;
      part.fill(*conn, school, reply);
    });
  }
  time("dashboard: whole reply (figures kept)", runs,
       [&] { (void)boost::json::serialize(dashboardReply(*conn, school)); });
  const auth::Principal owner{.staffId = 0, .schoolId = school, .isOwner = true, .permissions = {}};
  for (const char* text : {"wan", "learner 49", "zzqx", "a"})
    time(fmt::format("search: \"{}\"", text), runs, [&] { (void)boost::json::serialize(searchHits(*conn, owner, text)); });
  return 0;
}
