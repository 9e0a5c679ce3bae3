#pragma once

#include <memory>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "database_migrations/database_migrations.hpp"
#include "lib/app_handle.hpp"
#include "lib/result.hpp"

// The connection that the data-quality checks and the audit log open on the
// main database for the length of one command.
namespace lasuro::data_quality {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Waits this long for the web UI's connections to release their locks
// instead of failing at once with "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

// Locates kovarin.db through db() and opens it read-write, creating the file
// when it is missing (its folder must exist).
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
