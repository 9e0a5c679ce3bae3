#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::backup {

struct BackupResult {
  std::string path;
  std::uint64_t bytes = 0;
};
LASURO_JSON_RECORD(BackupResult, path, bytes)

struct RestoreResult {
  bool restored = false;
  bool restart_required = false;
  std::optional<std::string> safety_backup;
};

template <class Json>
void to_json(Json& j, const RestoreResult& r) {
  j = Json{{"restored", r.restored},
           {"restart_required", r.restart_required},
           {"safety_backup", r.safety_backup ? Json(*r.safety_backup) : Json(nullptr)}};
}

struct DatabaseDiagnosticResult {
  bool healthy = false;
  std::string status;
  bool recovery_recommended = false;
  std::string quick_check;
  std::string integrity_check;
  std::vector<std::string> foreign_key_errors;
};
LASURO_JSON_RECORD(DatabaseDiagnosticResult, healthy, status, recovery_recommended, quick_check,
                                   integrity_check, foreign_key_errors)

struct BackupRecord {
  std::string id;
  std::uint64_t created_at = 0;
  std::string status;
};
LASURO_JSON_RECORD(BackupRecord, id, created_at, status)

// <data dir>/backups, created with its parents when missing.
Result<std::filesystem::path> dir(const AppHandle& handle);

// SQLite's full integrity check of a database file, opened read-only.
Result<Unit> integrity(const std::filesystem::path& path);

// Online copy of a live database into a fresh file, checked with `integrity`
// before it replaces whatever had the target's name; an unfinished or failed
// copy leaves the target as it was.
Result<Unit> online_backup(const std::filesystem::path& source, const std::filesystem::path& target);

// The replacing half of a restore, after the command's own checks: keeps the
// current database (if any) as "pre-restore-<stamp>.db" in `folder` (a damaged
// one as a plain byte copy, both published only when complete), copies `backup` into the live file through
// SQLite and checks the result. Answers the safety copy's path as text, or
// nothing when there was no database. Does not touch the restart flag.
Result<std::optional<std::string>> replace_database_from_backup(const std::filesystem::path& backup,
                                                                const std::filesystem::path& main,
                                                                const std::filesystem::path& folder);

// "kovarin-<stamp>-<label>.db" with the label reduced to A-Z, a-z, 0-9, "-" and "_".
std::string backup_file_name(const std::string& stamp, const std::string& label);

Result<BackupResult> create_sqlite_backup(const AppHandle& handle, const std::string& label);
Result<std::vector<BackupResult>> list_sqlite_backups(const AppHandle& handle);
Result<RestoreResult> restore_sqlite_backup(const AppHandle& handle, const std::string& backup_path,
                                            const std::string& confirmation);
Result<DatabaseDiagnosticResult> diagnose_sqlite_database(const AppHandle& handle);
bool restore_restart_required_140();

// Run by a restore once it has checked its copy of the backup, before it
// replaces the database; empty in the program. Tests change the chosen
// backup file there, as another process could at that moment.
void set_restore_checked_hook(std::function<void()> hook);
BackupRecord create_backup_command(const std::string& id);
std::vector<BackupRecord> list_backup_records_command();

}  // namespace lasuro::backup
