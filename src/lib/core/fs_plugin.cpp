#include "lib/core/fs_plugin.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace lasuro::fs {
namespace {

std::string forbidden(const std::string& path) { return "Zugriff auf diesen Pfad ist nicht erlaubt: " + path; }

std::string io_error(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

}  // namespace

Result<std::filesystem::path> resolve(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail(forbidden(path.string()));
  std::error_code ec;
  // weakly_canonical follows the symlinks of the existing part and removes
  // "." and ".." lexically from the rest.
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec) return fail(forbidden(path.string()));
  return resolved.lexically_normal();
}

bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // trailing separator of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

FileScope::FileScope(std::filesystem::path documents_dir) {
  auto resolved = resolve(documents_dir);
  if (resolved) documents_dir_ = *resolved;
}

void FileScope::allow_file(const std::filesystem::path& path) {
  auto resolved = resolve(path);
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  files_.push_back(*resolved);
}

void FileScope::allow_folder(const std::filesystem::path& path) {
  auto resolved = resolve(path);
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  folders_.push_back(*resolved);
}

bool FileScope::allowed_by_dialog(const std::filesystem::path& resolved) const {
  std::lock_guard lock(mutex_);
  for (const auto& file : files_)
    if (file == resolved) return true;
  // A file the page writes into a chosen folder and reads back at once.
  for (const auto& folder : folders_)
    if (resolved.parent_path() == folder) return true;
  return false;
}

bool FileScope::may_read_bytes(const std::filesystem::path& path) const {
  auto resolved = resolve(path);
  if (!resolved) return false;
  if (!documents_dir_.empty() && is_within(*resolved, documents_dir_) && *resolved != documents_dir_) return true;
  return allowed_by_dialog(*resolved);
}

bool FileScope::may_read_text(const std::filesystem::path& path) const {
  auto resolved = resolve(path);
  return resolved && allowed_by_dialog(*resolved);
}

bool FileScope::may_write(const std::filesystem::path& path) const { return may_read_text(path); }

