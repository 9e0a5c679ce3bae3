/*
 * Places the main database file in the application's config folder and turns a connection's latest
 * error into text.
 */
#include "database_migrations/database_migrations.hpp"

namespace lasuro::database_migrations {

Result<std::filesystem::path> main_database_path(const AppHandle& handle) {
  auto dir = handle.config_dir();
  if (!dir) return dir;
  return *dir / kDatabaseFileName;
}

std::string sqlite_error_text(sqlite3* connection) {
  // SQLite leaves the handle null when it cannot allocate one.
  if (connection == nullptr) return "out of memory";
  return sqlite3_errmsg(connection);
}

}  // namespace lasuro::database_migrations
