#pragma once

// One SQLite connection of the SQL plugin: its settings, what it refuses to
// run, and statements prepared and bound as the page sends them.

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>

#include "lib/core/sql_plugin.hpp"

namespace lasuro::sql {

struct StmtCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// One connection per pool, its use serialised by the pool's mutex. The page
// sends single statements that each commit on their own, so a second
// connection would buy only read concurrency while costing the coherence of
// changes() and last_insert_rowid, which SQLite keeps per connection and
// which must be read under the same lock as the statement that set them.
// Separate pools (other files) run in parallel.
struct SqlPlugin::Pool {
  std::mutex mutex;
  sqlite3* connection = nullptr;
  // Set by the authorizer when it refuses; the refusal is answered instead of
  // SQLite's bare "not authorized".
  const char* refusal = nullptr;
  // While an entry of a batch is prepared or stepped: the batch owns the
  // transaction, so an entry may neither end it nor open another.
  bool in_batch_entry = false;

  ~Pool();

  std::string error_text() const { return refusal != nullptr ? refusal : sqlite3_errmsg(connection); }

  Result<Unit> configure();

  static int authorize_cb(void* user, int action, const char* first, const char* second, const char*, const char*);

  Result<Unit> exec(const char* sql);

  void rollback();

  // Steps a statement to its end; answers [rows affected, last insert id].
  Result<Json> run_to_end(sqlite3_stmt* stmt);

  Result<Json> run_batch_entry(const std::string& query, const Json& values);

  Result<Statement> prepare(const std::string& query, const Json& values);
};

}  // namespace lasuro::sql