namespace {

// The file that was checked is the file that is opened: the resolved path,
// not the page's text, which could name another file by the time it is opened
// or fail on a ".." behind a folder that does not exist.
std::string checked_target(const std::string& path) { return resolve(path).value().string(); }

std::string not_regular(const std::string& path) {
  return "Datei konnte nicht gelesen werden '" + path + "': keine gewöhnliche Datei";
}

std::string beyond_bound(const std::string& path, std::uint64_t bound) {
  return std::string(kBeyondBoundText) + " (mehr als " + std::to_string(bound) + " Bytes): " + path;
}

Result<std::vector<std::uint8_t>> read_all(const std::string& path, ReadBound bound) {
  // Non-blocking, so that opening a pipe does not wait for a writer; what is
  // not a regular file is refused before a byte is read.
  int fd = ::open(checked_target(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(io_error("Datei konnte nicht gelesen werden", path, errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return fail(io_error("Datei konnte nicht gelesen werden", path, error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(not_regular(path));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A sparse file of gigabytes is refused by its size, unread.
  if (bound && size > *bound) {
    ::close(fd);
    return fail(beyond_bound(path, *bound));
  }
  std::vector<std::uint8_t> bytes;
  // One allocation of the whole size: growing by doubling copies a large
  // file several times over, and each copy touches fresh pages.
  if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
  // With a bound, at most one byte past it is read: that byte tells a file
  // that grew beyond the bound after it was opened.
  const std::uint64_t limit = bound ? *bound + 1 : UINT64_MAX;
  std::uint8_t buffer[65536];
  while (bytes.size() < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(io_error("Datei konnte nicht gelesen werden", path, error));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  if (bound && bytes.size() > *bound) return fail(beyond_bound(path, *bound));
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const FileScope& scope, const std::string& path, ReadBound bound) {
  if (!scope.may_read_bytes(path)) return fail(forbidden(path));
  return read_all(path, bound);
}

Result<std::vector<std::uint8_t>> read_text_file(const FileScope& scope, const std::string& path, ReadBound bound) {
  if (!scope.may_read_text(path)) return fail(forbidden(path));
  return read_all(path, bound);
}

Result<std::uint64_t> text_file_size(const FileScope& scope, const std::string& path) {
  if (!scope.may_read_text(path)) return fail(forbidden(path));
  struct stat info {};
  if (::stat(checked_target(path).c_str(), &info) != 0) return fail(io_error("Datei konnte nicht gelesen werden", path, errno));
  // A device or pipe has no size to tell, and reading one may never end.
  if (!S_ISREG(info.st_mode)) return fail(not_regular(path));
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {

std::string write_failure(const std::string& path, const std::filesystem::path& target, int error) {
  std::string text = io_error("Datei konnte nicht geschrieben werden", path, error);
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) text += std::string(". ") + kOlderFileKeptText;
  return text;
}

// A name beside `target` that no file has yet; O_EXCL makes sure of it.
std::filesystem::path sibling_name(const std::filesystem::path& target) {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t draw = 0;
  {
    std::lock_guard lock(mutex);
    draw = random();
  }
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(draw));
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

// 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

// The new content of one file while it is being written.
struct PendingWrites::Staged {
  std::filesystem::path target;
  int fd = -1;
  // Empty while the file has no name: where the file system allows it, it is
  // created unnamed in the folder, so that even a killed program leaves
  // nothing behind; it gets a name just before the rename.
  std::filesystem::path named;
  std::uint64_t written = 0;

  Staged() = default;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged() { drop(); }

  void drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!named.empty()) ::unlink(named.c_str());
    named.clear();
  }

  // 0, or the errno of the failure.
  int open_beside(const std::filesystem::path& file) {
    target = file;
    struct stat older {};
    const bool replaces = ::lstat(target.c_str(), &older) == 0 && S_ISREG(older.st_mode);
    fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // A file system without unnamed files (a FAT stick, some network shares).
      for (int attempt = 0; attempt < 16; ++attempt) {
        auto name = sibling_name(target);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
          named = name;
          break;
        }
        if (errno != EEXIST) break;
      }
    }
    if (fd < 0) return errno;
    // The replaced file keeps who may read it.
    if (replaces) (void)::fchmod(fd, older.st_mode & 07777);
    return 0;
  }

  int append(std::string_view bytes) {
    if (int error = write_all(fd, bytes)) return error;
    written += bytes.size();
    return 0;
  }

  int give_name() {
    char through_proc[64];
    std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
      auto name = sibling_name(target);
      int linked = ::linkat(AT_FDCWD, through_proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc, linking the descriptor itself needs a privilege.
      if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
      if (linked == 0) {
        named = name;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // Only what is completely on the disk takes the older file's place.
  int commit() {
    if (::fsync(fd) != 0) return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (static_cast<std::uint64_t>(info.st_size) != written) return EIO;
    if (named.empty()) {
      if (int error = give_name()) return error;
    }
    int closing = ::close(fd);
    fd = -1;
    if (closing != 0) return errno;
    if (::rename(named.c_str(), target.c_str()) != 0) return errno;
    named.clear();
    // The folder entry is part of what must survive a crash after the rename.
    int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
    return 0;
  }

  // The whole write in one go: 0, or the errno of the failure, which leaves
  // nothing beside the target.
  int replace(const std::filesystem::path& file, std::string_view bytes) {
    int error = open_beside(file);
    if (!error) error = append(bytes);
    if (!error) error = commit();
    if (error) drop();
    return error;
  }
};

std::error_code replace_whole(const std::filesystem::path& target, std::string_view bytes) {
  PendingWrites::Staged staged;
  return std::error_code(staged.replace(target, bytes), std::generic_category());
}

PendingWrites::PendingWrites() = default;
PendingWrites::~PendingWrites() = default;

namespace {

Result<Unit> append_in_place(const std::string& path, const std::string& bytes) {
  int fd = ::open(checked_target(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return fail(io_error("Datei konnte nicht geschrieben werden", path, errno));
  int error = write_all(fd, bytes);
  if (::close(fd) != 0 && !error) error = errno;
  if (error) return fail(io_error("Datei konnte nicht geschrieben werden", path, error));
  return Unit{};
}

}  // namespace

Result<Unit> write_text_file(const FileScope& scope, const std::string& path, const std::string& bytes, bool append) {
  if (!scope.may_write(path)) return fail(forbidden(path));
  if (append) return append_in_place(path, bytes);
  const std::filesystem::path target = checked_target(path);
  if (auto error = replace_whole(target, bytes)) return fail(write_failure(path, target, error.value()));
  return Unit{};
}

Result<Unit> write_text_piece(const FileScope& scope, PendingWrites& pending, const std::string& path, const std::string& bytes,
                              Piece piece) {
  if (!scope.may_write(path)) return fail(forbidden(path));
  const std::string key = checked_target(path);
  std::unique_ptr<PendingWrites::Staged> staged;
  {
    std::lock_guard lock(pending.mutex_);
    auto found = pending.staged_.find(key);
    if (found != pending.staged_.end()) {
      staged = std::move(found->second);
      pending.staged_.erase(found);
    }
  }
  if (piece == Piece::Abandon) return Unit{};
  if (piece == Piece::First) {
    // An earlier write of the same file that never finished goes with it.
    staged = std::make_unique<PendingWrites::Staged>();
    if (int error = staged->open_beside(key)) {
      staged->drop();
      return fail(write_failure(path, key, error));
    }
  } else if (!staged) {
    return fail("Datei konnte nicht geschrieben werden '" + path + "': das Schreiben wurde nicht begonnen oder schon abgebrochen");
  }
  int error = staged->append(bytes);
  if (!error && piece == Piece::Last) error = staged->commit();
  if (error) {
    staged->drop();
    return fail(write_failure(path, key, error));
  }
  if (piece != Piece::Last) {
    std::lock_guard lock(pending.mutex_);
    pending.staged_[key] = std::move(staged);
  }
  return Unit{};
}

}  // namespace lasuro::fs
