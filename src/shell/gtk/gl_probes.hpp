// Keeps the GL driver out of the window's own process on this app's web view
// settings (no GPU compositing); shared with the bare WebKitGTK page that
// bench/shell measures beside the app.
#pragma once

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace corvalen::shell::gtk {

// Drawn without GPU compositing, the view reaches this process as shared
// memory and this process has no use for GL. Yet three start-up probes each
// load the GL driver into it (with Mesa's software driver some 20 MB,
// measured): WebKit's DMA-BUF renderer, GDK's own GL support, and WebKit
// asking EGL which render device the web process should use. Construct
// before gtk_init and keep until it has run; a setting the user made wins.
// Does nothing unless `active` (the view composited on the GPU needs GL).
class SkipGlProbes {
 public:
  explicit SkipGlProbes(bool active) {
    if (!active) return;
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // Read when the web process starts, after GTK: stays set.
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", renderNode().c_str(), FALSE);
    ownsGdkGl_ = g_getenv("GDK_GL") == nullptr;
    if (ownsGdkGl_) g_setenv("GDK_GL", "disable", TRUE);
  }
  // GDK has read its setting by now; programs started from this one keep GL.
  ~SkipGlProbes() {
    if (ownsGdkGl_) g_unsetenv("GDK_GL");
  }
  SkipGlProbes(const SkipGlProbes&) = delete;
  SkipGlProbes& operator=(const SkipGlProbes&) = delete;

 private:
  // What EGL reports on a machine with one GPU: its first render node. With
  // none (software rendering only) EGL finds no device either; the kernel's
  // first render node name stands in, absent as it is, so that WebKit still
  // skips its query and the web process finds no device, as before.
  static std::string renderNode() {
    std::vector<std::string> nodes;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with("renderD")) nodes.push_back(it->path().string());
    }
    if (nodes.empty()) return "/dev/dri/renderD128";
    // renderD128 .. renderD191: the same width, so text order is number order.
    return *std::min_element(nodes.begin(), nodes.end());
  }

  bool ownsGdkGl_ = false;
};

}  // namespace corvalen::shell::gtk
