#include "lib/core/file_replace.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/random.h>
#include <vector>
#include <unistd.h>

#include "lib/text/file_kind.hpp"

namespace lasuro::fs {
namespace {

std::atomic<bool> nameless_files{true};

constexpr std::string_view kTempSuffix = ".lasuro-neu";
// A fresh name is the usual one, a dash and as many of mkstemp's letters.
constexpr std::string_view kFreshLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kFreshLength = 6;
constexpr int kFreshAttempts = 100;

// The usual name a write gives a file beside its target: derived from the
// target, so that the next save of the same name finds and removes what a
// killed write left there, and hidden, as the desktop's own are. A long
// name is shortened so that a fresh name made from it fits as well.
std::filesystem::path temp_name_for(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  if (1 + name.size() + kTempSuffix.size() + 1 + kFreshLength > NAME_MAX) {
    // FNV-1a: the same long name gives the same short one in every run.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    name = hex;
  }
  return target.parent_path() / ("." + name + std::string(kTempSuffix));
}

// A name beside the target for when the usual one is taken by something
// this program did not leave there (a link, a pipe, a folder, another
// user's file): nobody can be asked to clear it. The letters are drawn as
// mkstemp draws them; mkstemp itself cannot name a file made without a name,
// and would make a new file 0600 whatever the user's umask. 0, or the errno.
int fresh_name_for(const std::filesystem::path& target, std::filesystem::path& fresh) {
  unsigned char random[kFreshLength];
  for (std::size_t got = 0; got < sizeof random;) {
    ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    got += static_cast<std::size_t>(n);
  }
  std::string name = temp_name_for(target).filename().string() + "-";
  for (unsigned char r : random) name += kFreshLetters[r % kFreshLetters.size()];
  fresh = target.parent_path() / name;
  return 0;
}

// Whether a name in the target's folder has the form of a fresh name made
// from `usual`, the usual name's file name.
bool is_fresh_name_of(const std::string& usual, const std::string& entry) {
  return entry.size() == usual.size() + 1 + kFreshLength && entry.compare(0, usual.size(), usual) == 0 &&
         entry[usual.size()] == '-' && entry.find_first_not_of(kFreshLetters, usual.size() + 1) == std::string::npos;
}

// Gives the new file a name beside `target` that nobody else holds: the
// usual one, or, while that is taken, a fresh one. `take` makes the name
// exclusively and never through a link (EEXIST when it is taken); answers
// 0 or its errno.
int take_name_beside(const std::filesystem::path& target, const std::function<int(const std::filesystem::path&)>& take,
                     std::filesystem::path& taken) {
  std::filesystem::path name = temp_name_for(target);
  for (int attempt = 0; attempt <= kFreshAttempts; ++attempt) {
    const int error = take(name);
    if (error == 0) taken = name;
    if (error != EEXIST) return error;
    if (int drawn = fresh_name_for(target, name)) return drawn;
  }
  return EEXIST;
}

}  // namespace

std::string not_regular_target(const std::filesystem::path& target, mode_t mode) {
  return "„" + target.string() + "“ ist keine gewöhnliche Datei, sondern " + std::string(text::file_kind_words(mode)) + "; es wurde nichts geschrieben.";
}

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

namespace {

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

// The same for every name a write of `target` may have left: the usual one
// and the fresh ones. Called with names_mutex held.
void remove_leftovers(const std::filesystem::path& target) {
  const auto usual = temp_name_for(target);
  remove_leftover(usual);
  const std::string usual_name = usual.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator entries(target.parent_path(), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (is_fresh_name_of(usual_name, entries->path().filename().string())) remove_leftover(entries->path());
  }
}

}  // namespace

void use_nameless_files(bool use) { nameless_files = use; }

void PendingWrites::Staged::drop() {
  if (in_place >= 0) ::close(in_place);
  in_place = -1;
  std::lock_guard lock(names_mutex);
  drop_new_file();
}

// The new file and its name, if it has one. Called with names_mutex held.
void PendingWrites::Staged::drop_new_file() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (name.empty()) return;
  ::unlink(name.c_str());
  held_names.erase(name);
  name.clear();
}

