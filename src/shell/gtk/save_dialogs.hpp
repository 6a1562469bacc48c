// The native save dialog for bound calls. Calls run on pool workers; the
// dialog must run on the GTK main thread, so a worker queues its request and
// waits. Dialogs open one at a time, in order. Waiting workers are released
// (as cancelled) when the page reloads and when the window closes.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <mutex>

#include "app/app.hpp"

namespace corvalen::shell::gtk {

class SaveDialogs final : public ShellContext {
 public:
  ~SaveDialogs() override;

  // Any thread; blocks until the user answers or the request is released.
  Result<std::string> saveFileDialog(const SaveDialogOptions& options) override;

  // Main thread. Dialogs are shown over `parent` from now on.
  void attach(GtkWindow* parent) { parent_ = parent; }
  // Main thread: cancels the open dialog and every waiting request.
  void releaseAll();
  // Main thread: releaseAll(), and answers every later request as cancelled.
  void close();

 private:
  struct Request;
  void showNext();
  void finishCurrent(const std::string& path);
  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer self);

  std::mutex mutex_;
  std::deque<std::shared_ptr<Request>> waiting_;  // guarded by mutex_
  bool closed_ = false;                           // guarded by mutex_

  // Main thread only.
  GtkWindow* parent_ = nullptr;
  std::shared_ptr<Request> current_;
  GtkFileChooserNative* dialog_ = nullptr;
};

}  // namespace corvalen::shell::gtk
