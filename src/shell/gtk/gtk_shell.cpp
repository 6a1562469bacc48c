// The Linux desktop shell: a GTK 3 window hosting WebKitGTK 4.1.
//
// The front end is served from memory under the app's own scheme
// (corvalen://app/). The bridge is a script message handler with reply: the
// page posts {"method","args"} as JSON text, the call runs on the pool, and the
// JSON reply is returned on the main thread. The handler cannot see which
// frame posted, so foreign content is kept out entirely: every served file
// carries a Content-Security-Policy with frame-src 'none', and navigation away
// from the app is refused. Beside that, each message must start with the
// window's page secret, which only the injected bridge script holds.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.hpp"
#include "shell/assets.hpp"
#include "shell/gtk/gl_probes.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/save_dialogs.hpp"
#include "shell/page_secret.hpp"
#include "shell/gtk/startup_trace.hpp"
#include "shell/shell.hpp"
#include "shell/web_policy.hpp"

namespace corvalen::shell {

namespace {

constexpr char kScheme[] = "corvalen";
constexpr std::string_view kAppOrigin = "corvalen://app";
constexpr char kStartPage[] = "corvalen://app/";
constexpr char kHandlerName[] = "corvalen";
// User scripts go to every top-level page and check the location themselves:
// WebKit's allow-list patterns do not match a custom scheme (measured).
constexpr const char* const* kAllPages = nullptr;
// Past half of this the web process drops its caches; past three quarters, harder.
constexpr guint kWebProcessMemoryLimitMB = 300;

bool isAppAddress(std::string_view uri) {
  return uri == kAppOrigin || (uri.starts_with(kAppOrigin) && uri.substr(kAppOrigin.size()).starts_with('/'));
}

// Object URLs the page made itself (file downloads it builds, such as CSV).
bool isAppObjectAddress(std::string_view uri) { return uri.starts_with("blob:") && isAppAddress(uri.substr(5)); }

// window.corvalen, defined at document start for the app's own top-level
// page only (the location check), before any page script runs. The page
// secret stays in the closure; every message starts with it.
constexpr std::string_view kSecretPlaceholder = "@PAGE_SECRET@";
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.top !== window || location.protocol !== 'corvalen:' || location.host !== 'app') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvalen;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const secret = '@PAGE_SECRET@\n';
  async function call(method, args) {
    const reply = parse(await post(secret + JSON.stringify({ method, args: args ?? [] })));
    if (reply.ok) return reply.result;
    throw reply.error;
  }
  Object.defineProperty(window, 'corvalen', { value: Object.freeze({ call }), enumerable: true });
})();
)JS";

std::string bridgeScript(const PageSecret& secret) {
  std::string script(kBridgeScript);
  script.replace(script.find(kSecretPlaceholder), kSecretPlaceholder.size(), secret.value());
  return script;
}

std::string dataDirectory(const char* base) { return std::string(base) + "/corvalen360"; }

// With the start-up trace on (CORVALEN_TRACE_STARTUP=1), the shell's share
// of the bound calls: from a message arriving to WebKit taking its reply back,
// over each 1000 calls ("[calls] 1000 calls: 21.4 us each in the shell,
// slowest 180 us"). Most of it is WebKit's own hand-back of the reply (25-160
// us measured, against under 10 us to read the message, run a no-op method
// and write the reply).
class CallTrace {
 public:
  using Clock = std::chrono::steady_clock;
  void record(Clock::time_point arrived) {
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - arrived).count();
    total_ += us;
    slowest_ = std::max(slowest_, us);
    if (++count_ < kEvery) return;
    std::fprintf(stderr, "[calls] %d calls: %.1f us each in the shell, slowest %.0f us\n", count_, total_ / count_,
                 slowest_);
    std::fflush(stderr);
    *this = {};
  }

 private:
  static constexpr int kEvery = 1000;
  int count_ = 0;
  double total_ = 0;
  double slowest_ = 0;
};