// The cause, and what became of the older file.
std::string PendingWrites::Staged::failure(int error) const {
  std::string text = std::strerror(error);
  if (touched) return text + ". " + kOlderFileOverwrittenText;
  if (older) return text + ". " + kOlderFileKeptText;
  return text;
}

Result<Unit> PendingWrites::Staged::failed(int error) {
  std::string text = failure(error);
  drop();
  return fail(text);
}

// Looks at what stands at `file` without opening it for I/O, and prepares
// the write: beside and renamed, or in place. `whole`: the bytes come in
// one go (no private file for pieces).
Result<Unit> PendingWrites::Staged::begin(const std::filesystem::path& file, bool whole) {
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
int PendingWrites::Staged::open_beside() {
  if (nameless_files) {
    fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::lock_guard lock(names_mutex);
      remove_leftovers(target);
      return 0;
    }
    // A file system without nameless files (a FAT stick, some network shares).
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  const auto usual = temp_name_for(target);
  std::lock_guard lock(names_mutex);
  // A write of the same file still under way gives the name up: the later
  // save is the one that counts, and the earlier fails at its end.
  if (auto held = held_names.find(usual); held != held_names.end()) {
    held->second->name.clear();
    held->second->superseded = true;
    ::unlink(usual.c_str());
    held_names.erase(held);
  }
  remove_leftovers(target);
  const int error = take_name_beside(
      target,
      [&](const std::filesystem::path& candidate) {
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd < 0 ? errno : 0;
      },
      name);
  if (error) return error;
  held_names[name] = this;
  return 0;
}

void PendingWrites::Staged::drop_beside() {
  std::lock_guard lock(names_mutex);
  drop_new_file();
}

// The new file takes the older one's owner, group and mode, as far as this
// process may give them; a set-user-id or set-group-id bit comes along
// only when the owner and group did.
bool PendingWrites::Staged::keeps_owner_and_mode() {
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

int PendingWrites::Staged::append(std::string_view bytes) {
  if (int error = write_all(fd, bytes)) return error;
  written += bytes.size();
  return 0;
}

// Room for `size` bytes from the start of the file, before any of its own
// bytes change: on a full disk the older file stays as it was.
int PendingWrites::Staged::reserve_in_place(std::uint64_t size) {
  if (size == 0 || ::fallocate(in_place, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  // Where the file system cannot reserve, the write finds out itself.
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
}

// The whole content in place, from memory or from the private file.
Result<Unit> PendingWrites::Staged::write_in_place(std::optional<std::string_view> bytes) {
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

int PendingWrites::Staged::give_name(const std::filesystem::path& as) {
  char through_proc[64];
  std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", fd);
  int linked = ::linkat(AT_FDCWD, through_proc, AT_FDCWD, as.c_str(), AT_SYMLINK_FOLLOW);
  // Without /proc, linking the descriptor itself needs a privilege.
  if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", AT_FDCWD, as.c_str(), AT_EMPTY_PATH);
  return linked == 0 ? 0 : errno;
}

// Only what is completely on the disk takes the older file's place.
Result<Unit> PendingWrites::Staged::commit(const std::function<bool()>& may_store) {
  const auto refused = [&] {
    drop();
    return fail(std::string(kWriteGoneText));
  };
  if (in_place >= 0) return may_store && !may_store() ? refused() : write_in_place(std::nullopt);
  if (::fsync(fd) != 0) return failed(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(errno);
  if (static_cast<std::uint64_t>(info.st_size) != written) return failed(EIO);
  if (may_store && !may_store()) return refused();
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
    if (name.empty()) {
      remove_leftover(temp_name_for(target));
      const auto link = [&](const std::filesystem::path& candidate) { return give_name(candidate); };
      if (int error = take_name_beside(target, link, name)) {
        std::string text = failure(error);
        drop_new_file();
        return fail(text);
      }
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
    held_names.erase(name);
    name.clear();
  }
  // The folder entry is part of what must survive a crash after the rename.
  int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return Unit{};
}

Result<Unit> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  PendingWrites::Staged staged;
  if (auto begun = staged.begin(target, true); !begun) return begun;
  if (staged.in_place >= 0) return staged.write_in_place(bytes);
  if (int error = staged.append(bytes)) return staged.failed(error);
  return staged.commit();
}

}  // namespace lasuro::fs
