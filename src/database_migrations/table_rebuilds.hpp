#pragma once

#include <chrono>

#include "lib/app_handle.hpp"
#include "lib/sqlite/connection.hpp"
#include "lib/result.hpp"

namespace lasuro::database_migrations {

// One native rebuild of a migration step: a table whose column type SQLite
// cannot change with ALTER TABLE is copied into a new table and swapped in.
struct TableRebuild {
  int version;
  const char* table;
  const char* version_query;
  const char* count_old;
  const char* copy_batch;
  const char* count_new;
  const char* swap_batch;
  const char* record_statement;
  const char* incomplete_prefix;
  const char* foreign_key_prefix;
};

extern const TableRebuild kMaterialsRebuild18;
extern const TableRebuild kServicesRebuild19;

// The commands wait sqlite::kBusyTimeout for a lock held by another
// connection (the web interface's pool); tests of a locked database pass a
// shorter wait so they do not sit it out.
Result<Unit> run_table_rebuild(const AppHandle& handle, const TableRebuild& rebuild,
                               std::chrono::milliseconds busy_timeout = sqlite::kBusyTimeout);

}  // namespace lasuro::database_migrations