// This app's memory settings for the web view, unless (for bench/shell only)
// CORVALEN_BENCH_WEBKIT_DEFAULTS=1 keeps WebKit's own, so that the benchmark
// can measure them beside this app's.
bool leanWebView() {
  const char* defaults = std::getenv("CORVALEN_BENCH_WEBKIT_DEFAULTS");
  return !(defaults && *defaults && std::string_view(defaults) != "0");
}


class GtkShell final : public DesktopShell {
 public:
  ~GtkShell() override = default;
  Status run(const ShellOptions& options) override;

 private:
  struct ScriptDialog {
    WebKitScriptDialog* request;
    GtkWidget* widget;
  };

  void buildWindow(const WindowOptions& window);
  WebKitWebView* buildWebView(const WindowOptions& window);
  void addBenchmarkHook(WebKitUserContentManager* content, WebKitSettings* settings);
  void addStartupTrace(WebKitUserContentManager* content);
  struct PendingReply;
  static void answer(PendingReply pending, const std::string& text);
  void finishScriptDialog(GtkWidget* widget, bool confirmed);
  void releaseWaits();
  void quit();

  static void serveAppFile(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onCall(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void onScriptDialogResponse(GtkDialog* widget, gint response, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer self);

  const ShellOptions* options_ = nullptr;
  gtk::SaveDialogs saveDialogs_;
  GMainLoop* loop_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<ScriptDialog> scriptDialogs_;
  const PageSecret secret_;
  gtk::StartupTrace trace_;
  CallTrace callTrace_;
  bool firstCallSeen_ = false;
  bool loadCommitted_ = false;
};

Status GtkShell::run(const ShellOptions& options) {
  if (!findAsset("/")) return fail("no front end was built into the program");
  g_set_prgname(options.window.programName.c_str());
  g_set_application_name(options.window.programName.c_str());
  {
    // Drawn without GPU compositing (see buildWebView). Set before GTK and
    // WebKit start; the request core's thread is still idle.
    const gtk::SkipGlProbes skipGl(leanWebView());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  trace_.mark("gtk ready");
  if (options.window.darkTheme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }

  options_ = &options;
  loop_ = g_main_loop_new(nullptr, FALSE);
  buildWindow(options.window);
  trace_.mark("web view created");

  auto onSignal = [](gpointer self) -> gboolean {
    static_cast<GtkShell*>(self)->quit();
    return G_SOURCE_CONTINUE;
  };
  const guint sigterm = g_unix_signal_add(SIGTERM, onSignal, this);
  const guint sigint = g_unix_signal_add(SIGINT, onSignal, this);

  gtk_widget_show_all(window_);
  saveDialogs_.attach(GTK_WINDOW(window_));
  options.app.startup(&saveDialogs_);
  webkit_web_view_load_uri(view_, kStartPage);

  g_main_loop_run(loop_);

  // Nothing may wait on a window that is gone.
  saveDialogs_.close();
  while (!scriptDialogs_.empty()) finishScriptDialog(scriptDialogs_.back().widget, false);
  g_source_remove(sigterm);
  g_source_remove(sigint);
  gtk_widget_destroy(window_);
  window_ = nullptr;
  view_ = nullptr;
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return {};
}

void GtkShell::buildWindow(const WindowOptions& options) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.size.width, options.size.height);
  GdkGeometry hints{};
  hints.min_width = options.minimumSize.width;
  hints.min_height = options.minimumSize.height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, options.resizable);

  // The page's base colour behind everything until the page paints.
  const auto& bg = options.background;
  std::ostringstream css;
  css << "window { background-color: rgba(" << int(bg.red) << "," << int(bg.green) << "," << int(bg.blue) << ","
      << bg.alpha / 255.0 << "); }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.str().c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->quit();
                     return TRUE;  // torn down after the loop ends
                   }),
                   this);

  view_ = buildWebView(options);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

