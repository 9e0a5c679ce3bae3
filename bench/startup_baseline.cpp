// Baseline for bench/startup: the least a WebKitGTK window needs to show a
// page from a custom scheme. It answers every request with one static page
// holding one form and reports its first usable frame exactly like the
// application's probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Basis</title></head>"
    "<body><div id=\"root\"><form><h1>Basis</h1><input name=\"user\"></form></div></body></html>";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, std::strlen(kPage), "text/html");
}

bool asking = false;
bool rendered = false;

void on_answer(GObject* source, GAsyncResult* result, gpointer) {
  asking = false;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr && jsc_value_to_boolean(value)) rendered = true;
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  if (rendered) {
    std::puts("first-frame");
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (!asking) {
    asking = true;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), "(() => { const i = document.querySelector('form input'); return !!i && !i.disabled; })()", -1,
                                        nullptr, nullptr, nullptr, on_answer, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "lasuro", on_request, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // Painted as the application paints, so that the ratio is its own start-up.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "lasuro://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_widget_add_tick_callback(GTK_WIDGET(view), on_tick, nullptr, nullptr);
  gtk_main();
  return 0;
}
