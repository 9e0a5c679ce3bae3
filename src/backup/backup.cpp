/*
 * Creates, lists and diagnoses backups of the main database, which are .db files in the backups
 * folder of the data directory. The public commands pass the result of their _raw counterpart
 * through in_german, so the raw functions can return system and SQLite texts as they come.
 * Creating a backup checks the live database, copies it with online_backup and then reads the size
 * of the finished file. Separately, a list of BackupRecord values is held in memory behind a
 * mutex; it is not tied to the files and ends with the process.
 */
#include "backup/backup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <system_error>

#include "backup/backup_internal.hpp"
#include "backup/database_copy.hpp"
#include "backup/staging_folder.hpp"
#include "lib/sqlite/connection.hpp"
#include "lib/text/utf8.hpp"

namespace lasuro::backup {
namespace fs = std::filesystem;
using sqlite::Access;
using sqlite::Connection;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

// Local time with fixed-width fields from year down to second, so names that differ only in the
// stamp sort by it as plain text. A time of 14:05:09 ends the stamp with "-140509".
std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
  return buffer;
}

// Looks at the name itself without following a link, so a link whose target is gone still counts
// as existing. Only "no such file" means false; other errors, such as a folder that may not be
// searched, are reported as failures.
Result<bool> file_exists(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  return fs::exists(status);
}

namespace {

constexpr const char* kDatabaseMissingText = "SQLite-Datenbank nicht gefunden.";

// The main database's path, for the commands that need the file to be there.
Result<fs::path> existing_main_database(const AppHandle& handle) {
  auto main = sqlite::main_database_path(handle);
  if (!main) return fail(main.error());
  auto exists = file_exists(*main);
  if (!exists) return fail(exists.error());
  if (!*exists) return fail(kDatabaseMissingText);
  return main;
}

// Guards records(). Both are function-local statics, built on first use, so they do not depend on
// the initialisation order of other files.
std::mutex& records_lock() {
  static std::mutex lock;
  return lock;
}

// Hold records_lock() for as long as the returned reference is in use.
std::vector<BackupRecord>& records() {
  static std::vector<BackupRecord> list;
  return list;
}

// The validity rule for stored records: a known status, a time after 1970 began and an id that is
// not blank.
bool keeps_record(const BackupRecord& record) {
  return (record.status == "created" || record.status == "verified") && record.created_at > 0 &&
         !text::is_blank(record.id);
}

}  // namespace

Result<fs::path> dir(const AppHandle& handle) {
  auto data = handle.data_dir();
  if (!data) return data;
  fs::path folder = *data / "backups";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return folder;
}

// Dropping every other byte, including "/" and ".", keeps the label from leading out of the folder
// or adding an extension. The label "vor Update #2" becomes "vorUpdate2"; one with nothing left
// gives "kovarin-<stamp>-.db".
std::string backup_file_name(const std::string& stamp, const std::string& label) {
  std::string clean;
  for (char c : label) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep) clean += c;
  }
  return "kovarin-" + stamp + "-" + clean + ".db";
}

