#pragma once

// The one way the command modules reach an SQLite file: where the main
// database lies, how a connection is opened (foreign keys on, a busy timeout,
// extended result codes), statements and a scoped transaction.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "lib/app_handle.hpp"
#include "lib/result.hpp"
#include "lib/sqlite/statement.hpp"

namespace lasuro::sqlite {

// How long one of our statements waits for a lock held by the interface's own
// connections before SQLite reports "database is locked".
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

enum class Access {
  read_only,
  read_write,
  // Read-write, creating a missing file (its folder must exist).
  create,
};

// <config dir>/kovarin.db; nothing is created.
Result<std::filesystem::path> main_database_path(const AppHandle& handle);

// SQLite's own message for the last failure on the connection
// ("FOREIGN KEY constraint failed", "database is locked").
std::string error_text(sqlite3* connection);

class Connection {
 public:
  // A plain file name (never read as a URI). The failure is SQLite's own
  // message; tests of locking pass a shorter wait than kBusyTimeout.
  static Result<Connection> open(const std::filesystem::path& path, Access access,
                                 std::chrono::milliseconds busy_timeout = kBusyTimeout);

  sqlite3* get() const { return db_.get(); }
  std::string error_text() const { return sqlite::error_text(db_.get()); }

  // Runs statements that answer no rows the caller needs.
  Result<Unit> exec(const char* sql) const;
  Result<Statement> prepare(std::string_view sql) const;
  // The first column of the first row as text ("" for NULL or for no row).
  Result<std::string> first_text(const char* sql) const;
  // The first column of the first row as an integer; no row is a failure.
  Result<std::int64_t> first_integer(const char* sql) const;

 private:
  struct Closer {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Closer> db_;
};

// Opens the main database found by main_database_path.
Result<Connection> open_main_database(const AppHandle& handle, Access access);

}  // namespace lasuro::sqlite
