#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app_handle.hpp"
#include "lib/core/fs_plugin.hpp"
#include "lib/core/sql_plugin.hpp"

namespace lasuro::host {

// Prefix of the scheme paths that carry command requests instead of files.
inline constexpr const char* kBridgePathPrefix = "/__bridge/";

// Receives the page's command requests (POST /__bridge/<name>) and answers
// each exactly once: own commands run on the main thread or, where the
// command table marks them long, on a worker thread; SQL and file commands on
// worker threads, dialogs on the main loop. Every answer is sent on the main
// thread.
class Bridge {
 public:
  explicit Bridge(AppHandle handle);
  void set_parent_window(GtkWindow* window) { parent_ = window; }
  // What the page's close command does (see close_question.hpp).
  void set_window_closer(std::function<void()> closer) { closer_ = std::move(closer); }

  void handle_request(WebKitURISchemeRequest* request, const std::string& command);
  // The page that sent requests is gone (reloaded, its web process ended, the
  // window closed): what it left unfinished in the host is dropped.
  void page_gone();

 private:
  void route_request(WebKitURISchemeRequest* request, const std::string& command);
  void run_own_command(WebKitURISchemeRequest* request, const std::string& command, const std::string& content_type,
                       const std::string& body);
  void run_plugin_command(WebKitURISchemeRequest* request, const std::string& command,
                          const std::string& content_type, std::string body);
  void run_dialog(WebKitURISchemeRequest* request, const std::string& command, const std::string& body);

  AppHandle handle_;
  GtkWindow* parent_ = nullptr;
  std::function<void()> closer_;
  std::unique_ptr<sql::SqlPlugin> sql_;
  std::unique_ptr<fs::FileScope> scope_;
  std::unique_ptr<fs::PendingWrites> pending_;
};

// Runs the main loop until every command handed to a worker thread has
// answered: closing the window must not cut a backup or restore short.
void wait_for_running_commands();

// Answers a scheme request with bytes (always completes the request).
void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string bytes);

}  // namespace lasuro::host
