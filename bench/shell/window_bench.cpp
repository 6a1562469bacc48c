// Figures of the real desktop window, measured from outside the program:
//   - process start to the sign-in screen's first paint (screenshots of the
//     X screen until the sign-in card shows), beside a bare WebKitGTK page (a
//     window, a web view, a static page with a script; on the app's web view
//     settings and window colour) started alternately in the same run, with
//     each program's own start-up timestamps per phase;
//   - memory (PSS) of the program and its web view processes, idle on the
//     sign-in screen and signed in with the Student Register open against the
//     demo server, with this app's web view settings and with WebKit's own;
//   - round trip of a bound call from the page, sequential and 4 at once:
//     GetAppVersion (answered at once) and IsAuthenticated (run on a worker),
//     beside the same round trip on the bare page, whose handler answers at
//     once (WebKit's own floor), and the same call through the registry alone
//     and through the call pool.
// Run under a virtual X server:  cmake --build BUILD --target bench_shell_window
// (with the argument "calls", only the round trips of bound calls).
// The page's timings come from a script given through CORVALEN_BENCH_SCRIPT,
// the shell's benchmark-only hook.
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// Each method in turn: GetAppVersion (answered at once, never waits) and
// IsAuthenticated (a cookie check run on a worker like every method that may wait).
constexpr char kPageScript[] = R"JS((async () => {
  await new Promise((done) => setTimeout(done, 1000));  // let the session check settle
  const figures = {};
  const calls = {
    GetAppVersion: () => window.corvalen.call('GetAppVersion', []),
    IsAuthenticated: () => window.corvalen.call('IsAuthenticated', []),
  };
  if (window.postOnly) calls.postOnly = window.postOnly;  // the bare page's message alone, no JSON
  for (const [method, call] of Object.entries(calls)) {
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
    figures[method] = { sequential, fourAtOnce };
  }
  console.log('BENCH ' + JSON.stringify(figures));
})();
)JS";

std::string fmt(double ratio) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2fx", ratio);
  return text;
}

double percentile(std::vector<double> samples, double p) {
  std::ranges::sort(samples);
  return samples[static_cast<std::size_t>(p * (samples.size() - 1))];
}

std::vector<double> numbers(const boost::json::value& list) {
  std::vector<double> out;
  for (const auto& v : list.as_array()) out.push_back(v.to_number<double>());
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::ranges::sort(v);
  return v[v.size() / 2];
}

struct Launch {
  explicit Launch(const std::filesystem::path& home, std::vector<std::string> env = {},
                  std::string program = CORVALEN_DESKTOP) {
    // The previous window must be gone, or its pixels would count as a paint.
    testing::Screen screen;
    testing::waitFor(10s, [&] {
      screen.capture();
      return screen.shot && screen.brightPixels(kWidth, kHeight) == 0;
    });
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    started = Clock::now();
    app = std::make_unique<testing::ChildProcess>(std::vector<std::string>{program}, env);
  }
  // Milliseconds from the start to the first paint of a bright card, or -1;
  // also when the page's session check reached the server (with a server;
  // the card paints before the check is sent, so it is awaited after it).
  double waitForFirstPaint(testing::SignedOutServer* server) {
    testing::Screen screen;
    const long checks = server ? server->count(kSessionCheck) : 0;
    const auto checkSeen = [&] {
      if (server && sessionCheckMs < 0 && server->count(kSessionCheck) > checks) sessionCheckMs = msSinceStart();
      return sessionCheckMs >= 0;
    };
    if (!testing::waitFor(60s, [&] {
          checkSeen();
          screen.capture();
          return screen.shot && screen.brightPixels(kWidth, kHeight) > 500;
        })) {
      return -1;
    }
    const double painted = msSinceStart();
    if (server) testing::waitFor(5s, checkSeen);
    return painted;
  }
  // The program's own "[startup] N ms phase" lines (CORVALEN_TRACE_STARTUP=1),
  // read until its first contentful paint is reported or a short while passes.
  std::map<std::string, double> phases() {
    std::map<std::string, double> out;
    const auto deadline = Clock::now() + 3s;
    while (!out.contains("first contentful paint") && Clock::now() < deadline) {
      auto line = app->readErrorLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) break;
      std::smatch m;
      static const std::regex kPhase(R"(\[startup\] (-?[0-9.]+) ms (.*))");
      if (std::regex_search(*line, m, kPhase) && !out.contains(m[2])) out[m[2]] = std::stod(m[1]);
    }
    return out;
  }
  double msSinceStart() const { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); }
  double sessionCheckMs = -1;
  ~Launch() {
    app->signal(SIGTERM);
    app->wait(10s);
  }
  Clock::time_point started;
  std::unique_ptr<testing::ChildProcess> app;
};

