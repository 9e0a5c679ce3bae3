/*
 * Turns the JSON of execute, select and batch requests into checked arguments, or into a refusal
 * text before any SQL runs. Value lists and batch entries are handed on as pointers into the
 * caller's JSON, so that document must outlive the results and stay unchanged. The staged batch
 * reader uses the same entry check and refusal texts, which keeps both routes' wording alike.
 */
#include "lib/core/sql_requests.hpp"

#include "lib/args.hpp"

namespace lasuro::sql {

namespace {

const Json& no_values() {
  // Static, because callers keep the pointer after the request is decoded.
  static const Json kNoValues = Json::array();
  return kNoValues;
}

// `key` is only the argument the refusal blames: a batch entry with "values": 5 is reported under
// `statements`.
Result<const Json*> values_arg(const std::string& command, const Json& holder, const std::string& key) {
  auto it = holder.find("values");
  if (it == holder.end() || it->is_null()) return &no_values();
  if (!it->is_array())
    return fail("invalid args `" + key + "` for command `" + command + "`: invalid type: " +
                bridge::describe_unexpected(*it) + ", expected a sequence");
  return &*it;
}

constexpr const char* kStatementsArgPrefix = "invalid args `statements` for command `batch`: ";

}  // namespace

Result<StatementArgs> statement_args(const std::string& command, const Json& body) {
  bridge::Args args(command, &body);
  auto db = args.text("db");
  if (!db) return fail(db.error());
  auto query = args.text("query");
  if (!query) return fail(query.error());
  auto values = values_arg(command, body, "values");
  if (!values) return fail(values.error());
  // db and query are owned here; values still points into body or at the shared empty list.
  return StatementArgs{std::move(db).value(), std::move(query).value(), *values};
}

Result<std::pair<const std::string*, const Json*>> batch_entry(const Json& entry) {
  const std::string prefix = kStatementsArgPrefix;
  if (!entry.is_object()) return fail(prefix + "invalid type: " + bridge::describe_unexpected(entry) + ", expected a map");
  auto query = entry.find("query");
  if (query == entry.end()) return fail(prefix + "missing field `query`");
  if (!query->is_string())
    return fail(prefix + "invalid type: " + bridge::describe_unexpected(*query) + ", expected a string");
  auto values = values_arg("batch", entry, "statements");
  if (!values) return fail(values.error());
  return std::pair{&query->get_ref<const std::string&>(), *values};
}

std::string statements_refusal(const Json* statements) {
  const std::string prefix = kStatementsArgPrefix;
  // Only an absent key gets this text; a JSON null arrives as a non-null pointer and is refused by
  // type.
  if (statements == nullptr) return prefix + "command batch missing required key statements";
  return prefix + "invalid type: " + bridge::describe_unexpected(*statements) + ", expected a sequence";
}

Result<const Json*> batch_statements(const Json& body) {
  auto it = body.find("statements");
  if (it == body.end()) return fail(statements_refusal(nullptr));
  if (!it->is_array()) return fail(statements_refusal(&*it));
  // The decoded pointers are dropped, as this pass only checks; an empty list passes.
  for (const auto& entry : *it) {
    if (auto checked = batch_entry(entry); !checked) return fail(checked.error());
  }
  return &*it;
}

}  // namespace lasuro::sql
