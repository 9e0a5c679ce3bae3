#include "lib/host/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app_handle.hpp"
#include "lib/core/size_limit.hpp"
#include "lib/host/assets.hpp"
#include "lib/host/bridge.hpp"
#include "lib/host/config.hpp"
#include "lib/host/network_block.hpp"
#include "lib/host/origin.hpp"
#include "lib/host/pdf_viewer.hpp"
#include "lib/host/startup_probe.hpp"
#include "lib/host/window_close.hpp"
#include "lib/text/process_locale.hpp"

// Generated from the built interface by glib-compile-resources.
extern "C" void lasuro_ui_register_resource(void);

namespace lasuro {
namespace {

constexpr int kStartupFailure = 101;

[[noreturn]] void startup_panic(const std::string& message) {
  std::fprintf(stderr, "Fehler beim Starten von Lasuro-Ruvuva: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}

// The configuration is built on a thread of its own with an 8 MiB stack and
// joined at once.
host::AppConfig configuration_on_big_stack() {
  struct Job {
    std::optional<host::AppConfig> config;
    bool panicked = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->config = host::build_configuration();
        } catch (...) {
          j->panicked = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::_Exit(kStartupFailure);
  }
  pthread_join(thread, nullptr);
  if (job.panicked || !job.config) {
    std::fprintf(stderr, "the generated configuration panicked during its creation\n");
    std::_Exit(kStartupFailure);
  }
  return std::move(*job.config);
}

struct Shell {
  host::AppConfig config;
  std::unique_ptr<host::Bridge> bridge;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  std::unique_ptr<host::WindowCloser> closer;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  // Another host under the scheme would be an origin of its own with the
  // same files and bridge; it gets nothing.
  if (!host::is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "Unbekannte Adresse");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.rfind(host::kBridgePathPrefix, 0) == 0) {
    shell->bridge->handle_request(request, path.substr(std::strlen(host::kBridgePathPrefix)));
    return;
  }
  host::Asset asset = host::lookup_asset(shell->config.asset_root, path);
  if (asset.bytes == nullptr) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "index.html fehlt");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(asset.bytes, &size));
  host::finish_request(request, 200, asset.mime_type.c_str(), std::string(data, size));
  g_bytes_unref(asset.bytes);
}

// Only the embedded interface may be shown: any navigation elsewhere, even
// to another host under the application's scheme, and every new window is
// refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(uri_request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !host::navigation_allowed(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A page that starts loading replaces the one before it, and a web process
// that ended took its page along: what that page left unfinished in the host
// (a file sent in pieces) is dropped.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user_data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Shell*>(user_data)->bridge->page_gone();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer user_data) {
  static_cast<Shell*>(user_data)->bridge->page_gone();
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer user_data) {
  return WEBKIT_WEB_VIEW(static_cast<Shell*>(user_data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config.package_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

// Automation is switched on only by the end-to-end test harness.
bool automation_requested() {
  const char* flag = std::getenv("LASURO_E2E_AUTOMATION");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

GdkPixbuf* window_icon(const host::AppConfig& config) {
  auto* pixels = static_cast<guchar*>(g_memdup2(config.icon_rgba.data(), config.icon_rgba.size()));
  return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                  [](guchar* p, gpointer) { g_free(p); }, nullptr);
}

// The window, its web view and the bridge; built once, in the first
// instance of the program.
void build_window(GtkApplication* app, Shell* shell) {
  shell->bridge = std::make_unique<host::Bridge>(AppHandle{});

  bool automation = automation_requested();
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, host::kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, host::kAppScheme);
  webkit_web_context_register_uri_scheme(context, host::kAppScheme, on_scheme_request, shell, nullptr);
  // Date fields, number formats and the page's language follow these, not
  // the system locale.
  const char* const languages[] = {"de-DE", "de", nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), shell);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(context);
  shell->view = view;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, automation);
  webkit_settings_set_zoom_text_only(settings, FALSE);
  // Forms and lists paint fine in software. GL compositing costs the web
  // process some 200 MB and delays the first frames of every page, most of
  // all on machines without a graphics driver, where it runs on the CPU too.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), shell);
  host::disable_speculative_connections(settings);
  host::hide_pdf_viewer_save_buttons(view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The application keeps running while it has a window and ends with the last.
  gtk_window_set_application(GTK_WINDOW(window), app);
  shell->window = window;
  gtk_widget_set_name(window, shell->config.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), shell->config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), shell->config.window.width, shell->config.window.height);
  GdkGeometry geometry{};
  geometry.min_width = shell->config.window.min_width;
  geometry.min_height = shell->config.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  g_autoptr(GdkPixbuf) icon = window_icon(shell->config);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  shell->bridge->set_parent_window(GTK_WINDOW(window));
  shell->closer = std::make_unique<host::WindowCloser>(GTK_WINDOW(window), view);
  shell->bridge->set_window_closer([closer = shell->closer.get()] { closer->close_from_page(); });

  std::string start = std::string(host::kAppOrigin) + "/" + shell->config.window.start_page;
  host::block_network_loads(view, [view, start] { webkit_web_view_load_uri(view, start.c_str()); });
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  host::install_startup_probe(view);
}

// Runs in the first instance: at its own start, and again whenever the
// program is started a second time for the same user. Two windows on one
// database would each number records from the list they loaded and hand out
// the same customer number, so the second start only brings the running
// window to the front; its own process then ends with 0.
void on_activate(GtkApplication* app, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  if (shell->window != nullptr) {
    gtk_window_present(GTK_WINDOW(shell->window));
    return;
  }
  build_window(app, shell);
}

}  // namespace

int run() {
  // Before any thread: setlocale is not thread-safe. GTK's init would set
  // every category from the environment again, LC_NUMERIC included, so it is
  // told not to.
  text::use_host_locale();
  gtk_disable_setlocale();
  fail_writes_beyond_size_limit();
  // The program speaks German only. WebKit's and GTK's own words (the file
  // field's button, the PDF viewer, the file dialogs) come from their message
  // catalogues, which follow LANGUAGE under any locale but plain "C"; set
  // before any thread or web process starts, so that they inherit it.
  setenv("LANGUAGE", "de", 1);
  host::AppConfig config = configuration_on_big_stack();

  lasuro_ui_register_resource();
  g_set_prgname(config.package_name.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) startup_panic("keine grafische Anzeige verfügbar (DISPLAY ist nicht gesetzt oder nicht erreichbar)");

  auto shell = std::make_unique<Shell>();
  shell->config = std::move(config);

  // One instance per user, found by the application's identifier on the
  // session bus. Without a session bus GLib runs the program on its own.
  g_autoptr(GtkApplication) app = gtk_application_new(shell->config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), shell.get());
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  host::wait_for_running_commands();
  if (shell->bridge) shell->bridge->page_gone();
  // A plugin request may still be running on a worker thread when the last
  // window closes; it keeps using the bridge's SQL plugin and file scope, so
  // they stay alive until the process ends instead of being torn down here.
  static_cast<void>(shell.release());
  return status;
}

}  // namespace lasuro
