#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/host/close_question.hpp"

namespace lasuro::host {

// The main window's close button asks the page before the window goes (see
// close_question.hpp). Lives as long as the window.
class WindowCloser {
 public:
  WindowCloser(GtkWindow* window, WebKitWebView* view);
  WindowCloser(const WindowCloser&) = delete;
  WindowCloser& operator=(const WindowCloser&) = delete;

  // The page's command once the user saved or discarded; runs after the
  // command's answer has gone out.
  void close_from_page();

 private:
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_page_answer(GObject* source, GAsyncResult* result, gpointer pending);
  static gboolean on_wait_ended(gpointer pending);
  void ask_page(CloseAttempt attempt);
  void close_now();

  GtkWindow* window_;
  WebKitWebView* view_;
  CloseQuestion question_;
};

}  // namespace lasuro::host
