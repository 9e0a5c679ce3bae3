#pragma once

// Batches too large for one request, sent in pieces of their JSON text: held
// until the last piece, then read and handed to whoever runs batches.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/held_pieces.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::sql {

// A request the host cannot read as JSON (the page writes a lone surrogate
// half as an escape like \ud800, which is no Unicode text to the parser).
inline constexpr const char* kBadRequestText = "Ungültige Anfrage an das SQL-Modul.";
inline constexpr const char* kBadPieceText = "Ungültige Anfrage an das SQL-Modul: piece.";

// A batch too large for one request arrives as pieces of its JSON text, held
// in memory until the last one. What all unfinished batches hold together is
// bounded. The largest batches the program sends are a bank statement at the
// import's bounds (32 MB or 50,000 movements: some 100 MB of request) and one
// invoice of a project archive at its 96 MB bound (a little more than the
// file, with each position's SQL text): 256 MB takes either with room to
// spare, or two at once. A running batch needs little beyond its text, so
// the host stays within about twice this bound.
inline constexpr std::size_t kMaxStagedBatchBytes = 256u * 1024 * 1024;
inline constexpr const char* kStagedBatchTooLargeText =
    "Die Sammelausführung ist größer als 256 MB und wird nicht angenommen; es wurde nichts ausgeführt.";
inline constexpr const char* kStagedBatchUnknownText =
    "Die Sammelausführung wurde nicht begonnen oder schon abgebrochen; es wurde nichts ausgeführt.";
// The pieces of one batch follow each other within moments; one left for this
// long belongs to a page that went away without abandoning it (and without
// the host seeing it go, which drops them at once).
inline constexpr std::chrono::milliseconds kStagedBatchIdle = std::chrono::minutes(10);

struct StagingLimits {
  std::size_t max_bytes = kMaxStagedBatchBytes;
  std::chrono::milliseconds idle = kStagedBatchIdle;
};

// Hands each statement of a batch to `run`, in order, and stops at the
// first failure, which it answers.
using StatementRunner = std::function<Result<Unit>(const std::string& query, const Json& values)>;
using StatementSource = std::function<Result<Unit>(const StatementRunner& run)>;
// Runs what `source` hands out as one batch on db, in one transaction (none
// at all when `empty`), and appends the answers' JSON text to out, unchanged
// on failure.
using BatchRun = std::function<Result<Unit>(const std::string& db, bool empty, const StatementSource& source, std::string& out)>;

// The batches whose pieces are arriving. Every method is safe to call from
// worker threads.
class StagedBatches {
 public:
  explicit StagedBatches(StagingLimits limits = {});
  ~StagedBatches();
  StagedBatches(const StagedBatches&) = delete;
  StagedBatches& operator=(const StagedBatches&) = delete;

  // One piece of a batch. The pieces' bytes, joined in order, are the JSON
  // text of the batch's request ({"db", "statements"}); nothing touches the
  // database before the last piece, which hands the whole batch to `run`.
  // The first piece names the database ({"piece": "first", "db": …}) and is
  // answered with the id the others name ({"piece": "next" | "last" |
  // "abandon", "id": …}); a failed piece drops the batch at once, so the page
  // never has to clean up after the host, and abandoning one that is gone
  // succeeds. A refused piece that names a batch ends that batch as well, a
  // piece arriving beside another of its batch included: nothing of it is
  // ever stored.
  Result<Unit> answer_piece_into(const std::string& command, const Json& options, std::string_view bytes, std::string& out,
                                 const BatchRun& run);
  // Drops every unfinished batch, one whose piece is at work included: the
  // page that sent their pieces is gone (reloaded, closed) and will never
  // send their last piece.
  void drop_all();
  // Drops the unfinished batches for the file db names (it is being closed).
  void drop_for(const std::string& db);
  // What the unfinished batches hold together, the ones a piece is at work on
  // included.
  std::size_t held_bytes();
  // For tests: runs on a piece's own thread once it has taken hold of its
  // batch, before it adds its bytes.
  void on_piece_taken(std::function<void()> hook);

 private:
  struct Batch;
  Result<Unit> run_last(HeldPieces<Batch>::Hold& hold, std::string& out, const BatchRun& run);

  const StagingLimits limits_;
  // Before the batches: a batch gives its bytes back when it is freed.
  std::mutex bytes_mutex_;
  std::size_t bytes_ = 0;
  HeldPieces<Batch> held_;
};

}  // namespace lasuro::sql
