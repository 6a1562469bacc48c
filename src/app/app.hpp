// App: the one bound service. It holds the shell's context and the one server
// client; every bound method is registered by its area's file (methods.hpp).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "api/auth.hpp"
#include "api/client.hpp"
#include "api/server_events.hpp"
#include "common/result.hpp"

namespace corvalen {

struct FileFilter {
  std::string displayName;  // "PDF Files (*.pdf)"
  std::string pattern;      // "*.pdf"
};

struct SaveDialogOptions {
  std::string title;
  std::string defaultFilename;
  std::vector<FileFilter> filters;
};

// What the window shell offers the service once the window is up.
class ShellContext {
 public:
  virtual ~ShellContext() = default;
  // Asks the user where to save; an empty text when the user cancels.
  virtual Result<std::string> saveFileDialog(const SaveDialogOptions& options) = 0;
};

class App {
 public:
  explicit App(api::Client& client) : client_(client), events_(client) {}

  // Called once by the shell when the window is ready; not callable from the page.
  void startup(ShellContext* ctx);
  // Called once when the window has closed, before waiting for calls still
  // running: closes the event stream so no poll holds the exit up.
  void shutdown() { events_.shutdown(); }

  api::Client& client() { return client_; }
  // The server's event stream, held for the page (closed on sign-out and on a
  // new server address).
  api::EventStream& events() { return events_; }
  ShellContext* ctx() const { return ctx_.load(std::memory_order_acquire); }

  // The permission gate: asks the server who is signed in (every time, no
  // cache) and checks the module's action.
  Status requirePerm(std::string_view module, std::string_view action);

 private:
  api::Client& client_;
  api::EventStream events_;
  std::atomic<ShellContext*> ctx_{nullptr};
};

// The gate's rule on a current-user record: the owner passes everything;
// otherwise any entry of the module that grants the action.
bool permits(const api::MeResponse& me, std::string_view module, std::string_view action);

}  // namespace corvalen
