#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::bridge {

// What an own command answers: its JSON value or the rejection text.
using Answer = Result<Json>;

// An own command whose arguments have been taken from the request body. The
// arguments are decoded where the request arrives; `run` then performs the
// restart check and the command's work, on whichever thread the command's
// mark says, and always answers.
class PreparedCommand {
 public:
  using Call = std::function<Answer()>;

  PreparedCommand(Result<Call> call, unsigned marks) : call_(std::move(call)), marks_(marks) {}

  // Long commands (conversions, child processes, whole-file copies) run on a
  // worker thread so the window keeps answering meanwhile.
  bool runs_off_main_thread() const;
  Answer run() const;

 private:
  Result<Call> call_;
  unsigned marks_;
};

// Takes the arguments of the command `name` from the request body (nullptr
// for a raw-bytes body). Answers std::nullopt when the name is none of the
// application's commands; the caller then rejects with "Command <name> not found".
std::optional<PreparedCommand> prepare(const std::string& name, const Json* body, const AppHandle& handle);

// prepare and run on the calling thread.
std::optional<Answer> dispatch(const std::string& name, const Json* body, const AppHandle& handle);

// The names of all own commands, in table order.
std::vector<std::string> command_names();

}  // namespace lasuro::bridge
