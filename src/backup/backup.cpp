#include "backup/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "backup/restart_flag.hpp"
#include "backup/sqlite_connection.hpp"
#include "database_migrations/database_migrations.hpp"

namespace lasuro::backup {
namespace fs = std::filesystem;
using database_migrations::sqlite_error_text;

namespace {

constexpr const char* kConfirmationWord = "WIEDERHERSTELLEN";
constexpr const char* kDatabaseMissingText = "SQLite-Datenbank nicht gefunden.";
constexpr const char* kOutsideBackupsText = "Nur interne Lasuro-Ruvuva-Backups sind zulässig.";
constexpr const char* kIntegrityFailedPrefix = "SQLite integrity_check fehlgeschlagen: ";
constexpr int kPagesPerStep = 64;
constexpr auto kStepPause = std::chrono::milliseconds(25);

// SQLite keeps these beside a database; a leftover one next to a fresh file
// would be read as belonging to it (a hot journal is even rolled back into it).
constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Answers carry paths as text; names that are not valid UTF-8 keep their
// readable part and get U+FFFD for each broken sequence.
std::string path_text(const fs::path& path) {
  const std::string& in = path.native();
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto byte = static_cast<unsigned char>(in[i]);
    std::size_t length = 0;
    char32_t min = 0;
    if (byte < 0x80) {
      out += in[i++];
      continue;
    }
    if (byte >= 0xC2 && byte <= 0xDF) { length = 2; min = 0x80; }
    else if (byte >= 0xE0 && byte <= 0xEF) { length = 3; min = 0x800; }
    else if (byte >= 0xF0 && byte <= 0xF4) { length = 4; min = 0x10000; }
    bool valid = length > 0 && i + length <= in.size();
    char32_t cp = length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(in, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
  return buffer;
}

Result<bool> file_exists(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  return fs::exists(status);
}

// Backup and safety files are always written fresh: whatever has the name now,
// and its journal side files, go first.
Result<Unit> remove_target(const fs::path& target) {
  std::error_code ec;
  fs::remove(target, ec);
  if (ec) return fail(ec.message());
  for (const char* suffix : kSideFileSuffixes) {
    fs::remove(with_suffix(target, suffix), ec);
    if (ec) return fail(ec.message());
  }
  return Unit{};
}

struct IntegrityOutcome {
  Result<Unit> result;
  // The file itself is damaged (as opposed to locked, missing or unreadable).
  bool damaged = false;
};

IntegrityOutcome check_integrity(const fs::path& path) {
  auto conn = open_connection(path, SQLITE_OPEN_READONLY);
  if (!conn) return {fail(conn.error()), false};
  sqlite3* db = conn->get();
  auto text = first_text(db, "PRAGMA integrity_check;");
  if (!text) {
    int code = sqlite3_errcode(db) & 0xFF;
    return {fail(text.error()), code == SQLITE_CORRUPT || code == SQLITE_NOTADB};
  }
  if (*text != "ok") return {fail(kIntegrityFailedPrefix + *text), true};
  return {Unit{}, false};
}

Result<std::string> journal_mode(sqlite3* db) { return first_text(db, "PRAGMA journal_mode;"); }

// Copies `source` onto `target` page by page. With a WAL source the copy reads
// one snapshot from start to end: otherwise every commit of the interface
// between two steps would restart the copy, and a busy application could keep
// it from ever finishing. The target is written in one transaction, so an
// unfinished copy leaves the target's previous content in place. `step_code`
// receives the primary result code of the step that ended the copy.
Result<Unit> copy_pages(sqlite3* source, sqlite3* target, int* step_code = nullptr) {
  auto mode = journal_mode(source);
  if (!mode) return fail(mode.error());
  bool snapshot = *mode == "wal";
  if (snapshot) {
    if (auto begun = exec(source, "BEGIN;"); !begun) return begun;
    // The read transaction starts with the first read.
    if (auto read = first_text(source, "SELECT count(*) FROM sqlite_schema;"); !read) {
      exec(source, "ROLLBACK;");
      return fail(read.error());
    }
  }

  sqlite3_backup* copy = sqlite3_backup_init(target, "main", source, "main");
  if (copy == nullptr) {
    std::string text = sqlite_error_text(target);
    if (snapshot) exec(source, "ROLLBACK;");
    return fail(text);
  }
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(copy, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    int primary = rc & 0xFF;
    if (primary != SQLITE_OK && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(kStepPause);
  }
  int finished = sqlite3_backup_finish(copy);
  if (snapshot) exec(source, "ROLLBACK;");
  if (step_code != nullptr) *step_code = rc & 0xFF;
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    // backup_finish leaves the step's error on the target connection.
    std::string text = sqlite_error_text(target);
    return fail(text.empty() || text == "not an error" ? sqlite3_errstr(rc) : text);
  }
  return Unit{};
}

// Plain byte copy for a database that SQLite itself reports as damaged, where
// an online copy would stop at the first bad page. Committed transactions that
// still sit in the write-ahead log are part of the database, so the log is
// copied beside it under the matching name; the index (-shm) is rebuilt by
// SQLite and is left out. Holding the write lock meanwhile keeps commits and
// their automatic checkpoints from changing either file under the copy.
Result<Unit> copy_file_bytes(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno_text(errno));
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return fail(errno_text(error));
  }
  char buffer[1 << 16];
  int error = 0;
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) { error = errno; break; }
    if (got == 0) break;
    for (ssize_t written = 0; written < got;) {
      ssize_t n = ::write(out, buffer + written, static_cast<std::size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) { error = errno; break; }
      written += n;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fsync(out) != 0) error = errno;
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) return fail(errno_text(error));
  return Unit{};
}

