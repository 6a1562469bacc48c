// The floor for the window's launch: a bare WebKitGTK page, as little as a
// web view app can be (a window, a web view, a static page with a script that
// draws a card like the sign-in screen's). The window benchmark starts it
// beside the app and compares the two. Closes on SIGTERM.
//
// With CORVALEN_BENCH_SCRIPT it also gives the floor for a bound call: the
// page gets a window.corvalen.call over a message handler with reply, shaped
// like the app's, whose handler answers at once on the main thread; the
// script (the benchmark's, the same as the app's) runs after the page loads
// and its console goes to standard error.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "shell/gtk/gl_probes.hpp"
#include "shell/gtk/startup_trace.hpp"

namespace {

constexpr char kPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Bare page</title></head>
<body style="margin:0;background:#0d1117;font-family:sans-serif">
<div id="root"></div>
<script>
  document.getElementById('root').innerHTML =
    '<div style="margin:200px auto;width:420px;padding:40px;background:#fff;border-radius:12px">' +
    '<h1 style="color:#0d1117">Sign in</h1><p style="color:#333">A static page with a script.</p>' +
    '<button style="width:100%;padding:12px;background:#1d9e75;color:#fff;border:0">Next</button></div>';
</script>
</body></html>)HTML";

// The app's page wrapper without the page secret; postOnly() is the message
// with reply alone, without the wrapper's JSON.
constexpr char kCallScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.corvalen;
  const post = handler.postMessage.bind(handler);
  async function call(method, args) {
    const reply = JSON.parse(await post(JSON.stringify({ method, args: args ?? [] })));
    if (reply.ok) return reply.result;
    throw reply.error;
  }
  Object.defineProperty(window, 'corvalen', { value: Object.freeze({ call }), enumerable: true });
  window.postOnly = () => post('{}');
})();
)JS";

void addScript(WebKitUserContentManager* content, const char* source, WebKitUserScriptInjectionTime when) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Every call is answered at once with a fixed reply.
void addCallFloor(WebKitUserContentManager* content, WebKitSettings* settings, const char* benchScript) {
  g_signal_connect(content, "script-message-with-reply-received::corvalen",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), R"({"ok":true,"result":"0"})");
                     webkit_script_message_reply_return_value(reply, value);
                     g_object_unref(value);
                     return TRUE;
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvalen", nullptr);
  addScript(content, kCallScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  std::ifstream file(benchScript);
  std::stringstream source;
  source << file.rdbuf();
  addScript(content, source.str().c_str(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

}  // namespace

int main() {
  corvalen::shell::gtk::StartupTrace trace;
  trace.mark("main");
  // CORVALEN_BENCH_LEAN=1: the app's web view settings (src/shell/gtk), so the
  // benchmark can show what WebKit itself takes on them.
  const char* leanSetting = std::getenv("CORVALEN_BENCH_LEAN");
  const bool lean = leanSetting && std::string_view(leanSetting) == "1";
  {
    const corvalen::shell::gtk::SkipGlProbes skipGl(lean);
    if (!gtk_init_check(nullptr, nullptr)) return 1;
  }
  trace.mark("gtk ready");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  // The app's dark base colour on the window too, as the app has it: the
  // theme's light window background, shown until the web view's first frame,
  // would otherwise count as the page's paint.
  GtkCssProvider* windowColour = gtk_css_provider_new();
  gtk_css_provider_load_from_data(windowColour, "window { background-color: #0d1117; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(windowColour),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(windowColour);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (trace.enabled()) {
    g_signal_connect(content, "script-message-received::corvalenTrace",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                       gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                       const std::string_view line(text);
                       const auto space = line.rfind(' ');
                       if (space != std::string_view::npos) {
                         static_cast<corvalen::shell::gtk::StartupTrace*>(data)->markAt(line.substr(0, space),
                                                                                        std::atof(text + space + 1));
                       }
                       g_free(text);
                     }),
                     &trace);
    webkit_user_content_manager_register_script_message_handler(content, "corvalenTrace");
    WebKitUserScript* script =
        webkit_user_script_new(corvalen::shell::gtk::kTraceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  WebKitSettings* settings = webkit_settings_new();
  if (lean) {
    webkit_memory_pressure_settings_set_memory_limit(pressure, 300);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
  }
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  if (lean) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (const char* benchScript = std::getenv("CORVALEN_BENCH_SCRIPT"); benchScript && *benchScript) {
    addCallFloor(content, settings, benchScript);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(context);
  g_object_unref(settings);
  // The app's dark base colour on the view, so that only the page's card counts as its paint.
  const GdkRGBA background{13 / 255.0, 17 / 255.0, 23 / 255.0, 1};
  webkit_web_view_set_background_color(view, &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  trace.mark("web view created");
  static bool committed = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       static_cast<corvalen::shell::gtk::StartupTrace*>(data)->once(committed, "load committed");
                     }
                   }),
                   &trace);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, kPage, "file:///bare/");
  g_main_loop_run(loop);
  gtk_widget_destroy(window);
  return 0;
}
