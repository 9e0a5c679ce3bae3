#include "backup/byte_copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "backup/backup_internal.hpp"
#include "backup/program_schema.hpp"
#include "backup/staging_folder.hpp"
#include "lib/sqlite/connection.hpp"
#include "lib/sqlite/transaction.hpp"
#include "lib/text/file_kind.hpp"

namespace lasuro::backup {
namespace fs = std::filesystem;
using sqlite::Access;
using sqlite::Connection;
using sqlite::Transaction;

namespace {

std::string kind_words(mode_t mode) { return std::string(text::file_kind_words(mode)); }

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
  if (!S_ISREG(named.st_mode)) return NotOpened{0, kind_words(named.st_mode)};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return NotOpened{0, kind_words(S_IFLNK)};
    return NotOpened{errno, {}};
  }
  struct stat opened {};
  NotOpened why;
  if (::fstat(fd, &opened) != 0) why.error = errno;
  else if (!S_ISREG(opened.st_mode)) why.kind = kind_words(opened.st_mode);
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

}  // namespace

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

}  // namespace lasuro::backup