WebKitWebView* GtkShell::buildWebView(const WindowOptions& options) {
  const bool lean = leanWebView();
  // Local storage (the saved server address) lives under the user's data
  // directory and so survives restarts.
  const auto dataDir = dataDirectory(g_get_user_data_dir());
  const auto cacheDir = dataDirectory(g_get_user_cache_dir());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  // The web process gives back its caches once it grows past what this app
  // needs (the register of a large school stays well below it).
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  if (lean) {
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMB);
    // Strict first: the conservative threshold must stay below it.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  }
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // Files come from memory; a memory cache of them would only double them.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // Secure and CORS-enabled so module scripts load; never "local".
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, serveAppFile, this, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::corvalen", G_CALLBACK(onCall), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  WebKitUserScript* bridge = webkit_user_script_new(bridgeScript(secret_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllPages, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE, "enable-media-stream",
      TRUE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  if (lean) {
    // The screens are forms, tables and small 2D charts: drawn without GPU
    // compositing they scroll as well, and the web process keeps about a
    // third less memory (no GL context, no layer buffers). One page that never
    // navigates away keeps no back-forward cache.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
  }
  addBenchmarkHook(content, settings);
  addStartupTrace(content);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  g_object_unref(settings);

  const auto& bg = options.background;
  const GdkRGBA background{bg.red / 255.0, bg.green / 255.0, bg.blue / 255.0, bg.alpha / 255.0};
  webkit_web_view_set_background_color(view, &background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<GtkShell*>(self)->quit(); }),
                   this);
  return view;
}

void GtkShell::addStartupTrace(WebKitUserContentManager* content) {
  if (!trace_.enabled()) return;
  g_signal_connect(content, "script-message-received::corvalenTrace",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     JSCValue* message = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(message)) return;
                     gchar* text = jsc_value_to_string(message);
                     const std::string_view line(text);
                     const auto space = line.rfind(' ');
                     if (space != std::string_view::npos) {
                       static_cast<GtkShell*>(data)->trace_.markAt(line.substr(0, space),
                                                                  std::atof(text + space + 1));
                     }
                     g_free(text);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, "corvalenTrace");
  WebKitUserScript* script = webkit_user_script_new(gtk::kTraceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllPages, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// For bench/shell only: CORVALEN_BENCH_SCRIPT names a script file that is run
// in the app's page after it loads, and the page's console goes to stdout so
// the benchmark can read the figures the script prints.
void GtkShell::addBenchmarkHook(WebKitUserContentManager* content, WebKitSettings* settings) {
  const char* path = std::getenv("CORVALEN_BENCH_SCRIPT");
  if (!path || !*path) return;
  std::ifstream file(path);
  std::stringstream source;
  source << file.rdbuf();
  WebKitUserScript* script = webkit_user_script_new(source.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kAllPages, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

void GtkShell::serveAppFile(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const Asset* asset = isAppAddress(uri) ? findAsset(webkit_uri_scheme_request_get_path(request)) : nullptr;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: not found", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(), asset->bytes.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, asset->bytes.size());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The bare MIME type: parameters would make WebKit treat it as unknown.
  const std::string mimeType(asset->mimeType.substr(0, asset->mimeType.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header too: with nosniff, stylesheets are checked against it.
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mimeType).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A message's reply handle and the script context its answer is made in
// (WebKit's own: creating a JSC context of our own in this process stalls
// every page load); with the trace on, when it arrived.
struct GtkShell::PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  CallTrace* trace;
  CallTrace::Clock::time_point arrived;
};

gboolean GtkShell::onCall(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                          gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  self->trace_.once(self->firstCallSeen_, "first bound call");
  PendingReply pending{webkit_script_message_reply_ref(reply),
                       static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message))),
                       self->trace_.enabled() ? &self->callTrace_ : nullptr, {}};
  if (pending.trace) pending.arrived = CallTrace::Clock::now();
  if (!jsc_value_is_string(message)) {
    answer(pending, bridge::replyMessage({false, "invalid call message: not JSON text"}));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(message);
  auto opened = self->secret_.open(text);
  if (!opened) {
    g_free(text);
    log::line("refused a bridge call without the page secret (a frame or script other than the app's page)");
    answer(pending, bridge::replyMessage({false, "refused: the call did not come from the app's page"}));
    return TRUE;
  }
  auto call = bridge::parseCallMessage(*opened);
  g_free(text);
  if (!call) {
    answer(pending, bridge::replyMessage({false, call.error().message}));
    return TRUE;
  }
  self->options_->dispatcher.call(std::move(*call), [pending](bridge::Reply result) {
    gtk::invokeOnMain([pending, text = bridge::replyMessage(result)] { answer(pending, text); });
  });
  return TRUE;
}

// Main thread. JSON text goes back as one string: building JS objects here
// would be many times slower for large results.
void GtkShell::answer(PendingReply pending, const std::string& text) {
  JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
  if (pending.trace) pending.trace->record(pending.arrived);
}

gboolean GtkShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // show what the view can, download the rest
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Top frame and sub-frames alike: only the app's own pages load here, and
  // never in a second window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (isAppAddress(uri) || isAppObjectAddress(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // What the user chose to open goes to the system browser.
  if (isExternalWebAddress(uri) && webkit_navigation_action_is_user_gesture(action)) {
    const std::string address(uri);
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(self->window_), address.c_str(), GDK_CURRENT_TIME, &error)) {
      g_clear_error(&error);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// alert() and confirm() as native message boxes. The page waits until the
// box is answered; WebKit's own handling serves prompt() and leave-page asks.
gboolean GtkShell::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(self->window_),
                                          GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), self->options_->window.title.c_str());
  self->scriptDialogs_.push_back({webkit_script_dialog_ref(dialog), box});
  g_signal_connect(box, "response", G_CALLBACK(onScriptDialogResponse), self);
  gtk_widget_show(box);
  return TRUE;
}

