#pragma once

#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::database_migrations {

// <config dir>/kovarin.db; the one rule every native command uses.
Result<std::filesystem::path> main_database_path(const AppHandle& handle);

// SQLite's own message for the last failure on the connection
// ("FOREIGN KEY constraint failed", "database is locked").
std::string sqlite_error_text(sqlite3* connection);

Result<Unit> migrate_materials_18(const AppHandle& handle);
Result<Unit> migrate_services_19(const AppHandle& handle);

}  // namespace lasuro::database_migrations
