#pragma once

#include <memory>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "database_migrations/database_migrations.hpp"
#include "database_migrations/sqlite_connection.hpp"
#include "lib/app_handle.hpp"
#include "lib/result.hpp"

// The connection that the data-quality checks and the audit log open on the
// main database for the length of one command.
namespace lasuro::data_quality {

using database_migrations::Connection;
using database_migrations::kBusyTimeoutMs;
using database_migrations::Statement;

// Locates kovarin.db through db() and opens it read-write, creating the file
// when it is missing (its folder must exist). Foreign-key enforcement is left
// as SQLite starts it (off).
Result<Connection> open_main_database(const AppHandle& handle);

Result<Statement> prepare(sqlite3* connection, const std::string& sql);

// Steps through every row, handing each to on_row. A failed step fails the
// whole read with the database's text: a result cut short must never pass
// for a complete one.
template <class OnRow>
Result<Unit> for_each_row(sqlite3* connection, sqlite3_stmt* statement, OnRow&& on_row) {
  for (;;) {
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) return Unit{};
    if (rc != SQLITE_ROW) return fail(database_migrations::sqlite_error_text(connection));
    if (auto row = on_row(statement); !row) return Failure{row.error()};
  }
}

// The column's text, or nullopt when it does not hold text (null, number, blob).
inline const char* column_text_or_null(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return nullptr;
  return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

}  // namespace lasuro::data_quality
