#pragma once

// A database copied and checked through SQLite: the online copy a backup is
// made by, and the checks every copy passes.

#include <filesystem>
#include <string>

#include "lib/result.hpp"
#include "lib/sqlite/connection.hpp"

namespace lasuro::backup {

struct IntegrityOutcome {
  Result<Unit> result;
  // The file itself is damaged (as opposed to locked, missing or unreadable).
  bool damaged = false;
};

IntegrityOutcome check_integrity(const std::filesystem::path& path);

Result<std::string> journal_mode(const sqlite::Connection& db);

// A restore replaces everything the firm has with the file's content, so it
// takes only a whole database of this application: a 0-byte leftover opens as
// an empty database and passes every check. The customers table is in every
// migrated version; newer tables come from the ensure steps, so older backups
// still qualify. Damage inside the file is left to the integrity check.
Result<Unit> check_is_application_database(const std::filesystem::path& path);

// Copies `source` onto `target` page by page. With a WAL source the copy reads
// one snapshot from start to end: otherwise every commit of the interface
// between two steps would restart the copy, and a busy application could keep
// it from ever finishing. The target is written in one transaction, so an
// unfinished copy leaves the target's previous content in place. `step_code`
// receives the primary result code of the step that ended the copy.
Result<Unit> copy_pages(const sqlite::Connection& source, const sqlite::Connection& target,
                        int* step_code = nullptr);

// The copy ends up in rollback-journal mode, so that the backup is one
// self-contained file and checking it read-only leaves no -wal or -shm beside it.
Result<Unit> make_self_contained(const sqlite::Connection& target);

}  // namespace lasuro::backup