struct Memory {
  double program = 0, web = 0, network = 0, total = 0;
};

// PSS of the program and every process it started, in MB.
Memory memoryOf(pid_t pid) {
  Memory m;
  m.program = testing::procField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:") / 1024.0;
  m.total = m.program;
  for (pid_t child : testing::childrenOf(pid)) {
    const double pss = testing::procField("/proc/" + std::to_string(child) + "/smaps_rollup", "Pss:") / 1024.0;
    const auto name = testing::processName(child);
    if (name.find("WebProc") != std::string::npos) m.web += pss;  // names are cut to 15 characters
    else if (name.find("Network") != std::string::npos) m.network += pss;
    m.total += pss;
  }
  return m;
}

void printMemory(const char* what, const Memory& lean, const Memory& defaults, double target) {
  std::printf("  %-34s %7.1f MB (program %5.1f, web %6.1f, network %5.1f)   WebKit's own settings %7.1f MB "
              "(web %6.1f)   target %.0f MB\n",
              what, lean.total, lean.program, lean.web, lean.network, defaults.total, defaults.web, target);
}

constexpr char kDefaults[] = "CORVALEN_BENCH_WEBKIT_DEFAULTS=1";

// The page's figures for each method, and the shell's own share of a call
// from its call trace ("[calls] N calls: X us each in the shell ..."), or
// nothing when the page never reported.
struct CallRun {
  boost::json::object figures;
  std::vector<std::string> shellLines;
};
std::optional<CallRun> runCalls(const std::filesystem::path& home, const std::string& program) {
  // The bare page on the app's web view settings.
  Launch launch(home, {"CORVALEN_BENCH_SCRIPT=" + (home / "bench.js").string(), "CORVALEN_TRACE_STARTUP=1",
                       "CORVALEN_BENCH_LEAN=1"},
                program);
  CallRun run;
  const auto deadline = Clock::now() + 120s;
  while (Clock::now() < deadline) {
    auto line = launch.app->readErrorLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) break;
    if (line->starts_with("[calls] ")) run.shellLines.push_back(line->substr(8));
    if (auto at = line->find("BENCH "); at != std::string::npos) {
      run.figures = boost::json::parse(line->substr(at + 6)).as_object();
      return run;
    }
  }
  return std::nullopt;
}

void printCalls(const char* label, const boost::json::value& figures) {
  const auto sequential = numbers(figures.at("sequential"));
  const auto fourAtOnce = numbers(figures.at("fourAtOnce"));
  auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
  std::printf("  %-40s sequential %.3f ms (median block %.3f, slowest %.3f)   4 at once %.3f ms per call "
              "(median block %.3f per round)\n",
              label, mean(sequential), percentile(sequential, 0.5), percentile(sequential, 1.0), mean(fourAtOnce) / 4,
              percentile(fourAtOnce, 0.5));
}

// Round trips of bound calls from the app's page, beside the same round trip
// on a bare WebKitGTK page whose handler answers at once (WebKit's own floor).
bool callFigures(const std::filesystem::path& home, const std::string& program) {
  std::ofstream(home / "bench.js") << kPageScript;
  auto app = runCalls(home, program);
  auto bare = runCalls(home, CORVALEN_BARE_PAGE);
  if (!app || !bare) {
    std::cerr << "the page's call figures never came\n";
    return false;
  }
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("\npage -> bound call -> page (means of blocks of 20 rounds; 1000 calls, then 500 rounds of 4; "
              "target 0.20 ms sequential; load average %.1f %.1f %.1f):\n", load[0], load[1], load[2]);
  printCalls("GetAppVersion (answered at once)", app->figures.at("GetAppVersion"));
  printCalls("IsAuthenticated (run on a worker)", app->figures.at("IsAuthenticated"));
  printCalls("bare WebKitGTK page, handler answers", bare->figures.at("GetAppVersion"));
  printCalls("bare page, the message alone (no JSON)", bare->figures.at("postOnly"));
  for (const auto& line : app->shellLines) std::printf("  in the shell: %s\n", line.c_str());
  return true;
}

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
  auto dispatchedUs = [&](const char* method, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
      std::promise<bridge::Reply> done;
      auto reply = done.get_future();
      dispatcher.call({method, {}}, [&done](bridge::Reply r) { done.set_value(std::move(r)); });
      reply.wait();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
  };
  const double atOnceUs = dispatchedUs("GetAppVersion", 200000);
  const double pooledUs = dispatchedUs("IsAuthenticated", 20000);
  std::printf("registry alone:               %.2f us per GetAppVersion call\n", invokeUs);
  std::printf("dispatcher, answered at once: %.2f us per GetAppVersion call\n", atOnceUs);
  std::printf("dispatcher through call pool: %.2f us per IsAuthenticated call (submit, run on a worker, answer)\n",
              pooledUs);
}

}  // namespace

