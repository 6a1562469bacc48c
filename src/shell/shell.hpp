// The desktop window shell: one native window hosting the system web view,
// serving the embedded front end and carrying the page's calls to App.
// Linux has the GTK/WebKitGTK backend (gtk/); a Windows backend on WebView2
// implements the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "bridge/dispatcher.hpp"
#include "common/result.hpp"

namespace corvalen::shell {

struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

struct WindowSize {
  int width, height;
};

// Given to the shell once, at start.
struct WindowOptions {
  std::string title = "Corvalen 360";
  WindowSize size{1440, 900};
  WindowSize minimumSize{1024, 700};  // no maximum
  bool resizable = true;
  // The page's own base colour, so nothing light shows before it paints.
  Rgba background{13, 17, 23, 255};
  bool darkTheme = true;
  std::string programName = "Corvalen 360";  // Linux
};

struct ShellOptions {
  WindowOptions window;
  bridge::Dispatcher& dispatcher;  // the page's calls, run on its pool
  App& app;                        // told when the window is ready (startup)
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Opens the window on the embedded front end and blocks until it closes.
  // The error is why the window could not be shown.
  virtual Status run(const ShellOptions& options) = 0;
};

// The platform's shell. It stays valid (and answers any late save-dialog
// request as cancelled) until destroyed, so it must outlive the call pool.
std::unique_ptr<DesktopShell> createDesktopShell();

}  // namespace corvalen::shell