Result<Unit> raw_safety_copy(const fs::path& database, const fs::path& target) {
  if (auto removed = remove_target(target); !removed) return removed;
  // A file SQLite cannot read at all cannot be locked either; it is copied as it lies.
  auto conn = open_connection(database, SQLITE_OPEN_READWRITE);
  bool locked = conn && exec(conn->get(), "BEGIN IMMEDIATE;");
  auto copied = copy_file_bytes(database, target);
  if (copied) {
    fs::path wal = with_suffix(database, "-wal");
    std::error_code ec;
    auto wal_size = fs::file_size(wal, ec);
    if (!ec && wal_size > 0) copied = copy_file_bytes(wal, with_suffix(target, "-wal"));
  }
  if (locked) exec(conn->get(), "ROLLBACK;");
  return copied;
}

// Empties a database in place, through SQLite's locks, even when its header
// is gone and no transaction can be started on it any more.
Result<Unit> reset_database(sqlite3* db) {
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr) != SQLITE_OK) {
    return fail(sqlite_error_text(db));
  }
  auto vacuumed = exec(db, "VACUUM;");
  sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  return vacuumed;
}

// The safety copy is written fresh under its name, so that name must not be
// the backup about to be read: restoring a safety copy in the second it was
// named would first delete it and then restore the current state instead.
fs::path safety_copy_path(const fs::path& folder, const fs::path& backup) {
  for (;;) {
    fs::path safety = folder / ("pre-restore-" + local_stamp() + ".db");
    if (safety != backup) return safety;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The copy ends up in rollback-journal mode, so that the backup is one
// self-contained file and checking it read-only leaves no -wal or -shm beside it.
Result<Unit> make_self_contained(sqlite3* target) {
  auto mode = first_text(target, "PRAGMA journal_mode=DELETE;");
  if (!mode) return fail(mode.error());
  return Unit{};
}

std::mutex& records_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<BackupRecord>& records() {
  static std::vector<BackupRecord> list;
  return list;
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// True when every character is white space (so trimming leaves nothing).
bool is_blank(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t cp = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_unicode_white_space(cp)) return false;
    i += length;
  }
  return true;
}

bool keeps_record(const BackupRecord& record) {
  return (record.status == "created" || record.status == "verified") && record.created_at > 0 &&
         !is_blank(record.id);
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

}  // namespace

Result<fs::path> db(const AppHandle& handle) { return database_migrations::main_database_path(handle); }

Result<fs::path> dir(const AppHandle& handle) {
  auto data = handle.data_dir();
  if (!data) return data;
  fs::path folder = *data / "backups";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return folder;
}

Result<Unit> integrity(const fs::path& path) { return check_integrity(path).result; }

Result<Unit> online_backup(const fs::path& source, const fs::path& target) {
  if (auto removed = remove_target(target); !removed) return removed;
  auto from = open_connection(source, SQLITE_OPEN_READONLY);
  if (!from) return fail(from.error());
  {
    auto to = open_connection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!to) return fail(to.error());
    if (auto copied = copy_pages(from->get(), to->get()); !copied) return copied;
    if (auto contained = make_self_contained(to->get()); !contained) return contained;
  }
  return integrity(target);
}

