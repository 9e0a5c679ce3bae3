/*
 * Opens SQLite connections with a busy timeout and runs plain statements, reporting failures as
 * SQLite's own message.
 */
#include "database_migrations/sqlite_connection.hpp"

#include "database_migrations/database_migrations.hpp"

namespace lasuro::database_migrations {

Result<Connection> open_connection(const std::filesystem::path& path, int flags, int busy_timeout_ms) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // A failed open usually still yields a handle; owning it first closes it, after its error text
  // has been read.
  Connection connection(raw);
  if (rc != SQLITE_OK) return fail(sqlite_error_text(raw));
  if (sqlite3_busy_timeout(raw, busy_timeout_ms) != SQLITE_OK) return fail(sqlite_error_text(raw));
  return connection;
}

Result<Unit> exec(sqlite3* connection, const char* sql) {
  if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(sqlite_error_text(connection));
  }
  return Unit{};
}

}  // namespace lasuro::database_migrations
