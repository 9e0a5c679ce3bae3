#include "data_quality/main_database.hpp"

#include "data_quality/data_quality.hpp"

namespace lasuro::data_quality {

Result<Connection> open_main_database(const AppHandle& handle) {
  auto path = db(handle);
  if (!path) return Failure{path.error()};

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path->c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) return fail(database_migrations::sqlite_error_text(raw));
  if (sqlite3_busy_timeout(raw, kBusyTimeoutMs) != SQLITE_OK) {
    return fail(database_migrations::sqlite_error_text(raw));
  }
  return connection;
}

Result<Statement> prepare(sqlite3* connection, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return fail(database_migrations::sqlite_error_text(connection));
  return statement;
}

}  // namespace lasuro::data_quality
