#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/core/pieces.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::fs {

// Which paths the page's file commands may touch: every file the dialogs of
// this run returned, files directly inside a folder that a folder dialog
// returned, and — for reading bytes only — everything below the documents
// folder. Paths are resolved (".." and symlinks) before they are compared,
// component by component.
class FileScope {
 public:
  explicit FileScope(std::filesystem::path documents_dir);

  void allow_file(const std::filesystem::path& path);
  void allow_folder(const std::filesystem::path& path);

  bool may_read_bytes(const std::filesystem::path& path) const;
  bool may_read_text(const std::filesystem::path& path) const;
  bool may_write(const std::filesystem::path& path) const;

 private:
  bool allowed_by_dialog(const std::filesystem::path& resolved) const;

  std::filesystem::path documents_dir_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
};

// Resolves a path the way the scope compares it: absolute, without "." and
// "..", with every existing symlink followed. A relative path is refused.
Result<std::filesystem::path> resolve(const std::filesystem::path& path);

// True when `path` lies inside `folder` (or is it), compared by components.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The page's bound on a read: a file of more bytes is refused, and the read
// stops there even when the file grows while it is read, so a file swapped
// in after the page asked its size never crosses whole. Without a bound the
// whole file is read.
using ReadBound = std::optional<std::uint64_t>;

// The start of the refusal of a file beyond the page's bound (ui/documents/
// fileExchange.ts tells it by this text).
inline constexpr const char* kBeyondBoundText = "Datei ist größer als erlaubt";

// Only a regular file is read: a pipe or device may never end, and opening a
// pipe would wait for a writer.
Result<std::vector<std::uint8_t>> read_file(const FileScope& scope, const std::string& path, ReadBound bound = std::nullopt);
Result<std::vector<std::uint8_t>> read_text_file(const FileScope& scope, const std::string& path, ReadBound bound = std::nullopt);
// The size in bytes of a file the page may read as text, without reading it:
// the page refuses a file too large for its purpose before it asks for it.
Result<std::uint64_t> text_file_size(const FileScope& scope, const std::string& path);
// The sentence a failed write adds when a file of that name was there before
// it: the file is replaced only by a complete new one, so the user learns
// that the older one is still there as it was.
inline constexpr const char* kOlderFileKeptText = "Die bisherige Datei blieb unverändert erhalten.";

// Writes the bytes as the file's whole content. The new content goes to a
// file beside the old one, created for this write alone, and takes the old
// one's place by a rename only once all of it is on the disk: a full disk, a
// read-only folder or a killed program leave the older file byte for byte and
// no partial file behind. `append` instead adds the bytes at the end of the
// file in place.
Result<Unit> write_text_file(const FileScope& scope, const std::string& path, const std::string& bytes, bool append = false);

// Puts the bytes in place of `target` whole: they go into a new file beside
// it (unnamed where the file system allows, so that even a killed program
// leaves nothing behind), reach the disk, and only then take the target's
// place by a rename. A symlink at the target is replaced, never followed; a
// file it replaces passes its permissions on. On failure the target is as it
// was, nothing is left beside it, and the answer is the cause.
std::error_code replace_whole(const std::filesystem::path& target, std::string_view bytes);

// A large file goes out in several requests. Its pieces gather beside the
// file as the whole write above does, and the last piece puts the new file in
// place; `Abandon` drops an unfinished write. A failed piece drops the write
// at once, so the page never has to clean up after the host.
using lasuro::Piece;

class PendingWrites {
 public:
  PendingWrites();
  PendingWrites(const PendingWrites&) = delete;
  PendingWrites& operator=(const PendingWrites&) = delete;
  // A write the page never finished leaves nothing behind.
  ~PendingWrites();

  struct Staged;

 private:
  friend Result<Unit> write_text_piece(const FileScope&, PendingWrites&, const std::string&, const std::string&, Piece);
  std::mutex mutex_;
  // By the resolved path of the file that is to be replaced.
  std::map<std::string, std::unique_ptr<Staged>> staged_;
};

Result<Unit> write_text_piece(const FileScope& scope, PendingWrites& pending, const std::string& path, const std::string& bytes,
                              Piece piece);

}  // namespace lasuro::fs
