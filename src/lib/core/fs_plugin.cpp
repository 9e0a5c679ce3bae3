#include "lib/core/fs_plugin.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <vector>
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

namespace {

std::atomic<bool> nameless_files{true};

// The one name a write may give a file beside its target: derived from the
// target, so that the next save of the same name finds and removes what a
// killed write left there, and hidden, as the desktop's own are.
std::filesystem::path temp_name_for(const std::filesystem::path& target) {
  constexpr std::string_view kSuffix = ".lasuro-neu";
  std::string name = target.filename().string();
  if (1 + name.size() + kSuffix.size() > NAME_MAX) {
    // FNV-1a: the same long name gives the same short one in every run.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    name = hex;
  }
  return target.parent_path() / ("." + name + std::string(kSuffix));
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "ein Ordner";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "eine Gerätedatei";
  if (S_ISFIFO(mode)) return "eine benannte Pipe (FIFO)";
  if (S_ISSOCK(mode)) return "ein Socket";
  if (S_ISLNK(mode)) return "eine symbolische Verknüpfung";
  return "etwas anderes";
}

std::string not_regular_target(const std::filesystem::path& target, mode_t mode) {
  return "„" + target.string() + "“ ist keine gewöhnliche Datei, sondern " + kind_of(mode) + "; es wurde nichts geschrieben.";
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

// The same at a position; `changed` tells whether any byte went in.
int write_all_at(int fd, std::uint64_t at, std::string_view bytes, bool& changed) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n > 0) changed = true;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Opens the regular file `probe` (an O_PATH descriptor) stands for, for
// writing: the checked inode itself, never whatever the name holds by now.
// Non-blocking, so that nothing could ever wait on a pipe.
int reopen_for_writing(int probe, const std::filesystem::path& name, int flags) {
  flags |= O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char through_proc[64];
  std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", probe);
  int fd = ::open(through_proc, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Without /proc: the name, if it still is the file that was checked.
  fd = ::open(name.c_str(), flags | O_NOFOLLOW);
  if (fd < 0) return fd;
  struct stat checked {}, opened {};
  if (::fstat(probe, &checked) != 0 || ::fstat(fd, &opened) != 0 || checked.st_dev != opened.st_dev ||
      checked.st_ino != opened.st_ino) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

// A nameless file in a private folder of its own (mode 0700), for the pieces
// of a file that is written in place only once all of them are in.
int private_nameless_file() {
  const char* base = std::getenv("TMPDIR");
  std::string folder = (base && *base) ? base : "/tmp";
  std::string pattern = folder + "/lasuro-teile-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return -1;
  int fd = ::open(pattern.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string name = pattern + "/teile";
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::unlink(name.c_str());
  }
  const int error = errno;
  ::rmdir(pattern.c_str());
  errno = error;
  return fd;
}

// The names beside their targets that writes of this process hold (on a file
// system without nameless files), and the renames that put new files in
// place, one at a time: the write that is answered last is the one in place.
std::mutex names_mutex;
std::map<std::filesystem::path, PendingWrites::Staged*> held_names;
// Writes in place, one at a time: two of one file must not mix.
std::mutex in_place_mutex;

// What a killed write left at `name`: removed, when it is a plain file of
// this user with no other name that no write of this process holds; anything
// else there is not ours to remove. Called with names_mutex held.
void remove_leftover(const std::filesystem::path& name) {
  if (held_names.count(name)) return;
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid()) {
    ::unlink(name.c_str());
  }
}

}  // namespace

void use_nameless_files(bool use) { nameless_files = use; }

// The new content of one file while it is being written.
struct PendingWrites::Staged {
  std::filesystem::path target;
  // Where the content goes: a new file beside the target, or — for a file
  // written in place in pieces — a private nameless file; -1 for a whole
  // file written in place, whose bytes go straight into `in_place`.
  int fd = -1;
  // The target opened for writing, when it is written in place.
  int in_place = -1;
  // What stood at the target before: a regular file, and its owner and mode.
  bool older = false;
  struct stat original {};
  // Some of the target's own bytes were changed (in place).
  bool touched = false;
  // `fd` has the name temp_name_for(target); a later write of the same file
  // may take it over (superseded). Both under names_mutex.
  bool holds_name = false;
  bool superseded = false;
  std::uint64_t written = 0;
  // For the pending writes: the page that began it, and its last piece.
  std::uint64_t page = 0;
  std::chrono::steady_clock::time_point used;

  Staged() = default;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged() { drop(); }

  void drop() {
    if (in_place >= 0) ::close(in_place);
    in_place = -1;
    std::lock_guard lock(names_mutex);
    drop_new_file();
  }

