#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/held_pieces.hpp"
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
  // The file a write of `path` goes to: the path resolved, where the scope
  // allows it. A name in a chosen folder that is a link leading out of it is
  // refused with the reason.
  Result<std::filesystem::path> write_target(const std::string& path) const;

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
// it and was not touched: where it is replaced by a new file beside it, the
// older one stays as it was until the new one is complete.
inline constexpr const char* kOlderFileKeptText = "Die bisherige Datei blieb unverändert erhalten.";
// Instead of it where the file had to be written in place (another user's
// file, a file with a second name, a folder that takes no new file) and the
// write failed after it had begun to change the file.
inline constexpr const char* kOlderFileOverwrittenText = "Die bisherige Datei wurde dabei überschrieben und ist unvollständig.";

// The one way a user's file is replaced (every save of the page, the PDF
// exports), by the rules of the desktop's own file replace: only a regular
// file is replaced — a device, pipe, socket, folder or link at `target` is
// refused before anything is opened for writing, and nothing is changed. The
// new content goes into a new file beside the target, reaches the disk and
// takes the target's place by a rename, where the renamed file keeps what the
// user had: a single name, the owner, the group and the mode. Where it cannot
// (the owner cannot be given to a new file, a second name, a folder that
// takes no new file) the file is written in place, after room for the whole
// content was reserved where the file system can. `target` is the file the
// caller's guard approved, links already followed. On failure the error is
// the cause followed by what became of the older file (kOlderFileKeptText or
// kOlderFileOverwrittenText); a new file leaves nothing behind.
Result<Unit> replace_file(const std::filesystem::path& target, std::string_view bytes);

// The refusal of a name that lies where the user chose but is a symbolic
// link leading elsewhere, naming where it leads.
std::string link_leads_elsewhere(const std::string& path, const std::filesystem::path& resolved);

// Writes the bytes as the file's whole content through replace_file, to the
// file the scope allows (a link is followed where it stays in the chosen
// place). `append` instead adds the bytes at the end of a regular file in
// place.
Result<Unit> write_text_file(const FileScope& scope, const std::string& path, const std::string& bytes, bool append = false);

// For tests: behave as on a file system without nameless files (a FAT stick),
// where the new file beside the target has a name from its start.
void use_nameless_files(bool use);

// A large file goes out in several requests. A write is known by the id its
// first piece answers, never by its path: two writes of one file at once stay
// apart, and the one whose last piece comes last is what the file holds. The
// pieces gather as replace_file's content does, and the last one puts them in
// place; `Abandon` drops an unfinished write. A failed or refused piece ends
// the write at once, a piece arriving beside another of its write included,
// so the page never has to clean up after the host and nothing of such a
// write is stored. Writes of a page that went away (drop_all) or left idle
// too long are dropped, their new files with them.
using lasuro::Piece;

// The pieces of one file follow each other within moments; a write left this
// long belongs to a page that went away without abandoning it.
inline constexpr std::chrono::milliseconds kPendingWriteIdle = std::chrono::minutes(10);

// Why a piece of a write that is gone is refused.
inline constexpr const char* kWriteGoneText = "das Schreiben wurde nicht begonnen oder schon abgebrochen";

class PendingWrites {
 public:
  explicit PendingWrites(std::chrono::milliseconds idle = kPendingWriteIdle);
  PendingWrites(const PendingWrites&) = delete;
  PendingWrites& operator=(const PendingWrites&) = delete;
  // A write the page never finished leaves nothing behind.
  ~PendingWrites();

  // The page that sent the pieces is gone (reloaded, closed): its unfinished
  // writes are dropped, also one whose piece is running now.
  void drop_all();
  // For tests: runs on a piece's own thread once it has taken hold of its
  // write, before it adds its bytes.
  void on_piece_taken(std::function<void()> hook);

  struct Staged;

 private:
  friend Result<Json> write_text_piece(const FileScope&, PendingWrites&, const std::string&, const std::string&, Piece,
                                       const std::string&);
  HeldPieces<Staged> held_;
};

// One piece; `id` is what the first piece answered (a JSON string), for
// every later piece. The other pieces answer null.
Result<Json> write_text_piece(const FileScope& scope, PendingWrites& pending, const std::string& path, const std::string& bytes,
                              Piece piece, const std::string& id = {});

}  // namespace lasuro::fs
