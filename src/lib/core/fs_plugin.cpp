#include "lib/core/fs_plugin.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/core/file_replace.hpp"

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

std::string link_leads_elsewhere(const std::string& path, const std::filesystem::path& resolved) {
  return forbidden(path) + " ist eine symbolische Verknüpfung auf " + resolved.string() +
         ", und das liegt außerhalb des gewählten Speicherorts.";
}

Result<std::filesystem::path> FileScope::write_target(const std::string& path) const {
  auto resolved = resolve(path);
  if (!resolved) return fail(forbidden(path));
  if (allowed_by_dialog(*resolved)) return *resolved;
  // The name itself lies in a chosen folder, but as a link it leads out of
  // it: the user learns why the save is refused.
  const std::filesystem::path written(path);
  auto folder = resolve(written.parent_path());
  if (folder && written.has_filename()) {
    const auto named = *folder / written.filename();
    struct stat info {};
    if (named != *resolved && ::lstat(named.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && allowed_by_dialog(named)) {
      return fail(link_leads_elsewhere(path, *resolved));
    }
  }
  return fail(forbidden(path));
}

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

std::string write_error(const std::string& path, const std::string& cause) {
  return "Datei konnte nicht geschrieben werden '" + path + "': " + cause;
}

namespace {

Result<Unit> append_in_place(const std::filesystem::path& target, const std::string& path, const std::string& bytes) {
  int fd = -1;
  int probe = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (probe >= 0) {
    struct stat info {};
    if (::fstat(probe, &info) == 0 && !S_ISREG(info.st_mode)) {
      ::close(probe);
      return fail(write_error(path, not_regular_target(target, info.st_mode)));
    }
    fd = reopen_for_writing(probe, target, O_APPEND);
    int error = errno;
    ::close(probe);
    errno = error;
  } else if (errno == ENOENT) {
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) return fail(io_error("Datei konnte nicht geschrieben werden", path, errno));
  int error = write_all(fd, bytes);
  if (::close(fd) != 0 && !error) error = errno;
  if (error) return fail(io_error("Datei konnte nicht geschrieben werden", path, error));
  return Unit{};
}

}  // namespace

Result<Unit> write_text_file(const FileScope& scope, const std::string& path, const std::string& bytes, bool append) {
  auto target = scope.write_target(path);
  if (!target) return fail(target.error());
  if (append) return append_in_place(*target, path, bytes);
  if (auto replaced = replace_file(*target, bytes); !replaced) return fail(write_error(path, replaced.error()));
  return Unit{};
}

}  // namespace lasuro::fs
