/*
 * Brackets work on a connection between BEGIN and either commit or the destructor's ROLLBACK;
 * open_ marks the object that still owes that end.
 */
#include "lib/sqlite/transaction.hpp"

namespace lasuro::sqlite {

Result<Transaction> Transaction::begin(const Connection& connection, Mode mode) {
  if (auto begun = connection.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN"); !begun) {
    return Failure{begun.error()};
  }
  return Transaction(connection.get());
}

// The source gives up its duty; otherwise its destructor would roll back the transaction that the
// new object now holds.
Transaction::Transaction(Transaction&& other) noexcept : db_(other.db_), open_(other.open_) { other.open_ = false; }

Transaction::~Transaction() {
  // Some failures (a full disk, an interrupt) already ended the transaction.
  if (open_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<Unit> Transaction::commit() {
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text(db_));
  open_ = false;
  return Unit{};
}

}  // namespace lasuro::sqlite
