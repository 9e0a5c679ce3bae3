#include "lib/core/sql_plugin.hpp"

#include "lib/not_available.hpp"

// Placeholder until the plugin is built; keeps the tree linking.
namespace lasuro::sql {

struct SqlPlugin::Pool {};

SqlPlugin::SqlPlugin(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {}
SqlPlugin::~SqlPlugin() = default;
Result<std::string> SqlPlugin::load(const std::string&) { return fail(kNotAvailableText); }
Result<Json> SqlPlugin::execute(const std::string&, const std::string&, const Json&) { return fail(kNotAvailableText); }
Result<Json> SqlPlugin::select(const std::string&, const std::string&, const Json&) { return fail(kNotAvailableText); }
Result<bool> SqlPlugin::close(const std::string&) { return fail(kNotAvailableText); }
Result<Json> SqlPlugin::handle(const std::string&, const Json&) { return fail(kNotAvailableText); }
Result<SqlPlugin::Pool*> SqlPlugin::pool_for(const std::string&, bool) { return fail(kNotAvailableText); }

}  // namespace lasuro::sql
