#include "backup/backup.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "backup/backup_internal.hpp"
#include "backup/byte_copies.hpp"
#include "backup/database_copy.hpp"
#include "backup/program_schema.hpp"
#include "backup/restart_flag.hpp"
#include "backup/staging_folder.hpp"
#include "lib/sqlite/connection.hpp"
#include "lib/text/file_kind.hpp"

namespace lasuro::backup {
namespace fs = std::filesystem;
using sqlite::Access;
using sqlite::Connection;

namespace {

constexpr const char* kConfirmationWord = "WIEDERHERSTELLEN";
constexpr const char* kOutsideBackupsText = "Nur interne Lasuro-Ruvuva-Backups sind zulässig.";

// Empties a database in place, through SQLite's locks, even when its header
// is gone and no transaction can be started on it any more.
Result<Unit> reset_database(const Connection& db) {
  if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr) != SQLITE_OK) {
    return fail(db.error_text());
  }
  auto vacuumed = db.exec("VACUUM;");
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  return vacuumed;
}

// The safety copy is written fresh under its name, so that name must not be
// the backup about to be read, nor any other file of the folder: restoring a
// safety copy in the second it was named would first delete it and then
// restore the current state instead, and an earlier safety copy of the same
// second would be lost.
fs::path safety_copy_path(const fs::path& folder, const fs::path& backup) {
  for (;;) {
    fs::path safety = folder / ("pre-restore-" + local_stamp() + ".db");
    std::error_code ec;
    const bool taken = fs::exists(fs::symlink_status(safety, ec));
    if (safety != backup && !taken) return safety;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

constexpr const char* kConversionFailedPrefix =
    "Die Sicherung konnte nicht in die Seitengröße der aktuellen Datenbank umgewandelt werden; die aktuelle "
    "Datenbank bleibt unverändert. Ursache: ";

// The page size the live database needs the backup's pages in, when the two
// differ: SQLite copies into a database in WAL mode only between equal page
// sizes (and otherwise answers "attempt to write a readonly database"), and
// into any other it would take the backup's size over. A file whose size
// cannot be read here is left to the steps after.
std::optional<std::int64_t> page_size_to_convert_to(const fs::path& backup, const fs::path& main) {
  auto from = Connection::open(backup, Access::read_only);
  auto to = Connection::open(main, Access::read_only);
  if (!from || !to) return std::nullopt;
  auto from_size = from->first_integer("PRAGMA page_size;");
  auto to_size = to->first_integer("PRAGMA page_size;");
  if (!from_size || !to_size || *from_size == *to_size) return std::nullopt;
  return *to_size;
}

// Writes the backup with the live database's page size into `staged`: a
// plain copy first (so the backup itself is never written to, and a backup in
// WAL mode arrives with its log's content), then a VACUUM that rebuilds every
// page in the new size. Only a file outside WAL mode can change its page size.
Result<Unit> convert_page_size(const fs::path& backup, const fs::path& staged, std::int64_t page_size) {
  {
    auto from = Connection::open(backup, Access::read_only);
    if (!from) return fail(from.error());
    auto to = Connection::open(staged, Access::create);
    if (!to) return fail(to.error());
    if (auto copied = copy_pages(*from, *to); !copied) return copied;
    if (auto contained = make_self_contained(*to); !contained) return contained;
    if (auto set = to->exec(("PRAGMA page_size=" + std::to_string(page_size) + ";").c_str()); !set) return set;
    if (auto vacuumed = to->exec("VACUUM;"); !vacuumed) return vacuumed;
    auto now = to->first_integer("PRAGMA page_size;");
    if (!now) return fail(now.error());
    if (*now != page_size) {
      return fail("Die Seitengröße der Sicherung bleibt " + std::to_string(*now) + " statt " +
                  std::to_string(page_size) + " Byte.");
    }
  }
  return check_integrity(staged).result;
}

std::function<void()>& restore_checked_hook() {
  static std::function<void()> hook;
  return hook;
}

// Component-wise, after both sides were made canonical: "/x/backups2/a.db"
// does not lie in "/x/backups" although the text begins with it.
bool lies_within(const fs::path& folder, const fs::path& candidate) {
  auto f = folder.begin();
  auto c = candidate.begin();
  for (; f != folder.end(); ++f, ++c) {
    if (c == candidate.end() || *f != *c) return false;
  }
  return c != candidate.end();
}

// The backups folder in its canonical form, which confined paths are compared to.
Result<fs::path> canonical_backups_folder(const AppHandle& handle) {
  auto folder = dir(handle);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  fs::path canonical = fs::canonical(*folder, ec);
  if (ec) return fail(ec.message());
  return canonical;
}

// A link among the folder's entries that leads out of it is listed like the
// backup it leads to, but only backups the folder holds are restored. It is
// refused before the word is looked at: the page asks without the word first
// and so learns it before asking the user twice.
Result<Unit> refuse_link_out_of_folder(const AppHandle& handle, const fs::path& chosen) {
  struct stat named {};
  if (::lstat(chosen.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return Unit{};
  auto folder = canonical_backups_folder(handle);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  const fs::path parent = fs::canonical(chosen.parent_path(), ec);
  if (ec || parent != *folder) return Unit{};
  const fs::path target = fs::canonical(chosen, ec);
  if (ec || lies_within(*folder, target)) return Unit{};
  return fail(not_restored("Die Sicherung \u201E" + path_text(chosen.filename()) + "\u201C ist " +
                           std::string(text::file_kind_words(S_IFLNK)) + " auf \u201E" + path_text(target) + "\u201C") +
              " " + kOutsideBackupsText +
              " Bitte die Datei, auf die sie verweist, in den Sicherungsordner kopieren und die Kopie wiederherstellen.");
}

}  // namespace

void set_restore_checked_hook(std::function<void()> hook) { restore_checked_hook() = std::move(hook); }

Result<std::optional<std::string>> replace_database_from_backup(const fs::path& backup, const fs::path& main,
                                                                const fs::path& folder) {
  auto exists = file_exists(main);
  if (!exists) return fail(exists.error());

  // The converted copy has to outlive the copy into the live file below.
  std::optional<StagingFolder> conversion;
  fs::path source = backup;
  std::optional<std::string> safety_text;
  bool damaged = false;
  if (*exists) {
    // Converted before the safety copy: a backup that cannot be converted
    // leaves nothing behind.
    if (auto page_size = page_size_to_convert_to(backup, main)) {
      auto staging = StagingFolder::create(folder);
      if (!staging) return Failure{staging.error()};
      conversion.emplace(std::move(staging).value());
      source = conversion->path() / kStagedName;
      if (auto converted = convert_page_size(backup, source, *page_size); !converted) {
        return fail(kConversionFailedPrefix + converted.error());
      }
    }
    // A damaged database is exactly when a restore is needed: it is kept as a
    // plain copy instead of refusing. Any other failure (locked, unreadable)
    // stops here with nothing changed.
    auto current = check_integrity(main);
    if (!current.result && !current.damaged) return fail(current.result.error());
    damaged = current.damaged;
    fs::path safety = safety_copy_path(folder, backup);
    auto saved = current.result ? online_backup(main, safety) : raw_safety_copy(main, safety);
    if (!saved) return fail(saved.error());
    safety_text = path_text(safety);
  }

  // The live file is the destination of an online copy rather than being
  // replaced: the interface's open connections then see the new content
  // through SQLite's own locking and journal, and a copy that stops half-way
  // is rolled back, leaving the previous content in place.
  {
    std::error_code ec;
    fs::create_directories(main.parent_path(), ec);
    if (ec) return fail(ec.message());
    auto from = Connection::open(source, Access::read_only);
    if (!from) return fail(from.error());
    auto to = Connection::open(main, Access::create);
    if (!to) return fail(to.error());
    int step_code = SQLITE_OK;
    auto copied = copy_pages(*from, *to, &step_code);
    // A file damaged so badly that it cannot take part in a transaction (its
    // header is gone) cannot receive the copy. Its bytes are in the safety
    // copy by now, so it is emptied in place and the copy goes in again.
    if (!copied && damaged && (step_code == SQLITE_NOTADB || step_code == SQLITE_CORRUPT)) {
      if (auto reset = reset_database(*to); !reset) return fail(reset.error());
      copied = copy_pages(*from, *to);
    }
    if (!copied) return fail(copied.error());
    // Moves the restored pages from the log into the file where no reader
    // still needs the old ones; with a reader holding on, the next checkpoint does it.
    auto mode = journal_mode(*to);
    if (mode && *mode == "wal") to->first_text("PRAGMA wal_checkpoint(TRUNCATE);");
  }
  if (auto checked = integrity(main); !checked) return fail(checked.error());
  return safety_text;
}

namespace {

Result<RestoreResult> restore_sqlite_backup_raw(const AppHandle& handle, const std::string& backup_path,
                                            const std::string& confirmation) {
  if (auto linked = refuse_link_out_of_folder(handle, fs::path(backup_path)); !linked) return fail(linked.error());
  if (confirmation != kConfirmationWord) return fail("Bestätigung fehlt.");
  auto folder = canonical_backups_folder(handle);
  if (!folder) return fail(folder.error());
  const fs::path& canonical_folder = *folder;

  std::error_code ec;
  fs::path backup = fs::canonical(fs::path(backup_path), ec);
  if (ec) return fail(ec.message());
  if (!lies_within(canonical_folder, backup)) return fail(kOutsideBackupsText);

  auto staging = StagingFolder::create(canonical_folder);
  if (!staging) return Failure{staging.error()};
  const fs::path staged = staging->path() / kStagedName;
  if (auto copied = stage_backup(backup, fs::path(backup_path), staged); !copied) return fail(copied.error());
  if (auto whole = check_is_application_database(staged); !whole) return fail(whole.error());
  if (auto checked = integrity(staged); !checked) return fail(checked.error());
  if (auto clean = check_holds_no_foreign_code(staged); !clean) return fail(clean.error());
  if (auto own = check_schema_is_programs_own(staged); !own) return fail(own.error());
  if (restore_checked_hook()) restore_checked_hook()();

  auto main = sqlite::main_database_path(handle);
  if (!main) return fail(main.error());
  auto safety = replace_database_from_backup(staged, *main, canonical_folder);
  if (!safety) return fail(safety.error());

  mark_restart_required();
  return RestoreResult{true, true, *safety};
}

}  // namespace

Result<RestoreResult> restore_sqlite_backup(const AppHandle& handle, const std::string& backup_path,
                                            const std::string& confirmation) {
  return in_german(restore_sqlite_backup_raw(handle, backup_path, confirmation));
}

bool restore_restart_required_140() { return restart_required(); }

}  // namespace lasuro::backup