std::string backup_file_name(const std::string& stamp, const std::string& label) {
  std::string clean;
  for (char c : label) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep) clean += c;
  }
  return "kovarin-" + stamp + "-" + clean + ".db";
}

Result<BackupResult> create_sqlite_backup(const AppHandle& handle, const std::string& label) {
  auto main = db(handle);
  if (!main) return fail(main.error());
  auto exists = file_exists(*main);
  if (!exists) return fail(exists.error());
  if (!*exists) return fail(kDatabaseMissingText);
  if (auto checked = integrity(*main); !checked) return fail(checked.error());

  std::string stamp = local_stamp();
  auto folder = dir(handle);
  if (!folder) return fail(folder.error());
  fs::path target = *folder / backup_file_name(stamp, label);
  if (auto copied = online_backup(*main, target); !copied) return fail(copied.error());

  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return fail(errno_text(errno));
  return BackupResult{path_text(target), static_cast<std::uint64_t>(info.st_size)};
}

Result<std::vector<BackupResult>> list_sqlite_backups(const AppHandle& handle) {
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
    if (::stat(entry.c_str(), &info) != 0) return fail(errno_text(errno));
    list.push_back(BackupResult{path_text(entry), static_cast<std::uint64_t>(info.st_size)});
  }
  if (ec) return fail(ec.message());
  // Byte order, newest first: "pre-restore-…" before "kovarin-…", stamps descending.
  std::stable_sort(list.begin(), list.end(),
                   [](const BackupResult& a, const BackupResult& b) { return a.path > b.path; });
  return list;
}

Result<std::optional<std::string>> replace_database_from_backup(const fs::path& backup, const fs::path& main,
                                                                const fs::path& folder) {
  auto exists = file_exists(main);
  if (!exists) return fail(exists.error());

  std::optional<std::string> safety_text;
  bool damaged = false;
  if (*exists) {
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
    auto from = open_connection(backup, SQLITE_OPEN_READONLY);
    if (!from) return fail(from.error());
    auto to = open_connection(main, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!to) return fail(to.error());
    int step_code = SQLITE_OK;
    auto copied = copy_pages(from->get(), to->get(), &step_code);
    // A file damaged so badly that it cannot take part in a transaction (its
    // header is gone) cannot receive the copy. Its bytes are in the safety
    // copy by now, so it is emptied in place and the copy goes in again.
    if (!copied && damaged && (step_code == SQLITE_NOTADB || step_code == SQLITE_CORRUPT)) {
      if (auto reset = reset_database(to->get()); !reset) return fail(reset.error());
      copied = copy_pages(from->get(), to->get());
    }
    if (!copied) return fail(copied.error());
    // Moves the restored pages from the log into the file where no reader
    // still needs the old ones; with a reader holding on, the next checkpoint does it.
    auto mode = journal_mode(to->get());
    if (mode && *mode == "wal") first_text(to->get(), "PRAGMA wal_checkpoint(TRUNCATE);");
  }
  if (auto checked = integrity(main); !checked) return fail(checked.error());
  return safety_text;
}

