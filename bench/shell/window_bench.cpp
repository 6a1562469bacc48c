// Figures of the real desktop window, measured from outside the program:
//   - process start to the sign-in screen's first paint (screenshots of the
//     X screen until the sign-in card shows);
//   - resident memory of the program and its web view processes, idle on the
//     sign-in screen;
//   - round trip of a no-op bound call (GetAppVersion) from the page,
//     sequential and 4 at once, next to the same call through the registry
//     alone and through the call pool.
// Run under a virtual X server:  cmake --build BUILD --target bench_shell_window
// The page's timings come from a script given through CORVALEN_BENCH_SCRIPT,
// the shell's benchmark-only hook.
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <numeric>
#include <regex>

#include "api/client.hpp"
#include "app/app.hpp"
#include "app/methods.hpp"
#include "bridge/dispatcher.hpp"
#include "child_process.hpp"
#include "window_fixture.hpp"

using namespace corvalen;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1440, kHeight = 900;
const std::string kSessionCheck = "GET /edu/api/v1/auth/me HTTP/1.1";

constexpr char kPageScript[] = R"JS((async () => {
  const call = () => window.corvalen.call('GetAppVersion', []);
  await new Promise((done) => setTimeout(done, 1000));  // let the session check settle
  for (let i = 0; i < 100; ++i) await call();
  // The page's clock ticks in whole milliseconds: time blocks of 20 rounds.
  const sequential = [];
  for (let block = 0; block < 50; ++block) {
    const t = performance.now();
    for (let i = 0; i < 20; ++i) await call();
    sequential.push((performance.now() - t) / 20);
  }
  const fourAtOnce = [];
  for (let block = 0; block < 25; ++block) {
    const t = performance.now();
    for (let i = 0; i < 20; ++i) await Promise.all([call(), call(), call(), call()]);
    fourAtOnce.push((performance.now() - t) / 20);
  }
  console.log('BENCH ' + JSON.stringify({ sequential, fourAtOnce }));
})();
)JS";

double percentile(std::vector<double> samples, double p) {
  std::ranges::sort(samples);
  return samples[static_cast<std::size_t>(p * (samples.size() - 1))];
}

std::vector<double> numbers(const boost::json::value& list) {
  std::vector<double> out;
  for (const auto& v : list.as_array()) out.push_back(v.to_number<double>());
  return out;
}

struct Launch {
  explicit Launch(const std::filesystem::path& home, std::vector<std::string> env = {}) {
    // The previous window must be gone, or its pixels would count as a paint.
    testing::Screen screen;
    testing::waitFor(10s, [&] {
      screen.capture();
      return screen.shot && screen.brightPixels(kWidth, kHeight) == 0;
    });
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    started = Clock::now();
    app = std::make_unique<testing::ChildProcess>(std::vector<std::string>{CORVALEN_DESKTOP}, env);
  }
  // Milliseconds from the start to the sign-in screen's first paint, or -1;
  // also when the page's session check reached the server.
  double waitForSignInScreen(testing::SignedOutServer& server) {
    testing::Screen screen;
    const long checks = server.count(kSessionCheck);
    if (!testing::waitFor(60s, [&] {
          if (sessionCheckMs < 0 && server.count(kSessionCheck) > checks) sessionCheckMs = msSinceStart();
          screen.capture();
          return screen.shot && screen.brightPixels(kWidth, kHeight) > 500;
        })) {
      return -1;
    }
    return msSinceStart();
  }
  double msSinceStart() const { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); }
  double sessionCheckMs = -1;
  ~Launch() {
    app->signal(SIGTERM);
    const auto asked = Clock::now();
    const int code = app->wait(10s);
    std::printf("  (closed with exit code %d in %.0f ms)\n", code,
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
  }
  Clock::time_point started;
  std::unique_ptr<testing::ChildProcess> app;
};

void registryFigures() {
  api::Client client(CORVALEN_DEFAULT_SERVER_URL);
  App app(client);
  bridge::Registry registry;
  registerAllMethods(registry, app);
  const boost::json::array noArgs;
  constexpr int kCalls = 200000;
  auto t = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    auto r = registry.invoke("GetAppVersion", noArgs);
    if (!r) std::abort();
  }
  const double invokeUs = std::chrono::duration<double, std::micro>(Clock::now() - t).count() / kCalls;

  bridge::CallPool pool;
  bridge::Dispatcher dispatcher(registry, pool);
  constexpr int kPooled = 20000;
  t = Clock::now();
  for (int i = 0; i < kPooled; ++i) {
    std::promise<bridge::Reply> done;
    auto reply = done.get_future();
    dispatcher.call({"GetAppVersion", {}}, [&done](bridge::Reply r) { done.set_value(std::move(r)); });
    reply.wait();
  }
  const double pooledUs = std::chrono::duration<double, std::micro>(Clock::now() - t).count() / kPooled;
  std::printf("registry alone:               %.2f us per GetAppVersion call\n", invokeUs);
  std::printf("registry through call pool:   %.2f us per call (submit, run on a worker, answer)\n", pooledUs);
}

}  // namespace

