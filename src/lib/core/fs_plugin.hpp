#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
// `append` adds the bytes at the file's end, for a large file sent in pieces
// (the first piece replaces the file).
Result<Unit> write_text_file(const FileScope& scope, const std::string& path, const std::string& bytes, bool append = false);

}  // namespace lasuro::fs
