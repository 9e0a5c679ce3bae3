#pragma once

// What the file plugin's writes share with the replacement of a user's file:
// the new content of one file while it is written, and the checks and writes
// of a file in place.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/core/fs_plugin.hpp"

namespace lasuro::fs {

std::string not_regular_target(const std::filesystem::path& target, mode_t mode);

// 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes);

// Opens the regular file `probe` (an O_PATH descriptor) stands for, for
// writing: the checked inode itself, never whatever the name holds by now.
int reopen_for_writing(int probe, const std::filesystem::path& name, int flags);

std::string write_error(const std::string& path, const std::string& cause);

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
  // The name `fd` has beside the target, empty while it has none: the usual
  // one, which a later write of the same file may take over (superseded),
  // or a fresh one where the usual was taken. Both under names_mutex.
  std::filesystem::path name;
  bool superseded = false;
  std::uint64_t written = 0;

  Staged() = default;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged() { drop(); }

  void drop();
  void drop_new_file();
  std::string failure(int error) const;
  Result<Unit> failed(int error);
  Result<Unit> begin(const std::filesystem::path& file, bool whole);
  int open_beside();
  void drop_beside();
  bool keeps_owner_and_mode();
  int append(std::string_view bytes);
  int reserve_in_place(std::uint64_t size);
  Result<Unit> write_in_place(std::optional<std::string_view> bytes);
  int give_name(const std::filesystem::path& as);
  // `may_store`, where given, is asked right before the older file is
  // touched: when it says no, the new content is dropped and the write
  // refused (kWriteGoneText).
  Result<Unit> commit(const std::function<bool()>& may_store = {});
};

}  // namespace lasuro::fs