  // The new file and its name, if it has one. Called with names_mutex held.
  void drop_new_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!holds_name) return;
    const auto name = temp_name_for(target);
    ::unlink(name.c_str());
    held_names.erase(name);
    holds_name = false;
  }

  // The cause, and what became of the older file.
  std::string failure(int error) const {
    std::string text = std::strerror(error);
    if (touched) return text + ". " + kOlderFileOverwrittenText;
    if (older) return text + ". " + kOlderFileKeptText;
    return text;
  }

  Result<Unit> failed(int error) {
    std::string text = failure(error);
    drop();
    return fail(text);
  }

  // Looks at what stands at `file` without opening it for I/O, and prepares
  // the write: beside and renamed, or in place. `whole`: the bytes come in
  // one go (no private file for pieces).
  Result<Unit> begin(const std::filesystem::path& file, bool whole) {
    target = file;
    // O_PATH opens nothing for reading or writing: no device is woken, no
    // pipe waited on.
    int probe = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0 && errno != ENOENT) return failed(errno);
    if (probe >= 0) {
      if (::fstat(probe, &original) != 0) {
        int error = errno;
        ::close(probe);
        return failed(error);
      }
      if (!S_ISREG(original.st_mode)) {
        ::close(probe);
        return fail(not_regular_target(target, original.st_mode));
      }
      older = true;
      // As the desktop does: a file the user may not write is not replaced.
      in_place = reopen_for_writing(probe, target, 0);
      int error = errno;
      ::close(probe);
      if (in_place < 0) return failed(error);
    }
    // A renamed new file is what the user had only with the one name, the
    // owner, the group and the mode of the older file.
    int beside_error = 0;
    if (!older || original.st_nlink == 1) {
      beside_error = open_beside();
      if (!beside_error) {
        if (!older || keeps_owner_and_mode()) {
          if (in_place >= 0) ::close(in_place);
          in_place = -1;
          return Unit{};
        }
        drop_beside();
      }
    }
    if (!older) return failed(beside_error);
    // In place: the pieces wait in a private file until the last is in, so
    // that the older file is changed only when the whole content is there.
    if (!whole) {
      fd = private_nameless_file();
      if (fd < 0) return failed(errno);
    }
    return Unit{};
  }

  // 0, or the errno of the failure.
  int open_beside() {
    if (nameless_files) {
      fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0) {
        std::lock_guard lock(names_mutex);
        remove_leftover(temp_name_for(target));
        return 0;
      }
      // A file system without nameless files (a FAT stick, some network shares).
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    const auto name = temp_name_for(target);
    std::lock_guard lock(names_mutex);
    // A write of the same file still under way gives the name up: the later
    // save is the one that counts, and the earlier fails at its end.
    if (auto held = held_names.find(name); held != held_names.end()) {
      held->second->holds_name = false;
      held->second->superseded = true;
      ::unlink(name.c_str());
      held_names.erase(held);
    }
    remove_leftover(name);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    holds_name = true;
    held_names[name] = this;
    return 0;
  }

  void drop_beside() {
    std::lock_guard lock(names_mutex);
    drop_new_file();
  }

  // The new file takes the older one's owner, group and mode, as far as this
  // process may give them; a set-user-id or set-group-id bit comes along
  // only when the owner and group did.
  bool keeps_owner_and_mode() {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
        ::fchown(fd, original.st_uid, original.st_gid) != 0)
      return false;
    if (::fchmod(fd, original.st_mode & 07777) != 0) return false;
    if (::fstat(fd, &made) != 0) return false;
    return made.st_uid == original.st_uid && made.st_gid == original.st_gid &&
           (made.st_mode & 07777) == (original.st_mode & 07777);
  }

  int append(std::string_view bytes) {
    if (int error = write_all(fd, bytes)) return error;
    written += bytes.size();
    return 0;
  }

  // Room for `size` bytes from the start of the file, before any of its own
  // bytes change: on a full disk the older file stays as it was.
  int reserve_in_place(std::uint64_t size) {
    if (size == 0 || ::fallocate(in_place, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
    // Where the file system cannot reserve, the write finds out itself.
    return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
  }

  // The whole content in place, from memory or from the private file.
  Result<Unit> write_in_place(std::optional<std::string_view> bytes) {
    std::lock_guard lock(in_place_mutex);
    const std::uint64_t size = bytes ? bytes->size() : written;
    if (int error = reserve_in_place(size)) return failed(error);
    if (bytes) {
      if (int error = write_all_at(in_place, 0, *bytes, touched)) return failed(error);
    } else {
      std::vector<char> buffer(1 << 20);
      for (std::uint64_t at = 0; at < size;) {
        ssize_t n = ::pread(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at)),
                            static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(n < 0 ? errno : EIO);
        if (int error = write_all_at(in_place, at, std::string_view(buffer.data(), static_cast<std::size_t>(n)), touched))
          return failed(error);
        at += static_cast<std::uint64_t>(n);
      }
    }
    touched = true;
    if (::ftruncate(in_place, static_cast<off_t>(size)) != 0) return failed(errno);
    if (::fsync(in_place) != 0) return failed(errno);
    int closing = ::close(in_place);
    in_place = -1;
    if (closing != 0) return failed(errno);
    drop();
    return Unit{};
  }

  int give_name(const std::filesystem::path& name) {
    char through_proc[64];
    std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", fd);
    int linked = ::linkat(AT_FDCWD, through_proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc, linking the descriptor itself needs a privilege.
    if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    return linked == 0 ? 0 : errno;
  }

  // Only what is completely on the disk takes the older file's place.
  Result<Unit> commit() {
    if (in_place >= 0) return write_in_place(std::nullopt);
    if (::fsync(fd) != 0) return failed(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (static_cast<std::uint64_t>(info.st_size) != written) return failed(EIO);
    {
      std::lock_guard lock(names_mutex);
      if (superseded) {
        return fail(std::string("Dieselbe Datei wurde inzwischen ein weiteres Mal gespeichert; dieses Speichern wurde verworfen."));
      }
      // What stands at the name now must still be what may be replaced: a
      // device or pipe put there meanwhile stays.
      struct stat now {};
      if (::lstat(target.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        std::string refusal = not_regular_target(target, now.st_mode);
        drop_new_file();
        return fail(refusal);
      }
      const auto name = temp_name_for(target);
      if (!holds_name) {
        remove_leftover(name);
        if (int error = give_name(name)) {
          std::string text = failure(error);
          drop_new_file();
          return fail(text);
        }
        holds_name = true;
        held_names[name] = this;
      }
      int closing = ::close(fd);
      fd = -1;
      int error = closing != 0 ? errno : ::rename(name.c_str(), target.c_str()) != 0 ? errno : 0;
      if (error) {
        std::string text = failure(error);
        drop_new_file();
        return fail(text);
      }
      holds_name = false;
      held_names.erase(name);
    }
    // The folder entry is part of what must survive a crash after the rename.
    int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
    return Unit{};
  }
};

Result<Unit> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  PendingWrites::Staged staged;
  if (auto begun = staged.begin(target, true); !begun) return begun;
  if (staged.in_place >= 0) return staged.write_in_place(bytes);
  if (int error = staged.append(bytes)) return staged.failed(error);
  return staged.commit();
}

PendingWrites::PendingWrites(std::chrono::milliseconds idle) : idle_(idle) {}
PendingWrites::~PendingWrites() = default;

void PendingWrites::drop_all() {
  std::map<std::string, std::unique_ptr<Staged>> gone;
  {
    std::lock_guard lock(mutex_);
    ++page_;
    gone.swap(staged_);
  }
}

namespace {

std::string write_error(const std::string& path, const std::string& cause) {
  return "Datei konnte nicht geschrieben werden '" + path + "': " + cause;
}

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

Result<Json> write_text_piece(const FileScope& scope, PendingWrites& pending, const std::string& path, const std::string& bytes,
                              Piece piece, const std::string& id) {
  auto target = scope.write_target(path);
  if (!target) return fail(target.error());
  const auto unknown = [&] { return fail(write_error(path, "das Schreiben wurde nicht begonnen oder schon abgebrochen")); };
  std::unique_ptr<PendingWrites::Staged> staged;
  std::vector<std::unique_ptr<PendingWrites::Staged>> idle;
  std::uint64_t page = 0;
  {
    std::lock_guard lock(pending.mutex_);
    page = pending.page_;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pending.staged_.begin(); it != pending.staged_.end();) {
      if (now - it->second->used <= pending.idle_) {
        ++it;
        continue;
      }
      idle.push_back(std::move(it->second));
      it = pending.staged_.erase(it);
    }
    if (piece != Piece::First) {
      auto found = pending.staged_.find(id);
      // Another file's write is not this one's, whatever its id.
      if (found != pending.staged_.end() && found->second->target == *target) {
        staged = std::move(found->second);
        pending.staged_.erase(found);
      }
    }
  }
  // Dropped outside the lock: closing and unlinking may take a moment.
  idle.clear();
  if (piece == Piece::Abandon) return Json(nullptr);
  if (piece == Piece::First) {
    staged = std::make_unique<PendingWrites::Staged>();
    if (auto begun = staged->begin(*target, false); !begun) return fail(write_error(path, begun.error()));
  } else if (!staged) {
    return unknown();
  }
  if (int error = staged->append(bytes)) return fail(write_error(path, staged->failed(error).error()));
  if (piece == Piece::Last) {
    if (auto done = staged->commit(); !done) return fail(write_error(path, done.error()));
    return Json(nullptr);
  }
  std::lock_guard lock(pending.mutex_);
  // The page that sent it went away meanwhile: nobody will finish it.
  if (pending.page_ != page) return unknown();
  staged->used = std::chrono::steady_clock::now();
  if (piece == Piece::Next) {
    pending.staged_.emplace(id, std::move(staged));
    return Json(nullptr);
  }
  const std::string named = std::to_string(++pending.last_id_);
  pending.staged_.emplace(named, std::move(staged));
  return Json(named);
}

}  // namespace lasuro::fs