int main() {
  if (!gdk_init_check(nullptr, nullptr)) {
    std::cerr << "no X display: run through xvfb-run -a -s \"-screen 0 1600x1000x24\"\n";
    return 1;
  }
  testing::SignedOutServer server;
  if (!server.listen(8080)) {
    std::cerr << "port 8080 is taken: the window's session check needs it\n";
    return 1;
  }
  const auto home = std::filesystem::temp_directory_path() / ("corvalen-window-bench-" + std::to_string(getpid()));

  // Start to first paint: a cold first start (fresh data directory), then warm ones.
  std::vector<double> paints, checks;
  for (int run = 0; run < 4; ++run) {
    Launch launch(home);
    const double ms = launch.waitForSignInScreen(server);
    if (ms < 0) {
      std::cerr << "the sign-in screen never painted\n";
      return 1;
    }
    paints.push_back(ms);
    checks.push_back(launch.sessionCheckMs);
    if (run == 3) {
      std::this_thread::sleep_for(5s);  // idle on the sign-in screen
      const pid_t pid = launch.app->pid();
      long rss = testing::procField("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
      long pss = testing::procField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
      std::printf("idle resident memory (sign-in screen):\n  corvalen360           RSS %6.1f MB  PSS %6.1f MB\n",
                  rss / 1024.0, pss / 1024.0);
      long totalRss = rss, totalPss = pss;
      for (pid_t child : testing::childrenOf(pid)) {
        const auto dir = "/proc/" + std::to_string(child);
        const auto name = testing::processName(child);
        const long childRss = testing::procField(dir + "/status", "VmRSS:");
        const long childPss = testing::procField(dir + "/smaps_rollup", "Pss:");
        std::printf("  %-21s RSS %6.1f MB  PSS %6.1f MB\n", name.c_str(), childRss / 1024.0, childPss / 1024.0);
        totalRss += childRss;
        totalPss += childPss;
      }
      std::printf("  all processes         RSS %6.1f MB  PSS %6.1f MB\n", totalRss / 1024.0, totalPss / 1024.0);
    }
  }
  std::printf("start to sign-in first paint: cold %.0f ms; warm %.0f / %.0f / %.0f ms\n", paints[0], paints[1],
              paints[2], paints[3]);
  std::printf("  (the page's session check reached the server at %.0f / %.0f / %.0f / %.0f ms)\n", checks[0],
              checks[1], checks[2], checks[3]);

  // Calls from the page.
  const auto script = home / "bench.js";
  std::ofstream(script) << kPageScript;
  {
    Launch launch(home, {"CORVALEN_BENCH_SCRIPT=" + script.string()});
    std::optional<boost::json::value> figures;
    const auto deadline = Clock::now() + 60s;
    while (!figures && Clock::now() < deadline) {
      auto line = launch.app->readErrorLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) break;
      if (auto at = line->find("BENCH "); at != std::string::npos) figures = boost::json::parse(line->substr(at + 6));
    }
    if (!figures) {
      std::cerr << "the page's call figures never came\n";
      return 1;
    }
    const auto& f = figures->as_object();
    const auto sequential = numbers(f.at("sequential"));
    const auto fourAtOnce = numbers(f.at("fourAtOnce"));
    auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    std::printf("page -> bound call -> page, GetAppVersion (means of blocks of 20 rounds):\n");
    std::printf("  sequential:  %.3f ms per call   (median block %.3f, slowest block %.3f; 1000 calls)\n",
                mean(sequential), percentile(sequential, 0.5), percentile(sequential, 1.0));
    std::printf("  4 at once:   %.3f ms per round of 4, %.3f ms per call   (median block %.3f, slowest %.3f; 500 rounds)\n",
                mean(fourAtOnce), mean(fourAtOnce) / 4, percentile(fourAtOnce, 0.5), percentile(fourAtOnce, 1.0));
  }
  registryFigures();
  std::filesystem::remove_all(home);
  return 0;
}