// Signs in to the demo school through the bridge, then reopens the page on
// the Student Register and reports when its table is filled.
constexpr char kRegisterScript[] = R"JS((async () => {
  const call = (m, a) => window.corvalen.call(m, a);
  if (sessionStorage.getItem('bench-step') !== 'register') {
    try {
      await call('InitializeSchool', [1]);
      await call('Login', [1, 'owner@tumainihills.sc.ke', 'Corvalen@2026']);
    } catch (e) {
      console.log('BENCH register failed: ' + e);
      return;
    }
    sessionStorage.setItem('bench-step', 'register');
    location.hash = '#/students';
    location.reload();
    return;
  }
  for (let i = 0; i < 300 && document.querySelectorAll('tbody tr').length < 5; ++i) {
    await new Promise((done) => setTimeout(done, 100));
  }
  console.log('BENCH register ' + document.querySelectorAll('tbody tr').length);
})();
)JS";

int main(int argc, char** argv) {
  // "calls": only the round trips of bound calls (quick, for work on the bridge).
  const bool callsOnly = argc > 1 && std::string_view(argv[1]) == "calls";
  // CORVALEN_BENCH_PROGRAM: another build of the program (a before and after).
  const char* other = std::getenv("CORVALEN_BENCH_PROGRAM");
  const std::string program = other && *other ? other : CORVALEN_DESKTOP;
  if (!gdk_init_check(nullptr, nullptr)) {
    std::cerr << "no X display: run through xvfb-run -a -s \"-screen 0 1600x1000x24\"\n";
    return 1;
  }
  auto server = std::make_unique<testing::SignedOutServer>();
  if (!server->listen(8080)) {
    std::cerr << "port 8080 is taken: the window's session check needs it\n";
    return 1;
  }
  const auto home = std::filesystem::temp_directory_path() / ("corvalen-window-bench-" + std::to_string(getpid()));
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("load average at the start: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  std::filesystem::create_directories(home);
  if (callsOnly) {
    const bool done = callFigures(home, program);
    if (done) registryFigures();
    std::filesystem::remove_all(home);
    return done ? 0 : 1;
  }

  // Start to first paint, the bare page and the app alternately; the first
  // app start is cold (fresh data directory), the others warm.
  constexpr int kRuns = 9;  // the first start of each is cold and left out
  std::vector<double> barePaint, appPaint, checks;
  std::map<std::string, std::vector<double>> barePhases, appPhases;
  Memory leanSignIn, defaultSignIn;
  for (int run = 0; run < kRuns; ++run) {
    {
      // On the app's web view settings: WebKit's own (GPU compositing, under
      // Xvfb in software) take some 0.5 s longer from paint to screen.
      Launch bare(home, {"CORVALEN_TRACE_STARTUP=1", "CORVALEN_BENCH_LEAN=1"}, CORVALEN_BARE_PAGE);
      const double ms = bare.waitForFirstPaint(nullptr);
      if (ms < 0) {
        std::cerr << "the bare page never painted\n";
        return 1;
      }
      const auto phases = bare.phases();
      if (run > 0) {  // the first start is cold, as the app's
        barePaint.push_back(ms);
        for (auto& [phase, at] : phases) barePhases[phase].push_back(at);
      }
    }
    {
      Launch app(home, {"CORVALEN_TRACE_STARTUP=1"}, program);
      const double ms = app.waitForFirstPaint(server.get());
      if (ms < 0) {
        std::cerr << "the sign-in screen never painted\n";
        return 1;
      }
      if (run > 0) appPaint.push_back(ms);
      else std::printf("app cold start (fresh data directory): sign-in painted at %.0f ms\n", ms);
      for (auto& [phase, at] : app.phases()) {
        if (run > 0) appPhases[phase].push_back(at);
      }
      if (run > 0) checks.push_back(app.sessionCheckMs);
      if (run == kRuns - 1) {
        std::this_thread::sleep_for(8s);  // idle on the sign-in screen
        leanSignIn = memoryOf(app.app->pid());
      }
    }
  }
  {
    Launch app(home, {kDefaults}, program);
    if (app.waitForFirstPaint(server.get()) < 0) return 1;
    std::this_thread::sleep_for(8s);
    defaultSignIn = memoryOf(app.app->pid());
  }
  // WebKit's own share: the bare page idle, on WebKit's settings and on the app's.
  Memory bareDefaults, bareLean;
  for (bool lean : {false, true}) {
    Launch bare(home, {lean ? "CORVALEN_BENCH_LEAN=1" : "CORVALEN_BENCH_LEAN=0"}, CORVALEN_BARE_PAGE);
    if (bare.waitForFirstPaint(nullptr) < 0) return 1;
    std::this_thread::sleep_for(8s);
    (lean ? bareLean : bareDefaults) = memoryOf(bare.app->pid());
  }
  std::printf("\nstart-up, medians of %d warm starts each, ms from process start (the program's own timestamps;\n"
              "'first paint' by screenshot is the bench's own clock):\n", kRuns - 1);
  std::printf("  %-26s %9s %9s %7s\n", "phase", "bare page", "app", "ratio");
  for (const char* phase : {"main", "service ready", "gtk ready", "web view created", "load committed", "first script", "first bound call",
                            "first paint", "first contentful paint"}) {
    const double b = barePhases.contains(phase) ? median(barePhases[phase]) : -1;
    const double a = appPhases.contains(phase) ? median(appPhases[phase]) : -1;
    if (b < 0 && a < 0) continue;
    std::printf("  %-26s %9.0f %9.0f %7s\n", phase, b, a, b > 0 && a > 0 ? fmt(a / b).c_str() : "");
  }
  const double bp = median(barePaint), ap = median(appPaint);
  std::printf("  %-26s %9.0f %9.0f %6.2fx   (target: within 1.10x)\n", "card on screen (screenshot)", bp, ap, ap / bp);
  std::printf("  the page's session check reached the server at %.0f ms (median)\n", median(checks));

  if (!callFigures(home, program)) return 1;

  // Signed in against the demo server, the register open.
  server.reset();
  const auto db = home / "demo.db";
  testing::ChildProcess demo({CORVALEN_SERVER, "--listen", "127.0.0.1:8080", "--db", db.string(), "--seed", "demo"}, {},
                             (home / "server.log").string());
  // The demo school is seeded first: wait until the server answers.
  testing::waitFor(90s, [] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return up;
  });
  Memory leanRegister, defaultRegister;
  const auto registerScript = home / "register.js";
  std::ofstream(registerScript) << kRegisterScript;
  for (bool lean : {true, false}) {
    std::vector<std::string> env{"CORVALEN_BENCH_SCRIPT=" + registerScript.string()};
    if (!lean) env.push_back(kDefaults);
    Launch launch(home, env, program);
    std::optional<std::string> rows;
    std::string failure;
    const auto deadline = Clock::now() + 90s;
    while (!rows && Clock::now() < deadline) {
      auto line = launch.app->readErrorLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) break;
      if (auto at = line->find("BENCH register failed"); at != std::string::npos) {
        failure = line->substr(at);
        break;
      }
      if (auto at = line->find("BENCH register "); at != std::string::npos) rows = line->substr(at + 15);
    }
    if (!rows) {
      std::cerr << "the register never opened signed in " << failure << "\n";
      break;
    }
    if (lean) std::printf("\nsigned in, the register shows %s rows\n", rows->c_str());
    std::this_thread::sleep_for(8s);
    (lean ? leanRegister : defaultRegister) = memoryOf(launch.app->pid());
  }
  demo.signal(SIGTERM);
  demo.wait(10s);

  std::printf("\nmemory (PSS of the program and all its processes), this app's web view settings beside WebKit's own:\n");
  printMemory("idle on the sign-in screen", leanSignIn, defaultSignIn, 200);
  printMemory("signed in, Student Register open", leanRegister, defaultRegister, 260);
  std::printf("  %-34s %7.1f MB (program %5.1f, web %6.1f, network %5.1f)   WebKit's own settings %7.1f MB "
              "(web %6.1f)\n",
              "bare WebKitGTK page, idle", bareLean.total, bareLean.program, bareLean.web, bareLean.network,
              bareDefaults.total, bareDefaults.web);

  registryFigures();
  getloadavg(load, 3);
  std::printf("load average at the end: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  std::filesystem::remove_all(home);
  return 0;
}
