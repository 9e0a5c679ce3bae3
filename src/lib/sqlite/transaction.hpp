#pragma once

#include "lib/result.hpp"
#include "lib/sqlite/connection.hpp"

namespace lasuro::sqlite {

// A transaction that is rolled back when it goes out of scope without a
// successful commit, so no early return can leave half of a change behind.
// The connection must outlive it.
class Transaction {
 public:
  enum class Mode {
    // BEGIN IMMEDIATE: takes the write lock at once, so a writer waits for
    // the lock up front (busy timeout) instead of failing half-way.
    immediate,
    // BEGIN: a read snapshot that starts with the first read.
    deferred,
  };

  static Result<Transaction> begin(const Connection& connection, Mode mode = Mode::immediate);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // A failed commit (a busy reader, a deferred foreign key) leaves the
  // transaction open for the destructor to roll back.
  Result<Unit> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  bool open_ = true;
};

}  // namespace lasuro::sqlite
