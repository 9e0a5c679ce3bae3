#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "lib/result.hpp"

namespace lasuro::sqlite {

// One prepared statement; made by Connection::prepare. Values are bound, never
// spliced into the SQL text.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

  sqlite3_stmt* get() const { return statement_.get(); }

  // 1-based, as SQLite counts; ":name" parameters through parameter_index.
  Result<Unit> bind_text(int index, std::string_view value);
  Result<Unit> bind_int64(int index, std::int64_t value);
  Result<Unit> bind_double(int index, double value);
  Result<Unit> bind_null(int index);
  // 0 when the statement has no parameter of that name.
  int parameter_index(const char* name) const;

  // true with a row to read, false once the statement is done; a failure is
  // the database's text.
  Result<bool> step();
  Result<Unit> reset();

  int column_type(int column) const { return sqlite3_column_type(get(), column); }
  bool column_is_null(int column) const { return column_type(column) == SQLITE_NULL; }
  const char* column_name(int column) const { return sqlite3_column_name(get(), column); }
  std::int64_t column_int64(int column) const { return sqlite3_column_int64(get(), column); }
  double column_double(int column) const { return sqlite3_column_double(get(), column); }
  // The value as text, "" for NULL; embedded NUL bytes are kept.
  std::string column_text(int column) const;
  // The column's text, or nullptr when it does not hold text (null, number, blob).
  const char* column_text_or_null(int column) const;

  // Steps through every row, handing the statement to on_row for each. A
  // failed step fails the whole read with the database's text: a result cut
  // short must never pass for a complete one.
  template <class OnRow>
  Result<Unit> for_each_row(OnRow&& on_row) {
    for (;;) {
      auto row = step();
      if (!row) return Failure{row.error()};
      if (!*row) return Unit{};
      if (auto handled = on_row(static_cast<const Statement&>(*this)); !handled) return Failure{handled.error()};
    }
  }

 private:
  Result<Unit> bound(int rc);

  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace lasuro::sqlite
