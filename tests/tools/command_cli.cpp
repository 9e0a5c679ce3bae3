// Test tool: runs one of the application's own commands, or a SQL plugin
// command, exactly as the bridge would, outside the window. The web
// interface's tests call it so that native commands behave for real there.
//
//   lasuro-command-cli [--save-target <path>]... <command name>
//   (JSON body on standard input)
//
// --save-target records a path as if the save dialog had just answered it, so
// the PDF exports accept it as the user's choice. In the window only the
// dialog itself records paths; this tool is never part of the application,
// so a page has no way to reach the option.
//
// Prints {"ok": <answer>} or {"error": "<text>"} and exits 0 either way.
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/commands.hpp"
#include "lib/core/save_targets.hpp"
#include "lib/core/size_limit.hpp"
#include "lib/core/sql_plugin.hpp"
#include "lib/json.hpp"

int main(int argc, char** argv) {
  lasuro::fail_writes_beyond_size_limit();
  int next = 1;
  for (; next + 1 < argc && std::string_view(argv[next]) == "--save-target"; next += 2) {
    lasuro::save_targets::remember(argv[next + 1]);
  }
  if (argc - next != 1) {
    std::cerr << "usage: lasuro-command-cli [--save-target <path>]... <command>\n";
    return 2;
  }
  std::string name = argv[next];
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  lasuro::Json body = input.empty() ? lasuro::Json::object() : lasuro::Json::parse(input, nullptr, false);
  if (body.is_discarded()) body = lasuro::Json::object();

  lasuro::AppHandle handle;
  lasuro::Json out;
  const std::string sql_prefix = "plugin:sql|";
  if (name.rfind(sql_prefix, 0) == 0) {
    auto dir = handle.config_dir();
    if (!dir) {
      out["error"] = dir.error();
    } else {
      lasuro::sql::SqlPlugin plugin(*dir);
      auto answer = plugin.handle(name.substr(sql_prefix.size()), body);
      if (answer) out["ok"] = *answer; else out["error"] = answer.error();
    }
  } else {
    auto answer = lasuro::bridge::dispatch(name, &body, handle);
    if (!answer) out["error"] = "Command " + name + " not found";
    else if (*answer) out["ok"] = answer->value();
    else out["error"] = answer->error();
  }
  std::cout << out.dump(-1, ' ', false, lasuro::Json::error_handler_t::replace) << std::endl;
  return 0;
}
