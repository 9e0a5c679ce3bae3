#pragma once

// The arguments of the SQL plugin's requests, decoded and refused as the
// bridge decodes its own commands' arguments.

#include <string>
#include <utility>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::sql {

// The arguments of execute and select, decoded as the bridge decodes them.
struct StatementArgs {
  std::string db;
  std::string query;
  const Json* values;
};

Result<StatementArgs> statement_args(const std::string& command, const Json& body);

// One entry of a batch: an object with a text "query" and an optional list
// "values", as for execute. Answers where both lie in the entry.
Result<std::pair<const std::string*, const Json*>> batch_entry(const Json& entry);

// The refusal of a request whose "statements" is missing (nullptr) or no list.
std::string statements_refusal(const Json* statements);

// The entries of a batch request, each checked; the first that is not an
// entry refuses the request before anything runs.
Result<const Json*> batch_statements(const Json& body);

}  // namespace lasuro::sql
