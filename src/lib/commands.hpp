#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::bridge {

// What an own command answers: its JSON value or the rejection text.
using Answer = Result<Json>;

// Runs the command `name` with the request body (nullptr for a raw-bytes
// body). Answers std::nullopt when the name is none of the application's
// commands; the caller then rejects with "Command <name> not found".
std::optional<Answer> dispatch(const std::string& name, const Json* body, const AppHandle& handle);

// The names of all own commands, in table order.
std::vector<std::string> command_names();

}  // namespace lasuro::bridge
