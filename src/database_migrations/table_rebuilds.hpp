#pragma once

#include <chrono>

#include "lib/app_handle.hpp"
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

// How long a statement waits for a lock held by another connection (the web
// interface's pool) before it gives up.
inline constexpr std::chrono::milliseconds kRebuildBusyTimeout{10'000};

// The commands use kRebuildBusyTimeout; tests of a locked database pass a
// shorter wait so they do not sit out the full ten seconds.
Result<Unit> run_table_rebuild(const AppHandle& handle, const TableRebuild& rebuild,
                               std::chrono::milliseconds busy_timeout = kRebuildBusyTimeout);

}  // namespace lasuro::database_migrations
