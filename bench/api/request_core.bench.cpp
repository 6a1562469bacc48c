// The request core against a loopback server: a student list of 50 and of
// 5,000 through the client, and as the page receives it (the bound method
// through the registry, JSON arguments in, JSON text out), beside a bare
// libcurl GET of the same bytes on a warm connection; then 100 consecutive
// calls and the connections they used.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <map>
#include <tuple>
#include <memory>

#include "api/students.hpp"
#include "app/app.hpp"
#include "app/methods.hpp"
#include "json/stream_encode.hpp"
#include "bridge/registry.hpp"
#include "support/http_server.hpp"

namespace {

using corvalen::testing::ServerRequest;
using corvalen::testing::ServerResponse;
using corvalen::testing::TestServer;

const char* kPath = "/edu/api/v1/students?page=1";

// Builds the API's list envelope with `count` student records, cycling through the name and stream
// tables by `i`. For example, i = 1 gives names[1], stream "West", form 2, "ADM/00001" and
// expected graduation 2028.
std::string studentList(int count) {
  static const char* names[] = {"Brian Kiprop", "Faith Njeri", "Kevin Otieno", "Mercy Wambui", "Dennis Mutua",
                                "Grace Achieng", "Collins Kiptoo", "Lucy Nyambura"};
  static const char* streams[] = {"East", "West", "North", "South"};
  std::string body = R"({"success":true,"data":[)";
  for (int i = 1; i <= count; ++i) {
    if (i > 1) body += ',';
    // Gives forms 1 to 4: i = 4 gives form 1, and 2030 − 1 = 2029 as expected graduation. The dob
    // month is 1 + i % 9 and the day is 1 followed by i % 10, so days run from 10 to 19.
    int form = 1 + i % 4;
    body += fmt::format(
        R"({{"id":{},"admission_number":"ADM/{:05}","assessment_number":"CBA{:08}","name":"{}","form":{},)"
        R"("stream":"{}","is_active":true,"photo_url":"/uploads/students/{}.jpg","guardian_name":"Parent of {}",)"
        R"("guardian_phone":"+2547{:08}","guardian_email":"guardian{}@example.co.ke","dob":"2010-0{}-1{}",)"
        R"("gender":"{}","date_enrolled":"2023-01-09","enrolled_form":1,"enrolled_year":2023,)"
        R"("expected_graduation_year":{}}})",
        i, i, i, names[i % 8], form, streams[i % 4], i, names[i % 8], 10000000 + i, i, 1 + i % 9, i % 10,
        i % 2 ? "M" : "F", 2030 - form);
  }
  // The meta block reports one page whose per_page and total both equal `count`.
  body += fmt::format(R"(],"meta":{{"page":1,"per_page":{},"total":{},"total_pages":1}}}})", count, count);
  return body;
}

// Holds one reply body and a loopback server that answers every request with it. The body is
// declared before the server, so it is built first and the server's handler can capture it. The
// handler holds its own shared_ptr copy, so the body lives as long as the handler does.
struct Fixture {
  std::shared_ptr<const std::string> body;
  TestServer server;
  explicit Fixture(int count)
      : body(std::make_shared<const std::string>(studentList(count))),
        server([b = body](const ServerRequest&) {
          ServerResponse r{200, {{"Content-Type", "application/json"}}, {}};
          r.sharedBody = b;
          return r;
        }) {}
};

// Builds the fixture for each student count once and keeps it until exit, so every benchmark and
// the side-by-side run of one size share one body and one server. The fixture is held by pointer,
// so it is never moved once made.
Fixture& fixture(int count) {
  static std::map<int, std::unique_ptr<Fixture>> all;
  auto& f = all[count];
  if (!f) f = std::make_unique<Fixture>(count);
  return *f;
}

// libcurl write callback. It returns every byte it was given, since returning fewer makes libcurl
// abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// The floor: one easy handle kept warm, the bytes appended to a string.
void BM_BareCurlGet(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  std::string url = f.server.url() + kPath;
  std::string received;
  // One easy handle is reused across iterations, so after the first request the connection is
  // already open.
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  for (auto _ : state) {
    received.clear();
    // The size check catches a transfer that reports success but delivered a short body.
    if (curl_easy_perform(easy) != CURLE_OK || received.size() != f.body->size()) {
      state.SkipWithError("bare GET failed");
      break;
    }
  }
  curl_easy_cleanup(easy);
  // Each iteration counts the full reply body as processed, so the byte rate is comparable across
  // all six benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body->size()));
}

// The client: request core, envelope, students decoded, paging copied.
void BM_ListStudents(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  Fixture& f = fixture(count);
  corvalen::api::Client client(f.server.url());
  for (auto _ : state) {
    auto list = corvalen::api::ListStudents(client, 1, "", "", "");
    // A short or long decode is treated as a failure, not timed.
    if (!list || static_cast<int>(list->students.size()) != count) {
      state.SkipWithError(list ? "wrong count" : list.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body->size()));
}

// As the page receives it: the registry converts the JSON arguments, runs the
// bound method and writes its result as JSON text.
void BM_PageListStudents(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  Fixture& f = fixture(count);
  corvalen::api::Client client(f.server.url());
  corvalen::App app(client);
  corvalen::bridge::Registry registry;
  corvalen::registerStudentMethods(registry, app);
  // The same arguments that BM_ListStudents passes directly, here as JSON values for the registry
  // to convert.
  const boost::json::array args{1, "", "", ""};
  for (auto _ : state) {
    auto text = registry.invoke("ListStudents", args);
    if (!text) {
      state.SkipWithError(text.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body->size()));
}

// The parts of a page call without the network, on the same 5,000- and
// 50-student reply: reading the envelope, decoding the students from the
// located data, and writing the result as the page's JSON text.
void BM_ReadReply(benchmark::State& state) {
  // Only the fixture's body string is used: no request is sent, though the fixture's server is
  // started if this size was not built yet.
  const std::string& body = *fixture(static_cast<int>(state.range(0))).body;
  for (auto _ : state) {
    auto reply = corvalen::api::readReply(200, body);
    if (!reply) {
      state.SkipWithError(reply.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_DecodeStudents(benchmark::State& state) {
  const std::string& body = *fixture(static_cast<int>(state.range(0))).body;
  // The envelope is read once outside the loop, so only the decoding of the located data is timed.
  auto reply = corvalen::api::readReply(200, body);
  for (auto _ : state) {
    auto students = corvalen::api::GetData<std::vector<corvalen::api::Student>>(*reply);
    if (!students) {
      state.SkipWithError(students.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(students);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_EncodeStudents(benchmark::State& state) {
  const std::string& body = *fixture(static_cast<int>(state.range(0))).body;
  corvalen::api::StudentListResponse list;
  // The records are decoded once up front, so the loop times encoding alone.
  list.students = *corvalen::api::GetData<std::vector<corvalen::api::Student>>(*corvalen::api::readReply(200, body));
  for (auto _ : state) {
    auto text = corvalen::json::encodeText(list);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// Real time for the three network benchmarks, because most of their work happens on the server's
// thread and in the kernel, which the calling thread's CPU time would miss.
BENCHMARK(BM_BareCurlGet)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListStudents)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PageListStudents)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The in-process parts use the default CPU time.
BENCHMARK(BM_ReadReply)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeStudents)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeStudents)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Side by side: bare GET and client call alternate, so both see the same
// machine load; the medians of each are compared.
struct Timing {
  // Both values are in microseconds: the median of the recorded samples and the smallest one.
  double median;
  double fastest;
};
struct SideBySide {
  Timing bare;
  Timing client;
  Timing page;
  // CPU time of the whole process (every thread, the loopback server's too)
  // per call, median: what the call costs whatever else the machine runs.
  double bareCpu;
  double pageCpu;
};

// CLOCK_PROCESS_CPUTIME_ID sums all threads of the process. tv_sec 2 with tv_nsec 500000 gives
// 2,000,500 µs.
double processCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Runs the bare GET, the client call and the registry call back to back for each pair, so all
// three see the same load and the same warm server.
SideBySide measureSideBySide(int count, int pairs) {
  Fixture& f = fixture(count);
  std::string url = f.server.url() + kPath;
  std::string received;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  corvalen::api::Client client(f.server.url());
  corvalen::App app(client);
  corvalen::bridge::Registry registry;
  corvalen::registerStudentMethods(registry, app);
  const boost::json::array args{1, "", "", ""};

  using Clock = std::chrono::steady_clock;
  auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  std::vector<double> bare, ours, page, bareCpu, pageCpu;
  // Pairs −3 to −1 run in full but are not recorded.
  for (int i = -3; i < pairs; ++i) {  // three warm-up pairs
    // CPU stamps bracket the wall stamps: c0 is taken before t0 and c1 after t1, and the same
    // holds for c2 and c3 around the registry call. The client call's CPU time is not kept.
    const double c0 = processCpuMicros();
    auto t0 = Clock::now();
    received.clear();
    curl_easy_perform(easy);
    auto t1 = Clock::now();
    const double c1 = processCpuMicros();
    auto list = corvalen::api::ListStudents(client, 1, "", "", "");
    benchmark::DoNotOptimize(list);
    const double c2 = processCpuMicros();
    auto t2 = Clock::now();
    auto text = registry.invoke("ListStudents", args);
    benchmark::DoNotOptimize(text);
    auto t3 = Clock::now();
    const double c3 = processCpuMicros();
    // Stops on the first failure; the summaries then cover only the pairs recorded so far, or are
    // zeros if none were.
    if (!list || !text) {
      fmt::print("call failed: {}\n", list ? text.error().message : list.error().message);
      break;
    }
    if (i >= 0) {
      bare.push_back(micros(t1 - t0));
      ours.push_back(micros(t2 - t1));
      page.push_back(micros(t3 - t2));
      bareCpu.push_back(c1 - c0);
      pageCpu.push_back(c3 - c2);
    }
  }
  curl_easy_cleanup(easy);
  auto summary = [](std::vector<double>& v) {
    if (v.empty()) return Timing{0, 0};
    std::sort(v.begin(), v.end());
    // Sorts in place. The median is taken at size / 2, which for 400 samples is index 200, the
    // upper of the two middle values. front() is the fastest sample.
    return Timing{v[v.size() / 2], v.front()};
  };
  // The order of values follows the fields of SideBySide.
  return {summary(bare), summary(ours), summary(page), summary(bareCpu).median, summary(pageCpu).median};
}

// Uses a fresh server so that its accepted-connection count covers only these 100 calls. It reuses
// the 50-student body.
void printConnectionReuse() {
  Fixture& f = fixture(50);
  TestServer server([b = f.body](const ServerRequest&) {
    ServerResponse r{200, {{"Content-Type", "application/json"}}, {}};
    r.sharedBody = b;
    return r;
  });
  corvalen::api::Client client(server.url());
  int ok = 0;
  // has_value() adds 1 for each call that succeeded.
  for (int i = 0; i < 100; ++i) ok += corvalen::api::ListStudents(client, 1, "", "", "").has_value();
  fmt::print("\n100 consecutive calls: {} succeeded over {} TCP connection(s) accepted by the server\n", ok,
             server.acceptedConnections());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Exits with 1 if any command-line flag was not consumed by the benchmark library.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();

  double load[3] = {};
  // getloadavg returns −1 on failure, and the header then prints −1.0.
  if (getloadavg(load, 3) < 0) load[0] = -1;
  fmt::print("\nListStudents over loopback against a bare libcurl GET of the same bytes (load average {:.1f}):\n"
             "client = request core to records; page = bound call through the registry, JSON arguments in,\n"
             "the JSON text the page receives out. The three alternate on warm connections; median, and the\n"
             "fastest as the figure least disturbed by load; and the CPU time of the whole process per call\n"
             "(all threads, the loopback server's included), which other programs' load inflates far less.\n", load[0]);
  fmt::print("{:>9} {:>9} {:>5} | {:>9} {:>9} {:>9} {:>7} {:>7} | {:>9} {:>9} {:>7} {:>7} | {:>9} {:>9} {:>7} | {:>6}\n",
             "students", "bytes", "runs", "bare med", "client", "page", "client", "page", "bare min", "page min",
             "page", "MB/s", "bare cpu", "page cpu", "page", "target");
  // Each tuple holds the student count, the number of recorded pairs and the target printed in the
  // last column. The larger reply gets fewer pairs.
  for (auto [count, pairs, target] : {std::tuple{50, 400, 2.0}, std::tuple{5000, 60, 3.0}}) {
    SideBySide m = measureSideBySide(count, pairs);
    double bytes = static_cast<double>(fixture(count).body->size());
    // Bytes per microsecond equals MB/s, so 2,000,000 bytes with a fastest page call of 4,000 µs
    // prints 500.
    fmt::print("{:>9} {:>9} {:>5} | {:>7.0f}us {:>7.0f}us {:>7.0f}us {:>6.2f}x {:>6.2f}x | {:>7.0f}us {:>7.0f}us "
               "{:>6.2f}x {:>7.0f} | {:>7.0f}us {:>7.0f}us {:>6.2f}x | {:>5.0f}x\n",
               count, bytes, pairs, m.bare.median, m.client.median, m.page.median, m.client.median / m.bare.median,
               m.page.median / m.bare.median, m.bare.fastest, m.page.fastest, m.page.fastest / m.bare.fastest,
               bytes / m.page.fastest, m.bareCpu, m.pageCpu, m.pageCpu / m.bareCpu, target);
  }
  // Runs after the side-by-side table, on its own server.
  printConnectionReuse();
  benchmark::Shutdown();
  return 0;
}
