#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <sqlite3.h>

namespace lasuro::testing {

// A test's own connection to a database file, configured like the
// interface's SQL plugin connections: WAL, synchronous=FULL, busy timeout,
// foreign keys on. Failures throw, so a broken fixture stops the test loudly.
class SqliteTestDb {
 public:
  explicit SqliteTestDb(const std::filesystem::path& path, bool wal = true);
  ~SqliteTestDb();
  SqliteTestDb(const SqliteTestDb&) = delete;
  SqliteTestDb& operator=(const SqliteTestDb&) = delete;

  void exec(const std::string& sql);
  // First column of the first row; throws when there is no row.
  std::int64_t integer(const std::string& sql);
  std::string text(const std::string& sql);
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Inserts customers "Kunde <from>" … "Kunde <to>" with those ids into a table
// customers(id, name), in one transaction.
void insert_numbered_customers(SqliteTestDb& db, int from, int to);

// The whole schema the interface's migration and ensure functions create
// (tests/golden/schema-complete.sql), with every migration step recorded in
// schema_migrations as the migration leaves it.
std::string program_schema_ddl();

// Customers "k<from>" … "k<to>" with those customer numbers and the last
// name "Kunde <n>", in the program's own customers table, in one transaction.
void insert_program_customers(SqliteTestDb& db, int from, int to);

}  // namespace lasuro::testing
