#include "backup/backup.hpp"

#include "backup/restart_flag.hpp"
#include "database_migrations/database_migrations.hpp"
#include "lib/not_available.hpp"

namespace lasuro::backup {

Result<std::filesystem::path> db(const AppHandle& handle) { return database_migrations::main_database_path(handle); }

Result<BackupResult> create_sqlite_backup(const AppHandle&, const std::string&) {
  if (restart_required()) return fail(kRestartRequiredText);
  return fail(kNotAvailableText);
}
Result<std::vector<BackupResult>> list_sqlite_backups(const AppHandle&) { return fail(kNotAvailableText); }
Result<RestoreResult> restore_sqlite_backup(const AppHandle&, const std::string&, const std::string&) {
  if (restart_required()) return fail(kRestartRequiredText);
  return fail(kNotAvailableText);
}
Result<DatabaseDiagnosticResult> diagnose_sqlite_database(const AppHandle&) {
  if (restart_required()) return fail(kRestartRequiredText);
  return fail(kNotAvailableText);
}
bool restore_restart_required_140() { return restart_required(); }
BackupRecord create_backup_command(const std::string& id) { return BackupRecord{id, 0, "created"}; }
std::vector<BackupRecord> list_backup_records_command() { return {}; }

}  // namespace lasuro::backup
