/*
 * Binds values to a prepared statement, steps it and reads its columns. Binds and reset report
 * through bound, which finds the connection by way of the statement itself. Bind before the first
 * step or after a reset; in between, SQLite refuses it as misuse.
 */
#include "lib/sqlite/statement.hpp"

#include "lib/sqlite/connection.hpp"

namespace lasuro::sqlite {

Result<Unit> Statement::bound(int rc) {
  if (rc != SQLITE_OK) return fail(error_text(sqlite3_db_handle(get())));
  return Unit{};
}

Result<Unit> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so value may go away right after
  // it.
  return bound(sqlite3_bind_text64(get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<Unit> Statement::bind_int64(int index, std::int64_t value) {
  return bound(sqlite3_bind_int64(get(), index, value));
}

Result<Unit> Statement::bind_double(int index, double value) { return bound(sqlite3_bind_double(get(), index, value)); }

Result<Unit> Statement::bind_null(int index) { return bound(sqlite3_bind_null(get(), index)); }

int Statement::parameter_index(const char* name) const { return sqlite3_bind_parameter_index(get(), name); }

Result<bool> Statement::step() {
  int rc = sqlite3_step(get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_text(sqlite3_db_handle(get())));
}

// sqlite3_reset repeats the error of a failed last step, so a failure here can be that older one.
Result<Unit> Statement::reset() { return bound(sqlite3_reset(get())); }

std::string Statement::column_text(int column) const {
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(get(), column));
  if (text == nullptr) return {};
  // The size is read after the text, because fetching the text may convert the value and change
  // its byte count.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(get(), column)));
}

const char* Statement::column_text_or_null(int column) const {
  if (column_type(column) != SQLITE_TEXT) return nullptr;
  // The pointer belongs to SQLite and ends with the next step, reset or finalize.
  return reinterpret_cast<const char*>(sqlite3_column_text(get(), column));
}

}  // namespace lasuro::sqlite
