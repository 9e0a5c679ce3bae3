#pragma once

#include <filesystem>
#include <string>

#include "lib/result.hpp"

namespace lasuro::backup {

// Backups and safety copies are written into a private folder (0700) beside
// their final place and moved there by one rename only once they are complete
// and checked. A run killed half-way leaves this folder, which no list shows,
// never a file that passes for a backup.
class StagingFolder {
 public:
  // Created in `parent` as ".partial-<pid>-XXXXXX". Folders left there by
  // processes that no longer run are removed first.
  static Result<StagingFolder> create(const std::filesystem::path& parent);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }

  // Moves the database file `name` out of the folder onto `target` (replacing
  // it), together with its write-ahead log when one lies beside it, and makes
  // the renames durable. Side files of whatever had the target's name before
  // go first: a leftover journal would be read as belonging to the new file.
  Result<Unit> publish(const std::string& name, const std::filesystem::path& target) const;

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

// `path` with `suffix` appended to its file name, as SQLite names the side
// files of a database ("-wal", "-shm", "-journal").
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix);

}  // namespace lasuro::backup
