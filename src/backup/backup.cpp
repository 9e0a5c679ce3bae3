#include "backup/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "backup/program_schema.hpp"
#include "backup/restart_flag.hpp"
#include "backup/staging_folder.hpp"
#include "lib/sqlite/connection.hpp"
#include "lib/sqlite/failure_text.hpp"
#include "lib/sqlite/transaction.hpp"
#include "lib/text/utf8.hpp"

namespace lasuro::backup {
namespace fs = std::filesystem;
using sqlite::Access;
using sqlite::Connection;
using sqlite::Transaction;

namespace {

constexpr const char* kConfirmationWord = "WIEDERHERSTELLEN";
constexpr const char* kDatabaseMissingText = "SQLite-Datenbank nicht gefunden.";
constexpr const char* kOutsideBackupsText = "Nur interne Lasuro-Ruvuva-Backups sind zulässig.";
constexpr const char* kIntegrityFailedPrefix = "SQLite integrity_check fehlgeschlagen: ";
constexpr const char* kNotABackupText = "Die Sicherung ist unvollständig oder keine Lasuro-Ruvuva-Datenbank.";
// The name under which a copy is written inside its staging folder.
constexpr const char* kStagedName = "copy.db";
constexpr int kPagesPerStep = 64;
constexpr auto kStepPause = std::chrono::milliseconds(25);

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Answers carry paths as text; names that are not valid UTF-8 keep their
// readable part and get U+FFFD for each broken sequence.
std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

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

// The main database's path, for the commands that need the file to be there.
Result<fs::path> existing_main_database(const AppHandle& handle) {
  auto main = sqlite::main_database_path(handle);
  if (!main) return fail(main.error());
  auto exists = file_exists(*main);
  if (!exists) return fail(exists.error());
  if (!*exists) return fail(kDatabaseMissingText);
  return main;
}

struct IntegrityOutcome {
  Result<Unit> result;
  // The file itself is damaged (as opposed to locked, missing or unreadable).
  bool damaged = false;
};

IntegrityOutcome check_integrity(const fs::path& path) {
  auto conn = Connection::open(path, Access::read_only);
  if (!conn) return {fail(conn.error()), false};
  auto text = conn->first_text("PRAGMA integrity_check;");
  if (!text) {
    int code = sqlite3_errcode(conn->get()) & 0xFF;
    return {fail(text.error()), code == SQLITE_CORRUPT || code == SQLITE_NOTADB};
  }
  if (*text != "ok") return {fail(kIntegrityFailedPrefix + *text), true};
  return {Unit{}, false};
}

Result<std::string> journal_mode(const Connection& db) { return db.first_text("PRAGMA journal_mode;"); }

// A restore replaces everything the firm has with the file's content, so it
// takes only a whole database of this application: a 0-byte leftover opens as
// an empty database and passes every check. The customers table is in every
// migrated version; newer tables come from the ensure steps, so older backups
// still qualify. Damage inside the file is left to the integrity check.
Result<Unit> check_is_application_database(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return fail(ec.message());
  if (size == 0) return fail(kNotABackupText);
  auto conn = Connection::open(path, Access::read_only);
  if (!conn) return fail(conn.error());
  auto tables = conn->first_integer("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'customers'");
  if (!tables) {
    int code = sqlite3_errcode(conn->get()) & 0xFF;
    if (code == SQLITE_NOTADB) return fail(kNotABackupText);
    if (code == SQLITE_CORRUPT) return Unit{};
    return fail(tables.error());
  }
  if (*tables == 0) return fail(kNotABackupText);
  return Unit{};
}

// Copies `source` onto `target` page by page. With a WAL source the copy reads
// one snapshot from start to end: otherwise every commit of the interface
// between two steps would restart the copy, and a busy application could keep
// it from ever finishing. The target is written in one transaction, so an
// unfinished copy leaves the target's previous content in place. `step_code`
// receives the primary result code of the step that ended the copy.
Result<Unit> copy_pages(const Connection& source, const Connection& target, int* step_code = nullptr) {
  auto mode = journal_mode(source);
  if (!mode) return fail(mode.error());
  std::optional<Transaction> snapshot;
  if (*mode == "wal") {
    auto begun = Transaction::begin(source, Transaction::Mode::deferred);
    if (!begun) return Failure{begun.error()};
    snapshot.emplace(std::move(begun).value());
    // The read transaction starts with the first read.
    if (auto read = source.first_text("SELECT count(*) FROM sqlite_schema;"); !read) return fail(read.error());
  }

  sqlite3_backup* copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
  if (copy == nullptr) return fail(target.error_text());
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(copy, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    int primary = rc & 0xFF;
    if (primary != SQLITE_OK && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(kStepPause);
  }
  int finished = sqlite3_backup_finish(copy);
  if (step_code != nullptr) *step_code = rc & 0xFF;
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    // backup_finish leaves the step's error on the target connection.
    std::string text = target.error_text();
    return fail(text.empty() || text == "not an error" ? sqlite3_errstr(rc) : text);
  }
  return Unit{};
}

// Copies what is readable through `in` into the new file `to`, made durable.
// Does not close `in`.
Result<Unit> copy_descriptor(int in, const fs::path& to) {
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return fail(errno_text(errno));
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
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) return fail(errno_text(error));
  return Unit{};
}

// What an entry that is not a regular file is, in words for a message.
std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "eine benannte Pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "eine Gerätedatei";
  if (S_ISSOCK(mode)) return "ein Socket";
  if (S_ISDIR(mode)) return "ein Ordner";
  if (S_ISLNK(mode)) return "eine Verknüpfung";
  return "ein Eintrag unbekannter Art";
}

