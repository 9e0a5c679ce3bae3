#include "lib/core/fs_plugin.hpp"

#include <chrono>
#include <functional>
#include <tuple>
#include <utility>

#include "lib/core/file_replace.hpp"

namespace lasuro::fs {

PendingWrites::PendingWrites(std::chrono::milliseconds idle) : held_(idle) {}
PendingWrites::~PendingWrites() = default;

void PendingWrites::drop_all() { held_.drop_all(); }

void PendingWrites::on_piece_taken(std::function<void()> hook) { held_.on_taken(std::move(hook)); }

Result<Json> write_text_piece(const FileScope& scope, PendingWrites& pending, const std::string& path, const std::string& bytes,
                              Piece piece, const std::string& id) {
  auto target = scope.write_target(path);
  if (!target) return fail(target.error());
  const auto gone = [&] { return fail(write_error(path, kWriteGoneText)); };
  // Another file's write is not this one's, whatever its id.
  const auto same_file = [&](const PendingWrites::Staged& staged) { return staged.target == *target; };
  if (piece == Piece::Abandon) {
    pending.held_.end(id, same_file);
    return Json(nullptr);
  }
  // Whatever fails from here lets go of the hold, which ends the write.
  std::string named = id;
  HeldPieces<PendingWrites::Staged>::Hold staged;
  if (piece == Piece::First) {
    std::tie(named, staged) = pending.held_.open();
    if (auto begun = staged->begin(*target, false); !begun) return fail(write_error(path, begun.error()));
  } else {
    staged = pending.held_.take(id, same_file);
    if (!staged) return gone();
  }
  if (int error = staged->append(bytes)) return fail(write_error(path, staged->failed(error).error()));
  if (piece == Piece::Last) {
    // Nothing takes the older file's place once the write was ended (its page
    // went away while this piece was on its way).
    if (auto done = staged->commit([&] { return pending.held_.finish(staged); }); !done)
      return fail(write_error(path, done.error()));
    return Json(nullptr);
  }
  if (!pending.held_.put_back(staged)) return gone();
  return piece == Piece::First ? Json(named) : Json(nullptr);
}

}  // namespace lasuro::fs
