#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/core/pieces.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::sql {

// Refusal texts shared with the Node twin of the plugin (the web interface's
// tests run against it); both answer exactly these words.
inline constexpr const char* kMultipleStatementsText =
    "Pro Aufruf ist nur eine SQL-Anweisung erlaubt; es wurde nichts ausgeführt.";
inline constexpr const char* kEmptyStatementText = "Die SQL-Anweisung ist leer.";
inline constexpr const char* kRefusedStatementText =
    "Die SQL-Anweisung ist nicht erlaubt: andere Datenbankdateien, VACUUM, Erweiterungen und Änderungen an den "
    "Datenbankeinstellungen sind gesperrt; es wurde nichts ausgeführt.";
inline constexpr const char* kBatchTransactionText =
    "Eine Anweisung der Sammelausführung darf keine Transaktion beginnen, beenden oder zurücksetzen; es wurde nichts "
    "ausgeführt.";

// A select's answer is bounded: the page receives it whole, and one of
// gigabytes left the window without an answer for many minutes. Counted in
// bytes of the answer's JSON text; a larger one ends with this text.
inline constexpr std::size_t kMaxSelectAnswerBytes = 256u * 1024 * 1024;
inline constexpr const char* kSelectAnswerTooLargeText =
    "Das Ergebnis der Abfrage ist größer als 256 MB und wird nicht übertragen; bitte die Auswahl eingrenzen.";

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

// One entry of a batch: an SQL text with its values, as the page sends it.
struct BatchStatement {
  std::string query;
  Json values;
};

// The SQL plugin behind "plugin:sql|load", "|execute", "|select", "|batch" and "|close".
// Connection strings "sqlite:<file>" name files in the application
// configuration directory. Every method is safe to call from worker threads.
class SqlPlugin {
 public:
  explicit SqlPlugin(std::filesystem::path base_dir, StagingLimits staging = {});
  ~SqlPlugin();
  SqlPlugin(const SqlPlugin&) = delete;
  SqlPlugin& operator=(const SqlPlugin&) = delete;

  // Opens (creating the folder and file if missing) and answers the connection string.
  Result<std::string> load(const std::string& db);
  // Answers [rows affected, last insert id].
  Result<Json> execute(const std::string& db, const std::string& query, const Json& values);
  // Answers an array of row objects keyed by column name or alias.
  Result<Json> select(const std::string& db, const std::string& query, const Json& values);
  // The same answer as select, appended to out as JSON text while the rows are
  // stepped; on failure out is left as it was. Stepping stops as soon as the
  // text passes kMaxSelectAnswerBytes, which fails with its text.
  Result<Unit> select_into(const std::string& db, const std::string& query, const Json& values, std::string& out);
  // Runs every statement in one transaction: all of them or, at the first
  // failure, none. Answers one [rows affected, last insert id] per statement.
  Result<Json> batch(const std::string& db, const std::vector<BatchStatement>& statements);
  // True when an open pool was closed, false when none was open. Unfinished
  // batches for the file are dropped with it.
  Result<bool> close(const std::string& db);
  // One piece of a batch sent in several requests. The pieces' bytes, joined
  // in order, are the JSON text of the batch's request ({"db", "statements"});
  // nothing touches the database before the last piece, which runs the whole
  // batch as `batch` does, in one transaction. The first piece names the
  // database ({"piece": "first", "db": …}) and is answered with the id the
  // others name ({"piece": "next" | "last" | "abandon", "id": …}); a failed
  // piece drops the batch at once, so the page never has to clean up after
  // the host, and abandoning one that is gone succeeds. A refused piece that
  // names a batch ends that batch as well: nothing of it is ever stored.
  Result<Unit> answer_piece_into(const std::string& command, const Json& options, std::string_view bytes, std::string& out);
  // Drops every unfinished batch: the page that sent their pieces is gone
  // (reloaded, closed) and will never send their last piece.
  void drop_staged();

  // Runs one decoded plugin request ("load", "execute", "select", "close") with
  // its JSON body; the answer is the JSON the page receives.
  Result<Json> handle(const std::string& command, const Json& body);
  // The same as handle, appending the answer's JSON text to out (unchanged on
  // failure); a select writes its rows straight into it, without a document.
  Result<Unit> answer_into(const std::string& command, const Json& body, std::string& out);

 private:
  struct Pool;
  // Shared so that a close racing with a running statement cannot pull the
  // connection away underneath it; the last holder closes it.
  Result<std::shared_ptr<Pool>> pool_for(const std::string& db, bool open_if_missing);
  // Prepares the query on the pool of db and hands it to step, which runs it,
  // while the pool's lock is held.
  template <class Step>
  auto with_statement(const std::string& db, const std::string& query, const Json& values, Step&& step);

  // Hands each statement of a batch to `run`, in order, and stops at the
  // first failure, which it answers.
  using StatementRunner = std::function<Result<Unit>(const std::string& query, const Json& values)>;
  using StatementSource = std::function<Result<Unit>(const StatementRunner& run)>;
  // Runs what `source` hands out as one batch on db (none at all when
  // `empty`) and appends the answers' JSON text to out, unchanged on failure.
  Result<Unit> batch_into(const std::string& db, bool empty, const StatementSource& source, std::string& out);

  // The pieces are kept as they came, not joined: a joined text would be
  // copied each time it grew, and is read across the pieces just the same.
  struct StagedBatch {
    std::string db;
    std::vector<std::string> pieces;
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point touched;
  };
  // Reads the joined pieces as a batch request and runs it.
  Result<Unit> run_staged(const StagedBatch& staged, std::string& out);
  // Called with staged_mutex_ held.
  void drop_staged_where(const std::function<bool(const StagedBatch&)>& drop);

  std::filesystem::path base_dir_;
  std::mutex pools_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Pool>> pools_;

  const StagingLimits staging_;
  std::mutex staged_mutex_;
  std::map<std::string, StagedBatch> staged_;
  // The bytes of all staged batches, the one a piece is being added to or
  // that is running included.
  std::size_t staged_bytes_ = 0;
  std::uint64_t last_staged_id_ = 0;
};

}  // namespace lasuro::sql