// A regular file opened for reading, closed with the object.
class OpenedFile {
 public:
  OpenedFile() = default;
  explicit OpenedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  OpenedFile(OpenedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  OpenedFile& operator=(OpenedFile&&) = delete;
  ~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Why `open_regular_file` gave no file: the system's error (ENOENT when there
// is none), or the kind of entry found instead.
struct NotOpened {
  int error = 0;
  std::string kind;
};

// Opens `path` for reading only when it is a regular file, not through a link,
// and without anything that can wait: opening a FIFO waits for a writer, and
// a device may do anything on open or read. The kind is read first, and the
// open itself does not wait should the name have been swapped meanwhile;
// what was opened is checked once more and is what the caller then reads.
std::variant<OpenedFile, NotOpened> open_regular_file(const fs::path& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return NotOpened{errno, {}};
  if (!S_ISREG(named.st_mode)) return NotOpened{0, kind_of(named.st_mode)};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return NotOpened{0, kind_of(S_IFLNK)};
    return NotOpened{errno, {}};
  }
  struct stat opened {};
  NotOpened why;
  if (::fstat(fd, &opened) != 0) why.error = errno;
  else if (!S_ISREG(opened.st_mode)) why.kind = kind_of(opened.st_mode);
  if (why.error != 0 || !why.kind.empty()) {
    ::close(fd);
    return why;
  }
  // Reading a regular file never waits for another party: plain reads from here.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return OpenedFile(fd, static_cast<std::uint64_t>(opened.st_size));
}

// Plain byte copy for a database that SQLite itself reports as damaged, where
// an online copy would stop at the first bad page. Committed transactions that
// still sit in the write-ahead log are part of the database, so the log is
// copied beside it under the matching name; the index (-shm) is rebuilt by
// SQLite and is left out. Holding the write lock meanwhile keeps commits and
// their automatic checkpoints from changing either file under the copy.
Result<Unit> copy_file_bytes(const fs::path& from, const fs::path& to) {
  auto opened = open_regular_file(from);
  if (auto* why = std::get_if<NotOpened>(&opened)) {
    if (why->error != 0) return fail(errno_text(why->error));
    return fail("\u201E" + path_text(from.filename()) + "\u201C ist keine gewöhnliche Datei, sondern " + why->kind + ".");
  }
  return copy_descriptor(std::get<OpenedFile>(opened).fd(), to);
}

// A size for a message, in the units and with the decimal comma the office reads.
std::string size_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::size_t unit = 0;
  for (; value >= 1000.0 && unit + 1 < std::size(kUnits); ++unit) value /= 1024.0;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.1f", value);
  std::string text = digits;
  std::replace(text.begin(), text.end(), '.', ',');
  return text + " " + kUnits[unit];
}

// Whether the file open as `fd` begins with SQLite's header string.
bool begins_as_database(int fd) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  char start[sizeof kHeader] = {};
  ssize_t got = 0;
  do {
    got = ::pread(fd, start, sizeof start, 0);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof start) && std::memcmp(start, kHeader, sizeof start) == 0;
}

