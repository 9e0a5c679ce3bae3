#include "lib/core/fs_plugin.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/core/file_replace.hpp"

namespace lasuro::fs {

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
