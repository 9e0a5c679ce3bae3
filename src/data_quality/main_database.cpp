/*
 * Opens the main database for a data-quality command and compiles its SQL, returning both as
 * owning handles that release themselves.
 */
#include "data_quality/main_database.hpp"

#include "data_quality/data_quality.hpp"

namespace lasuro::data_quality {

Result<Connection> open_main_database(const AppHandle& handle) {
  auto path = db(handle);
  if (!path) return Failure{path.error()};

  // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection lock, so two threads must not use one
  // connection at once.
  return database_migrations::open_connection(
      *path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Result<Statement> prepare(sqlite3* connection, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return fail(database_migrations::sqlite_error_text(connection));
  return statement;
}

}  // namespace lasuro::data_quality