// Opens the chosen backup and, where one lies beside it, its log, both as
// regular files; anything else is refused at once and named, before a byte is read.
Result<std::pair<OpenedFile, std::optional<OpenedFile>>> open_backup(const fs::path& backup, const std::string& name) {
  auto opened = open_regular_file(backup);
  if (auto* why = std::get_if<NotOpened>(&opened)) {
    if (why->error != 0) return fail(errno_text(why->error));
    return fail(not_restored("Die Sicherung " + name + " ist keine gewöhnliche Datei, sondern " + why->kind));
  }
  const fs::path log = with_suffix(backup, "-wal");
  auto opened_log = open_regular_file(log);
  if (auto* why = std::get_if<NotOpened>(&opened_log)) {
    if (why->error == ENOENT) return std::pair{std::move(std::get<OpenedFile>(opened)), std::optional<OpenedFile>()};
    if (why->error != 0) return fail(errno_text(why->error));
    return fail(not_restored("Die Sicherung " + name + " ist unbrauchbar: \u201E" + path_text(log.filename()) +
                             "\u201C neben ihr ist keine gewöhnliche Datei, sondern " + why->kind));
  }
  return std::pair{std::move(std::get<OpenedFile>(opened)), std::optional<OpenedFile>(std::move(std::get<OpenedFile>(opened_log)))};
}

// The copy is written byte for byte, holes of a sparse file included: it
// needs the files' whole size, which is refused before anything is written
// when the folder's disk does not have it.
Result<Unit> check_room_for_copy(const std::string& name, std::uint64_t bytes, const fs::path& folder) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return fail(errno_text(errno));
  const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  if (bytes <= free) return Unit{};
  return fail(not_restored("Die Sicherung " + name + " ist " + size_text(bytes) +
                           " groß; zum Prüfen wird sie in den Sicherungsordner kopiert, dort sind aber nur " +
                           size_text(free) + " frei") +
              " Bitte auf diesem Laufwerk Platz schaffen (etwa ältere Sicherungen auf einen anderen Datenträger "
              "verschieben) oder eine andere Sicherung wählen.");
}

// Copies the backup the user chose into `staged`, reading it once through
// one descriptor, together with its log where one lies beside it (a safety
// copy of a damaged database keeps committed work there). The checks and the
// restore then read these bytes only: the chosen file may be replaced while
// they run, and a restore must put in place exactly what was checked. The
// name was confined to the backups folder as a path; a link put in its place
// since is not followed. Messages name the backup by `chosen`, the name the
// user chose it by (a link in the folder leads to another).
Result<Unit> stage_backup(const fs::path& backup, const fs::path& chosen, const fs::path& staged) {
  const fs::path shown = chosen.filename().empty() ? backup.filename() : chosen.filename();
  const std::string name = "\u201E" + path_text(shown) + "\u201C";
  auto opened = open_backup(backup, name);
  if (!opened) return Failure{opened.error()};
  const auto& [file, log] = *opened;
  // Without a log, a file that does not begin as every SQLite database does
  // is refused as it would be after the copy, without a byte copied: a file
  // of zeros of some gigabytes is no backup either. (With a log, its first
  // page may still lie in the log; the checks after the copy decide.)
  if (!log && !begins_as_database(file.fd())) return fail(kNotABackupText);
  const std::uint64_t bytes = file.size() + (log ? log->size() : 0);
  if (auto room = check_room_for_copy(name, bytes, staged.parent_path()); !room) return room;
  if (auto copied = copy_descriptor(file.fd(), staged); !copied) return copied;
  if (!log) return Unit{};
  return copy_descriptor(log->fd(), with_suffix(staged, "-wal"));
}

Result<Unit> raw_safety_copy(const fs::path& database, const fs::path& target) {
  auto staging = StagingFolder::create(target.parent_path());
  if (!staging) return Failure{staging.error()};
  const fs::path staged = staging->path() / kStagedName;
  {
    // A file SQLite cannot read at all cannot be locked either; it is copied as it lies.
    auto conn = Connection::open(database, Access::read_write);
    std::optional<Transaction> lock;
    if (conn) {
      if (auto begun = Transaction::begin(*conn); begun) lock.emplace(std::move(begun).value());
    }
    if (auto copied = copy_file_bytes(database, staged); !copied) return copied;
    std::error_code ec;
    auto wal_size = fs::file_size(with_suffix(database, "-wal"), ec);
    if (!ec && wal_size > 0) {
      if (auto copied = copy_file_bytes(with_suffix(database, "-wal"), with_suffix(staged, "-wal")); !copied) {
        return copied;
      }
    }
  }
  return staging->publish(kStagedName, target);
}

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

