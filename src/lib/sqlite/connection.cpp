/*
 * Opens SQLite connections and runs SQL through them, handing back SQLite's message as a Failure
 * when a call fails. open_main_database joins config folder and file name and passes the path to
 * Connection::open, which finishes the handle's settings before a caller gets it. first_text and
 * first_integer go through prepare and a single step, and their statement is finalized on return.
 */
#include "lib/sqlite/connection.hpp"

namespace lasuro::sqlite {

Result<std::filesystem::path> main_database_path(const AppHandle& handle) {
  auto dir = handle.config_dir();
  if (!dir) return dir;
  return *dir / kDatabaseFileName;
}

std::string error_text(sqlite3* connection) {
  // sqlite3_open_v2 leaves the handle null when it cannot allocate one, so there is no connection
  // to ask for a message.
  if (connection == nullptr) return "out of memory";
  return sqlite3_errmsg(connection);
}

Result<Connection> Connection::open(const std::filesystem::path& path, Access access,
                                    std::chrono::milliseconds busy_timeout) {
  int flags = access == Access::read_only    ? SQLITE_OPEN_READONLY
              : access == Access::read_write ? SQLITE_OPEN_READWRITE
                                             : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned from here on: a failed open still hands out a handle to close.
  Connection connection(raw);
  if (rc != SQLITE_OK) return fail(sqlite::error_text(raw));
  sqlite3_extended_result_codes(raw, 1);
  if (sqlite3_busy_timeout(raw, static_cast<int>(busy_timeout.count())) != SQLITE_OK) {
    return fail(sqlite::error_text(raw));
  }
  // Only writers need it, but every connection of the application has it on,
  // so that no command can leave a row without its parent.
  if (sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr) != SQLITE_OK) {
    return fail(sqlite::error_text(raw));
  }
  return connection;
}

Result<Unit> Connection::exec(const char* sql) const {
  // sql may hold several statements; the first failure ends the run, and outside a transaction
  // those before it keep their effect.
  if (sqlite3_exec(get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
  return Unit{};
}

Result<Statement> Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so sql needs no closing NUL. Only its first statement is compiled; with
  // no tail pointer, text after it goes unnoticed.
  int rc = sqlite3_prepare_v2(get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) return fail(error_text());
  return statement;
}

Result<std::string> Connection::first_text(const char* sql) const {
  auto statement = prepare(sql);
  if (!statement) return Failure{statement.error()};
  auto row = statement.value().step();
  if (!row) return Failure{row.error()};
  if (!*row) return std::string{};
  const unsigned char* text = sqlite3_column_text(statement->get(), 0);
  // A null text means either SQL NULL or a conversion that ran out of memory; only the error code
  // tells them apart.
  if (text == nullptr && sqlite3_errcode(get()) == SQLITE_NOMEM) return fail(error_text());
  return std::string(text == nullptr ? "" : reinterpret_cast<const char*>(text));
}

Result<std::int64_t> Connection::first_integer(const char* sql) const {
  auto statement = prepare(sql);
  if (!statement) return Failure{statement.error()};
  auto row = statement.value().step();
  if (!row) return Failure{row.error()};
  if (!*row) return fail("Query returned no rows");
  // Only a missing row fails: SQLite reads NULL as 0 and text by its leading digits, so '12abc'
  // gives 12.
  return statement->column_int64(0);
}

Result<Connection> open_main_database(const AppHandle& handle, Access access) {
  auto path = main_database_path(handle);
  if (!path) return Failure{path.error()};
  return Connection::open(*path, access);
}

}  // namespace lasuro::sqlite
