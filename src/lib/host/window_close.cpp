/*
 * Holds a window's close request back until question_ allows it. Each delete-event asks question_
 * for a step: close, ask the page, or just stay open. Asking starts a script and a timer side by
 * side, and a callback that gets kClose back calls close_now. That raises delete-event again, so
 * the window goes only if question_ answers the new request with kClose too.
 */
#include "lib/host/window_close.hpp"

#include <memory>
#include <optional>

namespace lasuro::host {
namespace {

struct PendingAnswer {
  WindowCloser* closer;
  CloseAttempt attempt;
};

}  // namespace

WindowCloser::WindowCloser(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
}

gboolean WindowCloser::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* closer = static_cast<WindowCloser*>(self);
  auto request = closer->question_.close_requested();
  // FALSE lets GTK go on to its default handling, which destroys the window; TRUE stops the event
  // here.
  if (request.step == CloseStep::kClose) return FALSE;
  if (request.step == CloseStep::kAskPage) closer->ask_page(request.attempt);
  return TRUE;
}

void WindowCloser::ask_page(CloseAttempt attempt) {
  // Script and timer each get their own PendingAnswer, since both callbacks may run:
  // on_page_answer deletes the first, the timer's destroy function the second.
  webkit_web_view_evaluate_javascript(view_, kMayCloseScript, -1, nullptr, nullptr, nullptr, on_page_answer,
                                      new PendingAnswer{this, attempt});
  g_timeout_add_full(G_PRIORITY_DEFAULT, kPageAnswerTimeoutMs, on_wait_ended, new PendingAnswer{this, attempt},
                     [](gpointer pending) { delete static_cast<PendingAnswer*>(pending); });
}

void WindowCloser::on_page_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::optional<bool> may_close;
  // A failed script or a non-boolean result leaves may_close empty, so question_ can tell it from
  // a plain false.
  if (value != nullptr && jsc_value_is_boolean(value)) may_close = jsc_value_to_boolean(value) != FALSE;
  if (pending->closer->question_.page_answered(pending->attempt, may_close) == CloseStep::kClose) {
    pending->closer->close_now();
  }
}

gboolean WindowCloser::on_wait_ended(gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  if (pending->closer->question_.wait_ended(pending->attempt) == CloseStep::kClose) pending->closer->close_now();
  return G_SOURCE_REMOVE;
}

void WindowCloser::close_from_page() {
  question_.page_closes();
  // After the command's answer: the request must end before its view goes.
  g_idle_add(
      [](gpointer self) {
        static_cast<WindowCloser*>(self)->close_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowCloser::close_now() { gtk_window_close(window_); }

}  // namespace lasuro::host
