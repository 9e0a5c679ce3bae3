/*
 * Opens SQLite connections set up alike and reads single text values through them. A connection is
 * handed out only once foreign key enforcement could be switched on; failures of the setup and of
 * the reads carry SQLite's message for that connection.
 */
#include "backup/sqlite_connection.hpp"

#include "database_migrations/database_migrations.hpp"

namespace lasuro::backup {

using database_migrations::sqlite_error_text;

Result<Connection> open_connection(const std::filesystem::path& path, int flags) {
  auto db = database_migrations::open_connection(path, flags);
  if (!db) return db;
  sqlite3* raw = db->get();
  sqlite3_extended_result_codes(raw, 1);
  // Only meaningful for writers, but every connection of the application has it on.
  if (sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr) != SQLITE_OK) {
    return fail(sqlite_error_text(raw));
  }
  return db;
}

Result<std::string> first_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return fail(sqlite_error_text(db));
  Statement stmt(raw);
  int rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE) return std::string{};
  if (rc != SQLITE_ROW) return fail(sqlite_error_text(db));
  const unsigned char* text = sqlite3_column_text(raw, 0);
  // A null pointer stands for SQL NULL or for memory running out during the text conversion; only
  // the error code tells them apart.
  if (text == nullptr && sqlite3_errcode(db) == SQLITE_NOMEM) return fail(sqlite_error_text(db));
  return std::string(text == nullptr ? "" : reinterpret_cast<const char*>(text));
}

}  // namespace lasuro::backup
