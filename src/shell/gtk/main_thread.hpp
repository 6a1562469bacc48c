// Hands work to the GTK main thread (GTK and WebKit objects live there).
#pragma once

#include <glib.h>

#include <functional>

namespace corvalen::shell::gtk {

// Runs `work` on the main loop: at once when called there, otherwise from an
// idle source. Work queued after the loop has ended never runs.
inline void invokeOnMain(std::function<void()> work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace corvalen::shell::gtk