Result<RestoreResult> restore_sqlite_backup(const AppHandle& handle, const std::string& backup_path,
                                            const std::string& confirmation) {
  if (confirmation != kConfirmationWord) return fail("Bestätigung fehlt.");
  auto folder = dir(handle);
  if (!folder) return fail(folder.error());

  std::error_code ec;
  fs::path canonical_folder = fs::canonical(*folder, ec);
  if (ec) return fail(ec.message());
  fs::path backup = fs::canonical(fs::path(backup_path), ec);
  if (ec) return fail(ec.message());
  if (!lies_within(canonical_folder, backup)) return fail(kOutsideBackupsText);
  if (auto checked = integrity(backup); !checked) return fail(checked.error());

  auto main = db(handle);
  if (!main) return fail(main.error());
  auto safety = replace_database_from_backup(backup, *main, canonical_folder);
  if (!safety) return fail(safety.error());

  mark_restart_required();
  return RestoreResult{true, true, *safety};
}

Result<DatabaseDiagnosticResult> diagnose_sqlite_database(const AppHandle& handle) {
  auto main = db(handle);
  if (!main) return fail(main.error());
  auto exists = file_exists(*main);
  if (!exists) return fail(exists.error());
  if (!*exists) return fail(kDatabaseMissingText);

  auto conn = open_connection(*main, SQLITE_OPEN_READONLY);
  if (!conn) return fail(conn.error());
  sqlite3* handle_db = conn->get();

  DatabaseDiagnosticResult result;
  auto quick = first_text(handle_db, "PRAGMA quick_check;");
  if (!quick) return fail(quick.error());
  auto full = first_text(handle_db, "PRAGMA integrity_check;");
  if (!full) return fail(full.error());
  result.quick_check = *quick;
  result.integrity_check = *full;

  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(handle_db, "PRAGMA foreign_key_check;", -1, &raw, nullptr) != SQLITE_OK) {
    return fail(sqlite_error_text(handle_db));
  }
  Statement stmt(raw);
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    auto text = [&](int column) {
      const unsigned char* value = sqlite3_column_text(raw, column);
      return std::string(value == nullptr ? "" : reinterpret_cast<const char*>(value));
    };
    std::string rowid = sqlite3_column_type(raw, 1) == SQLITE_NULL
                            ? "None"
                            : "Some(" + std::to_string(sqlite3_column_int64(raw, 1)) + ")";
    result.foreign_key_errors.push_back(text(0) + " \u00B7 rowid " + rowid + " \u00B7 Referenz " + text(2) +
                                        " \u00B7 FK " + std::to_string(sqlite3_column_int64(raw, 3)));
  }
  if (rc != SQLITE_DONE) return fail(sqlite_error_text(handle_db));

  if (result.quick_check != "ok" || result.integrity_check != "ok") {
    result.status = "corrupt";
  } else if (!result.foreign_key_errors.empty()) {
    result.status = "foreign_key_errors";
  } else {
    result.status = "healthy";
  }
  result.healthy = result.status == "healthy";
  result.recovery_recommended = result.status == "corrupt";
  return result;
}

bool restore_restart_required_140() { return restart_required(); }

BackupRecord create_backup_command(const std::string& id) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock before 1970 gives 0, which the validity rule does not keep.
  BackupRecord record{id, seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0, "created"};
  if (keeps_record(record)) {
    std::lock_guard<std::mutex> guard(records_lock());
    records().push_back(record);
  }
  return record;
}

std::vector<BackupRecord> list_backup_records_command() {
  std::lock_guard<std::mutex> guard(records_lock());
  return records();
}

}  // namespace lasuro::backup
