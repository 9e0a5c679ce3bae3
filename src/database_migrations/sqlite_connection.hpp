#pragma once

// The RAII handles and the opening step that every native command working
// on an SQLite file shares; what a module turns on beyond them (foreign
// keys, extended result codes) it sets on the opened connection itself.

#include <filesystem>
#include <memory>

#include <sqlite3.h>

#include "lib/result.hpp"

namespace lasuro::database_migrations {

// How long one of our statements waits for a lock held by the interface's
// own connections before SQLite reports "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens the file with these sqlite3_open_v2 flags and sets the busy timeout;
// the failure is SQLite's own message.
Result<Connection> open_connection(const std::filesystem::path& path, int flags,
                                   int busy_timeout_ms = kBusyTimeoutMs);

// Runs statements that answer no rows the caller needs.
Result<Unit> exec(sqlite3* connection, const char* sql);

}  // namespace lasuro::database_migrations