void GtkShell::onScriptDialogResponse(GtkDialog* widget, gint response, gpointer self) {
  static_cast<GtkShell*>(self)->finishScriptDialog(GTK_WIDGET(widget), response == GTK_RESPONSE_OK);
}

void GtkShell::finishScriptDialog(GtkWidget* widget, bool confirmed) {
  auto it = std::ranges::find(scriptDialogs_, widget, &ScriptDialog::widget);
  if (it == scriptDialogs_.end()) return;
  auto open = *it;
  scriptDialogs_.erase(it);
  if (webkit_script_dialog_get_dialog_type(open.request) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(open.request, confirmed);
  }
  webkit_script_dialog_close(open.request);
  webkit_script_dialog_unref(open.request);
  g_signal_handlers_disconnect_by_data(open.widget, this);
  gtk_widget_destroy(open.widget);
}

// The camera (the QR lookup) is the one device the app's page may use.
gboolean GtkShell::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && isAppAddress(webkit_web_view_get_uri(view))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void GtkShell::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event == WEBKIT_LOAD_STARTED) shell->releaseWaits();
  if (event == WEBKIT_LOAD_COMMITTED) shell->trace_.once(shell->loadCommitted_, "load committed");
}

void GtkShell::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<GtkShell*>(data)->releaseWaits();
  webkit_web_view_reload(view);
}

void GtkShell::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), self);
}

// A file the page offers (an export it built): the user picks where it goes.
gboolean GtkShell::onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Save File", GTK_WINDOW(self->window_),
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (suggestedName && *suggestedName) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggestedName);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer download) {
                     auto* d = WEBKIT_DOWNLOAD(download);
                     gchar* uri = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))
                                                                  : nullptr;
                     if (uri) {
                       webkit_download_set_allow_overwrite(d, TRUE);  // the dialog asked already
                       webkit_download_set_destination(d, uri);
                       g_free(uri);
                     } else {
                       webkit_download_cancel(d);
                     }
                     g_object_unref(d);
                     g_object_unref(dialog);
                   }),
                   g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;  // the destination is set when the user answers
}

// The page that asked is gone: its save dialogs and message boxes answer as
// cancelled.
void GtkShell::releaseWaits() {
  saveDialogs_.releaseAll();
  while (!scriptDialogs_.empty()) finishScriptDialog(scriptDialogs_.back().widget, false);
}

void GtkShell::quit() {
  if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

}  // namespace

std::unique_ptr<DesktopShell> createDesktopShell() { return std::make_unique<GtkShell>(); }

}  // namespace corvalen::shell
