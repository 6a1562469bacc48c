// Start-up timestamps of the desktop window (a debug setting), shared with
// the bare WebKitGTK page that bench/shell measures beside the app.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace corvalen::shell::gtk {

// Start-up timestamps, a debug setting: with CORVALEN_TRACE_STARTUP=1 each
// phase of the launch is written to standard error as
// "[startup] 412 ms load committed", counted from the process start.
class StartupTrace {
 public:
  StartupTrace() {
    const char* on = std::getenv("CORVALEN_TRACE_STARTUP");
    enabled_ = on && *on && std::string_view(on) != "0";
    if (enabled_) startMs_ = processStartMs();
  }
  bool enabled() const { return enabled_; }
  void mark(std::string_view phase) { markAt(phase, nowMs()); }
  // `epochMs`: when it happened, in milliseconds since 1970 (the page's clock).
  void markAt(std::string_view phase, double epochMs) {
    if (!enabled_) return;
    std::fprintf(stderr, "[startup] %.0f ms %.*s\n", epochMs - startMs_, static_cast<int>(phase.size()), phase.data());
    std::fflush(stderr);
  }
  // Marks a phase the first time only (the first bound call).
  void once(bool& done, std::string_view phase) {
    if (done || !enabled_) return;
    done = true;
    mark(phase);
  }

  static double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

 private:
  // The kernel's record of when this process started (to the clock tick),
  // so the dynamic loader and static set-up count too.
  static double processStartMs() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    const double startedAfterBoot = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return nowMs() - (uptime - startedAfterBoot) * 1000.0;
  }

  bool enabled_ = false;
  double startMs_ = 0;
};

// Reports the page's own moments to the trace: its first script (this one, at
// document start) and its first paint, as the page's clock saw them.
inline constexpr char kTraceScript[] = R"JS((() => {
  if (window.top !== window) return;
  const post = (phase, at) => window.webkit.messageHandlers.corvalenTrace.postMessage(phase + ' ' + (performance.timeOrigin + at));
  post('first script', performance.now());
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) post(entry.name.replace(/-/g, ' '), entry.startTime);
    }).observe({ type: 'paint', buffered: true });
  } catch (e) {}
})();
)JS";

}  // namespace corvalen::shell::gtk
