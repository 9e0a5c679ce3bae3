#pragma once

#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "database_migrations/sqlite_connection.hpp"
#include "lib/result.hpp"

namespace lasuro::backup {

using database_migrations::Connection;
using database_migrations::exec;
using database_migrations::kBusyTimeoutMs;
using database_migrations::Statement;

// Opens a plain file name (no URI names) with a busy timeout, extended result
// codes and foreign keys on; the failure is SQLite's own message.
Result<Connection> open_connection(const std::filesystem::path& path, int flags);

// The first column of the first row as text ("" for NULL); a statement that
// answers no row gives "".
Result<std::string> first_text(sqlite3* db, const char* sql);

}  // namespace lasuro::backup
