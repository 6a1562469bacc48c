/*
 * Shows native save dialogs one at a time on behalf of callers on any thread. saveFileDialog puts
 * a shared Request on waiting_ under mutex_, posts showNext to the main loop and blocks in
 * Request::wait. showNext moves the front request into current_ and opens its dialog, and
 * onResponse hands the chosen path back through finishCurrent before showing the next. releaseAll,
 * close and the destructor answer outstanding requests with an empty path, which callers read as
 * cancelled.
 */
#include "shell/gtk/save_dialogs.hpp"

#include <condition_variable>
#include <optional>

#include "shell/gtk/main_thread.hpp"

namespace corvalen::shell::gtk {

struct SaveDialogs::Request {
  explicit Request(SaveDialogOptions o) : options(std::move(o)) {}

  void finish(std::string path) {
    std::lock_guard lock(mutex);
    // Only the first answer counts, so a release that races a real response cannot replace the
    // path already handed back.
    if (!answer) answer = std::move(path);
    answered.notify_all();
  }
  std::string wait() {
    std::unique_lock lock(mutex);
    answered.wait(lock, [this] { return answer.has_value(); });
    return *answer;
  }

  SaveDialogOptions options;
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::string> answer;  // empty text: cancelled
};

SaveDialogs::~SaveDialogs() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& request : waiting_) request->finish({});
}

Result<std::string> SaveDialogs::saveFileDialog(const SaveDialogOptions& options) {
  // Shared so the blocked worker keeps the request alive after the main thread drops it from
  // waiting_ or current_.
  auto request = std::make_shared<Request>(options);
  {
    std::lock_guard lock(mutex_);
    // Once closed, the caller is answered at once as cancelled rather than queued for a dialog
    // that will not be shown.
    if (closed_) return std::string();
    waiting_.push_back(request);
  }
  invokeOnMain([this] { showNext(); });
  return request->wait();
}

void SaveDialogs::showNext() {
  // One dialog at a time: while one is open, the next is shown from onResponse. Without a parent
  // window, requests stay queued.
  if (current_ || !parent_) return;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return;
    current_ = waiting_.front();
    waiting_.pop_front();
  }
  const auto& options = current_->options;
  dialog_ = gtk_file_chooser_native_new(options.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
                                        "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog_);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options.defaultFilename.empty()) gtk_file_chooser_set_current_name(chooser, options.defaultFilename.c_str());
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.displayName.c_str());
    gtk_file_filter_add_pattern(f, filter.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_), TRUE);
  g_signal_connect(dialog_, "response", G_CALLBACK(onResponse), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_));
}

void SaveDialogs::onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<SaveDialogs*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  self->finishCurrent(path);
  self->showNext();
}

void SaveDialogs::finishCurrent(const std::string& path) {
  if (dialog_) {
    // Handlers are disconnected before the dialog is destroyed, so no further response signal
    // reaches this object through it.
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_));
    g_object_unref(dialog_);
    dialog_ = nullptr;
  }
  if (current_) {
    current_->finish(path);
    current_.reset();
  }
}

void SaveDialogs::releaseAll() {
  finishCurrent({});
  std::lock_guard lock(mutex_);
  for (auto& request : waiting_) request->finish({});
  waiting_.clear();
}

void SaveDialogs::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  releaseAll();
}

}  // namespace corvalen::shell::gtk
