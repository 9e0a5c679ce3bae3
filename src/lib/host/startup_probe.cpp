#include "lib/host/startup_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lasuro::host {
namespace {

struct Probe {
  bool asking = false;
  bool rendered = false;
};

void on_probe_answer(GObject* source, GAsyncResult* result, gpointer user_data) {
  auto* probe = static_cast<Probe*>(user_data);
  probe->asking = false;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr && jsc_value_to_boolean(value)) probe->rendered = true;
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock*, gpointer user_data) {
  auto* probe = static_cast<Probe*>(user_data);
  if (probe->rendered) {
    // This tick comes after the frame in which the first form could be typed into.
    std::puts("first-frame");
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (!probe->asking) {
    probe->asking = true;
    // The loading text is not yet usable: the set-up or sign-in form is.
    const char* script = "(() => { const i = document.querySelector('form input'); return !!i && !i.disabled; })()";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script, -1, nullptr, nullptr, nullptr,
                                        on_probe_answer, probe);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void install_startup_probe(WebKitWebView* view) {
  const char* flag = std::getenv("LASURO_BENCH_STARTUP");
  if (flag == nullptr || std::strcmp(flag, "1") != 0) return;
  gtk_widget_add_tick_callback(GTK_WIDGET(view), on_tick, new Probe(), nullptr);
}

}  // namespace lasuro::host
