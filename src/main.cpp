// Corvalen 360: the one server client, the one bound service, and the window
// that hosts the front end. Returns when the window closes.
#include <malloc.h>

#include <iostream>
#include <memory>

#include "api/client.hpp"
#include "app/app.hpp"
#include "app/methods.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/gtk/startup_trace.hpp"
#include "shell/shell.hpp"

using namespace corvalen;

namespace {

// A handful of threads allocate here: the window's, the call pool's and the
// request core's. glibc would give them up to eight arenas per core, each
// keeping its own freed memory (up to a large reply's worth, see the request
// core's transport); two are enough for so few threads.
void limitMallocArenas() { mallopt(M_ARENA_MAX, 2); }

}  // namespace

int main() {
  limitMallocArenas();  // before any thread starts
  shell::gtk::StartupTrace trace;  // CORVALEN_TRACE_STARTUP=1: when loading and static set-up were done
  trace.mark("main");
  // The client starts with an empty in-memory cookie store of its own.
  api::Client client(CORVALEN_DEFAULT_SERVER_URL, std::chrono::seconds(30));
  App app(client);
  bridge::Registry registry;
  registerAllMethods(registry, app);
  trace.mark("service ready");

  auto shell = shell::createDesktopShell();
  auto pool = std::make_unique<bridge::CallPool>();
  bridge::Dispatcher dispatcher(registry, *pool);
  auto status = shell->run({.window = shell::WindowOptions{}, .dispatcher = dispatcher, .app = app});
  // Calls still running finish here; the shell answers any late save dialog
  // as cancelled, so nothing waits on the closed window.
  app.shutdown();
  pool.reset();

  if (!status) std::cerr << "Error: " << status.error().message << std::endl;
  return 0;
}
