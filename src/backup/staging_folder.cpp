#include "backup/staging_folder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace lasuro::backup {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".partial-";

// SQLite keeps these beside a database.
constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The process that made a staging folder, from its name.
std::optional<pid_t> owner_of(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end == name.data() || pid <= 0) return std::nullopt;
  return pid;
}

// Only folders whose process is gone: a live one may still be writing, and
// a recycled process id merely keeps a leftover a while longer.
void remove_abandoned(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = owner_of(it->path().filename().native());
    if (!pid || *pid == ::getpid()) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(it->path(), ignored))) fs::remove_all(it->path(), ignored);
  }
}

Result<Unit> sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  int rc = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (rc != 0) return fail(errno_text(error));
  return Unit{};
}

Result<Unit> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno_text(errno));
  return Unit{};
}

}  // namespace

fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

Result<StagingFolder> StagingFolder::create(const fs::path& parent) {
  remove_abandoned(parent);
  std::string pattern = (parent / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(errno_text(errno));
  return StagingFolder(fs::path(pattern));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Result<Unit> StagingFolder::publish(const std::string& name, const fs::path& target) const {
  std::error_code ec;
  for (const char* suffix : kSideFileSuffixes) {
    fs::remove(with_suffix(target, suffix), ec);
    if (ec) return fail(ec.message());
  }
  const fs::path staged = path_ / name;
  // The log first: until the database itself arrives, a log under its name
  // is a side file without a database, which no list shows.
  const fs::path staged_log = with_suffix(staged, "-wal");
  if (fs::exists(staged_log, ec)) {
    if (auto moved = rename_file(staged_log, with_suffix(target, "-wal")); !moved) return moved;
  }
  if (auto moved = rename_file(staged, target); !moved) return moved;
  return sync_folder(target.parent_path());
}

}  // namespace lasuro::backup