namespace {

Result<BackupResult> create_sqlite_backup_raw(const AppHandle& handle, const std::string& label) {
  auto main = existing_main_database(handle);
  if (!main) return fail(main.error());
  // Checked before the copy, so a damaged database fails here and no backup file is made from it.
  if (auto checked = integrity(*main); !checked) return fail(checked.error());

  std::string stamp = local_stamp();
  auto folder = dir(handle);
  if (!folder) return fail(folder.error());
  // Two backups with the same cleaned label in the same second get the same name, and the later
  // copy then replaces the earlier one.
  fs::path target = *folder / backup_file_name(stamp, label);
  if (auto copied = online_backup(*main, target); !copied) return fail(copied.error());

  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return fail(errno_text(errno));
  return BackupResult{path_text(target), static_cast<std::uint64_t>(info.st_size)};
}

Result<std::vector<BackupResult>> list_sqlite_backups_raw(const AppHandle& handle) {
  auto folder = dir(handle);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return fail(ec.message());
  std::vector<BackupResult> list;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    fs::path entry = it->path();
    // A name that only begins with a dot, like ".db", has no extension.
    if (entry.filename().extension() != ".db") continue;
    struct stat info {};
    // An entry that cannot be examined fails the whole listing rather than silently shortening it.
    if (::stat(entry.c_str(), &info) != 0) return fail(errno_text(errno));
    // Only what a restore takes: a regular file (a link to one counts as it),
    // without a log beside it that is anything else. A FIFO, device or
    // folder under such a name is no backup, and would only be refused.
    if (!S_ISREG(info.st_mode)) continue;
    // lstat does not follow links, so a symbolic link in the log's place also rules the backup
    // out. Having no log is fine.
    struct stat log {};
    if (::lstat(with_suffix(entry, "-wal").c_str(), &log) == 0 && !S_ISREG(log.st_mode)) continue;
    list.push_back(BackupResult{path_text(entry), static_cast<std::uint64_t>(info.st_size)});
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before the
  // check inside it runs. Without this line a partly read folder would pass as a complete list.
  if (ec) return fail(ec.message());
  // Byte order, newest first: "pre-restore-…" before "kovarin-…", stamps descending.
  std::stable_sort(list.begin(), list.end(),
                   [](const BackupResult& a, const BackupResult& b) { return a.path > b.path; });
  return list;
}

// Damage that the checks find is a result, not a failure; the command fails only when the database
// is missing or a check cannot be run.
Result<DatabaseDiagnosticResult> diagnose_sqlite_database_raw(const AppHandle& handle) {
  auto main = existing_main_database(handle);
  if (!main) return fail(main.error());

  auto conn = Connection::open(*main, Access::read_only);
  if (!conn) return fail(conn.error());

  DatabaseDiagnosticResult result;
  auto quick = conn->first_text("PRAGMA quick_check;");
  if (!quick) return fail(quick.error());
  auto full = conn->first_text("PRAGMA integrity_check;");
  if (!full) return fail(full.error());
  result.quick_check = *quick;
  result.integrity_check = *full;

  auto check = conn->prepare("PRAGMA foreign_key_check;");
  if (!check) return fail(check.error());
  auto read = check.value().for_each_row([&](const sqlite::Statement& row) -> Result<Unit> {
    // The columns are the child table, its rowid, the parent table and the number of the foreign
    // key. The rowid is NULL for a table WITHOUT ROWID. A row may read "a · rowid Some(7) ·
    // Referenz b · FK 0", or "rowid None" without one.
    std::string rowid = row.column_is_null(1) ? "None" : "Some(" + std::to_string(row.column_int64(1)) + ")";
    result.foreign_key_errors.push_back(row.column_text(0) + " \u00B7 rowid " + rowid + " \u00B7 Referenz " +
                                        row.column_text(2) + " \u00B7 FK " + std::to_string(row.column_int64(3)));
    return Unit{};
  });
  if (!read) return fail(read.error());

  // SQLite answers "ok" when a check finds nothing. Corruption outranks foreign key errors, but
  // the list of those is returned either way.
  if (result.quick_check != "ok" || result.integrity_check != "ok") {
    result.status = "corrupt";
  } else if (!result.foreign_key_errors.empty()) {
    result.status = "foreign_key_errors";
  } else {
    result.status = "healthy";
  }
  // Both flags derive from the status so that they cannot contradict it. With foreign key errors
  // alone both are false: not healthy, yet no recovery advised.
  result.healthy = result.status == "healthy";
  result.recovery_recommended = result.status == "corrupt";
  return result;
}

}  // namespace

Result<BackupResult> create_sqlite_backup(const AppHandle& handle, const std::string& label) {
  return in_german(create_sqlite_backup_raw(handle, label));
}

Result<std::vector<BackupResult>> list_sqlite_backups(const AppHandle& handle) {
  return in_german(list_sqlite_backups_raw(handle));
}

Result<DatabaseDiagnosticResult> diagnose_sqlite_database(const AppHandle& handle) {
  return in_german(diagnose_sqlite_database_raw(handle));
}

BackupRecord create_backup_command(const std::string& id) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock before 1970 gives 0, which the validity rule does not keep.
  BackupRecord record{id, seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0, "created"};
  // A record that breaks the rule, for example one with a blank id, is still returned to the
  // caller but does not appear in the list.
  if (keeps_record(record)) {
    std::lock_guard<std::mutex> guard(records_lock());
    records().push_back(record);
  }
  return record;
}

std::vector<BackupRecord> list_backup_records_command() {
  std::lock_guard<std::mutex> guard(records_lock());
  // The copy is made before the guard releases the lock, so the caller can read it without
  // locking.
  return records();
}

}  // namespace lasuro::backup
