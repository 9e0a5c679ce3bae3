/*
 * Gives tests a small SQLite connection that turns errors into exceptions, and fills databases
 * with numbered customers. integer() and text() read the first column of the first row through
 * Query, while exec() runs statements without a result. program_schema_ddl() only builds SQL text,
 * to be run before insert_program_customers().
 */
#include "support/sqlite_test_db.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lib/json.hpp"

namespace lasuro::testing {
namespace {

// Holds a statement already stepped to its first row. A constructor that throws gets no destructor
// call, so the no-row path finalizes by itself; after a failed prepare stmt is null and there is
// nothing to free.
struct Query {
  sqlite3_stmt* stmt = nullptr;
  Query(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    }
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
      throw std::runtime_error(sql + ": no row (" + message + ")");
    }
  }
  ~Query() { sqlite3_finalize(stmt); }
};

}  // namespace

SqliteTestDb::SqliteTestDb(const std::filesystem::path& path, bool wal) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db_);
    // SQLite usually hands out a handle even when opening fails. It must be closed here, after the
    // message has been copied from it.
    sqlite3_close_v2(db_);
    throw std::runtime_error("open " + path.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec(wal ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
           : "PRAGMA foreign_keys=ON;");
}

SqliteTestDb::~SqliteTestDb() { sqlite3_close_v2(db_); }

void SqliteTestDb::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error(sql + ": " + message);
  }
}

std::int64_t SqliteTestDb::integer(const std::string& sql) {
  Query q(db_, sql);
  return sqlite3_column_int64(q.stmt, 0);
}

std::string SqliteTestDb::text(const std::string& sql) {
  Query q(db_, sql);
  const unsigned char* value = sqlite3_column_text(q.stmt, 0);
  // SQL NULL comes back as an empty string, so the two look alike to the caller.
  return value ? reinterpret_cast<const char*>(value) : "";
}

// Both ends are included: 1 to 3 adds three rows, and from above to adds none. One transaction
// saves a commit per row.
void insert_numbered_customers(SqliteTestDb& db, int from, int to) {
  db.exec("BEGIN;");
  for (int i = from; i <= to; ++i) {
    db.exec("INSERT INTO customers(id, name) VALUES(" + std::to_string(i) + ", 'Kunde " + std::to_string(i) + "');");
  }
  db.exec("COMMIT;");
}

std::string program_schema_ddl() {
  const std::string path = std::string(LASURO_SOURCE_DIR) + "/tests/golden/schema-complete.sql";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string ddl(std::istreambuf_iterator<char>(in), {});
  // The numbered steps, as the restore's reference of the program's schema lists them.
  const std::string reference = std::string(LASURO_SOURCE_DIR) + "/src/backup/program_schema.json";
  std::ifstream steps_in(reference);
  if (!steps_in) throw std::runtime_error("cannot read " + reference);
  std::string values;
  const Json reference_json = Json::parse(steps_in);
  for (const auto& step : reference_json.at("steps")) {
    // Steps 1, 2 and 3 become "(1), (2), (3)". The list must not be empty, or the INSERT would
    // have no values.
    values += (values.empty() ? "(" : ", (") + std::to_string(step.get<std::int64_t>()) + ")";
  }
  return ddl + "\nINSERT INTO schema_migrations(version) VALUES " + values + ";\n";
}

void insert_program_customers(SqliteTestDb& db, int from, int to) {
  db.exec("BEGIN;");
  for (int i = from; i <= to; ++i) {
    const std::string n = std::to_string(i);
    db.exec("INSERT INTO customers(id, customer_number, customer_type, last_name, created_at, updated_at) VALUES('k" + n +
            "', " + n + ", 'private', 'Kunde " + n + "', '2026-01-01T08:00:00Z', '2026-01-01T08:00:00Z');");
  }
  db.exec("COMMIT;");
}

}  // namespace lasuro::testing
