#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "lib/result.hpp"

namespace lasuro::backup {

// How long one of our statements waits for a lock held by the interface's
// own connections before SQLite reports "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens a plain file name (no URI names) with a busy timeout and foreign
// keys on; the failure is SQLite's own message.
Result<Connection> open_connection(const std::filesystem::path& path, int flags);

// Runs statements that answer no rows the caller needs.
Result<Unit> exec(sqlite3* db, const char* sql);

// The first column of the first row as text ("" for NULL); a statement that
// answers no row gives "".
Result<std::string> first_text(sqlite3* db, const char* sql);

}  // namespace lasuro::backup