// The copy ends up in rollback-journal mode, so that the backup is one
// self-contained file and checking it read-only leaves no -wal or -shm beside it.
Result<Unit> make_self_contained(const Connection& target) {
  auto mode = target.first_text("PRAGMA journal_mode=DELETE;");
  if (!mode) return fail(mode.error());
  return Unit{};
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

std::mutex& records_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<BackupRecord>& records() {
  static std::vector<BackupRecord> list;
  return list;
}

bool keeps_record(const BackupRecord& record) {
  return (record.status == "created" || record.status == "verified") && record.created_at > 0 &&
         !text::is_blank(record.id);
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

}  // namespace

void set_restore_checked_hook(std::function<void()> hook) { restore_checked_hook() = std::move(hook); }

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
  auto staging = StagingFolder::create(target.parent_path());
  if (!staging) return Failure{staging.error()};
  const fs::path staged = staging->path() / kStagedName;
  {
    auto from = Connection::open(source, Access::read_only);
    if (!from) return fail(from.error());
    auto to = Connection::open(staged, Access::create);
    if (!to) return fail(to.error());
    if (auto copied = copy_pages(*from, *to); !copied) return copied;
    if (auto contained = make_self_contained(*to); !contained) return contained;
  }
  if (auto checked = integrity(staged); !checked) return checked;
  return staging->publish(kStagedName, target);
}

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

}  // namespace

namespace {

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
    if (::stat(entry.c_str(), &info) != 0) return fail(errno_text(errno));
    // Only what a restore takes: a regular file (a link to one counts as it),
    // without a log beside it that is anything else. A FIFO, device or
    // folder under such a name is no backup, and would only be refused.
    if (!S_ISREG(info.st_mode)) continue;
    struct stat log {};
    if (::lstat(with_suffix(entry, "-wal").c_str(), &log) == 0 && !S_ISREG(log.st_mode)) continue;
    list.push_back(BackupResult{path_text(entry), static_cast<std::uint64_t>(info.st_size)});
  }
  if (ec) return fail(ec.message());
  // Byte order, newest first: "pre-restore-…" before "kovarin-…", stamps descending.
  std::stable_sort(list.begin(), list.end(),
                   [](const BackupResult& a, const BackupResult& b) { return a.path > b.path; });
  return list;
}

}  // namespace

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
  if (confirmation != kConfirmationWord) return fail("Bestätigung fehlt.");
  auto folder = dir(handle);
  if (!folder) return fail(folder.error());

  std::error_code ec;
  fs::path canonical_folder = fs::canonical(*folder, ec);
  if (ec) return fail(ec.message());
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

namespace {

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
    std::string rowid = row.column_is_null(1) ? "None" : "Some(" + std::to_string(row.column_int64(1)) + ")";
    result.foreign_key_errors.push_back(row.column_text(0) + " \u00B7 rowid " + rowid + " \u00B7 Referenz " +
                                        row.column_text(2) + " \u00B7 FK " + std::to_string(row.column_int64(3)));
    return Unit{};
  });
  if (!read) return fail(read.error());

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

}  // namespace

// What the backup page shows after its own prefix: the condition in German,
// SQLite's or the system's words only after it.
template <class T>
Result<T> in_german(Result<T> result) {
  if (!result) return fail(sqlite::failure_in_german(result.error()));
  return result;
}

Result<BackupResult> create_sqlite_backup(const AppHandle& handle, const std::string& label) {
  return in_german(create_sqlite_backup_raw(handle, label));
}

Result<std::vector<BackupResult>> list_sqlite_backups(const AppHandle& handle) {
  return in_german(list_sqlite_backups_raw(handle));
}

Result<RestoreResult> restore_sqlite_backup(const AppHandle& handle, const std::string& backup_path,
                                            const std::string& confirmation) {
  return in_german(restore_sqlite_backup_raw(handle, backup_path, confirmation));
}

Result<DatabaseDiagnosticResult> diagnose_sqlite_database(const AppHandle& handle) {
  return in_german(diagnose_sqlite_database_raw(handle));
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
